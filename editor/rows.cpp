#include "editor/rows.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "editor/table_view.h"

const char* const instructionNames[7] = {
    "                  ", "Terminaci\xA2n       ", "Ejec. Sonido      ", "Ejec. Animaci\xA2n   ",
    "Parar Sonido      ", "Espera al Sonido  ", nullptr,
};

const char* instructionName(uint8_t code) {
  return code <= HighestInstructionCode ? instructionNames[code] : instructionNames[0];
}

std::string fileCellText(const char* fileName) {
  const std::string shown = fileNameToScreen(fileName);
  const size_t slash = shown.find_last_of("/\\:");
  const std::string name = slash == std::string::npos ? shown : shown.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return name.substr(0, 8);
  return name.substr(0, dot).substr(0, 8) + name.substr(dot).substr(0, 4);
}

namespace {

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
    std::snprintf(cell, sizeof cell, "%-12s", row.fileName[0] ? fileCellText(row.fileName).c_str() : "");
    consoleGoto(column + 19, line);
    consolePrint(cell);
  }
  const bool animation = hasCode(row, InstructionCode::PlayAnimation);
  if (animation || !highlight) {
    std::snprintf(cell, sizeof cell, "%3s", animation ? row.repeatText : "");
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
