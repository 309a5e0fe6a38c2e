// The window kit: pop-up windows with a border and a shadow that restore the screen
// under them when closed, and printing inside the active window. Kit coordinates are
// 0-based screen rows (0-24) and columns (0-79).
#pragma once
#include <stdint.h>

constexpr char KitEsc = '\x1B';  // ESC "A" x in printed text sets the attribute to x

// Border style 0 is the single line frame; it is the only one the editor uses.
int openWindow(int top, int left, int bottom, int right, int borderStyle, uint8_t borderAttr,
               uint8_t interiorAttr);
void addShadow(uint8_t attribute);
void closeWindow();
void windowPrint(const char* text);
void hideCursor();
void showCursor();

// For the kit's own menu and file picker.
struct KitWindow {
  int top, left, bottom, right;
  uint8_t borderAttr, interiorAttr, textAttr;
  int textRow, textColumn;  // within the interior
};
KitWindow* activeWindow();
inline int interiorWidth(const KitWindow& w) { return w.right - w.left - 1; }
inline int interiorHeight(const KitWindow& w) { return w.bottom - w.top - 1; }
// Writes text clipped to the interior, at an interior-relative position; does not wrap.
void windowWriteAt(int row, int column, const char* text, uint8_t attribute);
// Repaints `count` interior cells from the position in the attribute.
void windowPaint(int row, int column, int count, uint8_t attribute);
// Centres a title in the top border, cut to fit.
void windowTitle(const char* title);
int openWindowCount();
// Drops every window without restoring: for a fresh start in tests.
void resetKit();
