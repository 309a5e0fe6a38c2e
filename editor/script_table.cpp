/*
 * Holds the editor's shared table, view and fade state, with its reset and the reading of counts.
 */
#include "editor/script_table.h"

#include <cstring>

ScriptTable scriptTable;
TableView tableView = {8, 21, 13, 0, 0};
uint8_t fadeIn;
uint8_t fadeOut;
uint8_t fadeCursor;

int usedRowCount(const ScriptTable& table) {
  int n = 0;
  while (n < TableRows && table.rows[n].used) ++n;
  return n;
}

void resetEditorState() {
  std::memset(&scriptTable, 0, sizeof scriptTable);
  // The same start values as in the definition above.
  tableView = {8, 21, 13, 0, 0};
  fadeIn = fadeOut = fadeCursor = 0;
}

long repeatValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long value = 0;
  // Digits past this bound are skipped, so the value cannot overflow: 1234567890 reads as
  // 123456789.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value < 100000000) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}
