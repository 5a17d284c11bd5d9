#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full
# build, then the core and the library again under AddressSanitizer and UBSan, then the core
# tests on the portable file layer (the C library backend for systems without
# POSIX calls, which no other build here compiles; a timeout turns a hang into
# a failure), then the fuzz harnesses (clang), each on its corpus for a short
# fixed number of runs.
#
# Every stage runs even when one before it had a failing test; the last lines
# sum them all, say what was skipped and why, and end with "N passed, F failed".
# The exit status is 0 only when every stage built and no test failed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh

stages=()
# run_stage NAME BUILD_DIR CTEST_ARGS...: a failing test is summed at the end,
# not the end of the run.
run_stage() {
  local name=$1 dir=$2
  shift 2
  local junit="$here/$dir/ctest-results.xml"
  rm -f "$junit"
  stages+=("$name=$junit")
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$junit" "$@" || true
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen run_stage "all suites" build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUCONV_SANITIZE=ON \
      -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_BENCH=OFF -DRUCONV_BUILD_PYTHON=OFF
cmake --build build-asan -j "$jobs"
run_stage "core and library, ASan and UBSan" build-asan -L "core|library"

cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUCONV_PORTABLE_IO=ON \
      -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_CLI=OFF -DRUCONV_BUILD_BENCH=OFF
cmake --build build-portable -j "$jobs" --target core_tests
run_stage "core, portable file layer" build-portable -L core --timeout 60

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DRUCONV_BUILD_FUZZERS=ON -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_BENCH=OFF -DRUCONV_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzzers
run_stage "fuzz corpora" build-fuzz -L fuzz

exec python3 scripts/ctest_summary.py "${stages[@]}"
