// The user's sounds, videos and pictures read through FFmpeg's libraries: a sound as mono
// samples at a rate the Sound Blaster plays exactly, a video as 320x200 pictures at a
// chosen pace.
#pragma once
#include <array>
#include <cstddef>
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

// The sound mixed to mono, as 32-bit float samples at its own rate, handed on a piece at a
// time as it is decoded; false from `take` stops the reading.
struct SoundTaker {
  bool (*take)(const float* samples, size_t count, uint32_t rate, void* context);
  void* context;
};

// Refused, in words: a rate below 1,000 or above 768,000 Hz, and more than an hour of sound
// (a bound on the work a small file that says it lasts days can ask for). Above 48,000 Hz it is kept at 48,000. A
// stream whose rate, channels or sample format change midway is mixed on at its first rate.
// False after an error (`error` says it) or when `take` stopped it (`error` empty).
constexpr double MaxSoundSeconds = 3600;
bool readSound(const std::string& path, SoundTaker taker, std::string& error, ConvertProgress progress);

// Samples at one rate made into the card's 1,000,000 / (256 - timeConstant) a second,
// quantised to 8-bit unsigned, a piece at a time.
struct CardResampler {
  struct SwrContext* swr = nullptr;
  uint32_t rate = 0;
  std::vector<float> out;
  CardResampler() = default;
  CardResampler(const CardResampler&) = delete;
  CardResampler& operator=(const CardResampler&) = delete;
  ~CardResampler();
  // Refused when the rates cannot be said to the resampler exactly.
  bool start(uint32_t rate, uint8_t timeConstant, std::string& error);
  // Appends what the samples give to `samples`; `count` 0 at the end, for the rest.
  bool convert(const float* in, size_t count, std::vector<uint8_t>& samples, std::string& error);
  bool finish(std::vector<uint8_t>& samples, std::string& error) { return convert(nullptr, 0, samples, error); }
};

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

// A video opened for reading, its pictures one at a time: what it says of itself before
// any picture is read, and how far the reading has come.
struct VideoReader {
  struct State;
  State* state = nullptr;
  bool pictureSequence = false;  // pictures without timing: one frame each
  bool flicInput = false;        // an FLI or FLC animation, frames and timing its own
  int sourceWidth = 0, sourceHeight = 0;
  double declaredSeconds = 0;    // what it says it lasts; 0: it does not say
  double declaredRate = 0;       // pictures a second it says; 0: it does not say
  uint64_t declaredPictures = 0; // pictures it says it holds; 0: it does not say
  uint64_t fileBytes = 0;         // the input's size; 0: not known
  VideoReader() = default;
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;
  ~VideoReader();
};

// Pictures larger than this are refused before any is read: a few bytes of a GIF may say a
// screen of 16,000 x 16,000, and each picture would take a gigabyte and seconds.
constexpr uint64_t MostSourcePixels = 4096 * 4096;

bool openVideo(const std::string& path, const VideoRequest& request, VideoReader& video, std::string& error);

// Told each picture in order and its time stamp in seconds (NaN where it has none); false
// from it stops the reading.
struct PictureTaker {
  bool (*take)(const VideoPicture& picture, double time, void* context);
  void* context;
};

// Reads the pictures from the start: false after a read or decode error, when none came, or
// when `take` stopped it (`error` then empty). At most `limit` pictures are read.
bool readPictures(VideoReader& video, PictureTaker taker, uint64_t limit, std::string& error,
                  ConvertProgress progress);
