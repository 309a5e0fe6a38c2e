// Any bytes as the file a user hands clipshow-convert, read through FFmpeg as a sound and
// as an animation, as the converter reads them. Either it is refused in words or what comes
// of it holds together: a sound of samples that are numbers at a rate it can be played at,
// turned into at least one 8-bit sample; an animation of whole 320x200 pictures at a speed
// the player keeps. Memory and time per input are bounded by the fuzzer's own limits.
#include <cmath>
#include <cstdint>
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

// Freed memory that AddressSanitizer holds back (256 MB by default) would count against the
// fuzzer's memory limit, which is meant for the converter's own.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzFile(nullptr, 0, data, size);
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
  return 0;
}
