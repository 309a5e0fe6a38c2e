#include "script/script_file.h"

#include <cstring>

#include "script/whole_file.h"

namespace {

// The one rule shared by writer and reader: a name follows every code other than 0, 1,
// 4 and 5, and a count word follows such a name unless the code is 2. Unknown codes
// follow it too, so a reader stays in step over them.
bool hasName(uint8_t code) { return code != 0 && code != 1 && code != 4 && code != 5; }
bool hasCount(uint8_t code) { return hasName(code) && code != 2; }

uint8_t validFade(uint8_t value, bool& damaged) {
  if (value < FadeModeCount) return value;
  damaged = true;
  return static_cast<uint8_t>(FadeMode::Nada);
}

struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

bool nextByte(ByteReader& in, uint8_t& value) {
  if (in.pos >= in.size) return false;
  value = in.data[in.pos++];
  return true;
}

// `value` is already within LowestRepeatCount..HighestRepeatCount, so the text
// takes at most 4 characters and its terminator.
void storeCount(int value, char (&text)[RepeatTextSize]) {
  char digits[RepeatTextSize];
  int n = 0;
  unsigned magnitude = value < 0 ? static_cast<unsigned>(-value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int out = 0;
  if (value < 0) text[out++] = '-';
  while (n > 0) text[out++] = digits[--n];
  text[out] = '\0';
}

// A fade byte missing at the end of the data counts as NADA.
uint8_t readFade(ByteReader& in, bool& damaged) {
  uint8_t value;
  if (nextByte(in, value)) return validFade(value, damaged);
  damaged = true;
  return static_cast<uint8_t>(FadeMode::Nada);
}

enum class EntryResult { Loaded, Cut };

// Reads the name and count of a row whose code byte was just read. A row cut by the end
// of the data is left for the caller to drop.
EntryResult readNameAndCount(ByteReader& in, uint8_t code, ScriptRow& row, bool& damaged) {
  size_t length = 0;
  bool tooLong = false;
  for (;;) {
    uint8_t value;
    if (!nextByte(in, value)) return EntryResult::Cut;
    if (value == 0) break;
    if (length < FileNameSize - 1)
      row.fileName[length++] = static_cast<char>(value);
    else
      tooLong = true;
  }
  // The first 79 characters of a longer name would name some other file.
  if (tooLong) {
    std::memset(row.fileName, 0, sizeof row.fileName);
    damaged = true;
  }
  if (!hasCount(code)) return EntryResult::Loaded;

  uint8_t low, high;
  if (!nextByte(in, low) || !nextByte(in, high)) return EntryResult::Cut;
  int count = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
  if (count < LowestRepeatCount) {
    count = LowestRepeatCount;
    damaged = true;
  } else if (count > HighestRepeatCount) {
    count = HighestRepeatCount;
    damaged = true;
  }
  storeCount(count, row.repeatText);
  return EntryResult::Loaded;
}

}  // namespace

std::vector<uint8_t> encodeScript(const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut) {
  bool mended = false;  // the writer mends out-of-range values without telling
  std::vector<uint8_t> bytes;
  bytes.push_back(validFade(fadeIn, mended));
  bytes.push_back(validFade(fadeOut, mended));
  for (int i = 0; i < TableRows && table.rows[i].used; ++i) {
    const ScriptRow& row = table.rows[i];
    const uint8_t code = row.code <= HighestInstructionCode ? row.code : 0;
    bytes.push_back(code);
    if (!hasName(code)) continue;
    const size_t length = strnlen(row.fileName, FileNameSize - 1);
    bytes.insert(bytes.end(), row.fileName, row.fileName + length);
    bytes.push_back(0);
    if (!hasCount(code)) continue;
    char text[RepeatTextSize];
    std::memcpy(text, row.repeatText, sizeof text);
    text[RepeatTextSize - 1] = '\0';
    const uint16_t word = static_cast<uint16_t>(repeatValue(text));
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  bytes.push_back(ScriptEndByte);
  return bytes;
}

ScriptLoadStatus decodeScript(const uint8_t* data, size_t size, ScriptTable& table,
                              uint8_t& fadeIn, uint8_t& fadeOut) {
  std::memset(&table, 0, sizeof table);
  bool damaged = false;
  ByteReader in = {data, size, 0};

  fadeIn = readFade(in, damaged);
  fadeOut = readFade(in, damaged);

  uint8_t value;
  for (int i = 0; nextByte(in, value) && value != ScriptEndByte; ++i) {
    if (i == TableRows) {
      damaged = true;
      break;
    }
    ScriptRow& row = table.rows[i];
    if (hasName(value) && readNameAndCount(in, value, row, damaged) == EntryResult::Cut) {
      std::memset(&row, 0, sizeof row);
      damaged = true;
      break;
    }
    if (value > HighestInstructionCode) {
      std::memset(&row, 0, sizeof row);
      damaged = true;
    } else {
      row.code = value;
    }
    row.used = 1;
  }
  return damaged ? ScriptLoadStatus::Damaged : ScriptLoadStatus::Complete;
}

bool saveScriptFile(const char* path, const ScriptTable& table, uint8_t fadeIn,
                    uint8_t fadeOut) {
  return writeFileReplacing(path, encodeScript(table, fadeIn, fadeOut));
}

ScriptLoadStatus loadScriptFile(const char* path, ScriptTable& table, uint8_t& fadeIn,
                                uint8_t& fadeOut) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, ScriptFileSizeLimit, bytes)) return ScriptLoadStatus::Unreadable;
  return decodeScript(bytes.data(), bytes.size(), table, fadeIn, fadeOut);
}
