#!/usr/bin/env python3
"""Writes the harnesses' starting corpus (fuzz/corpus/NAME/) from the tests'
Russian text fixture and the command lines and file names the tests use.
Inputs that a run found and that are worth keeping (fixes' regressions
among them) are added to the same folders by hand and are left alone here:
this script only rewrites the files whose names start with "start-"."""

import os
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
TEXT = (HERE.parent / "tests" / "cli" / "data" / "coreutils-ru.txt").read_text(encoding="utf-8")
PAGES = {"cp1251": "cp1251", "koi8": "koi8_r", "cp866": "cp866"}
# The source page of each direction 1..6.
SOURCES = {1: "cp1251", 2: "koi8", 3: "cp1251", 4: "koi8", 5: "cp866", 6: "cp866"}


def chunk(start, length):
    """length characters of the fixture from about start, cut at a line."""
    begin = TEXT.index("\n", start) + 1
    end = TEXT.rfind("\n", begin, begin + length) + 1 or begin + length
    return TEXT[begin:end]


def write(name, files):
    folder = HERE / "corpus" / name
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("start-*"):
        old.unlink()
    for file_name, data in files.items():
        (folder / ("start-" + file_name)).write_bytes(data)


def kernels():
    files = {}
    for d, page in SOURCES.items():
        text = chunk(3000 * d, 200 * d).encode(PAGES[page])
        # Byte 0: direction and output alignment; byte 1: input alignment.
        files[f"dir{d}"] = bytes([d | (d * 5 % 32) << 3, d * 7 % 64]) + text
    every = bytes(range(256)) * 2
    files["all-codes-dos-koi"] = bytes([5, 1]) + every
    files["all-codes-koi-win"] = bytes([2 | 3 << 3, 0]) + every
    files["no-direction"] = bytes([0, 17]) + every[:100]
    return files


def detect():
    files = {}
    for page, codec in PAGES.items():
        files[f"{page}-line"] = chunk(100, 80).encode(codec)
        files[f"{page}-para"] = chunk(20000, 600).encode(codec)
        files[f"{page}-long"] = chunk(40000, 3000).encode(codec)
    files["utf8-para"] = chunk(20000, 600).encode("utf-8")
    files["utf8-cut"] = chunk(100, 80).encode("utf-8")[:-2]
    files["ascii"] = b"  --check-order           check that the input is sorted\n"
    files["few-letters"] = "Да.\n".encode("cp1251")
    # A DOS box around Russian text: pseudo-graphics among the letters.
    box = "╔══════╗\n║ Итого ║\n╚══════╝\n" + chunk(5000, 300)
    files["cp866-box"] = box.encode("cp866")
    files["yo"] = "Ёлка и ёж ещё живут\n".encode("koi8_r")
    ukrainian = "Це їхній ґанок, і він є новим.\n"
    for codec in ("koi8_u", "cp1125", "iso8859_5", "mac_cyrillic"):
        files[f"uk-{codec}"] = ukrainian.encode(codec, "replace")
    files["utf16le"] = chunk(100, 200).encode("utf-16-le")
    files["utf16-mark"] = chunk(100, 200).encode("utf-16")
    files["utf16be-odd"] = chunk(100, 200).encode("utf-16-be")[:-1]
    return files


def utf8():
    files = {}
    # Byte 0: the page (0..4: cp1251 koi8 cp866 cp1252 latin1), the second
    # page times 8, omit 0x40, transliterate 0x80; byte 1: mark 1, cuts.
    for i, (page, codec) in enumerate(PAGES.items()):
        files[f"{page}-utf8"] = bytes([i | (i + 1) % 3 << 3, 2 * i]) + chunk(7000 * (i + 1), 400).encode("utf-8")
        files[f"{page}-bytes"] = bytes([i | (i + 2) % 3 << 3, 1]) + chunk(9000 * (i + 1), 400).encode(codec)
    files["latin1-utf8"] = bytes([4 | 3 << 3, 6]) + "Grüße, café – «œuvre»\n".encode("utf-8")
    files["cp1252-bytes"] = bytes([3, 9]) + "Grüße, café – «œuvre» €\n".encode("cp1252")
    signs = "«Ёлка» — №5, 10°, 1…2\u00a0руб.\n╔═╗│┼\n"
    files["signs-utf8"] = bytes([1 | 2 << 3, 0]) + signs.encode("utf-8")
    files["signs-translit"] = bytes([1 | 0x80, 4]) + signs.encode("utf-8")
    files["signs-omit"] = bytes([1 | 0x40, 8]) + signs.encode("utf-8")
    # Long enough for the vector steps: the typography of real text, and a
    # table drawn in box drawing, thick with characters of three bytes.
    typography = "«" + chunk(11000, 150).replace(" ", " — ", 3).replace("\n", "…»\n«№ ") + "»\n"
    files["typography-utf8"] = bytes([0, 3]) + typography.encode("utf-8")
    table = "".join("║ " + line[:40].ljust(40) + " ║\n╠" + "═" * 42 + "╣\n"
                    for line in chunk(13000, 400).splitlines())
    files["boxes-utf8"] = bytes([2 | 1 << 3, 5]) + table.encode("utf-8")
    files["boxes-bytes"] = bytes([1 | 2 << 3, 7]) + table.encode("koi8_r")
    files["mark"] = bytes([0, 1]) + "\ufeffПривет\n".encode("utf-8")
    # Overlong, surrogate, past U+10FFFF, lone continuation, cut off at the end.
    files["malformed"] = bytes([0, 10]) + b"ok \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \x80 \xd0\x9f\xd1\x80\xe2\x80"
    files["malformed-omit"] = bytes([2 | 0x40, 12]) + b"\xe0\x80\xd0\x9f\n\xf0\x9f\x98\x80\xff\xd1"
    files["astral"] = bytes([0, 14]) + "Смайл 😀 и 𝔸\n".encode("utf-8")
    files["cp1251-unassigned"] = bytes([0, 16]) + "Да".encode("cp1251") + b"\x98" + "нет".encode("cp1251")
    return files


def repair():
    files = {}

    def read_as(data, page):
        # The bytes read in the wrong page; a byte it has no character for is
        # lost as "?", as the tools that did this lose it.
        return data.decode(page, errors="replace").replace("\ufffd", "?")

    # Byte 0: the target, 0 none, 1 + the character set (cp1251 koi8 cp866
    # cp1252 latin1 utf-8).
    line = chunk(12000, 300)
    chains = {
        "right-utf8": line.encode("utf-8"),
        "right-cp1251": line.encode("cp1251"),
        "utf8-as-cp1251": read_as(line.encode("utf-8"), "cp1251").encode("utf-8"),
        "cp1251-as-cp1252": read_as(line.encode("cp1251"), "cp1252").encode("utf-8"),
        "cp1251-as-latin1": read_as(line.encode("cp1251"), "latin-1").encode("utf-8"),
        "koi8-as-cp1251": read_as(line.encode("koi8_r"), "cp1251").encode("utf-8"),
        "cp1251-as-koi8": read_as(line.encode("cp1251"), "koi8_r").encode("utf-8"),
        "cp866-as-cp1251": read_as(line.encode("cp866"), "cp1251").encode("utf-8"),
        "utf8-as-koi8": read_as(line.encode("utf-8"), "koi8_r").encode("utf-8"),
        "utf8-as-cp1251-as-cp1252": read_as(read_as(line.encode("utf-8"), "cp1251").encode("utf-8"),
                                            "cp1252").encode("utf-8"),
        "utf8-as-cp1251-stored-cp1251": read_as(line.encode("utf-8"), "cp1251").encode("cp1251"),
    }
    for i, (name, data) in enumerate(chains.items()):
        files[name] = bytes([i % 7]) + data
    lines = chunk(15000, 400).splitlines(keepends=True)
    mixed = "".join(read_as(l.encode("utf-8"), "cp1251") if k % 2 else l for k, l in enumerate(lines))
    files["mixed-lines"] = bytes([0]) + mixed.encode("utf-8")
    files["few-letters"] = bytes([6]) + "Да\n".encode("utf-8")
    files["ascii"] = bytes([1]) + b"  --help     display this help and exit\n"
    return files


def names():
    listed = ["letter.txt", "report.2.txt", "archive.", ".profile", "README", "sub.dir/notes", "letter.866",
              "memo.txt", "archive.tar.gz", "письмо.txt", ".", "..", "a..b"]
    return {f"{i:02}": n.encode("utf-8") for i, n in enumerate(listed)}


def options():
    lines = [
        ["-f", "cp1251", "-t", "koi8-r", "in.txt"],
        ["--from-code=KOI8-R", "--to-code=CP1251"],
        ["-fkoi8", "-tW"],
        ["--from-code", "u", "--to-code", "ibm866", "-o", "out", "in"],
        ["-f", "auto", "-t", "D", "-b", "a.txt", "b.txt"],
        ["--direction=D_W", "--in-place", "doc.txt"],
        ["-d", "W_U", "-i", "-o", "x", "y"],
        ["-d", "W_U", "-", "--", "-x"],
        ["--detect", "a", "b"],
        ["-bi", "-dU_D"],
        ["--help"],
        ["-V"],
        ["-t", "auto", "-f", "W"],
        ["-f", "utf-8", "-t", "koi8-r//TRANSLIT", "-c", "a.txt"],
        ["-f", "cp866", "-t", "UTF8", "--bom", "--beside", "--force", "-j", "3", "x", "y"],
        ["--repair", "--explain", "-t", "cp1251", "-i", "broken.txt"],
        ["--repair", "-o", "fixed.txt", "-"],
        ["--detect", "-j2", "--", "-odd"],
        ["-f", "auto", "-t", "utf-8//IGNORE", "--binary", "--in-place", "dump.bin"],
        ["-l"],
    ]
    return {f"{i:02}": "\0".join(line).encode("utf-8") for i, line in enumerate(lines)}


if __name__ == "__main__":
    os.umask(0o022)
    for name, make in (("kernels", kernels), ("detect", detect), ("names", names), ("options", options),
                       ("utf8", utf8), ("repair", repair)):
        write(name, make())
