#include "tests/pc/voc_stream.h"

namespace {

void Append(std::vector<ExpectedRun>& out, bool silence, uint8_t timeConstant, const uint8_t* samples,
            uint32_t count) {
  if (count == 0) return;
  if (out.empty() || out.back().silence != silence || out.back().timeConstant != timeConstant)
    out.push_back({silence, timeConstant, 0, {}});
  out.back().count += count;
  if (!silence) out.back().samples.insert(out.back().samples.end(), samples, samples + count);
}

}  // namespace

std::vector<ExpectedRun> ExpectedVocOutput(const std::vector<uint8_t>& data, size_t loaded,
                                           int endlessTimes) {
  std::vector<ExpectedRun> out;
  size_t end = loaded < data.size() ? loaded : data.size();
  size_t at = 0;
  int extendedConstant = -1;  // from a type 8 block, for the type 1 block after it
  bool extendedStereo = false;
  int soundConstant = -1;  // of the last sound block if it played, for continuations
  size_t loopStart = 0;
  int loopsLeft = 0;
  bool inLoop = false;
  while (at < end) {
    uint8_t type = data[at];
    if (type == 0 || at + 4 > end) break;
    size_t length = data[at + 1] | data[at + 2] << 8 | size_t(data[at + 3]) << 16;
    size_t body = at + 4;
    size_t next = body + length;
    size_t bodyEnd = next < end ? next : end;  // what of the body was handed over
    switch (type) {
      case 1:
        // Only 8-bit mono PCM plays; a stereo extended block makes the sound unplayable.
        soundConstant = -1;
        if (body + 2 <= bodyEnd && data[body + 1] == 0 && !extendedStereo) {
          uint8_t tc = extendedConstant >= 0 ? uint8_t(extendedConstant) : data[body];
          soundConstant = tc;
          Append(out, false, tc, data.data() + body + 2, uint32_t(bodyEnd - body - 2));
        }
        extendedConstant = -1;
        extendedStereo = false;
        break;
      case 2:
        // More samples at the rate of the sound block before.
        if (soundConstant >= 0)
          Append(out, false, uint8_t(soundConstant), data.data() + body, uint32_t(bodyEnd - body));
        break;
      case 3:
        if (body + 3 <= bodyEnd)
          Append(out, true, data[body + 2], nullptr, uint32_t(data[body] | data[body + 1] << 8) + 1);
        break;
      case 6:
        if (body + 2 <= bodyEnd) {
          uint16_t count = uint16_t(data[body] | data[body + 1] << 8);
          loopsLeft = count == 0xFFFF ? endlessTimes - 1 : count;
          loopStart = next;
          inLoop = true;
        }
        break;
      case 7:
        if (inLoop && loopsLeft > 0) {
          --loopsLeft;
          at = loopStart;
          continue;
        }
        inLoop = false;
        break;
      case 8:
        if (body + 4 <= bodyEnd) {
          extendedConstant = data[body + 1];  // the high byte, for mono
          extendedStereo = data[body + 3] != 0;
        }
        break;
      case 9:
        soundConstant = -1;
        if (body + 12 <= bodyEnd && data[body + 4] == 8 && data[body + 5] == 1 &&
            (data[body + 6] | data[body + 7] << 8) == 0) {
          uint32_t rate =
              data[body] | data[body + 1] << 8 | data[body + 2] << 16 | uint32_t(data[body + 3]) << 24;
          if (rate) {
            soundConstant = NewFormatTimeConstant(rate);
            Append(out, false, uint8_t(soundConstant), data.data() + body + 12,
                   uint32_t(bodyEnd - body - 12));
          }
        }
        break;
      default: break;  // markers, texts and unknown blocks play nothing
    }
    at = next;
  }
  return out;
}

std::vector<ExpectedRun> PlayedRuns(const std::vector<PcSoundRun>& runs) {
  std::vector<ExpectedRun> out;
  for (const PcSoundRun& run : runs)
    Append(out, run.silence, run.timeConstant, run.samples.data(), run.count);
  return out;
}

uint8_t NewFormatTimeConstant(uint32_t rate) {
  // The card's nearest rate: the quotient rounded, held to what a byte can say.
  uint32_t quotient = (1000000 + rate / 2) / rate;
  if (quotient > 256) quotient = 256;
  if (quotient == 0) quotient = 1;
  return uint8_t(256 - quotient);
}
