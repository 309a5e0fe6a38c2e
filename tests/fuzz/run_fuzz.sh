#!/usr/bin/env bash
# Builds one libFuzzer target with clang in its own directory and fuzzes it for a
# bounded time from its committed seeds. Any finding fails; only a missing clang++
# skips, with the exit code CTest was told means "skipped".
#   run_fuzz.sh CLANGXX GENERATOR SOURCE_DIR BUILD_DIR TARGET SEED_DIR SECONDS SKIP_CODE
set -uo pipefail
clangxx=$1 generator=$2 source=$3 build=$4 target=$5 seeds=$6 seconds=$7 skip=$8

if [ -z "$clangxx" ] || [ ! -x "$clangxx" ]; then
  echo "SKIPPED: clang++ not found; install clang and libclang-rt-14-dev (./build.sh test does) to run the fuzz test"
  exit "$skip"
fi

if ! out=$(cmake -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$clangxx" 2>&1); then
  echo "$out"
  echo "FAILED: configuring the fuzz build with $clangxx"
  exit 1
fi
if ! out=$(cmake --build "$build" --target "$target" 2>&1); then
  echo "$out"
  echo "FAILED: building $target with $clangxx (libclang-rt-14-dev holds the fuzzer runtime)"
  exit 1
fi

# A fresh working corpus each run, so the seeds in the tree are never written to.
corpus="$build/$target.corpus"
findings="$build/$target.findings"
log="$build/$target.log"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"

# libFuzzer's own default error exit code is 77, the skip code; make findings exit 1.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/$target" -max_total_time="$seconds" -max_len=20000 -timeout=10 \
  -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1
status=$?

runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
found=$(find "$findings" -type f | head -20)
if [ "$status" -ne 0 ] || [ -n "$found" ] || [ -z "$runs" ] || [ "$runs" -eq 0 ]; then
  tail -n 80 "$log"
  for f in $found; do
    echo "finding: $f"
    od -A d -t x1 "$f" | head -20
  done
  echo "FAILED: $target (exit $status, ${runs:-no} runs); log in $log"
  exit 1
fi
grep -E '^(INFO: Seed|Done|stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)' "$log"
echo "PASSED: $target ran $runs inputs in ${seconds}s with no finding; corpus grew to $(ls "$corpus" | wc -l) inputs"
