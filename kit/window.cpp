/*
 * Keeps a stack of pop-up windows on the text screen and prints inside the topmost one. openWindow
 * saves the screen in the slot numbered like the window's place in the stack, then draws the
 * frame; closeWindow pops the top window and restores that slot, so windows close in the reverse
 * order of opening. The printing functions act on the top window and do nothing when none is open.
 * windowPrint moves a text position kept in the window, while windowWriteAt and windowPaint leave
 * it alone.
 */
#include "kit/window.h"

#include "console/console.h"

namespace {

// One window per kept screen, because a window's index is also its slot number in keepScreen and
// restoreScreenArea.
constexpr int MaxWindows = KeptScreenCount;

struct SavedWindow {
  KitWindow window;           // the screen as it was is kept by the machine, one copy per window
  int saveBottom, saveRight;  // the area covered, shadow included
};

SavedWindow windows[MaxWindows];
int windowCount = 0;
uint16_t rememberedShape = CursorUnderline;

constexpr uint8_t TopLeft = 0xDA, TopRight = 0xBF, BottomLeft = 0xC0, BottomRight = 0xD9, Horizontal = 0xC4,
                  Vertical = 0xB3;

// Cells off the screen are dropped, so callers need not clip to the screen.
void put(int row, int column, uint8_t c, uint8_t attribute) {
  if (row < 0 || row >= ScreenLines || column < 0 || column >= ScreenColumns) return;
  screenChar(row, column) = c;
  screenAttr(row, column) = attribute;
}

// The 1 added to each coordinate steps over the border.
void placeCursor(const KitWindow& w) { setCursorPosition(w.top + 1 + w.textRow, w.left + 1 + w.textColumn); }

// Rows are copied from the top down, so each row is read before it is overwritten. The freed last
// row takes the current text attribute.
void scrollInterior(KitWindow& w) {
  for (int row = w.top + 1; row < w.bottom - 1; ++row)
    for (int column = w.left + 1; column < w.right; ++column) {
      screenChar(row, column) = screenChar(row + 1, column);
      screenAttr(row, column) = screenAttr(row + 1, column);
    }
  for (int column = w.left + 1; column < w.right; ++column) put(w.bottom - 1, column, ' ', w.textAttr);
}

// On the last row textRow stays where it is and the contents move up instead.
void newLine(KitWindow& w) {
  w.textColumn = 0;
  if (w.textRow + 1 < interiorHeight(w)) {
    ++w.textRow;
  } else {
    scrollInterior(w);
  }
}

}  // namespace

int openWindow(int top, int left, int bottom, int right, int borderStyle, uint8_t borderAttr,
               uint8_t interiorAttr) {
  // Refusal returns 0 before any state changes. The smallest window accepted is 3 by 3, which
  // leaves one interior cell.
  if (windowCount == MaxWindows || borderStyle != 0 || top < 0 || left < 0 || bottom >= ScreenLines ||
      right >= ScreenColumns || bottom - top < 2 || right - left < 2)
    return 0;
  SavedWindow& s = windows[windowCount];
  // Must come before the drawing below, and before windowCount is raised, so that closeWindow
  // finds the screen under the same index.
  keepScreen(windowCount);
  // The area to restore includes one row below and two columns to the right for a shadow, whether
  // or not one is added, cut at the screen edge: right = 78 gives saveRight = 79.
  s.saveBottom = bottom + 1 < ScreenLines ? bottom + 1 : bottom;
  s.saveRight = right + 2 < ScreenColumns ? right + 2 : ScreenColumns - 1;
  s.window = {top, left, bottom, right, borderAttr, interiorAttr, interiorAttr, 0, 0};
  ++windowCount;

  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) {
      uint8_t c = ' ';
      uint8_t a = interiorAttr;
      const bool edgeRow = row == top || row == bottom, edgeColumn = column == left || column == right;
      if (edgeRow || edgeColumn) {
        a = borderAttr;
        if (edgeRow && edgeColumn)
          c = row == top ? (column == left ? TopLeft : TopRight)
                         : (column == left ? BottomLeft : BottomRight);
        else
          c = edgeRow ? Horizontal : Vertical;
      }
      put(row, column, c, a);
    }
  placeCursor(s.window);
  return windowCount;
}

// Only attributes change, so the characters under the shadow stay. It starts one row down and two
// columns in, and stays within the area openWindow set aside for restoring.
void addShadow(uint8_t attribute) {
  if (windowCount == 0) return;
  const KitWindow& w = windows[windowCount - 1].window;
  for (int row = w.top + 1; row <= w.bottom; ++row)
    for (int column = w.right + 1; column <= w.right + 2; ++column)
      if (column < ScreenColumns) screenAttr(row, column) = attribute;
  if (w.bottom + 1 < ScreenLines)
    for (int column = w.left + 2; column <= w.right + 2 && column < ScreenColumns; ++column)
      screenAttr(w.bottom + 1, column) = attribute;
}

void closeWindow() {
  if (windowCount == 0) return;
  // Decrementing first makes windowCount the index of the window being closed, which is its saved
  // slot.
  const SavedWindow& s = windows[--windowCount];
  restoreScreenArea(windowCount, s.window.top, s.window.left, s.saveBottom, s.saveRight);
  // The window below kept its own text position, so printing resumes there.
  if (windowCount > 0) placeCursor(windows[windowCount - 1].window);
}

void windowPrint(const char* text) {
  if (windowCount == 0) return;
  KitWindow& w = windows[windowCount - 1].window;
  for (const char* p = text; *p; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    // All three bytes of the sequence are consumed. An incomplete one prints as ordinary
    // characters, and attribute 0 cannot be set this way, since a zero byte ends the text.
    if (c == static_cast<uint8_t>(KitEsc) && p[1] == 'A' && p[2]) {
      w.textAttr = static_cast<uint8_t>(p[2]);
      p += 2;
    } else if (c == '\n') {
      newLine(w);
    } else if (c == '\b') {
      // Moves back without erasing, and not past the start of the row.
      if (w.textColumn > 0) --w.textColumn;
    } else {
      put(w.top + 1 + w.textRow, w.left + 1 + w.textColumn, c, w.textAttr);
      // Wraps as soon as the last column is filled, which keeps textColumn below the interior
      // width. Text exactly as wide as the window therefore ends on the next row.
      if (++w.textColumn == interiorWidth(w)) newLine(w);
    }
  }
  placeCursor(w);
}

void hideCursor() {
  // A second hideCursor in a row must not record the hidden shape, or showCursor would have
  // nothing visible to restore.
  if (cursorVisible()) rememberedShape = textScreen.cursorShape;
  setCursorShape(CursorHidden);
}

void showCursor() { setCursorShape(rememberedShape); }

// Points into the window stack; a later openWindow can reuse the entry once this window is closed.
KitWindow* activeWindow() { return windowCount ? &windows[windowCount - 1].window : nullptr; }

void windowWriteAt(int row, int column, const char* text, uint8_t attribute) {
  const KitWindow* w = activeWindow();
  if (!w || row < 0 || row >= interiorHeight(*w)) return;
  // Characters left of the interior are skipped one by one: starting at column -2 drops the first
  // two.
  for (; *text && column < interiorWidth(*w); ++text, ++column)
    if (column >= 0) put(w->top + 1 + row, w->left + 1 + column, static_cast<uint8_t>(*text), attribute);
}

void windowPaint(int row, int column, int count, uint8_t attribute) {
  const KitWindow* w = activeWindow();
  if (!w || row < 0 || row >= interiorHeight(*w)) return;
  for (int end = column + count; column < end && column < interiorWidth(*w); ++column)
    if (column >= 0) screenAttr(w->top + 1 + row, w->left + 1 + column) = attribute;
}

void windowTitle(const char* title) {
  const KitWindow* w = activeWindow();
  if (!w) return;
  const int room = w->right - w->left - 1;
  int length = 0;
  while (title[length]) ++length;
  // A long title keeps its end, which names the directory and the pattern.
  if (length > room) {
    // With room for 39 characters, a title of 50 starts at its 12th.
    title += length - room;
    length = room;
  }
  int column = w->left + 1 + (room - length) / 2;
  for (int i = 0; i < length; ++i) put(w->top, column + i, static_cast<uint8_t>(title[i]), w->borderAttr);
}

int openWindowCount() { return windowCount; }

void resetKit() {
  windowCount = 0;
  rememberedShape = CursorUnderline;
}
