// The user's sounds, videos and pictures read through FFmpeg's libraries: a sound as mono
// samples at a rate the Sound Blaster plays exactly, a video as 320x200 pictures at a
// chosen pace.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Told how far the work has come, 0 to 1.
struct ConvertProgress {
  void (*show)(double done, void* context) = nullptr;
  void* context = nullptr;
  void operator()(double done) const {
    if (show) show(done, context);
  }
};

// The whole sound, mixed to mono, as 32-bit float samples at its own rate.
struct DecodedSound {
  std::vector<float> samples;
  uint32_t rate = 0;
  double seconds() const { return rate ? double(samples.size()) / rate : 0; }
};

// Refused, in words: a rate below 1,000 or above 768,000 Hz, and more than an hour of sound
// (nothing longer can be heard in a presentation). Above 48,000 Hz it is kept at 48,000. A
// stream whose rate, channels or sample format change midway is mixed on at its first rate.
constexpr double MaxSoundSeconds = 3600;
bool decodeSound(const std::string& path, DecodedSound& sound, std::string& error, ConvertProgress progress);

// The sound resampled to 1,000,000 / (256 - timeConstant) samples a second and quantised
// to 8-bit unsigned; refused when not even one sample comes of it.
bool resampleSound(const DecodedSound& sound, uint8_t timeConstant, std::vector<uint8_t>& samples,
                   std::string& error);

enum class ScaleMode { Fit, Fill };

struct VideoRequest {
  ScaleMode scale = ScaleMode::Fit;
  int speed = 0;  // 1/70 s between frames; 0: from the input
};

// One picture of the animation: RGBA at 320x200, and the colour indices and palette when
// the input already had them at that size (kept as they are).
struct VideoPicture {
  std::vector<uint8_t> rgba;
  bool indexed = false;
  std::vector<uint8_t> indices;
  std::array<uint8_t, 768> palette{};  // 8-bit components
};

struct DecodedVideo {
  std::vector<VideoPicture> pictures;  // one for every frame of the animation, in order
  uint16_t speed = 0;                  // 1/70 s between them
  double sourceSeconds = 0;
  uint32_t sourceFrames = 0;
  bool pictureSequence = false;  // pictures without timing: one frame each
  bool flicInput = false;        // an FLI or FLC animation, frames and timing its own
  int sourceWidth = 0, sourceHeight = 0;
};

bool decodeVideo(const std::string& path, const VideoRequest& request, DecodedVideo& video,
                 std::string& error, ConvertProgress progress);
