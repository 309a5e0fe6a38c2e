#include "script/script_file.h"

#include "files/files.h"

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

// Bytes from memory, or from a file through a small buffer.
struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
  FileHandle file;  // -1: memory only
  uint8_t* buffer;
  uint16_t room;
};

bool nextByte(ByteReader& in, uint8_t& value) {
  if (in.pos >= in.size) {
    // A read that fails now, after the whole file was read once, ends the data there.
    const int32_t got = in.file < 0 ? 0 : readFile(in.file, in.buffer, in.room);
    if (got <= 0) return false;
    in.data = in.buffer;
    in.size = static_cast<size_t>(got);
    in.pos = 0;
  }
  value = in.data[in.pos++];
  return true;
}

// Collects the encoder's bytes and writes them to the file in pieces.
struct FileSink {
  FileHandle file;
  uint16_t used;
  bool ok;
  uint8_t buffer[256];
};

bool flushSink(FileSink& sink) {
  if (sink.used && writeFile(sink.file, sink.buffer, sink.used) != sink.used) sink.ok = false;
  sink.used = 0;
  return sink.ok;
}

bool putInFile(const uint8_t* bytes, size_t count, void* context) {
  FileSink& sink = *static_cast<FileSink*>(context);
  for (size_t i = 0; i < count; ++i) {
    if (sink.used == sizeof sink.buffer && !flushSink(sink)) return false;
    sink.buffer[sink.used++] = bytes[i];
  }
  return sink.ok;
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
    fillBytes(row.fileName, 0, sizeof row.fileName);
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

bool encodeScript(const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut, ScriptSink sink) {
  bool mended = false;  // the writer mends out-of-range values without telling
  const uint8_t fades[2] = {validFade(fadeIn, mended), validFade(fadeOut, mended)};
  bool ok = sink.put(fades, 2, sink.context);
  for (int i = 0; ok && i < TableRows && table.rows[i].used; ++i) {
    const ScriptRow& row = table.rows[i];
    const uint8_t code = row.code <= HighestInstructionCode ? row.code : 0;
    ok = sink.put(&code, 1, sink.context);
    if (!hasName(code)) continue;
    size_t length = 0;
    while (length < FileNameSize - 1 && row.fileName[length]) ++length;
    const uint8_t end = 0;
    ok = ok && sink.put(reinterpret_cast<const uint8_t*>(row.fileName), length, sink.context) &&
         sink.put(&end, 1, sink.context);
    if (!hasCount(code)) continue;
    char text[RepeatTextSize];
    copyBytes(text, row.repeatText, sizeof text);
    text[RepeatTextSize - 1] = '\0';
    const uint16_t word = static_cast<uint16_t>(repeatValue(text));
    const uint8_t count[2] = {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
    ok = ok && sink.put(count, 2, sink.context);
  }
  if (!ok || !sink.put(&ScriptEndByte, 1, sink.context)) return false;
  return !table.options || (sink.put(ScriptOptionsMark, sizeof ScriptOptionsMark, sink.context) &&
                            sink.put(&table.options, 1, sink.context));
}

namespace {

// What follows the end byte: the options of exactly one trailer, else none.
uint8_t readOptions(ByteReader& in) {
  size_t n = 0;
  uint8_t value, options = 0;
  for (; nextByte(in, value); ++n) {
    if (n < sizeof ScriptOptionsMark && value != ScriptOptionsMark[n]) return 0;
    options = value;
  }
  return n == ScriptOptionsTrailerSize ? options : 0;
}

ScriptLoadStatus decodeFrom(ByteReader& in, ScriptTable& table, uint8_t& fadeIn, uint8_t& fadeOut) {
  fillBytes(&table, 0, sizeof table);
  bool damaged = false;

  fadeIn = readFade(in, damaged);
  fadeOut = readFade(in, damaged);

  uint8_t value;
  for (int i = 0; nextByte(in, value); ++i) {
    if (value == ScriptEndByte) {
      table.options = readOptions(in);
      break;
    }
    if (i == TableRows) {
      damaged = true;
      break;
    }
    ScriptRow& row = table.rows[i];
    if (hasName(value) && readNameAndCount(in, value, row, damaged) == EntryResult::Cut) {
      fillBytes(&row, 0, sizeof row);
      damaged = true;
      break;
    }
    if (value > HighestInstructionCode) {
      fillBytes(&row, 0, sizeof row);
      damaged = true;
    } else {
      row.code = value;
    }
    row.used = 1;
  }
  return damaged ? ScriptLoadStatus::Damaged : ScriptLoadStatus::Complete;
}

}  // namespace

ScriptLoadStatus decodeScript(const uint8_t* data, size_t size, ScriptTable& table, uint8_t& fadeIn,
                              uint8_t& fadeOut) {
  ByteReader in = {data, size, 0, -1, nullptr, 0};
  return decodeFrom(in, table, fadeIn, fadeOut);
}

bool saveScriptFile(const char* path, const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut) {
  FileSink sink;
  sink.file = createReplacement(path);
  if (sink.file < 0) return false;
  sink.used = 0;
  sink.ok = true;
  if (!encodeScript(table, fadeIn, fadeOut, {putInFile, &sink}) || !flushSink(sink)) {
    abandonReplacement(sink.file);
    return false;
  }
  return commitReplacement(sink.file);
}

ScriptLoadStatus loadScriptFile(const char* path, ScriptTable& table, uint8_t& fadeIn, uint8_t& fadeOut) {
  const FileHandle file = openFile(path);
  if (file < 0) return ScriptLoadStatus::Unreadable;
  const int32_t length = fileLength(file);
  uint8_t buffer[512];
  // Read through once before the table is touched: a file that cannot be read whole
  // leaves the table as it was.
  bool readable = length >= 0 && static_cast<size_t>(length) <= ScriptFileSizeLimit;
  size_t total = 0;
  for (int32_t got = 1; readable && got > 0;) {
    got = readFile(file, buffer, sizeof buffer);
    total += got > 0 ? static_cast<size_t>(got) : 0;
    // The file may grow while it is read.
    readable = got >= 0 && total <= ScriptFileSizeLimit;
  }
  if (!readable || !seekFile(file, 0)) {
    closeFile(file);
    return ScriptLoadStatus::Unreadable;
  }
  ByteReader in = {buffer, 0, 0, file, buffer, sizeof buffer};
  const ScriptLoadStatus status = decodeFrom(in, table, fadeIn, fadeOut);
  closeFile(file);
  return status;
}
