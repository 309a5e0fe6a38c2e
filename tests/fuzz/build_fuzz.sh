#!/usr/bin/env bash
# Builds every libFuzzer target with clang in a directory of its own, once for all the
# fuzz tests. Only a missing clang++ skips, with the exit code CTest was told means
# "skipped".
#   build_fuzz.sh CLANGXX GENERATOR SOURCE_DIR BUILD_DIR SKIP_CODE PLAYER_IMAGE VOICE_DRIVER
set -uo pipefail
clangxx=$1 generator=$2 source=$3 build=$4 skip=$5 player=$6 driver=$7

if [ -z "$clangxx" ] || [ ! -x "$clangxx" ]; then
  echo "SKIPPED: clang++ not found; install clang and libclang-rt-14-dev (./build.sh test does) to run the fuzz tests"
  exit "$skip"
fi
if ! out=$(cmake -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$clangxx" \
    -DCLIPSHOW_PLAYER_IMAGE="$player" -DCLIPSHOW_VOICE_DRIVER="$driver" 2>&1); then
  echo "$out"
  echo "FAILED: configuring the fuzz build with $clangxx"
  exit 1
fi
if ! out=$(cmake --build "$build" 2>&1); then
  echo "$out"
  echo "FAILED: building the fuzz targets with $clangxx (libclang-rt-14-dev holds the fuzzer runtime)"
  exit 1
fi
echo "built: $(cd "$build" && ls *_fuzz | tr '\n' ' ')"
