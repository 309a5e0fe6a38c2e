#include "editor/rows.h"

#include "console/console.h"
#include "editor/table_view.h"
#include "files/files.h"

const char* const instructionNames[7] = {
    "                  ",
    "Terminaci\xA2n       ",
    "Ejec. Sonido      ",
    "Ejec. Animaci\xA2n   ",
    "Parar Sonido      ",
    "Espera al Sonido  ",
    nullptr,
};

const char* instructionName(uint8_t code) {
  return code <= HighestInstructionCode ? instructionNames[code] : instructionNames[0];
}

void fileCellText(const char* fileName, char* cell) {
  char shown[FileNameSize * 3];
  fileNameToScreen(fileName, shown, sizeof shown);
  const char* name = shown;
  for (const char* p = shown; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p)
    if (*p == '.') dot = p;
  int n = 0;
  for (const char* p = name; *p && p != dot && n < 8; ++p) cell[n++] = *p;
  for (int i = 0; dot && dot[i] && i < 4; ++i) cell[n++] = dot[i];
  cell[n] = 0;
}

namespace {

// `text` in at least `width` cells, padded with blanks after it or before it.
void padded(char* cell, const char* text, int width, bool right) {
  int length = 0;
  while (text[length]) ++length;
  int n = 0;
  if (right)
    for (int i = length; i < width; ++i) cell[n++] = ' ';
  for (int i = 0; i < length; ++i) cell[n++] = text[i];
  if (!right)
    for (int i = length; i < width; ++i) cell[n++] = ' ';
  cell[n] = 0;
}

void drawRow(bool highlight) {
  const ScriptRow& row = scriptTable.rows[currentRow()];
  const int line = tableView.topRow + tableView.cursorRow;
  const int column = tableView.leftColumn;
  consoleTextColour(White);
  consoleBackground(highlight ? Magenta : Cyan);

  consoleGoto(column, line);
  consolePrint(instructionName(row.code));

  char cell[16];
  if (row.fileName[0] || !highlight) {
    char text[FileCellBytes] = "";
    if (row.fileName[0]) fileCellText(row.fileName, text);
    padded(cell, text, 12, false);
    consoleGoto(column + 19, line);
    consolePrint(cell);
  }
  const bool animation = hasCode(row, InstructionCode::PlayAnimation);
  if (animation || !highlight) {
    padded(cell, animation ? row.repeatText : "", 3, true);
    consoleGoto(column + 34, line);
    consolePrint(cell);
  }
}

}  // namespace

void drawRowNormal() { drawRow(false); }

void drawRowHighlight() { drawRow(true); }

void redrawVisibleRows() {
  const int saved = tableView.cursorRow;
  for (int line = 0; line < tableView.visibleRows; ++line) {
    tableView.cursorRow = line;
    drawRowNormal();
  }
  tableView.cursorRow = saved;
}
