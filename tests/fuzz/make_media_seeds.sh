#!/usr/bin/env bash
# Writes the converter fuzz target's seeds: very small sounds, videos and pictures made by
# FFmpeg's own program from its generators, in the kinds users hand clipshow-convert, and a
# few that once crashed or fooled it (an MP3 whose channels change midway, a 1-sample WAV).
# Only a missing ffmpeg skips.
#   make_media_seeds.sh OUTPUT_DIR SKIP_CODE
set -uo pipefail
out=$1 skip=$2
if ! command -v ffmpeg >/dev/null; then
  echo "SKIPPED: ffmpeg not found; install ffmpeg (./build.sh test does) to make the converter's seeds"
  exit "$skip"
fi
rm -rf "$out"
mkdir -p "$out"
made=0
seed() {
  local name=$1
  shift
  if ! ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$out/$name"; then
    echo "FAILED: making $name"
    exit 1
  fi
  made=$((made + 1))
}
tone="sine=frequency=440:sample_rate=8000:duration=0.1"
pictures="testsrc2=size=32x20:rate=10:duration=0.3"

seed tone.wav -f lavfi -i "$tone" -c:a pcm_u8
seed tone.voc -f lavfi -i "$tone" -c:a pcm_u8
seed stereo.mp3 -f lavfi -i "$tone" -af aformat=channel_layouts=stereo -b:a 16k
seed mono.mp3 -f lavfi -i "$tone" -b:a 8k
seed tone.flac -f lavfi -i "$tone"
seed tone.ogg -f lavfi -i "$tone" -c:a libvorbis
seed tone.opus -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.1" -c:a libopus -b:a 8k
seed pictures.gif -f lavfi -i "$pictures"
seed picture.png -f lavfi -i "$pictures" -frames:v 1
seed picture.jpg -f lavfi -i "$pictures" -frames:v 1
seed picture.bmp -f lavfi -i "testsrc2=size=8x5" -frames:v 1
seed video.avi -f lavfi -i "$pictures" -f lavfi -i "$tone" -c:v mjpeg -q:v 20 -c:a pcm_u8 -shortest
seed video.mkv -f lavfi -i "$pictures" -f lavfi -i "$tone" -c:v ffv1 -c:a flac -shortest
seed video.mp4 -f lavfi -i "$pictures" -f lavfi -i "$tone" -c:v mpeg4 -q:v 20 -c:a pcm_u8 -shortest -f mov
# Two MP3s joined end to end, stereo then mono: the stream changes its channels midway.
cat "$out/stereo.mp3" "$out/mono.mp3" >"$out/stereo_then_mono.mp3"
# One sample of sound.
printf 'RIFF%b\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data\x01\x00\x00\x00\x90' \
  '\x25' >"$out/one_sample.wav"
made=$((made + 2))
echo "$made seeds written to $out ($(du -sb "$out" | cut -f1) bytes)"
