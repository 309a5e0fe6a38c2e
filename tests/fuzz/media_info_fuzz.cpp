// Any bytes as a file the build and the editor inspect, as a sound and as an animation:
// read from the file and from memory it must give the same warnings, and what the
// inspection says of a VOC or an FLI must hold together (lengths that are numbers, the
// heard part within the whole, no more frames found than the header states).
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/media_info.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

UNGUIDED void sameWarnings(const std::vector<MediaWarning>& a, const std::vector<MediaWarning>& b) {
  require(a.size() == b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    require(a[i].problem == b[i].problem);
    require(a[i].text == b[i].text);
    require(!a[i].text.empty());
  }
}

UNGUIDED bool length(double seconds) { return std::isfinite(seconds) && seconds >= 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string path = fuzzFile(nullptr, 0, data, size);
  for (bool sound : {true, false}) sameWarnings(checkMediaBytes(bytes, sound), checkMediaFile(path, sound));

  const MediaKind kind = mediaKindOf(data, size);
  require(mediaKindText(kind) != nullptr);
  require(!(mediaKindIsSound(kind) && mediaKindIsPicture(kind)) || kind == MediaKind::Mp4 ||
          kind == MediaKind::Matroska || kind == MediaKind::Avi);

  const VocInfo voc = inspectVoc(data, size);
  require(voc.fileBytes == size);
  require(length(voc.seconds) && length(voc.heardSeconds) && length(voc.skippedSeconds));
  require(voc.heardSeconds <= voc.seconds * (1 + 1e-9) + 1e-9);
  if (!voc.cut()) require(voc.heardSeconds == voc.seconds);

  const FliInfo fli = inspectFli(data, size);
  require(!fli.shorterThanStated || fli.firstDamagedFrame >= 0);
  if (size < 128) return 0;  // no whole header: nothing stated
  const uint32_t stated = int16_t(fli.headerFrames) > 0 ? fli.headerFrames : 0;
  require(fli.framesFound <= stated + 1);
  require(fli.framesTooLarge <= fli.framesFound + 1);
  require(fli.firstFrameTooLarge < 0 || fli.framesTooLarge > 0);
  require(fli.shorterThanStated == (fli.framesFound < stated));
  require(length(fli.seconds()));
  return 0;
}
