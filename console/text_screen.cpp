/*
 * Holds the text screen in memory and prints into it. Characters land at the shared cursor in the
 * current attribute and move it on, so position and colours are set before printing. Positioning
 * clips the cursor and printing wraps it, which keeps the unchecked cell writes inside the buffer.
 */
#include "console/console.h"

#include <cstring>

TextScreen textScreen;

namespace {
uint8_t attribute = 0x07;
}

void setCursorShape(uint16_t shape) { textScreen.cursorShape = shape; }

void setCursorPosition(int row, int column) {
  if (row < 0) row = 0;
  if (row >= ScreenLines) row = ScreenLines - 1;
  if (column < 0) column = 0;
  if (column >= ScreenColumns) column = ScreenColumns - 1;
  textScreen.cursorLine = row;
  textScreen.cursorColumn = column;
}

void consoleGoto(int column, int line) { setCursorPosition(line - 1, column - 1); }

void consoleTextColour(uint8_t foreground) {
  attribute = static_cast<uint8_t>((attribute & 0xF0) | (foreground & 0x0F));
}

void consoleBackground(uint8_t background) {
  // Three bits only, so the attribute's top bit stays clear: background 9 becomes 1.
  attribute = static_cast<uint8_t>((attribute & 0x0F) | ((background & 0x07) << 4));
}

uint8_t consoleAttribute() { return attribute; }

void consolePutChar(uint8_t c) {
  screenChar(textScreen.cursorLine, textScreen.cursorColumn) = c;
  screenAttr(textScreen.cursorLine, textScreen.cursorColumn) = attribute;
  // The console wraps at the right edge and stays on the last line at the bottom.
  if (++textScreen.cursorColumn == ScreenColumns) {
    textScreen.cursorColumn = 0;
    if (textScreen.cursorLine < ScreenLines - 1) ++textScreen.cursorLine;
  }
}

void consolePrint(const char* text) {
  while (*text) consolePutChar(static_cast<uint8_t>(*text++));
}

void consoleClear() {
  for (int i = 0; i < TextScreenBytes; i += 2) {
    textScreen.cells[i] = ' ';
    textScreen.cells[i + 1] = attribute;
  }
  setCursorPosition(0, 0);
}

void resetTextScreen() {
  // Must come before the clear, which fills every cell with the current attribute.
  attribute = 0x07;
  consoleClear();
  textScreen.cursorShape = CursorUnderline;
}
