#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full
# build, then the core again under AddressSanitizer and UBSan, then the core
# tests on the portable file layer (the C library backend for systems without
# POSIX calls, which no other build here compiles; a timeout turns a hang into
# a failure), then the fuzz harnesses (clang), each on its corpus for a short
# fixed number of runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUCONV_SANITIZE=ON \
      -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L core

cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUCONV_PORTABLE_IO=ON \
      -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_CLI=OFF -DRUCONV_BUILD_BENCH=OFF
cmake --build build-portable -j "$jobs" --target core_tests
ctest --test-dir build-portable --output-on-failure -j "$jobs" -L core --timeout 60

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DRUCONV_BUILD_FUZZERS=ON -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_BENCH=OFF -DRUCONV_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
