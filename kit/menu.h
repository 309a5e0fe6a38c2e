// A vertical pop-up menu and the one-key question.
#pragma once
#include <stdint.h>

struct MenuItem {
  int row, column;  // within the menu window's interior
  const char* text;
  char hotkey;  // chooses the item at once, in either case
  int tag;      // what runMenu returns for the item
};

struct MenuSpec {
  int top, left, bottom, right;
  int borderStyle;
  uint8_t windowAttr;  // border and interior
  uint8_t shadowAttr;
  const MenuItem* items;
  int itemCount;
  int startTag;
  int barWidth;    // cut to the interior
  int textOffset;  // where the item text begins inside the bar
  uint8_t textAttr, hotkeyAttr, barAttr;
};

// Up and Down move the bar and wrap, Home and End jump, Enter or a hotkey chooses.
// The window is closed again; the result is the chosen tag, or -1 on Esc or when the
// window cannot be opened.
int runMenu(const MenuSpec& spec);

// Waits for one of `letters` (either case) and echoes it in the active window; Enter
// gives `defaultLetter`, Esc gives 0. The result is in upper case.
char chooseKey(const char* letters, char defaultLetter);
