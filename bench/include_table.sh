#!/usr/bin/env bash
# The folder-to-folder include table of the system's own code (tests, benches and the
# build tree left out): each `#include "..."` line counted by the folder of the file that
# holds it and the folder of the header it names. Run from anywhere: bench/include_table.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
folder() {
  case "$1" in
    platform/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo . ;;
  esac
}
git ls-files -- '*.cpp' '*.h' '*.S' '*.s' '*.inc' | grep -vE '^(tests|bench|build)/' |
while read -r file; do
  from=$(folder "$file")
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
  while read -r header; do
    # A name is taken from the source root, or else beside the including file.
    if [ -e "$header" ]; then target=$header
    elif [ -e "$(dirname "$file")/$header" ]; then target=$(dirname "$file")/$header
    else continue; fi
    target=$(realpath --relative-to="$root" "$target")
    to=$(folder "$target")
    [ "$from" = "$to" ] || echo "$from -> $to"
  done
done | sort | uniq -c | awk '{printf "%4d  %s %s %s\n", $1, $2, $3, $4}'
