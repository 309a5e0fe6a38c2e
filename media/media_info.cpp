#include "media/media_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "formats/fli.h"
#include "formats/little_endian.h"
#include "formats/voc.h"

namespace {

// Enough of a file to tell its kind and to see whether it reads as text.
constexpr size_t SniffBytes = 512;

bool startsWith(const uint8_t* bytes, size_t size, const char* text, size_t at = 0) {
  size_t n = std::strlen(text);
  return size >= at + n && std::memcmp(bytes + at, text, n) == 0;
}

// Printable ASCII, tabs and line ends, or UTF-8 sequences; no NUL and few control bytes.
bool looksLikeText(const uint8_t* bytes, size_t size) {
  size_t n = size < SniffBytes ? size : SniffBytes;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = bytes[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || (c >= 0x20 && c < 0x7F)) continue;
    if (c >= 0xC2 && c <= 0xF4) {
      size_t follow = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      size_t j = 1;
      for (; j <= follow && i + j < n; ++j)
        if ((bytes[i + j] & 0xC0) != 0x80) return false;
      i += j - 1;
      continue;
    }
    return false;
  }
  return true;
}

bool mp3FrameSync(const uint8_t* bytes, size_t size) {
  // 11 sync bits, a layer that is not the reserved 00, a bitrate index that is not 1111.
  return size >= 4 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 0x06) != 0 &&
         (bytes[2] & 0xF0) != 0xF0;
}

// Seconds of `count` samples at a time constant, as the card plays them.
double samplesSeconds(uint32_t count, uint8_t timeConstant) {
  return double(count) * (256 - timeConstant) / 1e6;
}

// Samples in a packed type 1 block of `bytes` data bytes: a reference byte, then 2, 3 or 4
// samples a byte.
uint32_t packedSamples(uint8_t pack, uint32_t bytes) {
  if (bytes == 0) return 0;
  uint32_t perByte = pack == 1 ? 2 : pack == 2 ? 3 : 4;
  return 1 + (bytes - 1) * perByte;
}

struct VocWalk {
  double seconds = 0;
  double skippedSeconds = 0;
  uint32_t firstRate = 0;
  uint32_t pcm8Mono = 0, stereo = 0, pcm16 = 0, packed = 0;
  bool endless = false, terminated = false, truncated = false;
};

// The blocks from byte 26 up to `end`, walked as the driver walks them: a block cut by
// `end` plays what lies before it; a repeat loop plays count + 1 times.
VocWalk walkVoc(const uint8_t* data, size_t end) {
  VocWalk walk;
  size_t at = VocHeaderSize;
  int extendedConstant = -1;
  int extendedChannels = 1;
  int extendedPack = 0;
  int soundConstant = -1;
  size_t loopStart = 0;
  uint32_t loopsLeft = 0;
  bool inLoop = false;
  // Nothing an honest file does comes near this; a loop of loops cannot run for ever here.
  uint64_t steps = 0;
  while (at < end && ++steps < 10000000) {
    VocBlock block;
    if (VocBlockRead read = readVocBlock(data, end, at, block); read != VocBlockFound) {
      if (read == VocTerminator)
        walk.terminated = true;
      else
        walk.truncated = true;  // a block header cut short
      break;
    }
    if (block.cut) walk.truncated = true;
    const size_t body = block.data, bodyBytes = block.size, next = block.next;
    switch (block.type) {
      case VocSound: {
        soundConstant = -1;
        if (bodyBytes < VocSoundFields) break;
        uint8_t tc = data[body];
        uint8_t pack = data[body + 1];
        int channels = 1;
        if (extendedConstant >= 0) {
          tc = uint8_t(extendedConstant);
          pack = uint8_t(extendedPack);
          channels = extendedChannels;
        }
        uint32_t bytes = uint32_t(bodyBytes - VocSoundFields);
        if (pack == 0 && channels == 1) {
          ++walk.pcm8Mono;
          soundConstant = tc;
          if (!walk.firstRate) walk.firstRate = uint32_t(1000000 / (256 - tc));
          walk.seconds += samplesSeconds(bytes, tc);
        } else if (pack == 0) {
          ++walk.stereo;
          // The extended block's rate counts both channels' samples.
          walk.skippedSeconds += samplesSeconds(bytes, tc);
        } else {
          ++walk.packed;
          walk.skippedSeconds += samplesSeconds(packedSamples(pack, bytes), tc);
        }
        extendedConstant = -1;
        break;
      }
      case VocContinue:
        if (soundConstant >= 0) walk.seconds += samplesSeconds(uint32_t(bodyBytes), uint8_t(soundConstant));
        break;
      case VocSilence:
        if (bodyBytes >= VocSilenceFields)
          walk.seconds += samplesSeconds(loadU16(data + body) + 1u, data[body + 2]);
        break;
      case VocRepeat:
        if (bodyBytes >= VocRepeatFields) {
          uint16_t count = loadU16(data + body);
          if (count == 0xFFFF) walk.endless = true;
          loopsLeft = count == 0xFFFF ? 0 : count;
          loopStart = next;
          inLoop = true;
        }
        break;
      case VocRepeatEnd:
        if (inLoop && loopsLeft > 0) {
          --loopsLeft;
          at = loopStart;
          continue;
        }
        inLoop = false;
        break;
      case VocExtended:
        if (bodyBytes >= VocExtendedFields) {
          extendedConstant = data[body + 1];
          extendedPack = data[body + 2];
          extendedChannels = data[body + 3] ? 2 : 1;
        }
        break;
      case VocNewSound: {
        soundConstant = -1;
        if (bodyBytes < VocNewSoundFields) break;
        uint32_t rate = loadU32(data + body);
        uint8_t bits = data[body + 4];
        uint8_t channels = data[body + 5];
        uint16_t format = loadU16(data + body + 6);
        uint32_t bytes = uint32_t(bodyBytes - VocNewSoundFields);
        if (rate == 0) break;
        if (bits == 8 && channels == 1 && format == 0) {
          ++walk.pcm8Mono;
          soundConstant = vocTimeConstantOfRate(rate);
          if (!walk.firstRate) walk.firstRate = rate;
          walk.seconds += samplesSeconds(bytes, uint8_t(soundConstant));
        } else {
          uint32_t frameBytes = (bits ? (bits + 7u) / 8u : 1u) * (channels ? channels : 1u);
          double seconds = double(bytes) / frameBytes / rate;
          if (format == 0 || format == 4) {
            if (channels > 1)
              ++walk.stereo;
            else
              ++walk.pcm16;
          } else {
            ++walk.packed;
            // Packed codes hold 2 to 4 samples a byte; take 2, for a lower bound.
            seconds = double(bytes) * 2 / (channels ? channels : 1) / rate;
          }
          walk.skippedSeconds += seconds;
        }
        break;
      }
      default: break;  // markers, texts and unknown blocks play nothing
    }
    at = next;
  }
  return walk;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

}  // namespace

const char* mediaKindText(MediaKind kind) {
  switch (kind) {
    case MediaKind::Missing: return "a file that cannot be read";
    case MediaKind::Empty: return "an empty file";
    case MediaKind::Voc: return "a VOC sound";
    case MediaKind::Fli: return "an FLI animation";
    case MediaKind::Flc: return "an FLC animation";
    case MediaKind::Wav: return "a WAV file";
    case MediaKind::Avi: return "an AVI video";
    case MediaKind::Mp3: return "an MP3 file";
    case MediaKind::Ogg: return "an Ogg file";
    case MediaKind::Flac: return "a FLAC file";
    case MediaKind::Mp4: return "an MP4 or QuickTime video";
    case MediaKind::Matroska: return "a Matroska or WebM video";
    case MediaKind::Png: return "a PNG picture";
    case MediaKind::Gif: return "a GIF picture";
    case MediaKind::Jpeg: return "a JPEG picture";
    case MediaKind::Bmp: return "a BMP picture";
    case MediaKind::DosProgram: return "a DOS or Windows program";
    case MediaKind::Text: return "a text file";
    case MediaKind::Unknown: break;
  }
  return "a file of unknown kind";
}

bool mediaKindIsSound(MediaKind kind) {
  switch (kind) {
    case MediaKind::Voc:
    case MediaKind::Wav:
    case MediaKind::Mp3:
    case MediaKind::Ogg:
    case MediaKind::Flac:
    case MediaKind::Mp4:
    case MediaKind::Matroska:
    case MediaKind::Avi: return true;
    default: return false;
  }
}

bool mediaKindIsPicture(MediaKind kind) {
  switch (kind) {
    case MediaKind::Fli:
    case MediaKind::Flc:
    case MediaKind::Avi:
    case MediaKind::Mp4:
    case MediaKind::Matroska:
    case MediaKind::Png:
    case MediaKind::Gif:
    case MediaKind::Jpeg:
    case MediaKind::Bmp: return true;
    default: return false;
  }
}

MediaKind mediaKindOf(const uint8_t* b, size_t size) {
  if (size == 0) return MediaKind::Empty;
  if (startsWith(b, size, VocSignature)) return MediaKind::Voc;
  if (size >= 6 && loadU16(b + FliMagicField) == FliMagic) return MediaKind::Fli;
  if (size >= 6 && loadU16(b + FliMagicField) == FlcMagic) return MediaKind::Flc;
  if (startsWith(b, size, "RIFF") && startsWith(b, size, "WAVE", 8)) return MediaKind::Wav;
  if (startsWith(b, size, "RIFF") && startsWith(b, size, "AVI ", 8)) return MediaKind::Avi;
  if (startsWith(b, size, "ID3") || mp3FrameSync(b, size)) return MediaKind::Mp3;
  if (startsWith(b, size, "OggS")) return MediaKind::Ogg;
  if (startsWith(b, size, "fLaC")) return MediaKind::Flac;
  if (startsWith(b, size, "ftyp", 4)) return MediaKind::Mp4;
  if (startsWith(b, size, "\x1A\x45\xDF\xA3")) return MediaKind::Matroska;
  if (startsWith(b, size, "\x89PNG\r\n\x1A\n")) return MediaKind::Png;
  if (startsWith(b, size, "GIF87a") || startsWith(b, size, "GIF89a")) return MediaKind::Gif;
  if (startsWith(b, size, "\xFF\xD8\xFF")) return MediaKind::Jpeg;
  if (startsWith(b, size, "BM") && size >= 26 && loadU32(b + 14) >= 12 && loadU32(b + 14) <= 124)
    return MediaKind::Bmp;
  if (startsWith(b, size, "MZ")) return MediaKind::DosProgram;
  if (looksLikeText(b, size)) return MediaKind::Text;
  return MediaKind::Unknown;
}

VocInfo inspectVoc(const uint8_t* bytes, size_t size) {
  VocInfo info;
  info.fileBytes = uint32_t(size);
  if (size < VocHeaderSize || !startsWith(bytes, size, VocSignature)) return info;
  info.dataOffset = loadU16(bytes + VocDataOffsetField);
  uint16_t version = loadU16(bytes + VocVersionField);
  info.headerValid = loadU16(bytes + VocCheckField) == uint16_t(~version + 0x1234);
  VocWalk whole = walkVoc(bytes, size);
  VocWalk loaded = walkVoc(bytes, size < VocInfo::playerSoundBytes ? size : VocInfo::playerSoundBytes);
  info.firstRate = whole.firstRate;
  info.seconds = whole.seconds;
  info.heardSeconds = loaded.seconds;
  info.skippedSeconds = whole.skippedSeconds;
  info.pcm8MonoBlocks = whole.pcm8Mono;
  info.stereoBlocks = whole.stereo;
  info.pcm16Blocks = whole.pcm16;
  info.packedBlocks = whole.packed;
  info.endless = whole.endless;
  info.terminated = whole.terminated;
  info.truncated = whole.truncated;
  return info;
}

FliInfo inspectFli(const uint8_t* bytes, size_t size) {
  FliInfo info;
  if (size < 6) return info;
  info.magic = loadU16(bytes + FliMagicField);
  if (size < FliHeaderSize) {
    info.firstDamagedFrame = 0;
    info.shorterThanStated = true;
    return info;
  }
  info.headerFrames = loadU16(bytes + FliFramesField);
  info.width = loadU16(bytes + FliWidthField);
  info.height = loadU16(bytes + FliHeightField);
  info.speed = loadU16(bytes + FliSpeedField);
  size_t at = FliHeaderSize;
  // The player reads the stated frames one after the other; the ring frame follows them.
  uint32_t wanted = uint32_t(int16_t(info.headerFrames) > 0 ? info.headerFrames : 0) + 1;
  for (uint32_t frame = 0; frame < wanted && at < size; ++frame) {
    if (size - at < FrameHeaderSize || loadU16(bytes + at + FrameMagicField) != FrameMagic) {
      if (frame < wanted - 1 && info.firstDamagedFrame < 0) info.firstDamagedFrame = int(frame);
      break;
    }
    uint32_t record = loadU32(bytes + at);
    if (record < FrameHeaderSize) {
      if (info.firstDamagedFrame < 0) info.firstDamagedFrame = int(frame);
      break;
    }
    if (record > info.largestFrame) info.largestFrame = record;
    if (record - FrameHeaderSize > FliInfo::playerFrameBody) {
      ++info.framesTooLarge;
      if (info.firstFrameTooLarge < 0) info.firstFrameTooLarge = int(frame);
    }
    if (record > size - at) {
      if (frame < wanted - 1 && info.firstDamagedFrame < 0) info.firstDamagedFrame = int(frame);
      break;
    }
    ++info.framesFound;
    at += record;
  }
  info.shorterThanStated = info.framesFound < wanted - 1;
  if (info.shorterThanStated && info.firstDamagedFrame < 0) info.firstDamagedFrame = int(info.framesFound);
  return info;
}

std::vector<MediaWarning> checkMediaBytes(const std::vector<uint8_t>& bytes, bool sound) {
  std::vector<MediaWarning> warnings;
  MediaFacts facts;
  MediaKind kind = facts.kind = mediaKindOf(bytes.data(), bytes.size());
  auto add = [&](MediaProblem problem, std::string text) {
    warnings.push_back({problem, std::move(text), facts});
  };
  const char* convertHint =
      (sound ? mediaKindIsSound(kind) : mediaKindIsPicture(kind)) ? ": convert it with clipshow-convert" : "";
  if (sound) {
    if (kind != MediaKind::Voc) {
      add(MediaProblem::NotVoc, std::string("not a VOC sound but ") + mediaKindText(kind) + convertHint);
      return warnings;
    }
    VocInfo voc = facts.voc = inspectVoc(bytes.data(), bytes.size());
    if (!voc.headerValid || voc.dataOffset != VocHeaderSize)
      add(MediaProblem::DamagedVoc,
          "its VOC header is not the usual 26 bytes; the player takes the sound to start at byte 26");
    std::string skipped;
    auto list = [&](uint32_t n, const char* what) {
      if (!n) return;
      if (!skipped.empty()) skipped += ", ";
      skipped += what;
    };
    list(voc.stereoBlocks, "stereo");
    list(voc.pcm16Blocks, "16-bit");
    list(voc.packedBlocks, "ADPCM or other packed");
    if (!skipped.empty())
      add(MediaProblem::SoundBlocksSkipped,
          "it has " + skipped + " sound blocks (" + secondsText(voc.skippedSeconds) +
              ") that the Sound Blaster driver skips; convert it with clipshow-convert");
    if (voc.pcm8MonoBlocks == 0) {
      add(MediaProblem::NoSound, "it holds no 8-bit mono sound, so nothing is heard");
    } else if (voc.cut() && voc.heardSeconds + 0.05 < voc.seconds) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "it is longer than the 64,000 bytes the player loads: %.1f s of its %.1f s are heard; "
                    "clipshow-convert --fit makes it fit",
                    voc.heardSeconds, voc.seconds);
      add(MediaProblem::SoundCut, text);
    }
    return warnings;
  }
  if (kind == MediaKind::Flc) {
    add(MediaProblem::Flc,
        "an FLC animation, not an FLI: the player refuses it; convert it with clipshow-convert");
    return warnings;
  }
  if (kind != MediaKind::Fli) {
    add(MediaProblem::NotFli, std::string("not an FLI animation but ") + mediaKindText(kind) + convertHint);
    return warnings;
  }
  FliInfo fli = facts.fli = inspectFli(bytes.data(), bytes.size());
  if (fli.width != 320 || fli.height != 200) {
    char text[120];
    std::snprintf(text, sizeof text, "it is stored at %ux%u; the player shows it as 320x200", fli.width,
                  fli.height);
    add(MediaProblem::WrongSize, text);
  }
  if (fli.framesTooLarge) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "frame %d is larger than the 65,535 bytes the player holds (%u such frames); the animation stops there",
        fli.firstFrameTooLarge + 1, fli.framesTooLarge);
    add(MediaProblem::FrameTooLarge, text);
  }
  if (fli.firstDamagedFrame >= 0 || fli.shorterThanStated) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "it is damaged or cut short: the player stops at frame %u of the %u it states",
                  fli.framesFound + 1, fli.headerFrames);
    add(MediaProblem::DamagedFli, text);
  }
  return warnings;
}

std::vector<MediaWarning> checkMediaFile(const std::string& path, bool sound) {
  const MediaFacts missing{MediaKind::Missing, {}, {}};
  // Without waiting for a FIFO's writer; a device or a FIFO is never read to its end.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {{MediaProblem::Unreadable, "it cannot be opened", missing}};
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return {{MediaProblem::Unreadable, "it is not a regular file", missing}};
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    return {{MediaProblem::Unreadable, "it cannot be opened", missing}};
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) return {{MediaProblem::Unreadable, "it cannot be read", missing}};
  return checkMediaBytes(bytes, sound);
}
