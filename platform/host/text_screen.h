// The colour text screen as the editor sees it: 25 lines of 80 cells, each a code page
// 437 character byte followed by an attribute byte (background in the high four bits,
// foreground in the low four), the hardware cursor, and the console output that writes
// into it at 1-based positions in the current colours. The terminal front end only
// renders this buffer.
#pragma once
#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenLines = 25;
constexpr int TextScreenBytes = ScreenColumns * ScreenLines * 2;

constexpr uint16_t CursorHidden = 0xFFFF;
constexpr uint16_t CursorUnderline = 0x0607;

struct TextScreen {
  uint8_t cells[TextScreenBytes];
  int cursorLine;    // 0-based
  int cursorColumn;  // 0-based
  uint16_t cursorShape;
};

extern TextScreen textScreen;

inline uint8_t& screenChar(int row, int column) {
  return textScreen.cells[(row * ScreenColumns + column) * 2];
}
inline uint8_t& screenAttr(int row, int column) {
  return textScreen.cells[(row * ScreenColumns + column) * 2 + 1];
}
inline bool cursorVisible() { return (textScreen.cursorShape & 0x2000) == 0; }

// BIOS video service 01h: the cursor's start/end scan lines; bit 5 of the start hides it.
void setCursorShape(uint16_t shape);
// 0-based hardware cursor position, clipped to the screen.
void setCursorPosition(int row, int column);

// Console output, 1-based columns and lines like the DOS console library it stands for.
void consoleGoto(int column, int line);
void consoleTextColour(uint8_t foreground);
void consoleBackground(uint8_t background);
uint8_t consoleAttribute();
void consolePutChar(uint8_t c);
void consolePrint(const char* text);
// Fills the screen with spaces in the current colours and homes the cursor.
void consoleClear();
// Back to the start-up state: blank screen, light grey on black, cursor at the top left.
void resetTextScreen();
