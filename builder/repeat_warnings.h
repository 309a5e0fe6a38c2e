// The animation counts a build plays otherwise than the table says: a count outside 1 to
// 255 (from a script file; the editor's field takes no other) is kept within the byte
// the player reads. The presentation is still written; the editor's status line and
// clipshow-build say so.
#pragma once

#include "script/script_table.h"

struct RepeatWarning {
  int row;     // 0-based table row
  long value;  // the count the row holds
  long used;   // the count the presentation plays
};

// The warnings for the rows a build writes, in row order: up to `capacity` of them into
// `out`; the result is how many there are in all.
int findRepeatWarnings(const ScriptTable& table, RepeatWarning* out, int capacity);
