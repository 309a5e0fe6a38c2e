// ffmpeg as an independent FLI decoder: every frame it decodes, as 320x200 RGB.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t RgbFrameBytes = 320 * 200 * 3;

struct FfmpegFrames {
  std::string error;  // empty when ffmpeg ran and wrote whole frames
  std::vector<uint8_t> rgb;
  size_t count() const { return rgb.size() / RgbFrameBytes; }
  const uint8_t* frame(size_t i) const { return rgb.data() + i * RgbFrameBytes; }
};

// Whether `ffmpeg` can be started from the PATH.
bool ffmpegAvailable();

// Decodes `path` with `ffmpeg -v error -i F -vsync passthrough -f rawvideo -pix_fmt rgb24`
// into a temporary file. Passthrough gives exactly one picture per frame ffmpeg decodes,
// none duplicated or dropped to keep a constant rate.
FfmpegFrames ffmpegDecode(const std::string& path);
