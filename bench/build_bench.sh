#!/bin/bash
# clipshow-build timed from the shell beside `cat FILES > CAT.BIN && sync CAT.BIN`, the
# figures build_bench takes from inside, here as a user's shell sees them.
#
#   bench/build_bench.sh CLIPSHOW-BUILD [fixtures folder] [runs] [work folder]
#
# The same two media sets as build_bench (mixed: 56 files of every fixture one after
# another; real: 200 copies of flicdt_Pacman.fli), each in a script of animation rows. Each
# command runs `runs` times (default 9, at least 7), the two taking turns at going first,
# each after a `sync`, and each replacing its output of the run before (an untimed first
# run makes both). Prints the least and the middle value in ms.
set -eu
build=$(realpath "$1")
fixtures=$(realpath "${2:-$(dirname "$0")/../../shared/fixtures}")
runs=${3:-9}
((runs < 7)) && runs=7
work=$(realpath "${4:-.}")/clipshow_build_sh_$$
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# Least and middle value of the numbers (ns) on stdin, in ms.
figure() {
  sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                  printf "%8.1f %8.1f", v[1] / 1e6, m / 1e6}'
}

# makeset FOLDER COUNT SOURCE...: COUNT files, each the SOURCE files one after another.
makeset() {
  local folder=$1 count=$2 i
  shift 2
  mkdir -p "$folder"
  cat "$@" > "$folder/one"
  { printf '\0\0'; for ((i = 1; i <= count; i++)); do printf '\3M%d.FLI\0\1\0' "$i"; done; printf '\377'; } \
    > "$folder/BIG.c&d"
  for ((i = 1; i <= count; i++)); do cp "$folder/one" "$folder/M$i.FLI"; done
  rm "$folder/one"
}

makeset "$work/mixed" 56 $(ls -d "$fixtures"/fli/* "$fixtures"/voc/* | grep -v README.md | LC_ALL=C sort)
makeset "$work/real" 200 "$fixtures/fli/flicdt_Pacman.fli"

echo "$runs runs each: least / middle, ms"
for set in mixed real; do
  cd "$work/$set"
  files=$(ls M*.FLI | LC_ALL=C sort -V)
  timecat() { sync; local s=$(now); cat $files > CAT.BIN && sync CAT.BIN; echo $(($(now) - s)) >> cat.times; }
  timebuild() { sync; local s=$(now); "$build" 'BIG.c&d' BIG.exe; echo $(($(now) - s)) >> build.times; }
  timecat; timebuild; rm -f cat.times build.times
  for ((r = 0; r < runs; r++)); do
    if ((r % 2)); then timebuild; timecat; else timecat; timebuild; fi
  done
  c=$(figure < cat.times)
  b=$(figure < build.times)
  echo "$set: $(ls M*.FLI | wc -l) media files, $(stat -c %s CAT.BIN) bytes; presentation $(stat -c %s BIG.exe) bytes"
  echo "  cat + sync       $c"
  echo "  clipshow-build   $b"
  awk -v c="$c" -v b="$b" 'BEGIN {split(c, x, " "); split(b, y, " ");
      printf "  build / cat+sync %7.2fx %7.2fx   (target: at most 1.25x)\n", y[1] / x[1], y[2] / x[2]}'
done
