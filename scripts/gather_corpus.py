#!/usr/bin/env python3
"""Gather real Cyrillic text from Debian's packages into a corpus.

Sources: the translation catalogues (.mo) under /usr/share/locale of this
machine, and packages fetched with `apt-get download` and unpacked with
`dpkg-deb -x` into a scratch folder (never installed): translation
catalogues, manual pages, help pages, Firefox's and Thunderbird's language
packs and fortunes.  Languages: Russian,
Ukrainian, Belarusian, Bulgarian, Serbian (Cyrillic) and Macedonian.

Out: one UTF-8 text file per source document,

    OUT/tune/LANG/KIND--NAME.txt
    OUT/heldout/LANG/KIND--NAME.txt
    OUT/manifest.tsv

and, beside them, the word forms of Debian's spelling dictionaries for the
languages whose text is scarce here, those in small letters (no names),
one a line:

    OUT/words/LANG.txt

A dictionary is no text and was made with no knowledge of the held-out
part: it is only for the words of lost letters (recode/make_lost_words.py),
never for statistics of text.

The split is fixed by the document's unit, not by chance: the first eight
hex digits of SHA-256 of the unit taken as a number; divisible by 3 means
held out.  The unit is the source package, or, for packages that bundle many
programs' texts, the program: a catalogue's text domain (`coreutils`, the
LibreOffice module `sw`), a manual page's name (`ls`), a help page's name, a
fortune file's name.  So a program's text in every language falls on one
side, and nothing held out is ever seen by the tuning.
"""

import argparse
import gzip
import hashlib
import html
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

LANGS = ["ru", "uk", "be", "bg", "sr", "mk"]

# Packages fetched into the scratch folder.  {l} is each language.
PACKAGES = (
    [f"manpages-{l}" for l in ("ru", "uk", "sr", "mk")]
    + [f"libreoffice-l10n-{l}" for l in LANGS]
    + ["fortunes-ru", "fortunes-bg", "gnome-user-docs", "gimp-data"]
    + [f"firefox-esr-l10n-{l}" for l in LANGS]
    + [f"thunderbird-l10n-{l}" for l in LANGS if l != "mk"]
)

# Spelling dictionaries expanded into every word form by unmunch
# (hunspell-tools): where the catalogues and pages of a language are few, a
# rarer word of it is missing from its tune part's words.
DICTIONARIES = {"be": ("hunspell-be", "be_BY"), "bg": ("hunspell-bg", "bg_BG")}

# The pages of section 7 that are tables of a character set's codes: each
# lists every character of a page beside its name, text of no language that
# no detection could tell.
CODE_TABLES = re.compile(r"(armscii-8|ascii|cp125[12]|iso_8859-\d+|koi8-[ru])\.7$")

MIN_LETTERS = 40  # a document with fewer Cyrillic letters says nothing

CYRILLIC = re.compile("[\u0400-\u04ff]")
CONTROLS = re.compile("[\x00-\x08\x0b-\x1f\x7f]")


def split_of(unit):
    h = int(hashlib.sha256(unit.encode()).hexdigest()[:8], 16)
    return "heldout" if h % 3 == 0 else "tune"


def read_mo(data):
    """The translations of a .mo file, in the file's order of messages."""
    if len(data) < 28:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    end = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if end is None:
        return []
    _, n, orig, trans = struct.unpack(end + "4I", data[4:20])
    charset = "utf-8"
    out = []
    for i in range(n):
        olen, ooff = struct.unpack(end + "2I", data[orig + 8 * i: orig + 8 * i + 8])
        tlen, toff = struct.unpack(end + "2I", data[trans + 8 * i: trans + 8 * i + 8])
        msgid = data[ooff: ooff + olen]
        msgstr = data[toff: toff + tlen]
        if not msgid:
            m = re.search(rb"charset=([-\w]+)", msgstr)
            if m:
                charset = m.group(1).decode("ascii")
            continue
        try:
            text = msgstr.decode(charset)
        except (UnicodeDecodeError, LookupError):
            continue
        out.extend(t for t in text.split("\0") if t)
    return out


ROFF_NAMED = {
    "em": "—", "en": "–", "lq": "“", "rq": "”", "Fo": "«", "Fc": "»",
    "aq": "'", "dq": '"', "hy": "-", "bu": "•", "co": "©", "rg": "®",
    "mi": "-", "pl": "+", "mu": "×", "<=": "≤", ">=": "≥", "ti": "~",
    "ha": "^", "ga": "`", "oq": "‘", "cq": "’", "Do": "$", "rs": "\\",
    "ba": "|", "sl": "/", "de": "°", "fo": "‹", "fc": "›", "tm": "™",
}


def roff_inline(s):
    s = re.sub(r"\\f(\[[^\]]*\]|\(..|.)", "", s)
    s = re.sub(r"\\s[-+]?\d", "", s)
    s = re.sub(r"\\\*(\[[^\]]*\]|\(..|.)", "", s)
    s = re.sub(r"\\\((..)", lambda m: ROFF_NAMED.get(m.group(1), ""), s)
    s = re.sub(r"\\\[([^\]]*)\]", lambda m: ROFF_NAMED.get(m.group(1), ""), s)
    s = re.sub(r"\\[&c%:]", "", s)
    s = re.sub(r"\\[~ 0|^]", " ", s)
    s = s.replace("\\-", "-").replace("\\e", "\\").replace("\\(", "(")
    s = re.sub(r"\\.", "", s)
    return s


def roff_args(line):
    args = re.findall(r'"((?:[^"]|"")*)"|(\S+)', line)
    return [a or b for a, b in args]


def read_man(text):
    """The running text of a manual page in roff, without its markup."""
    out = []
    for line in text.splitlines():
        if line.startswith(('.\\"', "'\\\"", '.\\"')) or line.startswith("\\\""):
            continue
        if line.startswith((".", "'")):
            parts = line[1:].strip().split(None, 1)
            if not parts:
                continue
            macro, rest = parts[0], parts[1] if len(parts) > 1 else ""
            if macro in ("SH", "SS", "B", "I", "SM", "SB", "IP", "TP", "UR", "MT"):
                args = roff_args(rest)
                if macro == "IP":
                    args = args[:1]
                line = " ".join(args)
            elif macro in ("BR", "IR", "RB", "RI", "BI", "IB"):
                line = "".join(roff_args(rest))
            else:
                continue
        line = roff_inline(line).strip()
        if line:
            out.append(line)
    return out


def read_page(data):
    """The paragraphs of a help page (Mallard XML)."""
    try:
        root = ET.fromstring(data)
    except ET.ParseError:
        return []
    out = []
    for el in root.iter():
        tag = el.tag.rsplit("}", 1)[-1]
        if tag in ("title", "p", "desc", "subtitle"):
            t = " ".join("".join(el.itertext()).split())
            if t:
                out.append(t)
    return out


FTL_MESSAGE = re.compile(r"^-?[\w.-]+\s*=\s*(.*)$")
FTL_ATTRIBUTE = re.compile(r"^\.([\w-]+)\s*=\s*(.*)$")
FTL_VARIANT = re.compile(r"^\*?\[[^\]]*\]\s*(.*)$")
PLACEABLE = re.compile(r"\{[^{}]*\}")
KEYS = re.compile(r"(access|command)?key$", re.I)


def read_ftl(text):
    """The texts of a Fluent file: messages, attributes and variants."""
    out = []
    for line in text.splitlines():
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            m = FTL_MESSAGE.match(line)
            value = m.group(1) if m else ""
        else:
            t = line.strip()
            m = FTL_ATTRIBUTE.match(t)
            if m:
                value = "" if KEYS.search(m.group(1)) else m.group(2)
            else:
                v = FTL_VARIANT.match(t)
                value = v.group(1) if v else t
        value = PLACEABLE.sub("", value).replace("{", "").replace("}", "").strip()
        if value:
            out.append(value)
    return out


def read_properties(text):
    out = []
    for line in text.splitlines():
        t = line.strip()
        if not t or t[0] in "#!" or "=" not in t:
            continue
        key, value = t.split("=", 1)
        if KEYS.search(key.strip()):
            continue
        value = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), value).strip()
        if value:
            out.append(value)
    return out


def gather_langpack(corpus, xpi, package):
    """A Mozilla language pack: each Fluent and properties file a document,
    named by its path without the language, which Firefox and Thunderbird
    share for their common parts (the first one found is kept)."""
    import zipfile
    with zipfile.ZipFile(xpi) as z:
        for entry in sorted(z.namelist()):
            parts = entry.split("/")
            langs = [p for p in parts if p in LANGS]
            if not langs or not entry.endswith((".ftl", ".properties")):
                continue
            text = z.read(entry).decode("utf-8", "replace")
            lines = read_ftl(text) if entry.endswith(".ftl") else read_properties(text)
            name = "/".join(p for p in parts if p not in LANGS)
            corpus.add(langs[0], "moz", name, package, f"{xpi.name}:{entry}", lines, once=True)


def read_fortunes(text):
    return [line.rstrip() for line in text.splitlines() if line.strip() != "%"]


class Corpus:
    def __init__(self, out):
        self.out = out
        self.rows = []
        self.seen = set()

    def add(self, lang, kind, name, package, source, lines, once=False):
        text = "\n".join(l for l in lines if l.strip()) + "\n"
        # Control codes in catalogues are escapes of printf strings (\a, \b,
        # \033), not text a file would hold.
        text = CONTROLS.sub("", text)
        letters = len(CYRILLIC.findall(text))
        if letters < MIN_LETTERS:
            return
        unit = f"{kind}:{name}"
        split = split_of(unit)
        safe = re.sub(r"[^\w.+-]", "_", name)
        rel = f"{split}/{lang}/{kind}--{safe}.txt"
        if rel in self.seen and once:
            return
        if rel in self.seen:  # the same document twice (one page in two sections)
            n = 2
            while f"{split}/{lang}/{kind}--{safe}.{n}.txt" in self.seen:
                n += 1
            rel = f"{split}/{lang}/{kind}--{safe}.{n}.txt"
        self.seen.add(rel)
        path = self.out / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        raw = text.encode("utf-8")
        path.write_bytes(raw)
        self.rows.append((split, lang, kind, unit, package, source, rel,
                          str(len(raw)), str(letters),
                          hashlib.sha256(raw).hexdigest()[:16]))

    def write_manifest(self):
        self.rows.sort(key=lambda r: r[6])
        with open(self.out / "manifest.tsv", "w", encoding="utf-8") as f:
            f.write("split\tlanguage\tkind\tunit\tpackage\tsource\tfile\tbytes"
                    "\tletters\tsha256\n")
            for r in self.rows:
                f.write("\t".join(r) + "\n")


def lang_of_dir(d):
    """The language of a locale folder name: sr, but not sr@latin."""
    return d if d in LANGS else None


def owners(paths):
    """Debian package owning each path on this machine (dpkg -S)."""
    result = {}
    paths = list(paths)
    for i in range(0, len(paths), 200):
        r = subprocess.run(["dpkg", "-S"] + [str(p) for p in paths[i:i + 200]],
                           capture_output=True, text=True)
        for line in r.stdout.splitlines():
            if ": " in line:
                pkg, path = line.split(": ", 1)
                result[path] = pkg.split(":")[0]
    return result


def gather_locale(corpus, root, package_of):
    """Catalogues under ROOT/LANG/LC_MESSAGES/*.mo."""
    for lang in LANGS:
        d = root / lang / "LC_MESSAGES"
        if not d.is_dir():
            continue
        for mo in sorted(d.glob("*.mo")):
            if mo.is_symlink():
                continue
            corpus.add(lang, "mo", mo.stem, package_of(mo), str(mo),
                       read_mo(mo.read_bytes()))


def gather_tree(corpus, tree, package):
    """Everything of interest in one unpacked package."""
    for root in (tree / "usr/share/locale",
                 tree / "usr/lib/libreoffice/program/resource"):
        gather_locale(corpus, root, lambda p: package)
    for lang in LANGS:
        man = tree / "usr/share/man" / lang
        if man.is_dir():
            for page in sorted(man.glob("man*/*")):
                if page.is_symlink() or not page.is_file():
                    continue
                data = page.read_bytes()
                if page.suffix == ".gz":
                    data = gzip.decompress(data)
                name = re.sub(r"\.gz$", "", page.name)
                if CODE_TABLES.match(name):
                    continue
                corpus.add(lang, "man", name, package, str(page.relative_to(tree)),
                           read_man(data.decode("utf-8", "replace")))
        help_dir = tree / "usr/share/help" / lang
        if help_dir.is_dir():
            for page in sorted(help_dir.glob("*/*.page")):
                name = f"{page.parent.name}.{page.stem}"
                corpus.add(lang, "help", name, package,
                           str(page.relative_to(tree)), read_page(page.read_bytes()))
        for xpi in sorted((tree / "usr/lib").rglob(f"langpack-{lang}@*.xpi")):
            gather_langpack(corpus, xpi, package)
        fortunes = tree / "usr/share/games/fortunes" / lang
        if fortunes.is_dir():
            for f in sorted(fortunes.rglob("*")):
                if f.is_symlink() or not f.is_file() or f.suffix in (".dat", ".u8"):
                    continue
                try:
                    text = f.read_bytes().decode("utf-8")
                except UnicodeDecodeError:
                    continue
                corpus.add(lang, "fortune", f"{lang}.{f.name}", package,
                           str(f.relative_to(tree)), read_fortunes(text))


WORD = re.compile("[\u0400-\u045f\u0490\u0491]+")


def gather_words(out, trees):
    """Each dictionary's word forms into OUT/words/LANG.txt."""
    words_dir = out / "words"
    words_dir.mkdir(parents=True, exist_ok=True)
    for lang, (pkg, name) in DICTIONARIES.items():
        if pkg not in trees:
            continue
        base = trees[pkg] / "usr/share/hunspell" / name
        r = subprocess.run(["unmunch", f"{base}.dic", f"{base}.aff"], capture_output=True, check=True)
        # Names and abbreviations are left out: a name the dictionary knows
        # would be put back for one it does not ("Пешо" for "Нешо").
        words = set()
        for line in r.stdout.decode("utf-8", "replace").splitlines():
            words.update(w for w in WORD.findall(line) if w == w.lower())
        (words_dir / f"{lang}.txt").write_text("".join(w + "\n" for w in sorted(words)), encoding="utf-8")
        print(f"words    {lang}: {len(words):7} word forms of {pkg}")


def fetch(packages, scratch):
    """Download and unpack PACKAGES into SCRATCH; the trees by package."""
    debs = scratch / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    trees = {}
    for pkg in packages:
        have = list(debs.glob(f"{pkg}_*.deb"))
        if not have:
            r = subprocess.run(["apt-get", "download", pkg], cwd=debs,
                               capture_output=True, text=True)
            if r.returncode != 0:
                print(f"gather-corpus: {pkg}: not downloaded: "
                      f"{r.stderr.strip().splitlines()[-1:]}", file=sys.stderr)
                continue
            have = list(debs.glob(f"{pkg}_*.deb"))
        tree = scratch / "trees" / pkg
        if not tree.is_dir():
            tmp = scratch / "trees" / (pkg + ".part")
            subprocess.run(["rm", "-rf", str(tmp)], check=True)
            tmp.mkdir(parents=True)
            subprocess.run(["dpkg-deb", "-x", str(have[0]), str(tmp)], check=True)
            tmp.rename(tree)
        trees[pkg] = tree
    return trees


def place_arguments(doc):
    """A parser that knows where the corpus goes and where its packages do."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("--out", default=os.environ.get("RUCONV_CORPUS", "build/corpus"))
    ap.add_argument("--scratch", default=None,
                    help="where packages are downloaded and unpacked "
                         "(default OUT/../corpus-packages)")
    return ap


def places(args):
    """The corpus folder and the packages' scratch folder, absolute."""
    out = Path(args.out).resolve()
    return out, Path(args.scratch or out.parent / "corpus-packages").resolve()


def main():
    ap = place_arguments(__doc__)
    ap.add_argument("--no-download", action="store_true",
                    help="only the catalogues of this machine")
    ap.add_argument("--words-only", action="store_true",
                    help="only the dictionaries' words, leaving the text as it is")
    args = ap.parse_args()
    out, scratch = places(args)
    if not args.no_download:
        subprocess.run(["rm", "-rf", str(out / "words")], check=True)
        gather_words(out, fetch([pkg for pkg, _ in DICTIONARIES.values()], scratch))
    if args.words_only:
        return
    subprocess.run(["rm", "-rf", str(out / "tune"), str(out / "heldout")], check=True)
    out.mkdir(parents=True, exist_ok=True)
    corpus = Corpus(out)

    local = Path("/usr/share/locale")
    mos = [p for l in LANGS for p in (local / l / "LC_MESSAGES").glob("*.mo")]
    owner = owners(mos)
    gather_locale(corpus, local, lambda p: owner.get(str(p), "?"))
    if not args.no_download:
        for pkg, tree in fetch(PACKAGES, scratch).items():
            gather_tree(corpus, tree, pkg)
    corpus.write_manifest()

    totals = {}
    for r in corpus.rows:
        k = (r[0], r[1])
        n, b = totals.get(k, (0, 0))
        totals[k] = (n + 1, b + int(r[7]))
    for (split, lang), (n, b) in sorted(totals.items()):
        print(f"{split:8} {lang}: {n:5} files, {b / 1e6:7.2f} MB")
    print(f"corpus in {out}")


if __name__ == "__main__":
    main()
