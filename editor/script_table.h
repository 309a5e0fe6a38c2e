// The editor's central data: the 200-row script table, the 13-line view onto it and
// the two fade settings. Program-wide, alive for the whole run.
#pragma once
#include <cstdint>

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

struct ScriptTable {
  ScriptRow rows[TableRows];
};

struct TableView {
  int topRow;        // screen line of the first visible row (1-based)
  int leftColumn;    // screen column of the instruction cell (1-based)
  int visibleRows;
  int scrollOffset;  // table row shown on topRow
  int cursorRow;     // highlighted line, 0 to visibleRows - 1
};

enum class FadeMode : uint8_t { Nada = 0, In = 1, Out = 2 };
constexpr uint8_t FadeModeCount = 3;

extern ScriptTable scriptTable;
extern TableView tableView;
extern uint8_t fadeIn;
extern uint8_t fadeOut;
extern uint8_t fadeCursor;

inline bool hasCode(const ScriptRow& row, InstructionCode code) {
  return row.code == static_cast<uint8_t>(code);
}

inline int currentRow() { return tableView.scrollOffset + tableView.cursorRow; }

// Rows counted from row 0 up to the first unused row.
int usedRowCount(const ScriptTable& table);

// Everything back to the start-up state: empty table, view at the top, fades NADA.
void resetEditorState();

// The number in a repeat text as the usual text-to-integer rules read it: leading
// blanks, an optional sign, digits up to the first other character, 0 when none.
long repeatValue(const char* text);
