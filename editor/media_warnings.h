// The build's warnings about the rows' files in the editor's words, for the status line
// (the host's editor puts it in editorHooks).
#pragma once
#include <stddef.h>

#include "script/script_table.h"

// The build's warnings about what the files of a table's rows hold: a file that is not the
// VOC or FLI its row plays, an FLC, a sound longer than the player loads, sound blocks the
// driver skips, a frame the player cannot hold... How many there are, and of the first
// one its 0-based row into `row` and its words (code page 437 Spanish, without the row
// or the file's name) into `what` ("es un WAV") and `more`, what to do or what follows
// ("use clipshow-convert"; empty when there is nothing), each cut to `size` bytes. A
// file that cannot be read is the build's own failure, not a warning.
int mediaWarnings(const ScriptTable& table, int* row, char* what, char* more, size_t size);
