// Any bytes as the file a user hands clipshow-convert, read through FFmpeg as a sound and
// as an animation, as the converter reads them. Either it is refused in words or what comes
// of it holds together: a sound of samples that are numbers at a rate it can be played at,
// resampled to the card's; an animation of whole 320x200 pictures, its frames at a speed the
// player keeps; each input within 300 MB of memory (counted here) and 30 s (libFuzzer's
// timeout).
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/frame_timing.h"
#include "convert/media_input.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t ScreenPixels = 320 * 200;
constexpr uint8_t TimeConstant11k = 166;  // 11,111 Hz, the converter's own rate

// The sound as it comes: numbers at a rate it can be played at, never longer than the
// converter takes, turned into at least one 8-bit sample at the card's rate.
struct SoundCheck {
  uint64_t samples = 0;
  uint32_t rate = 0;
  CardResampler resampler;
  std::vector<uint8_t> made;
  std::string error;
  bool resampled = true;
};

UNGUIDED bool takeSound(const float* samples, size_t count, uint32_t rate, void* context) {
  SoundCheck& c = *static_cast<SoundCheck*>(context);
  require(rate >= 1000 && rate <= 48000);
  require(!c.rate || rate == c.rate);
  for (size_t i = 0; i < count; ++i) require(std::isfinite(samples[i]));
  if (!c.rate) c.resampled = c.resampler.start(rate, TimeConstant11k, c.error);
  c.rate = rate;
  c.samples += count;
  require(double(c.samples) / rate <= MaxSoundSeconds + 1);
  if (c.resampled) c.resampled = c.resampler.convert(samples, count, c.made, c.error);
  return true;
}

// Each picture whole at 320x200, its indices too where it has them.
UNGUIDED bool takePicture(const VideoPicture& picture, double, void* context) {
  require(picture.rgba.size() == 4 * ScreenPixels);
  require(!picture.indexed || picture.indices.size() == ScreenPixels);
  std::vector<double>& times = *static_cast<std::vector<double>*>(context);
  times.push_back(0);
  return true;
}

UNGUIDED void checkVideo(const std::string& path, ScaleMode scale) {
  VideoReader video;
  VideoRequest request;
  request.scale = scale;
  std::string error;
  if (!openVideo(path, request, video, error)) {
    require(!error.empty());
    return;
  }
  std::vector<double> times;
  if (!readPictures(video, {&takePicture, &times}, UINT64_MAX, error, {})) {
    require(!error.empty());
    return;
  }
  require(!times.empty());
  // And their frames at a pace the player keeps.
  TimingFacts facts;
  facts.pictureSequence = video.pictureSequence;
  facts.declaredSeconds = video.declaredSeconds;
  facts.declaredRate = video.declaredRate;
  FrameTiming timing;
  bool planned = planFrames(times, facts, FliMostFrames - 1, timing);
  require(timing.speed >= 1 && timing.speed <= 1000);
  require(!planned || (!timing.shown.empty() && timing.shown.size() == timing.frames));
}

}  // namespace

// The converter's own memory for one input, FFmpeg's included: every allocation is counted
// as it is made and freed, and an input whose live memory passes 300 MB above where it began
// aborts there, with the allocation's stack. The fuzzing process as a whole (AddressSanitizer's
// shadow and quarantine, the corpus) is held to libFuzzer's own, larger limit.
constexpr size_t MostBytesPerInput = size_t(300) << 20;
std::atomic<size_t> live{0};
std::atomic<size_t> inputBase{SIZE_MAX / 2};

void counted(const volatile void*, size_t size) {
  const size_t now = live.fetch_add(size) + size;
  if (now > inputBase.load() + MostBytesPerInput) {
    std::fprintf(stderr, "convert_input_fuzz: one input took more than 300 MB\n");
    std::abort();
  }
}
void uncounted(const volatile void* pointer) {
  if (pointer) live.fetch_sub(__sanitizer_get_allocated_size(const_cast<const void*>(pointer)));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(counted, uncounted);
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzFile(nullptr, 0, data, size);
  inputBase = live.load();
  {
    SoundCheck check;
    std::string error;
    if (readSound(path, {&takeSound, &check}, error, {})) {
      require(check.samples > 0);
      if (check.resampled) check.resampled = check.resampler.finish(check.made, check.error);
      // A sound of less than one sample at the card's rate is refused by the converter.
      require(!check.resampled ? !check.error.empty() : true);
    } else {
      require(!error.empty());
    }
  }
  for (ScaleMode scale : {ScaleMode::Fit, ScaleMode::Fill}) checkVideo(path, scale);
  inputBase = SIZE_MAX / 2;
  return 0;
}
