#!/usr/bin/python3
"""The Python module beside Python's own codecs and the detectors Python
programs use (charset-normalizer, chardet), in one run:

- ruconv.convert of 256 MiB of real text from cp1251 to UTF-8, against
  data.decode("cp1251").encode("utf-8");
- ruconv.detect against charset_normalizer.from_bytes and chardet.detect on
  the same pieces of 256 bytes and 1 KiB: time per piece and how often each
  names the right character set (a refusal is not right, but not wrong);
- the module's cost per call on 100 bytes.

The text is held out of all tuning: the Russian translation catalogues of
Debian's packages installed here (/usr/share/locale/ru), but coreutils',
which the repair was measured on. Run with PYTHONPATH at the built module:

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_bench.py
"""
import gettext
import glob
import os
import random
import sys
import time

import ruconv

TUNED = {"coreutils.mo"}
PAGES = {"cp1251": "cp1251", "koi8-r": "koi8_r", "cp866": "cp866", "utf-8": "utf-8"}
# The names each detector gives a set, brought to ours.
ALIASES = {"windows-1251": "cp1251", "cp1251": "cp1251", "koi8-r": "koi8-r", "koi8_r": "koi8-r",
           "ibm866": "cp866", "cp866": "cp866", "utf-8": "utf-8", "utf_8": "utf-8", "ascii": "ascii"}


def held_out_text():
    parts = []
    for path in sorted(glob.glob("/usr/share/locale/ru/LC_MESSAGES/*.mo")):
        if os.path.basename(path) in TUNED:
            continue
        try:
            with open(path, "rb") as f:
                catalogue = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        for key, value in catalogue.items():
            if key and isinstance(value, str) and any("\u0400" <= c <= "\u04ff" for c in value):
                parts.append(value)
    return "\n".join(parts)


def piece_of(text, rng, size, page):
    """A piece of text that is at most size bytes in page, cut at a character."""
    start = rng.randrange(max(1, len(text) - 4 * size))
    chunk = text[start:start + size]
    data = chunk.encode(PAGES[page], "ignore")
    while len(data) > size:
        chunk = chunk[:-max(1, (len(data) - size) // 2)]
        data = chunk.encode(PAGES[page], "ignore")
    return data


def best_of(runs, f):
    best = float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t)
    return best


def main():
    text = held_out_text()
    if len(text) < 100000:
        print("too little held-out text under /usr/share/locale/ru; nothing measured")
        return 1
    print(f"held-out text: {len(text)} characters from the installed Russian catalogues (coreutils' left out)")

    # 1. 256 MiB from cp1251 to UTF-8.
    one = text.encode("cp1251", "ignore")
    data = (one * (256 * 2**20 // len(one) + 1))[:256 * 2**20]
    ours = best_of(3, lambda: ruconv.convert(data, "cp1251", "utf-8"))
    python = best_of(3, lambda: data.decode("cp1251").encode("utf-8"))
    assert ruconv.convert(data, "cp1251", "utf-8") == data.decode("cp1251").encode("utf-8")
    print(f"\nconvert 256 MiB cp1251 -> UTF-8: ruconv {ours * 1000:.0f} ms, Python's codecs {python * 1000:.0f} ms: "
          f"{python / ours:.1f} times as fast (goal 5)")
    del data

    # 2. Detection on pieces of 256 bytes and 1 KiB.
    import chardet
    import charset_normalizer

    def normalizer(piece):
        best = charset_normalizer.from_bytes(piece).best()
        return best.encoding if best else None

    detectors = [("ruconv", lambda p: ruconv.detect(p)["encoding"]),
                 ("charset-normalizer", normalizer),
                 ("chardet", lambda p: chardet.detect(p)["encoding"])]
    rng = random.Random(24)
    for size in (256, 1024):
        pieces = [(page, piece_of(text, rng, size, page)) for page in PAGES for _ in range(100)]
        print(f"\ndetect, {len(pieces)} pieces of {size} bytes (100 each in {', '.join(PAGES)}):")
        times = {}
        for name, detect in detectors:
            right = wrong = 0
            t = time.perf_counter()
            for page, piece in pieces:
                said = detect(piece)
                said = ALIASES.get(said.lower(), said.lower()) if said else None
                if said == page:
                    right += 1
                elif said is not None:
                    wrong += 1
            times[name] = (time.perf_counter() - t) / len(pieces)
            n = len(pieces)
            print(f"  {name:20} {times[name] * 1e6:9.1f} us a piece   right {100 * right / n:5.1f} %   "
                  f"wrong {100 * wrong / n:5.1f} %   no answer {100 * (n - right - wrong) / n:5.1f} %")
        for other in ("charset-normalizer", "chardet"):
            print(f"  ruconv is {times[other] / times['ruconv']:.0f} times as fast as {other} (goal 50)")

    # 3. The cost of one call on 100 bytes.
    small = piece_of(text, rng, 100, "cp1251")
    calls = 200000
    t = time.perf_counter()
    for _ in range(calls):
        ruconv.convert(small, "cp1251", "utf-8")
    per_call = (time.perf_counter() - t) / calls
    t = time.perf_counter()
    for _ in range(calls):
        small.decode("cp1251").encode("utf-8")
    python_call = (time.perf_counter() - t) / calls
    print(f"\none call on {len(small)} bytes: ruconv.convert {per_call * 1e9:.0f} ns, "
          f"Python's decode and encode {python_call * 1e9:.0f} ns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
