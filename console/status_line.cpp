#include "console/status_line.h"

namespace {

char statusText[ScreenColumns + 1];
char heldText[ScreenColumns + 1];  // the open dialog's line, shown when no other is

// At most ScreenColumns characters of `from` (null: none), always ended.
void copyLine(char* to, const char* from) {
  int i = 0;
  if (from)
    for (; i < ScreenColumns && from[i]; ++i) to[i] = from[i];
  to[i] = 0;
}

bool sameLine(const char* a, const char* b) {
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
}

}  // namespace

void statusLine(const char* cp437Text) { copyLine(statusText, cp437Text); }

void statusHold(const char* cp437Text) {
  if (!cp437Text) {
    if (sameLine(statusText, heldText)) statusText[0] = 0;
    heldText[0] = 0;
    return;
  }
  copyLine(heldText, cp437Text);
  copyLine(statusText, heldText);
}

const char* currentStatusLine() { return statusText; }

void statusKeyTaken() { copyLine(statusText, heldText); }

bool drawStatusLine(uint8_t* cells) {
  if (!statusText[0]) return false;
  bool inText = true;
  for (int column = 0; column < ScreenColumns; ++column) {
    const char c = column == 0 ? ' ' : statusText[column - 1];
    if (!c) inText = false;
    cells[column * 2] = inText ? uint8_t(c) : ' ';
    cells[column * 2 + 1] = StatusLineAttribute;
  }
  return true;
}
