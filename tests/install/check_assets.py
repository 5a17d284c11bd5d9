#!/usr/bin/env python3
"""Checks the committed logo and icons: that the script still draws exactly
these files, that each has the size and pixel format the window and the
desktop expect, that the logo stays dark and even where the percentage
box sits over it, and that the scalable icon, drawn by an SVG renderer,
looks like the pixel icons.

    check_assets.py <source dir>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
import xml.etree.ElementTree as ET

src = sys.argv[1]
assets = os.path.join(src, "assets")
PIXEL_ICONS = (16, 32, 48, 64, 128, 256)
NAMES = ["logo.png"] + [f"icon-{s}.png" for s in PIXEL_ICONS] + ["icon.svg"]
problems = []

# The percentage box: left 1350, top 750 twips inside the logo, 495 x 225
# twips, at 15 twips a pixel, with a few pixels of slack on every side.
BOX = (1350 // 15 - 4, 750 // 15 - 8, (1350 + 495) // 15 + 4, (750 + 225) // 15 + 4)


def decode(path):
    """(width, height, colour type, bit depth, palette, rows of unfiltered bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, palette, header = 8, b"", None, None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xffffffff != crc:
            raise ValueError(f"bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    w, h, depth, ctype, _, _, interlace = header
    if interlace:
        raise ValueError("interlaced")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp = max(1, channels * depth // 8)
    stride = (w * channels * depth + 7) // 8
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, ctype, depth, palette, rows


# The script draws the committed files byte for byte.
with tempfile.TemporaryDirectory() as out:
    run = subprocess.run([sys.executable, os.path.join(assets, "make_assets.py"), out],
                         capture_output=True, text=True)
    if run.returncode != 0:
        problems.append(f"make_assets.py failed: {run.stderr.strip()}")
    else:
        for name in NAMES:
            with open(os.path.join(out, name), "rb") as a, open(os.path.join(assets, name), "rb") as b:
                if a.read() != b.read():
                    problems.append(f"{name} differs from what make_assets.py draws")

images = {}
for name in NAMES:
    if not name.endswith(".png"):
        continue
    try:
        images[name] = decode(os.path.join(assets, name))
    except Exception as e:  # noqa: BLE001 - any decoding failure is the finding
        problems.append(f"{name}: {e}")

if "logo.png" in images:
    w, h, ctype, depth, _, rows = images["logo.png"]
    if (w, h, ctype, depth) != (300, 200, 2, 8):
        problems.append(f"logo.png is {w}x{h}, colour type {ctype}, depth {depth}; "
                        "wanted 300x200 24-bit RGB")
    else:
        x0, y0, x1, y1 = BOX
        lum = [(rows[y][3 * x] * 299 + rows[y][3 * x + 1] * 587 + rows[y][3 * x + 2] * 114) // 1000
               for y in range(y0, y1) for x in range(x0, x1)]
        if max(lum) > 40 or max(lum) - min(lum) > 24:
            problems.append(f"logo.png is not dark and even under the percentage box {BOX}: "
                            f"luminance {min(lum)}..{max(lum)}")

for size in (16, 32):
    name = f"icon-{size}.png"
    if name in images:
        w, h, ctype, depth, palette, _ = images[name]
        if (w, h, ctype, depth) != (size, size, 3, 4) or not palette or len(palette) > 16:
            problems.append(f"{name} is {w}x{h}, colour type {ctype}, depth {depth}, "
                            f"{len(palette or [])} colours; wanted {size}x{size} in 16 colours")

for size in (48, 64, 128, 256):
    name = f"icon-{size}.png"
    if name in images:
        w, h, ctype, depth, _, _ = images[name]
        if (w, h) != (size, size) or ctype not in (2, 6) or depth != 8:
            problems.append(f"{name} is {w}x{h}, colour type {ctype}, depth {depth}")

# The scalable icon: an SVG picture of 256 units square that a renderer draws
# as the pixel icons show it, edges aside.
svg = os.path.join(assets, "icon.svg")
try:
    root = ET.parse(svg).getroot()
    if root.tag != "{http://www.w3.org/2000/svg}svg" or root.get("viewBox") != "0 0 256 256":
        problems.append(f"icon.svg: root {root.tag} with viewBox {root.get('viewBox')!r}")
except (OSError, ET.ParseError) as e:
    problems.append(f"icon.svg: {e}")
renderer = shutil.which("rsvg-convert")
if not renderer:
    problems.append("rsvg-convert is missing; scripts/install-deps.sh installs it")
else:
    with tempfile.TemporaryDirectory() as out:
        for size in (48, 256):
            drawn = os.path.join(out, f"{size}.png")
            run = subprocess.run([renderer, "-w", str(size), "-h", str(size), "-o", drawn, svg],
                                 capture_output=True, text=True)
            name = f"icon-{size}.png"
            if run.returncode != 0:
                problems.append(f"rsvg-convert icon.svg: {run.stderr.strip()}")
                continue
            w, h, ctype, depth, _, rows = decode(drawn)
            want = images.get(name)
            if (w, h, ctype, depth) != (size, size, 6, 8) or not want or want[2:4] != (6, 8):
                problems.append(f"icon.svg at {size} px is not comparable with {name}")
                continue
            got = b"".join(rows)
            expected = b"".join(want[5])
            mean = sum(abs(a - b) for a, b in zip(got, expected)) / len(expected)
            if mean > 3:
                problems.append(f"icon.svg at {size} px differs from {name}: mean difference {mean:.1f} of 255")

if problems:
    sys.exit("\n".join(problems))
print("assets are as drawn, at their sizes and formats")
