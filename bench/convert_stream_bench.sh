#!/bin/bash
# clipshow-convert's peak memory and time on media shaped like a user's, beside FFmpeg's own
# palettegen+paletteuse GIF path and sox on the same sources.
#
#   bench/convert_stream_bench.sh CLIPSHOW-CONVERT [runs] [work folder] [cases]
#
# The media are made once by ffmpeg (testsrc2, mandelbrot and sine sources) in the work
# folder, which is kept between calls so that a second converter (an older build) can be
# timed on the same files. Each case runs `runs` times (default 5, at least 5) under
# /usr/bin/time -v; it prints, per case, the least and the median wall time (s), CPU time
# (user + system, s) and peak resident memory (MB). Every converter run is held to an 8 GB
# address space (ulimit -v), as a user's machine holds it: a run that fails says so.
# `cases` picks some of: gif wav long hour silence sparse damaged (default all but damaged).
# `damaged` converts, once each, 12 damaged copies (cut short, bytes flipped, a header field
# changed) of each of 9 small media files, and prints the slowest and the largest.
#
# Measured on a shared 15-core machine (least / median of 5, wall s, peak MB), the converter
# that held every picture against the streaming one:
#   3 min 640x360 30 fps H.264      53.0 / 62.3 s, 2,088 MB   ->  21.7 / 22.3 s, 61 MB
#   10,000 pictures at 1 fps       112.8 / 114.5 s, 3,793 MB  ->  42.7 / 44.6 s, 65 MB
#   2 h 64x48 10 fps, --speed 16   aborted (bad_alloc at a 4 GB limit, 13 s)  ->  237 / 252 s, 62 MB
#   2 h 64x48 10 fps, refused      aborted likewise                           ->  0.034 s, 36 MB
#   1 h of silence to VOC            1.29 / 1.33 s, 1,250 MB  ->  0.34 / 0.38 s, 35 MB
#   testsrc2 320x200 20 s           1.58 / 1.64 s (ffmpeg GIF 0.64 / 0.67)  ->  0.68 / 0.74 (0.65 / 0.78)
#   mandelbrot 320x200 20 s         2.49 / 2.52 s (ffmpeg GIF 1.01 / 1.15)  ->  0.86 / 0.89 (1.00 / 1.11)
#   108 damaged files               slowest 1.67 s, largest 51 MB  ->  slowest 1.39 s, largest 57 MB
set -u
convert=$(realpath "$1")
runs=${2:-5}
((runs < 5)) && runs=5
work=${3:-/tmp/clipshow_convert_bench}
cases=${4:-"gif wav long hour silence sparse"}
mkdir -p "$work"
cd "$work" || exit 1

make() {  # make FILE FFMPEG-ARGS...: made once
  local file=$1
  shift
  [ -s "$file" ] || ffmpeg -v error -y "$@" "$file" || exit 1
}

# column N DIVISOR: least and median of field N (and N + 1 for CPU, user and system) of the runs.
column() {
  awk -v n="$1" -v d="$2" '{ v = $n + (n == 3 ? $4 : 0); if (n == 4) v = $5; print v / d }' "$work/times" |
    sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                        printf "%8.3f %8.3f", v[1], m }'
}

# run NAME COMMAND...: `runs` timed runs; prints least and median of wall, CPU and peak MB.
run() {
  local name=$1 i out
  shift
  : >"$work/times"
  for ((i = 0; i < runs; ++i)); do
    # The wall time to the nanosecond (time's own is in hundredths), CPU and memory from time.
    local t0 t1
    t0=$(date +%s%N)
    out=$( (ulimit -v 8000000; /usr/bin/time -f "TIME %e %U %S %M" "$@" 2>&1 >/dev/null) | tail -3)
    t1=$(date +%s%N)
    out=$(sed "s/^TIME [^ ]*/TIME $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')/" <<<"$out")
    if ! grep -q '^TIME' <<<"$out" || grep -qi 'error\|cannot\|bad_alloc\|abort\|terminate' <<<"$out"; then
      printf '%-34s failed: %s\n' "$name" "$(grep -v '^TIME' <<<"$out" | head -2 | tr '\n' ' ')"
      grep '^TIME' <<<"$out" | awk '{printf "%-34s   that run: %.2f s, %.0f MB\n", "", $2, $5 / 1024}'
      return
    fi
    grep '^TIME' <<<"$out" >>"$work/times"
  done
  printf '%-34s wall %s  cpu %s  peak MB %s\n' "$name" "$(column 2 1)" "$(column 3 1)" "$(column 4 1024)"
}

echo "least and median of $runs runs: $convert"
for c in $cases; do
  case $c in
    gif)  # 320x200 sources: the converter against ffmpeg's two-pass GIF
      make testsrc2.nut -f lavfi -i testsrc2=s=320x200:r=10:d=20 -pix_fmt rgb24 -c:v rawvideo
      make mandelbrot.nut -f lavfi -i mandelbrot=s=320x200:r=10,trim=duration=20 -pix_fmt rgb24 -c:v rawvideo
      for s in testsrc2 mandelbrot; do
        run "$s 320x200 20 s: clipshow-convert" "$convert" $s.nut out.fli
        run "$s 320x200 20 s: ffmpeg GIF" ffmpeg -v error -y -i $s.nut \
          -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" out.gif
      done
      ;;
    wav)  # a 5 s sound to a VOC, and sox making the same rate
      make sine5.wav -f lavfi -i sine=frequency=440:sample_rate=44100:duration=5
      run "5 s WAV to VOC: clipshow-convert" "$convert" sine5.wav out.voc
      run "5 s WAV to VOC: sox" sox sine5.wav -r 11111 -c 1 -b 8 -e unsigned out_sox.voc
      ;;
    long)  # three minutes of 640x360 at 30 frames a second (H.264)
      make long640.mp4 -f lavfi -i testsrc2=s=640x360:r=30:d=180 -c:v libx264 -preset veryfast -pix_fmt yuv420p
      run "3 min 640x360 30 fps" "$convert" long640.mp4 out.fli
      ;;
    hour)  # two hours of a small video, paced to fit the frame count
      make hours64.mkv -f lavfi -i testsrc2=s=64x48:r=10:d=7200 -c:v libx264 -preset veryfast -pix_fmt yuv420p
      run "2 h 64x48 10 fps, --speed 16" "$convert" --speed 16 hours64.mkv out.fli
      run "2 h 64x48 10 fps (refused)" "$convert" hours64.mkv out.fli
      ;;
    silence)  # an hour of silence
      make silence.wav -f lavfi -i anullsrc=r=11025:cl=mono,atrim=duration=3600
      run "1 h silence WAV to VOC" "$convert" silence.wav out.voc
      ;;
    damaged)  # every damaged file once: the worst time and memory
      mkdir -p damaged
      make d.mp4 -f lavfi -i testsrc2=s=160x120:r=10:d=3 -c:v libx264 -preset veryfast -pix_fmt yuv420p
      make d.mkv -f lavfi -i testsrc2=s=160x120:r=10:d=3 -c:v ffv1
      make d.avi -f lavfi -i testsrc2=s=160x120:r=10:d=3 -c:v mpeg4
      make d.gif -f lavfi -i testsrc2=s=64x48:r=10:d=3
      make d.png -f lavfi -i testsrc2=s=320x200 -frames:v 1
      make d.wav -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2
      make d.mp3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2
      make d.ogg -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2
      make d.flac -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2
      python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(23)
for name in ["d.mp4", "d.mkv", "d.avi", "d.gif", "d.png", "d.wav", "d.mp3", "d.ogg", "d.flac"]:
    data = open(os.path.join(work, name), "rb").read()
    stem, ext = os.path.splitext(name)
    for i in range(12):
        d = bytearray(data)
        if i < 4:  # cut short
            d = d[: random.randint(16, len(d) - 1)]
        elif i < 9:  # bytes flipped
            for _ in range(random.randint(1, 40)):
                d[random.randrange(len(d))] ^= 1 << random.randrange(8)
        else:  # a header field made huge
            at = random.randrange(4, min(64, len(d) - 4))
            d[at:at + 4] = b"\xff\xff\x7f\x3e"
        open(os.path.join(work, "damaged", "%s_%02d%s" % (stem, i, ext)), "wb").write(d)
PY
      : >"$work/times"
      for f in damaged/*; do
        case $f in *.wav|*.mp3|*.ogg|*.flac) out=out.voc ;; *) out=out.fli ;; esac
        ( (ulimit -v 8000000; /usr/bin/time -f "TIME %e %U %S %M $f" timeout 120 "$convert" "$f" $out) 2>&1 >/dev/null |
          grep '^TIME' >>"$work/times" )
      done
      echo "damaged files: $(wc -l <"$work/times")"
      sort -k2 -g "$work/times" | tail -1 | awk '{printf "  slowest: %s %.2f s\n", $6, $2}'
      sort -k5 -g "$work/times" | tail -1 | awk '{printf "  largest: %s %.1f MB\n", $6, $5 / 1024}'
      ;;
    sparse)  # 10,000 pictures a second apart
      make sparse.mkv -f lavfi -i testsrc2=s=160x100:r=1:d=10000 -c:v libx264 -preset veryfast -pix_fmt yuv420p
      run "10,000 frames at 1 fps" "$convert" sparse.mkv out.fli
      ;;
  esac
done
