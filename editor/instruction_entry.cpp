#include "editor/instruction_entry.h"

#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/editor_hooks.h"
#include "editor/rows.h"
#include "editor/status_texts.h"
#include "editor/table_view.h"
#include "files/text_bytes.h"
#include "kit/file_picker.h"
#include "kit/menu.h"

namespace {

const MenuItem menuItems[] = {
    {0, 0, "Ejecutar Sonido", 'S', 1},
    {1, 0, "Ejecutar Animaci\xA2n", 'A', 2},
    {2, 0, "Parar Sonido", 'P', 3},
    {3, 0, "Esperar al Sonido", 'E', 4},
};

const MenuSpec commandMenuSpec = {
    9,
    29,
    14,
    51,
    0,
    attr(LightBlue, Green),
    attr(DarkGrey, Black),
    menuItems,
    4,
    1,
    25,
    1,
    attr(White, Green),
    attr(Yellow, Green),
    attr(Black, LightGrey),
};

// Whether a relative path stays below the current directory and reads as the same file
// when built: a backslash or a drive would make it a DOS path.
bool insideCurrentDirectory(const char* relative) {
  const char first = relative[0];
  const bool drive = ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) && relative[1] == ':';
  // Only a whole leading .. counts as going up: ../a.voc is refused, ..a.voc is not.
  const bool up = relative[0] == '.' && relative[1] == '.' && (relative[2] == 0 || relative[2] == '/');
  return first != 0 && first != '/' && !up && !findChar(relative, '\\') && !drive;
}

}  // namespace

bool pathForRow(const char* fullPath, char* stored) {
  char relative[PathBytes];
  const bool haveRelative = relativeToCurrentDirectory(fullPath, relative, PathBytes);
  const char* kept = nullptr;
  if (haveRelative && insideCurrentDirectory(relative) && textLength(relative) < FileNameSize)
    kept = relative;
  else if (textLength(fullPath) < FileNameSize)
    kept = fullPath;
  else if (haveRelative && textLength(relative) < FileNameSize)
    kept = relative;
  // Cleared before the copy, so stored must not overlap fullPath.
  stored[0] = 0;
  if (!kept) return false;
  copyBytes(stored, kept, textLength(kept) + 1);
  return true;
}

// Menu tags 1 to 4 become the codes 2 to 5: the animation item, tag 2, yields PlayAnimation, 3.
int commandMenu() {
  const int tag = runMenu(commandMenuSpec);
  return tag < 0 ? -1 : tag + 1;
}

void enterInstruction() {
  const int code = commandMenu();
  if (code < 0) return;
  ScriptRow& row = scriptTable.rows[currentRow()];
  const ScriptRow before = row;
  drawRowNormal();
  row.code = static_cast<uint8_t>(code);
  row.used = 1;
  drawRowHighlight();
  if (code == static_cast<int>(InstructionCode::StopSound) ||
      code == static_cast<int>(InstructionCode::WaitSound))
    return;

  const bool animation = code == static_cast<int>(InstructionCode::PlayAnimation);
  char picked[PathBytes];
  if (!pickFile(animation ? "*.FLI" : "*.VOC", picked)) {
    // Choosing nothing empties the row. A used row stays used, so that the rows after it
    // stay in the script; the first unused row stays unused.
    if (before.used) {
      row.code = 0;
      row.fileName[0] = 0;
      row.repeatText[0] = 0;
    } else {
      row = before;
    }
    drawRowNormal();
    drawRowHighlight();
    return;
  }
  char stored[FileNameSize];
  if (!pathForRow(picked, stored) || !stored[0]) {
    row = before;
    drawRowNormal();
    drawRowHighlight();
    statusPathTooLong();
    beep(600, 200);
    return;
  }
  copyBytes(row.fileName, stored, textLength(stored) + 1);
  drawRowHighlight();
  if (!animation) return;

  setTextCursor(true);
  consoleTextColour(15);
  consoleBackground(5);
  const int line = tableView.topRow + tableView.cursorRow, column = tableView.leftColumn + 34;
  consoleGoto(column, line);
  consolePrint("   ");
  consoleGoto(column, line);
  consolePrint(row.repeatText);
  // The field keeps the old count and adds to its end: the line says how to shorten it.
  holdDialogLine(DialogLine::Count);
  // The player counts in one byte, and zero times is no animation: 1 to 255 only.
  for (;;) {
    lineEntry(row.repeatText, line, column, 3, FieldKind::Count);
    const long count = repeatValue(row.repeatText);
    if (count >= 1 && count <= 255) break;
    statusCountRefused(row.repeatText);
    beep(100, 100);
  }
  statusHold(nullptr);
  setTextCursor(false);
  drawRowHighlight();
}
