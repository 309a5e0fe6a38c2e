#!/usr/bin/env bash
# Fuzzes one libFuzzer target, built by build_fuzz.sh, for a bounded time from its seeds.
# Any finding fails; only a missing clang++ skips, with the exit code CTest was told means
# "skipped". More libFuzzer options (-jobs=N, -max_total_time=...) may follow.
#   run_fuzz.sh CLANGXX BUILD_DIR TARGET SECONDS MAX_LEN SKIP_CODE SEED_DIR... [-- OPTION...]
set -uo pipefail
clangxx=$1 build=$2 target=$3 seconds=$4 maxlen=$5 skip=$6
shift 6
seeds=() options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do seeds+=("$1"); shift; done
[ $# -gt 0 ] && shift
options=("$@")

if [ -z "$clangxx" ] || [ ! -x "$clangxx" ]; then
  echo "SKIPPED: clang++ not found; install clang and libclang-rt-14-dev (./build.sh test does) to run the fuzz tests"
  exit "$skip"
fi
if [ ! -x "$build/$target" ]; then
  echo "FAILED: $build/$target is not built (the fuzz_build test builds it)"
  exit 1
fi

# A fresh working corpus each run, so the seeds are never written to.
corpus="$build/$target.corpus"
findings="$build/$target.findings"
log="$build/$target.log"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"

# libFuzzer's own default error exit code is 77, the skip code; make findings exit 1.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1 \
  "$build/$target" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
  -artifact_prefix="$findings/" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1
status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | awk '{s+=$1} END {print s+0}')
found=$(find "$findings" -type f | head -20)
if [ "$status" -ne 0 ] || [ -n "$found" ] || [ "$runs" -eq 0 ]; then
  tail -n 80 "$log"
  for f in $found; do
    echo "finding: $f"
    od -A d -t x1 "$f" | head -20
  done
  echo "FAILED: $target (exit $status, $runs runs); log in $log"
  exit 1
fi
grep -E '^(INFO: Seed|Done|stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)' "$log"
echo "PASSED: $target ran $runs inputs in ${seconds}s with no finding; corpus grew to $(ls "$corpus" | wc -l) inputs"
