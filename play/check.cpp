#include "play/check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "presentation/presentation.h"

namespace {

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

PresentationCheck checkPresentation(const std::string& path, std::string& problem) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    problem = "cannot open " + path;
    return PresentationCheck::NotPresentation;
  }
  std::vector<uint8_t> bytes;
  uint8_t piece[65536];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.insert(bytes.end(), piece, piece + got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    problem = "cannot read " + path;
    return PresentationCheck::NotPresentation;
  }
  const uint64_t size = bytes.size();
  if (size < 32 || !((bytes[0] == 'M' && bytes[1] == 'Z') || (bytes[0] == 'Z' && bytes[1] == 'M'))) {
    problem = path + " is not a DOS executable, so not a presentation";
    return PresentationCheck::NotPresentation;
  }
  const uint64_t base = loadU32(bytes.data() + imageLengthField);
  if (base < 32 || base + DriverImageLength + 2 > size) {
    problem = path + " is not a presentation: its player image length (" + number(base) +
              " bytes) leaves no voice driver and header in its " + number(size) + " bytes";
    return PresentationCheck::NotPresentation;
  }
  // The records, as the player will walk them.
  uint64_t position = FirstRecordPosition;
  for (uint32_t record = 1;; ++record) {
    uint64_t at = base + position;
    if (at >= size) {
      problem = path + " is cut short: it ends where record " + number(record) +
                " should begin, without the final byte";
      return PresentationCheck::CutShort;
    }
    uint8_t op = bytes[at];
    if (op == OpEnd || op > OpWaitSound) return PresentationCheck::Good;
    if (!recordHasData(op)) {
      position += RecordHeaderSize;
      continue;
    }
    if (at + 6 > size) {
      problem = path + " is cut short inside the header of record " + number(record);
      return PresentationCheck::CutShort;
    }
    uint64_t length = loadU32(bytes.data() + at + 1);
    if (at + RecordHeaderSize + length > size) {
      problem = path + " is cut short: record " + number(record) + " holds " + number(length) +
                " bytes of " + (op == OpPlaySound ? "sound" : "animation") + " but the file ends " +
                number(size - std::min<uint64_t>(size, at + RecordHeaderSize)) + " bytes into them";
      return PresentationCheck::CutShort;
    }
    position += RecordHeaderSize + length;
  }
}
