#!/usr/bin/env python3
"""Checks that an installed AppStream metainfo file fits what is installed
beside it and what the repository holds.

    check_metainfo.py <metainfo> <app id> <version> <installed usr dir> <source dir>
"""
import os
import sys
import urllib.parse
import xml.etree.ElementTree as ET

meta, app_id, version, usr, src = sys.argv[1:6]
root = ET.parse(meta).getroot()
problems = []


def text(path):
    node = root.find(path)
    return node.text.strip() if node is not None and node.text else ""


if root.get("type") != "desktop-application":
    problems.append(f"component type is {root.get('type')!r}")
if text("id") != app_id:
    problems.append(f"id is {text('id')!r}, expected {app_id!r}")

launchable = text("launchable[@type='desktop-id']")
if not os.path.isfile(os.path.join(usr, "share/applications", launchable)):
    problems.append(f"launchable {launchable!r} is not an installed desktop entry")

for binary in root.findall("provides/binary"):
    if not os.path.isfile(os.path.join(usr, "bin", binary.text.strip())):
        problems.append(f"provided binary {binary.text!r} is not installed")

releases = [r.get("version") for r in root.findall("releases/release")]
if not releases or releases[0] != version:
    problems.append(f"newest release is {releases[:1]}, the project is {version}")

# Russian readers get the name, summary and description in Russian.
lang = "{http://www.w3.org/XML/1998/namespace}lang"
for path in ("name", "summary", "description/p"):
    if not any(node.get(lang) == "ru" for node in root.findall(path)):
        problems.append(f"no Russian {path}")

# The description tells of the command line's work too, not only the window's.
described = " ".join(" ".join(node.itertext()) for node in root.find("description") if node.get(lang) is None)
for word in ("ruconv-cli", "UTF-8", "repairs", "character set", "folder"):
    if word not in described:
        problems.append(f"the description does not say {word!r}")

if root.find("content_rating") is None:
    problems.append("no content_rating")

# Every screenshot must be a picture the repository holds: the address ends
# with the file's path inside the repository.
shots = [i.text.strip() for i in root.findall("screenshots/screenshot/image")]
if not shots:
    problems.append("no screenshot")
for url in shots:
    parts = urllib.parse.urlparse(url).path.strip("/").split("/")
    held = [os.path.join(src, *parts[k:]) for k in range(len(parts))]
    held = [p for p in held if os.path.isfile(p)]
    if not held:
        problems.append(f"screenshot {url} is no file of the repository")
    else:
        with open(held[0], "rb") as f:
            if f.read(8) != b"\x89PNG\r\n\x1a\n":
                problems.append(f"screenshot {held[0]} is not a PNG file")

if problems:
    sys.exit("metainfo: " + "; ".join(problems))
