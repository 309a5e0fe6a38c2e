#include "editor/file_warnings.h"

#include "editor/text_format.h"
#include "files/files.h"
#include "formats/fli.h"
#include "formats/little_endian.h"
#include "formats/voc.h"

// Code page 437 in the texts: A0 á, A1 í, A4 ñ.

namespace {

constexpr uint32_t PlayerSoundBytes = 64000;  // what the player loads of one sound
constexpr uint32_t MostMicroseconds = 0xFFFFFFFF;
// Nothing an honest file does comes near this; a loop of loops cannot run for ever here.
constexpr uint32_t MostBlocks = 100000;

// `count` bytes at `at`, or fewer where the file ends; how many.
int readAt(FileHandle file, uint32_t at, uint8_t* bytes, uint16_t count) {
  if (!seekFile(file, at)) return 0;
  const FileResult n = readFile(file, bytes, count);
  return n < 0 ? 0 : int(n);
}

struct Heard {
  uint32_t pcm8MonoBlocks;
  uint32_t microseconds;
};

void addTime(Heard& heard, uint32_t samples, uint8_t timeConstant) {
  const uint32_t us = samples * uint32_t(256 - timeConstant);
  heard.microseconds = us > MostMicroseconds - heard.microseconds ? MostMicroseconds : heard.microseconds + us;
}

// The blocks from byte 26 up to `end`, walked as the voice driver walks them: the 8-bit
// mono sound it plays and how long (a block cut by `end` plays what lies before it; a
// repeat loop plays count + 1 times).
Heard walkVoc(FileHandle file, uint32_t end) {
  Heard heard = {0, 0};
  uint32_t at = VocHeaderSize, loopStart = 0, loopsLeft = 0;
  int extendedConstant = -1, extendedPack = 0, extendedChannels = 1, soundConstant = -1;
  bool inLoop = false;
  for (uint32_t steps = 0; at < end && ++steps < MostBlocks;) {
    uint8_t b[VocBlockHeaderSize + VocNewSoundFields];
    const int got = readAt(file, at, b, sizeof b);
    if (got == 0 || b[0] == VocEnd || end - at < VocBlockHeaderSize || got < int(VocBlockHeaderSize)) break;
    const uint32_t data = at + VocBlockHeaderSize, length = loadU24(b + 1);
    const uint32_t size = length > end - data ? end - data : length;
    const uint8_t* d = b + VocBlockHeaderSize;
    const uint32_t next = data + size;
    switch (b[0]) {
      case VocSound: {
        soundConstant = -1;
        if (size < VocSoundFields) break;
        uint8_t tc = d[0], pack = d[1];
        int channels = 1;
        if (extendedConstant >= 0) {
          tc = uint8_t(extendedConstant);
          pack = uint8_t(extendedPack);
          channels = extendedChannels;
        }
        if (pack == 0 && channels == 1) {
          ++heard.pcm8MonoBlocks;
          soundConstant = tc;
          addTime(heard, size - VocSoundFields, tc);
        }
        extendedConstant = -1;
        break;
      }
      case VocContinue:
        if (soundConstant >= 0) addTime(heard, size, uint8_t(soundConstant));
        break;
      case VocSilence:
        if (size >= VocSilenceFields) addTime(heard, loadU16(d) + 1u, d[2]);
        break;
      case VocRepeat:
        if (size >= VocRepeatFields) {
          const uint16_t count = loadU16(d);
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
        if (size >= VocExtendedFields) {
          extendedConstant = d[1];
          extendedPack = d[2];
          extendedChannels = d[3] ? 2 : 1;
        }
        break;
      case VocNewSound: {
        soundConstant = -1;
        if (size < VocNewSoundFields) break;
        const uint32_t rate = loadU32(d);
        if (rate != 0 && d[4] == 8 && d[5] == 1 && loadU16(d + 6) == 0) {
          ++heard.pcm8MonoBlocks;
          soundConstant = vocTimeConstantOfRate(rate);
          addTime(heard, size - VocNewSoundFields, uint8_t(soundConstant));
        }
        break;
      }
      default: break;  // markers, texts and unknown blocks play nothing
    }
    at = next;
  }
  return heard;
}

// Seconds to the tenth, with the decimal comma: "5,8 s".
void seconds(char* text, uint32_t microseconds) {
  const uint32_t tenths = microseconds / 100000 + (microseconds % 100000 >= 50000 ? 1 : 0);
  formatText(text, 16, "%lu,%lu s", (unsigned long)(tenths / 10), (unsigned long)(tenths % 10));
}

struct Found {
  int count;
  char* what;
  char* more;
  size_t size;
};

void add(Found& found, const char* what, const char* more) {
  if (found.count++ > 0) return;
  formatText(found.what, found.size, "%s", what);
  formatText(found.more, found.size, "%s", more);
}

void damaged(Found& found, uint32_t frame, uint16_t stated) {
  char what[64];
  formatText(what, sizeof what, "est\xA0 da\xA4" "ado en el fotograma %lu de %u", (unsigned long)frame, stated);
  add(found, what, "ah\xA1 se para");
}

// The frames the player reads, as it reads them: the stated ones and the ring frame.
void checkFli(Found& found, FileHandle file, uint32_t size) {
  uint8_t header[FliFramesField + 2];
  uint32_t framesFound = 0;
  bool short_ = true;
  uint16_t stated = 0;
  if (size >= FliHeaderSize && readAt(file, 0, header, sizeof header) == sizeof header) {
    stated = loadU16(header + FliFramesField);
    const uint32_t wanted = uint32_t(int16_t(stated) > 0 ? stated : 0) + 1;
    bool damage = false;
    uint32_t at = FliHeaderSize;
    for (uint32_t frame = 0; frame < wanted && at < size; ++frame) {
      uint8_t f[FrameMagicField + 2];
      const bool whole = size - at >= FrameHeaderSize && readAt(file, at, f, sizeof f) == sizeof f;
      const uint32_t record = whole ? loadU32(f) : 0;
      if (!whole || loadU16(f + FrameMagicField) != FrameMagic || record > size - at) {
        damage = damage || frame < wanted - 1;
        break;
      }
      if (record < FrameHeaderSize) {
        damage = true;
        break;
      }
      ++framesFound;
      at += record;
    }
    short_ = damage || framesFound < wanted - 1;
  }
  if (short_) damaged(found, framesFound + 1, stated);
  // The player counts the frames in a signed word: from 32,768 on it shows none.
  if (int16_t(stated) < 0) damaged(found, 1, stated);
}

// `wholeSounds`: the presentation plays every sound to its end, so none is too long.
void checkFile(Found& found, const char* path, bool sound, bool wholeSounds) {
  const FileHandle file = openFile(path);
  if (file < 0) return;  // the build fails on it and says so itself
  const int32_t size = fileLength(file);
  uint8_t head[VocSignatureSize];
  const int got = size > 0 ? readAt(file, 0, head, sizeof head) : 0;
  bool voc = got == VocSignatureSize;
  for (int i = 0; voc && i < VocSignatureSize; ++i) voc = head[i] == uint8_t(VocSignature[i]);
  const uint16_t magic = got >= 6 ? loadU16(head + FliMagicField) : 0;
  // "RIFF", its length, "WAVE".
  const bool wav = got >= 12 && loadU32(head) == 0x46464952 && loadU32(head + 8) == 0x45564157;
  if (sound && !voc && magic != FliMagic && magic != FlcMagic && wav) add(found, "es un WAV", "use clipshow-convert");
  if (sound && voc && !wholeSounds && uint32_t(size) > PlayerSoundBytes) {
    const Heard whole = walkVoc(file, uint32_t(size)), loaded = walkVoc(file, PlayerSoundBytes);
    if (whole.pcm8MonoBlocks > 0 && loaded.microseconds + 50000 < whole.microseconds) {
      char what[64], heard[16], all[16];
      seconds(heard, loaded.microseconds);
      seconds(all, whole.microseconds);
      formatText(what, sizeof what, "suena solo %s de sus %s", heard, all);
      add(found, what, "use clipshow-convert --fit");
    }
  }
  if (!sound && !voc && magic == FlcMagic) add(found, "es un FLC", "use clipshow-convert");
  if (!sound && !voc && magic == FliMagic) checkFli(found, file, uint32_t(size));
  closeFile(file);
}

}  // namespace

int fileWarnings(const ScriptTable& table, int* row, char* what, char* more, size_t size) {
  Found found = {0, what, more, size};
  const int rows = usedRowCount(table);
  for (int i = 0; i < rows; ++i) {
    const ScriptRow& r = table.rows[i];
    const bool sound = r.code == uint8_t(InstructionCode::PlaySound);
    if (!sound && r.code != uint8_t(InstructionCode::PlayAnimation)) continue;
    char path[PathBytes];
    if (!rowFilePath(r.fileName, path)) continue;
    const int before = found.count;
    checkFile(found, path, sound, table.options & ScriptSoundsWhole);
    if (before == 0 && found.count > 0) *row = i;
  }
  return found.count;
}
