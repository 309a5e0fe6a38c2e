// Any bytes as the file a user hands clipshow-convert, read through FFmpeg as a sound and
// as an animation, as the converter reads them. Either it is refused in words or what comes
// of it holds together: a sound of samples that are numbers at a rate it can be played at,
// turned into at least one 8-bit sample; an animation of whole 320x200 pictures at a speed
// the player keeps; each input within 300 MB of memory (counted here) and 30 s (libFuzzer's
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

#include "convert/media_input.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr size_t ScreenPixels = 320 * 200;
constexpr uint8_t TimeConstant11k = 166;  // 11,111 Hz, the converter's own rate

UNGUIDED void checkSound(bool ok, const DecodedSound& sound, const std::string& error) {
  if (!ok) {
    require(!error.empty());
    return;
  }
  require(!sound.samples.empty());
  require(sound.rate >= 1000 && sound.rate <= 48000);
  require(sound.seconds() <= MaxSoundSeconds + 1);
  for (float s : sound.samples) require(std::isfinite(s));
}

UNGUIDED void checkVideo(bool ok, const DecodedVideo& video, const std::string& error) {
  if (!ok) {
    require(!error.empty());
    return;
  }
  require(!video.pictures.empty());
  require(video.speed >= 1);
  for (const VideoPicture& picture : video.pictures) {
    require(picture.rgba.size() == 4 * ScreenPixels);
    require(!picture.indexed || picture.indices.size() == ScreenPixels);
  }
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
    DecodedSound sound;
    std::string error;
    const bool ok = decodeSound(path, sound, error, {});
    checkSound(ok, sound, error);
    if (ok) {
      std::vector<uint8_t> samples;
      error.clear();
      if (resampleSound(sound, TimeConstant11k, samples, error))
        require(!samples.empty());
      else
        require(!error.empty());
    }
  }
  for (ScaleMode scale : {ScaleMode::Fit, ScaleMode::Fill}) {
    DecodedVideo video;
    std::string error;
    VideoRequest request;
    request.scale = scale;
    checkVideo(decodeVideo(path, request, video, error, {}), video, error);
  }
  inputBase = SIZE_MAX / 2;
  return 0;
}
