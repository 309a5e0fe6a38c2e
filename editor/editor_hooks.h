// What the editor takes from its program rather than from its machine: the build's
// warnings about what the rows' files hold need the media reader and room for it, which
// only the host has. The host's main fills them in; left empty (DOS), there are none.
#pragma once
#include <stddef.h>

struct ScriptTable;

struct EditorHooks {
  // The build's warnings about what the files of a table's rows hold: how many there are,
  // and of the first one its 0-based row into `row` and its words (code page 437 Spanish)
  // into `what` and `more`, each cut to `size` bytes (editor/media_warnings.h).
  int (*mediaWarnings)(const ScriptTable& table, int* row, char* what, char* more, size_t size);
};

extern EditorHooks editorHooks;
