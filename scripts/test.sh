#!/usr/bin/env bash
# Builds everything (the Windows module included) and runs every test: once
# in the ordinary build, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
passed=0

# Runs ctest in a build folder and adds its test programs to the count.
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")))
  rm -f "$log"
}

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
echo "== tests"
run_ctest build

echo "== build with sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DONDRAVELL_SANITIZE=ON \
  -DONDRAVELL_BUILD_WINDOWS=OFF -DONDRAVELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
echo "== tests with sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest build-asan
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== fuzz targets (clang, libFuzzer, sanitizers)"
# Each target (record kinds, scene documents, PNG images) runs for a bounded
# time; a crash, a leak or a failed check stops it with a non-zero status,
# which fails this script.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DONDRAVELL_SANITIZE=ON -DONDRAVELL_BUILD_FUZZ=ON \
  -DONDRAVELL_BUILD_WINDOWS=OFF -DONDRAVELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
fuzz_seconds=${ONDRAVELL_FUZZ_SECONDS:-20}
for kind in board curve gradient mix scene png; do
  corpus=$(mktemp -d)
  log=build-fuzz/fuzz_$kind.log
  echo "-- fuzz_$kind for ${fuzz_seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build-fuzz/tests/fuzz/fuzz_$kind -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/fuzz_${kind}_ "$corpus" tests/fuzz/seeds/$kind >"$log" 2>&1; then
    tail -n 40 "$log"
    rm -rf "$corpus"
    echo "fuzz_$kind found a fault; the input is in build-fuzz/fuzz_${kind}_*"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
  rm -rf "$corpus"
  passed=$((passed + 1))
done
echo "fuzz targets: no findings"

# Every step above stops the script on a failure, so reaching here means none failed.
echo "summary: $passed passed, 0 failed"
