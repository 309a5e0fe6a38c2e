// The build's warnings about the rows' files that CLIPSHOW.EXE has room for, read from the
// files a few bytes at a time: a sound row's file that is a WAV, a sound longer than the
// player loads (none in a table of whole sounds), an animation row's file that is an FLC,
// and an animation damaged or cut short (or stating more frames than the player counts).
// Each in the very words of the host's warnings (editor/media_warnings.h); the others
// (other kinds of file, a VOC header or blocks the driver skips, a frame too large, another
// size than 320x200) are the host's alone. The same on every machine.
#pragma once
#include <stddef.h>

#include "script/script_table.h"

// For EditorHooks::mediaWarnings: how many there are, and of the first one its 0-based row
// into `row` and its words into `what` and `more`, each cut to `size` bytes.
int fileWarnings(const ScriptTable& table, int* row, char* what, char* more, size_t size);
