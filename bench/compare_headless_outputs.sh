#!/bin/sh
# Plays the same presentations with two clipshow-play binaries, headless, and compares
# everything they write: every PNG frame, the WAV, the exit code and the messages. For
# checking that a change to the host machine leaves what users get as it was.
#
#   compare_headless_outputs.sh OLD_CLIPSHOW_PLAY NEW_CLIPSHOW_PLAY CLIPSHOW_BUILD [FIXTURES]
#
# Prints one line per run and ends with the number of runs that differ (exit 1 if any).
set -eu
old=$(realpath "$1") new=$(realpath "$2") build=$(realpath "$3")
fixtures=$(realpath "${4:-$(dirname "$0")/../../shared/fixtures}")
work=$(mktemp -d /tmp/clipshow_compare_XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$fixtures"/fli/* "$fixtures"/voc/* "$work"/

# A script: the two fade bytes, then entries (2 sound + name, 3 animation + name + count,
# 4 stop, 5 wait), then 0xFF. Arguments: fadeIn fadeOut, then items S:NAME A:NAME:COUNT P W.
script() {
  out=$1; shift
  printf "\\$(printf %03o "$1")\\$(printf %03o "$2")" > "$out"; shift 2
  for item in "$@"; do
    case $item in
      S:*) printf '\002%s\000' "${item#S:}" >> "$out" ;;
      A:*) rest=${item#A:}; name=${rest%:*}; count=${rest##*:}
           printf '\003%s\000' "$name" >> "$out"
           printf "\\$(printf %03o $((count % 256)))\\$(printf %03o $((count / 256)))" >> "$out" ;;
      P) printf '\004' >> "$out" ;;
      W) printf '\005' >> "$out" ;;
    esac
  done
  printf '\377' >> "$out"
}

cd "$work"
n=0
for fli in $(ls "$fixtures"/fli | grep -iv readme); do
  n=$((n + 1))
  script s$n.a.cd 1 2 S:allegro5_welcome.voc A:$fli:2 W
  script s$n.b.cd 0 0 A:$fli:1 S:roadwarrior_SIREN.VOC A:$fli:1 W P
  script s$n.c.cd 2 1 S:roadwarrior_PLANE1.VOC A:$fli:3 A:animatorpro_ANN2.FLI:1 S:roadwarrior_OFFGRID.VOC W
  script s$n.d.cd 1 1 S:qb40_TEST1.VOC A:$fli:50
done

differ=0
runs=0
for cd in s*.cd; do
  "$build" "$cd" "${cd%.cd}.exe" > /dev/null
  for opts in "" "--keys 700:a,2500:esc" "--keys 1300:space" "--limit 2"; do
    case "$cd:$opts" in *.d.cd:?*) continue ;; esac  # the long runs once, without keys
    for which in old new; do
      eval bin=\$$which
      rm -rf "f_$which"; mkdir "f_$which"
      set +e
      "$bin" --headless --frames "f_$which" --wav "w_$which.wav" $opts "${cd%.cd}.exe" > "o_$which" 2>&1
      echo "exit $?" >> "o_$which"
      set -e
      (cd "f_$which" && ls | sort | xargs -r sha256sum) > "h_$which"
      sha256sum < "w_$which.wav" >> "h_$which"
      cat "o_$which" >> "h_$which"
    done
    runs=$((runs + 1))
    frames=$(ls f_new | wc -l)
    if cmp -s h_old h_new; then verdict=same; else verdict=DIFFERENT; differ=$((differ + 1)); fi
    printf '%-10s %-24s %6s frames  %8s bytes of WAV  %s\n' "$cd" "${opts:-(no keys)}" "$frames" \
      "$(stat -c %s w_new.wav)" "$verdict"
  done
done
echo "$differ of $runs runs differ"
[ "$differ" -eq 0 ]
