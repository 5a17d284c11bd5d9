#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, in build-fuzz/) and runs them side by side,
# each for as long as asked, at low priority.
#   scripts/fuzz.sh [SECONDS] [HARNESS...]    (default: 600 s, every harness)
# New corpus entries go to build-fuzz/fuzz/found/HARNESS, a failing input to
# build-fuzz/fuzz/HARNESS-crash-* (add it to fuzz/corpus/HARNESS once fixed),
# each run's output to build-fuzz/fuzz/HARNESS.log.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
seconds=${1:-600}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS] [HARNESS...]" >&2; exit 2; }

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DRUCONV_BUILD_FUZZERS=ON -DRUCONV_BUILD_WINDOW=OFF -DRUCONV_BUILD_BENCH=OFF -DRUCONV_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target fuzzers

out=build-fuzz/fuzz
harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
  for dir in fuzz/corpus/*/; do harnesses+=("$(basename "$dir")"); done
fi

pids=()
for name in "${harnesses[@]}"; do
  [[ -x "$out/fuzz_$name" ]] || { echo "no harness '$name'" >&2; exit 2; }
  args=()
  [[ -f "fuzz/$name.dict" ]] && args+=("-dict=fuzz/$name.dict")
  mkdir -p "$out/found/$name"
  nice -n 10 "$out/fuzz_$name" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
       -artifact_prefix="$out/$name-" "${args[@]}" "$out/found/$name" "fuzz/corpus/$name" \
       >"$out/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!pids[@]}"; do
  name=${harnesses[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$' || echo '?')
  echo "$name: $result, $runs runs in ${seconds} s (log: $out/$name.log)"
done
exit $status
