/*
 * Counts a script's leading used rows and reads repeat texts as numbers.
 */
#include "script/script_table.h"

int usedRowCount(const ScriptTable& table) {
  int n = 0;
  while (n < TableRows && table.rows[n].used) ++n;
  return n;
}

long repeatValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long value = 0;
  // Digits are skipped once value reaches 100000000, so it stays at most 999999999.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (value < 100000000) value = value * 10 + (*p - '0');
  return negative ? -value : value;
}
