// What a build will make of the table otherwise than the table says, row by row: the
// presentation is still written, and the editor's status line and clipshow-build tell
// the user. Warnings about what a row's file holds belong here too, as further kinds.
#pragma once
#include <cstdint>

#include "script/script_table.h"

enum class BuildWarningKind : uint8_t {
  RepeatOutOfRange,  // an animation's count outside 1 to 255: `value` typed, `used` played
};

struct BuildWarning {
  int row;  // 0-based table row
  BuildWarningKind kind;
  long value;
  long used;
};

// The warnings for the rows a build writes, in row order: up to `capacity` of them into
// `out`; the result is how many there are in all.
int findBuildWarnings(const ScriptTable& table, BuildWarning* out, int capacity);
