#!/usr/bin/env python3
"""Sums the JUnit files that ctest wrote for each stage of scripts/test.sh.

Usage: ctest_summary.py STAGE=FILE ...

Prints a line a stage, every test skipped and why (a whole CTest test, a
GoogleTest case, or a Qt Test function inside a program that passed), and
last, alone on its line, "N passed, F failed" over every stage. Exits 1 when
a test failed or a stage wrote no file (its ctest did not get to run).
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

# GoogleTest: "file:line: Skipped", the reason on the lines after it, then
# "[  SKIPPED ] Name (N ms)".
GTEST_SKIP = re.compile(r"^.*: Skipped\n(?P<why>(?:.*\n)*?)\[  SKIPPED \] (?P<name>\S+)", re.M)
# Qt Test: "SKIP   : Class::function() reason", the location on the next line.
QT_SKIP = re.compile(r"^SKIP   : (?P<name>\S+) (?P<why>.*)$", re.M)


def text(s):
    # Keep the summary itself plain text whatever a test printed.
    return s.encode("ascii", "backslashreplace").decode("ascii")


def skips_in(output):
    found = []
    for m in GTEST_SKIP.finditer(output):
        why = " ".join(m.group("why").split()) or "no reason given"
        found.append((m.group("name"), why))
    for m in QT_SKIP.finditer(output):
        found.append((m.group("name"), m.group("why").strip() or "no reason given"))
    return found


# The vector code the tests run only where the processor has it: the
# kernels and UTF-8 paths a processor lacks are never instantiated, so no
# test says they were left out.
VECTOR_CODE = [
    ("the ssse3 kernel", ["ssse3"]),
    ("the avx2 kernel and UTF-8 path", ["avx2"]),
    ("the avx512vbmi kernel", ["avx512bw", "avx512vbmi"]),
    ("the avx512 UTF-8 path", ["avx512bw", "avx512vbmi", "avx512_vbmi2", "bmi1", "popcnt"]),
]


def untested_vector_code():
    try:
        # The tests of this script give a processor of their own.
        with open(os.environ.get("RUCONV_CPUINFO", "/proc/cpuinfo")) as f:
            flags = next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), None)
    except OSError:
        return []
    if flags is None:
        return []
    return [(what, [n for n in needs if n not in flags]) for what, needs in VECTOR_CODE
            if any(n not in flags for n in needs)]


def main(args):
    passed = failed = 0
    missing = []
    skipped = []
    lines = []
    for arg in args:
        stage, _, path = arg.partition("=")
        try:
            root = ET.parse(path).getroot()
        except (OSError, ET.ParseError):
            missing.append(stage)
            lines.append(f"{stage}: did not run")
            continue
        p = f = s = 0
        for case in root.iter("testcase"):
            status = case.get("status", "")
            name = text(case.get("name", "").split("  #")[0])
            out = case.findtext("system-out") or ""
            if case.find("failure") is not None or status == "fail":
                f += 1
            elif case.find("skipped") is not None or status in ("notrun", "disabled"):
                s += 1
                reasons = skips_in(out)
                why = reasons[0][1] if reasons else (case.find("skipped").get("message", "")
                                                     if case.find("skipped") is not None else status)
                skipped.append((stage, name, text(why)))
            else:
                p += 1
                # A program that passed may still have left parts of itself out.
                for part, why in skips_in(out):
                    if part != name:
                        skipped.append((stage, f"{name}: {text(part)}", text(why)))
        passed += p
        failed += f
        lines.append(f"{stage}: {p} passed, {f} failed, {s} skipped")
    print()
    for line in lines:
        print(line)
    untested = untested_vector_code()
    if skipped or untested:
        print("Skipped:")
        for stage, name, why in skipped:
            print(f"  {stage}: {name}: {why}")
        for what, lacking in untested:
            print(f"  {what}: not tested, this processor lacks {', '.join(lacking)}")
    else:
        print("Nothing skipped.")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
