// Any bytes as a script file: the load must keep the table's limits, and what it loads
// must write and load back unchanged. Any table, even one no editor would hold, must
// write a file that loads complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/script_file.h"
#include "tests/support/script_bytes.h"

// The checks themselves need no coverage feedback; left instrumented they take most
// of each run.
#define UNGUIDED __attribute__((no_sanitize("coverage")))

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

UNGUIDED bool allZero(const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

UNGUIDED void requireLimits(const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut) {
  require(fadeIn < FadeModeCount && fadeOut < FadeModeCount);
  const int used = usedRowCount(table);
  for (int i = 0; i < TableRows; ++i) {
    const ScriptRow& row = table.rows[i];
    if (i >= used) {
      require(allZero(&row, sizeof row));
      continue;
    }
    require(row.used == 1);
    require(row.code <= HighestInstructionCode);
    require(std::memchr(row.fileName, 0, FileNameSize) != nullptr);
    require(std::memchr(row.repeatText, 0, RepeatTextSize) != nullptr);
    // Nothing is loaded that the row's code does not take.
    const bool takesName =
        hasCode(row, InstructionCode::PlaySound) || hasCode(row, InstructionCode::PlayAnimation);
    require(takesName || row.fileName[0] == 0);
    require(hasCode(row, InstructionCode::PlayAnimation) || row.repeatText[0] == 0);
    // Only the field's text, the rest of it zero.
    const size_t nameLength = std::strlen(row.fileName);
    require(allZero(row.fileName + nameLength, FileNameSize - nameLength));
    const size_t countLength = std::strlen(row.repeatText);
    require(allZero(row.repeatText + countLength, RepeatTextSize - countLength));
  }
}

bool sameTable(const ScriptTable& a, const ScriptTable& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

ScriptTable loaded, reloaded, raw;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t fadeIn, fadeOut, fadeIn2, fadeOut2;
  const ScriptLoadStatus status = decodeScript(data, size, loaded, fadeIn, fadeOut);
  require(status == ScriptLoadStatus::Complete || status == ScriptLoadStatus::Damaged);
  requireLimits(loaded, fadeIn, fadeOut);

  std::vector<uint8_t> written = encodeScript(loaded, fadeIn, fadeOut);
  require(decodeScript(written.data(), written.size(), reloaded, fadeIn2, fadeOut2) ==
          ScriptLoadStatus::Complete);
  require(sameTable(loaded, reloaded) && fadeIn == fadeIn2 && fadeOut == fadeOut2);

  // A complete load took the file as it stands: writing it again gives the same bytes
  // up to the end byte, which the file may lack.
  if (status == ScriptLoadStatus::Complete) {
    const size_t body = written.size() - 1;
    require(size >= body && std::memcmp(data, written.data(), body) == 0);
    require(size == body || data[body] == ScriptEndByte);
  }

  // The same bytes as the raw memory of a table.
  uint8_t* rawBytes = reinterpret_cast<uint8_t*>(&raw);
  std::memset(rawBytes, 0, sizeof raw);
  for (size_t at = 0; size > 0 && at < sizeof raw; at += size)
    std::memcpy(rawBytes + at, data, size < sizeof raw - at ? size : sizeof raw - at);
  const uint8_t rawFadeIn = size > 0 ? data[0] : 0xFF;
  const uint8_t rawFadeOut = size > 1 ? data[1] : 0xFF;
  written = encodeScript(raw, rawFadeIn, rawFadeOut);
  require(decodeScript(written.data(), written.size(), reloaded, fadeIn2, fadeOut2) ==
          ScriptLoadStatus::Complete);
  requireLimits(reloaded, fadeIn2, fadeOut2);
  require(encodeScript(reloaded, fadeIn2, fadeOut2) == written);
  return 0;
}
