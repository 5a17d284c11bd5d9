#!/usr/bin/env python3
"""Gather a second corpus of real Cyrillic text that no tuning ever saw.

The documentation of Debian's packages in HTML (handbooks, help systems,
guides) in Russian and Ukrainian, from packages that scripts/gather_corpus.py
never reads: a check of detection and repair on text of another kind than
the one their statistics and thresholds came from.

Out: one UTF-8 text file per HTML document with at least 40 Cyrillic
letters, OUT/unseen/LANG/html--PACKAGE--PATH.txt, and OUT/unseen/manifest.tsv.

    scripts/gather_unseen.py [--out DIR] [--scratch DIR]
"""

import hashlib
import html.parser
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gather_corpus import CONTROLS, CYRILLIC, MIN_LETTERS, PACKAGES, fetch, place_arguments, places  # noqa: E402

# Package -> language. None of them is among gather_corpus.PACKAGES.
UNSEEN = {
    "debian-faq-ru": "ru",
    "developers-reference-ru": "ru",
    "maint-guide-ru": "ru",
    "aptitude-doc-ru": "ru",
    "gimp-help-ru": "ru",
    "doublecmd-help-ru": "ru",
    "kicad-doc-ru": "ru",
    "ubuntu-packaging-guide-html-ru": "ru",
    "gimp-help-uk": "uk",
    "doublecmd-help-uk": "uk",
    "debian-edu-doc-legacy-uk": "uk",
    "ubuntu-packaging-guide-html-uk": "uk",
}

BLOCKS = {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
          "pre", "dt", "dd", "td", "th", "title", "table", "blockquote"}


class Text(html.parser.HTMLParser):
    """The text of an HTML page, a line per block; no scripts or styles."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines, self.line, self.skip, self.pre = [], [], 0, 0

    def flush(self):
        text = "".join(self.line)
        self.line = []
        if self.pre:
            self.lines.extend(l.rstrip() for l in text.split("\n"))
        else:
            text = " ".join(text.split())
            if text:
                self.lines.append(text)

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        elif tag in BLOCKS:
            self.flush()
            self.pre += tag == "pre"

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag in BLOCKS:
            self.flush()
            if tag == "pre":
                self.pre = max(0, self.pre - 1)

    def handle_data(self, data):
        if not self.skip:
            self.line.append(data)


def page_text(data):
    parser = Text()
    try:
        parser.feed(data.decode("utf-8"))
        parser.close()
    except (UnicodeDecodeError, AssertionError):
        return None
    parser.flush()
    return "\n".join(l for l in parser.lines if l.strip()) + "\n"


def main():
    args = place_arguments(__doc__).parse_args()
    overlap = set(UNSEEN) & set(PACKAGES)
    if overlap:
        sys.exit(f"gather-unseen: also in the tuning corpus's sources: {sorted(overlap)}")
    out, scratch = places(args)
    out = out / "unseen"
    subprocess.run(["rm", "-rf", str(out)], check=True)
    rows, seen = [], set()
    for pkg, tree in fetch(list(UNSEEN), scratch).items():
        lang = UNSEEN[pkg]
        for page in sorted(tree.rglob("*")):
            if page.suffix not in (".html", ".htm", ".xhtml") or page.is_symlink() or not page.is_file():
                continue
            text = page_text(page.read_bytes())
            if text is None:
                continue
            text = CONTROLS.sub("", text)
            letters = len(CYRILLIC.findall(text))
            if letters < MIN_LETTERS:
                continue
            raw = text.encode("utf-8")
            digest = hashlib.sha256(raw).hexdigest()[:16]
            if digest in seen:  # the same page under two names
                continue
            seen.add(digest)
            rel = page.relative_to(tree)
            name = re.sub(r"[^\w.+-]", "_", f"{pkg}--{rel}")[-180:]
            path = out / lang / f"html--{name}.txt"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(raw)
            rows.append((lang, pkg, str(rel), str(path.relative_to(out)), str(len(raw)), str(letters), digest))
    out.mkdir(parents=True, exist_ok=True)
    with open(out / "manifest.tsv", "w", encoding="utf-8") as f:
        f.write("language\tpackage\tsource\tfile\tbytes\tletters\tsha256\n")
        for r in sorted(rows, key=lambda r: r[3]):
            f.write("\t".join(r) + "\n")
    totals = {}
    for r in rows:
        n, b = totals.get(r[0], (0, 0))
        totals[r[0]] = (n + 1, b + int(r[4]))
    for lang, (n, b) in sorted(totals.items()):
        print(f"unseen   {lang}: {n:5} files, {b / 1e6:7.2f} MB")
    print(f"corpus in {out}")


if __name__ == "__main__":
    main()
