#!/usr/bin/env bash
# The closing summary of scripts/test.sh on JUnit files like ctest's: the
# counts of each stage and their sum, every skip with its reason, the vector
# code a processor lacks, and an exit status that fails on any failure or a
# stage that did not run.
#   summary_test.sh <source dir>
set -uo pipefail
summary=$1/scripts/ctest_summary.py
tmp=$(mktemp -d "${TMPDIR:-/tmp}/ruconv-summary.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

cat >"$tmp/a.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="1" disabled="0" skipped="1">
	<testcase name="Paths/FastPathTest.X/path2_CP1251" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Paths/FastPathTest.X/path2_CP1251
/src/tests/core/convert_test.cpp:219: Skipped
no fast path 2 on this processor, which runs plain avx2
[  SKIPPED ] Paths/FastPathTest.X/path2_CP1251 (0 ms)
</system-out>
	</testcase>
	<testcase name="window_conversion_test" status="run">
		<system-out>PASS   : ConversionTest::initTestCase()
SKIP   : ConversionTest::fullDisk() needs /dev/full
   Loc: [conversion_test.cpp(485)]
PASS   : ConversionTest::cleanupTestCase()
</system-out>
	</testcase>
	<testcase name="CliTest.Passes" status="run"><system-out>[  PASSED  ] 1 test.</system-out></testcase>
	<testcase name="CliTest.Fails" status="fail"><failure message="Failed"/><system-out>x</system-out></testcase>
</testsuite>
XML
cat >"$tmp/b.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="2" failures="0" disabled="0" skipped="0">
	<testcase name="fuzz_a" status="run"><system-out></system-out></testcase>
	<testcase name="fuzz_b" status="run"><system-out></system-out></testcase>
</testsuite>
XML
echo "flags		: fpu sse2 ssse3 avx2 bmi1 popcnt" >"$tmp/cpuinfo"

# stage files | exit status | lines the output must hold, the last one last
while IFS='|' read -r files want_status want; do
    [[ -z $files ]] && continue
    args=()
    for f in $files; do args+=("${f%%=*}=$tmp/${f#*=}"); done
    out=$(RUCONV_CPUINFO=$tmp/cpuinfo python3 "$summary" "${args[@]}")
    got_status=$?
    [[ $got_status == "$want_status" ]] || fail "$files: exit status $got_status, expected $want_status"
    IFS=';' read -ra lines <<<"$want"
    for line in "${lines[@]}"; do
        grep -qxF -- "$line" <<<"$out" || fail "$files: no line '$line' in:"$'\n'"$out"
    done
    [[ $(tail -n1 <<<"$out") == "${lines[-1]}" ]] || fail "$files: the last line is '$(tail -n1 <<<"$out")'"
done <<'CASES'
one=a.xml two=b.xml|1|one: 2 passed, 1 failed, 1 skipped;two: 2 passed, 0 failed, 0 skipped;  one: Paths/FastPathTest.X/path2_CP1251: no fast path 2 on this processor, which runs plain avx2;  one: window_conversion_test: ConversionTest::fullDisk(): needs /dev/full;  the avx512vbmi kernel: not tested, this processor lacks avx512bw, avx512vbmi;4 passed, 1 failed
two=b.xml|0|two: 2 passed, 0 failed, 0 skipped;2 passed, 0 failed
two=b.xml three=missing.xml|1|three: did not run;2 passed, 0 failed
CASES
exit $status
