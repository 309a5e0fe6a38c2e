// The status line as its machine keeps it: the texts statusLine and statusHold leave
// (console/console.h), the one to show now, and the user's key that takes the line about
// the last command away. The same on every machine; only the drawing is the machine's.
#pragma once
#include <stdint.h>

#include "console/console.h"

// The text to show (code page 437), empty when there is none.
const char* currentStatusLine();
// A key was read: the line about the last command has had its moment, the held one stays.
void statusKeyTaken();

// Line 25 as the machine draws it over the screen's own: one blank cell, then the text in
// yellow on blue, like the screen's frame, to the last column. Into `cells` (ScreenColumns
// character and attribute pairs); false, leaving them, when there is no text.
constexpr uint8_t StatusLineAttribute = attr(Yellow, Blue);
bool drawStatusLine(uint8_t* cells);
