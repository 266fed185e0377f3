#!/usr/bin/env bash
# Builds everything (the Windows module included) and runs every test: the
# ordinary build's tests, the Windows module under Wine against the Linux
# module, then one clang build with AddressSanitizer, UndefinedBehaviorSanitizer
# and the fuzzer instrumentation, which runs the tests again and each fuzz
# target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Parallel jobs: JOBS, or the cores this process may use (nproc honours
# taskset and the like).
jobs=${JOBS:-$(nproc)}
# The Windows side is an inner build of the ordinary one (ExternalProject),
# which runs `cmake --build` without -j: the same number of jobs for it.
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
passed=0
skipped=()  # "suite.test (build folder)" of each test a test program skipped
started=$SECONDS
stage_names=()
stage_starts=()

# Prints a stage's heading with the time since the start and notes when the
# stage began, for the table of durations at the end.
stage() {
  printf '== %s (at %s)\n' "$1" "$(minutes $((SECONDS - started)))"
  stage_names+=("$1")
  stage_starts+=("$SECONDS")
}

# Seconds as m:ss.
minutes() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# Prints how long each stage took and the whole run.
stage_durations() {
  local i end
  echo "stage durations (jobs: $jobs):"
  for i in "${!stage_names[@]}"; do
    end=${stage_starts[i + 1]:-$SECONDS}
    printf '  %7s  %s\n' "$(minutes $((end - stage_starts[i])))" "${stage_names[i]}"
  done
  printf '  %7s  %s\n' "$(minutes $((SECONDS - started)))" "in all"
}

# Runs ctest in a build folder and adds its test programs to the count. The
# GoogleTest programs write their results as XML into DIR/test-results/,
# emptied first so that no file of an earlier run counts; the tests they
# skipped are noted for the summary.
run_ctest() {
  local dir=$1 log results=$PWD/$1/test-results  # the tests run in folders of their own
  rm -rf "$results"
  mkdir -p "$results"
  log=$(mktemp)
  GTEST_OUTPUT=xml:$results/ ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")))
  rm -f "$log"
  mapfile -t -O "${#skipped[@]}" skipped < <(skipped_tests "$results" "$dir")
}

# The tests that the XML results in a folder mark as skipped, one a line as
# "suite.test (build folder)".
skipped_tests() {
  local results=$1 build=$2 file
  for file in "$results"/*.xml; do
    [ -e "$file" ] || continue
    sed -n 's/.*<testcase name="\([^"]*\)".* result="skipped".* classname="\([^"]*\)".*/\2.\1/p' "$file"
  done | sed "s|\$| ($build)|"
}

# Runs every fuzz target the build lists (tests/fuzz/CMakeLists.txt) for a
# bounded time, each from its seeds in tests/fuzz/seeds/<name without fuzz_>.
# Each target is one process on one core, so as many run side by side as
# there are jobs; each writes its output to DIR/<target>.log. A crash, a leak
# or a failed check stops a target with a non-zero status, which fails this
# script once the targets still running have ended.
run_fuzz_targets() {
  local dir=$1 seconds=${ONDRAVELL_FUZZ_SECONDS:-20} target
  local targets=() pids=() running=() failed=()
  mapfile -t targets <"$dir/tests/fuzz/fuzz_targets.txt"
  for target in "${targets[@]}"; do
    # A free job first: the oldest target ends first, as all run as long.
    [ ${#pids[@]} -lt "$jobs" ] || finish_fuzz_target
    [ ${#failed[@]} -eq 0 ] || break
    echo "-- $target for ${seconds}s"
    fuzz_target "$dir" "$target" "$seconds" &
    pids+=($!)
    running+=("$target")
  done
  while [ ${#pids[@]} -gt 0 ]; do
    finish_fuzz_target
  done
  if [ ${#failed[@]} -gt 0 ]; then
    for target in "${failed[@]}"; do
      echo "-- $target:"
      tail -n 40 "$dir/$target.log"
      echo "$target found a fault; the input is in $dir/${target}_*"
    done
    exit 1
  fi
  echo "fuzz targets: no findings"
}

# Runs one fuzz target for a bounded time from an empty corpus of its own and
# its seeds, its output in DIR/<target>.log; ends with the target's status.
fuzz_target() {
  local dir=$1 target=$2 seconds=$3 corpus seeds status=0
  corpus=$(mktemp -d)
  seeds=tests/fuzz/seeds/${target#fuzz_}
  [ -d "$seeds" ] || seeds=
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/${target}_" "$corpus" $seeds >"$dir/$target.log" 2>&1 || status=$?
  rm -rf "$corpus"
  return "$status"
}

# Waits for the oldest fuzz target still running (the pids and running of
# run_fuzz_targets, whose dir it reads too) and notes how it ended: its runs
# counted when it passed, its name in failed when it did not.
finish_fuzz_target() {
  local pid=${pids[0]} target=${running[0]} log=$dir/${running[0]}.log
  pids=("${pids[@]:1}")
  running=("${running[@]:1}")
  if wait "$pid"; then
    echo "-- $target ended"
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
    passed=$((passed + 1))
  else
    echo "-- $target failed"
    failed+=("$target")
  fi
}

# The Windows module under Wine, headless: the module probe built for Windows
# records the module's About text, parameters and frames of two example
# scenes, the Linux probe records the Linux module the same way, and the two
# recordings must match (tools/probe/probe.cpp has the tolerances). A missing
# export, a module that does not load or a different render fails the script.
wine_check() (
  local dir=build/wine scenes=(tests/render/scenes/default.json tests/render/scenes/confetti.json)
  export WINEPREFIX=$PWD/$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$dir"
  if [ ! -f "$dir/prefix-made" ]; then
    echo "-- making the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    if ! timeout 300 wineboot --init </dev/null >"$dir/wineboot.log" 2>&1 ||
      ! timeout 120 wineserver -w; then
      cat "$dir/wineboot.log"
      echo "Wine could not make its prefix in $WINEPREFIX"
      exit 1
    fi
    touch "$dir/prefix-made"
  fi
  rm -rf "$dir/linux" "$dir/windows"
  build/ondravell_probe record --module build/Ondravell.so --out "$dir/linux" "${scenes[@]}"
  timeout 300 wine build/windows/ondravell_probe.exe record --module build/windows/Ondravell.aex \
    --out "$dir/windows" "${scenes[@]}" </dev/null
  timeout 120 wineserver -w
  build/ondravell_probe compare "$dir/linux" "$dir/windows"
)

stage build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDRAVELL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
stage tests
run_ctest build
stage "Windows module under Wine"
wine_check
passed=$((passed + 1))

# One clang build serves the sanitizer tests and the fuzz targets: everything
# is built with the sanitizers and libFuzzer's coverage instrumentation.
stage "build with sanitizers and fuzz targets (clang)"
# Debug keeps the asserts; ONDRAVELL_SANITIZE compiles at -O1 with frame pointers.
# Warnings are errors here too, so clang's warnings stop the run as gcc's do.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DONDRAVELL_SANITIZE=ON -DONDRAVELL_BUILD_FUZZ=ON -DONDRAVELL_WERROR=ON \
  -DONDRAVELL_BUILD_WINDOWS=OFF -DONDRAVELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
stage "tests with sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest build-sanitize
unset ASAN_OPTIONS UBSAN_OPTIONS
stage "fuzz targets"
run_fuzz_targets build-sanitize

# Every step above stops the script on a failure, so reaching here means none
# failed; tests that skipped themselves are named and counted apart.
stage_durations
if [ ${#skipped[@]} -gt 0 ]; then
  echo "skipped tests:"
  printf '  %s\n' "${skipped[@]}"
  echo "summary: $passed passed, 0 failed, ${#skipped[@]} skipped"
else
  echo "summary: $passed passed, 0 failed"
fi
