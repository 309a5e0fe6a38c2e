/*
 * Checks each used row that plays an animation and records those with counts outside 1 to 255.
 */
#include "builder/repeat_warnings.h"

#include "builder/build_presentation.h"

int findRepeatWarnings(const ScriptTable& table, RepeatWarning* out, int capacity) {
  int count = 0;
  const int n = usedRowCount(table);
  for (int i = 0; i < n; ++i) {
    const ScriptRow& row = table.rows[i];
    if (!hasCode(row, InstructionCode::PlayAnimation)) continue;
    const long value = repeatValue(row.repeatText);
    if (value >= 1 && value <= 255) continue;
    // Counting goes on once `out` is full; capacity 0 only counts.
    if (count < capacity) out[count] = {i, value, repeatCountByte(row.repeatText)};
    ++count;
  }
  return count;
}
