// The host's words for the user who is unsure: the line a dialog holds on the status line
// while it is open, and the keys the key line has no room for, said once at start. Code
// page 437 Spanish, like every text of the editor.
#pragma once
#include "editor/editor_hooks.h"

// For EditorHooks::dialogLine.
void dialogLine(DialogLine line);
void statusStartKeys();
