// The script: 200 rows of instructions and the two fade settings, as the editor shows
// them, the script file keeps them and the build turns them into a presentation.
#pragma once
#include <stdint.h>

#include "presentation/presentation.h"

constexpr int TableRows = 200;
constexpr int FileNameSize = 80;   // 79 characters and the terminator
constexpr int RepeatTextSize = 5;  // 4 characters and the terminator

enum class InstructionCode : uint8_t {
  Empty = 0,
  End = 1,
  PlaySound = 2,
  PlayAnimation = 3,
  StopSound = 4,
  WaitSound = 5,
};
constexpr uint8_t HighestInstructionCode = 5;

struct ScriptRow {
  uint8_t used;
  uint8_t code;  // an InstructionCode, 0 to 5
  char fileName[FileNameSize];
  char repeatText[RepeatTextSize];
};

// Choices for the whole presentation beyond the fades, kept with the script and handed to
// the build; 0 for a script as the editors always wrote it.
enum ScriptOption : uint8_t {
  ScriptSoundsWhole = 0x01,  // the presentation plays every sound to its end
};

struct ScriptTable {
  ScriptRow rows[TableRows];
  uint8_t options;  // ScriptOption bits
};

// How the presentation begins and ends: FadeMode values, kept as the bytes the script
// file and the presentation header hold.
struct FadeSettings {
  uint8_t fadeIn;
  uint8_t fadeOut;
};

inline bool hasCode(const ScriptRow& row, InstructionCode code) {
  return row.code == static_cast<uint8_t>(code);
}

// Rows counted from row 0 up to the first unused row.
int usedRowCount(const ScriptTable& table);

// The number in a repeat text as the usual text-to-integer rules read it: leading
// blanks, an optional sign, digits up to the first other character, 0 when none.
long repeatValue(const char* text);
