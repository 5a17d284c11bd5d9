#!/usr/bin/env bash
# Builds the benchmark optimised, in its own build folder, and runs it.
# Arguments go to the benchmark, e.g. --benchmark_filter=file/ to run only
# the file job. Needs about 3 GiB free in $TMPDIR (or /tmp) while it runs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DRUCONV_BUILD_TESTS=OFF -DRUCONV_BUILD_BENCH=ON >/dev/null
cmake --build "$here/build-bench" --target ruconv_bench
exec "$here/build-bench/bench/ruconv_bench" "$@"
