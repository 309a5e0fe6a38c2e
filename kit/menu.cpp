/*
 * Runs a pop-up menu and a one-key question by polling the keyboard. The menu opens a kit window,
 * draws its items once, then redraws just the two items a move affects until a key settles the
 * result, and closes the window. The question opens no window of its own and echoes into the
 * active one.
 */
#include "kit/menu.h"

#include "console/console.h"
#include "files/text_bytes.h"
#include "kit/window.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Blanks the bar first, then writes the text over it, so drawing an item again also removes its
// old highlight.
void drawItem(const MenuSpec& spec, int index, bool selected) {
  const KitWindow& w = *activeWindow();
  const MenuItem& item = spec.items[index];
  int bar = spec.barWidth;
  // With column 2, a bar of 30 and an interior of 20, the bar becomes 18.
  if (item.column + bar > interiorWidth(w)) bar = interiorWidth(w) - item.column;
  const uint8_t plain = selected ? spec.barAttr : spec.windowAttr;
  const uint8_t text = selected ? spec.barAttr : spec.textAttr;
  for (int i = 0; i < bar; ++i) windowWriteAt(item.row, item.column + i, " ", plain);
  windowWriteAt(item.row, item.column + spec.textOffset, item.text, text);
  if (!selected) {
    const char* hot = findChar(item.text, item.hotkey);
    // The search is case-sensitive and would find the terminator for a zero hotkey, hence the
    // second test.
    if (hot && item.hotkey)
      windowPaint(item.row, item.column + spec.textOffset + static_cast<int>(hot - item.text), 1,
                  spec.hotkeyAttr);
  }
}

}  // namespace

int runMenu(const MenuSpec& spec) {
  if (spec.itemCount <= 0 || !openWindow(spec.top, spec.left, spec.bottom, spec.right, spec.borderStyle,
                                         spec.windowAttr, spec.windowAttr))
    return -1;
  hideCursor();
  addShadow(spec.shadowAttr);

  int current = 0;
  // With no matching tag the first item starts selected; with duplicates, the last.
  for (int i = 0; i < spec.itemCount; ++i)
    if (spec.items[i].tag == spec.startTag) current = i;
  for (int i = 0; i < spec.itemCount; ++i) drawItem(spec, i, i == current);

  // -2 means undecided, so no item's tag may be -2.
  int chosen = -2;
  while (chosen == -2) {
    const uint8_t key = readKey();
    int next = current;
    if (key == 0) {
      switch (readKey()) {
        case ScanUp: next = current == 0 ? spec.itemCount - 1 : current - 1; break;
        case ScanDown: next = current == spec.itemCount - 1 ? 0 : current + 1; break;
        case ScanHome: next = 0; break;
        case ScanEnd: next = spec.itemCount - 1; break;
        default: break;
      }
    } else if (key == KeyEsc) {
      chosen = -1;
    } else if (key == KeyEnter) {
      chosen = spec.items[current].tag;
    } else {
      for (int i = 0; i < spec.itemCount; ++i)
        if (spec.items[i].hotkey && upper(spec.items[i].hotkey) == upper(static_cast<char>(key))) {
          next = i;
          chosen = spec.items[i].tag;
          break;
        }
    }
    if (next != current) {
      drawItem(spec, current, false);
      drawItem(spec, next, true);
      current = next;
    }
  }
  closeWindow();
  return chosen;
}

char chooseKey(const char* letters, char defaultLetter) {
  for (;;) {
    const uint8_t key = readKey();
    char answer = 0;
    // Extended keys send a second byte, dropped here so that it can't pass for a letter.
    if (key == 0) {
      readKey();
      continue;
    }
    if (key == KeyEsc) return 0;
    if (key == KeyEnter) {
      answer = upper(defaultLetter);
    } else {
      const char typed = upper(static_cast<char>(key));
      for (const char* l = letters; *l; ++l)
        if (upper(*l) == typed) answer = typed;
    }
    if (answer) {
      const char echo[2] = {answer, 0};
      windowPrint(echo);
      return answer;
    }
  }
}
