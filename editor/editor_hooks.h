// What the editor takes from its program rather than from its machine: the build's
// warnings about what the rows' files hold (all of them with the host's media reader, a
// few in CLIPSHOW.EXE, which has room for no more) and the words a dialog holds on the
// status line. Each main fills in what it has; left empty, there are none.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Which dialog is open, for the line held on the status line meanwhile.
enum class DialogLine : uint8_t {
  SaveName,     // Ctrl+G's name field
  BuildName,    // Ctrl+H's name field
  SaveList,     // Ctrl+G's file list, after an empty name
  BuildList,    // Ctrl+H's file list, after an empty name
  Count,        // the count field ("Veces")
  UnsavedExit,  // the exit question, the table changed since the last save or load
  UnsavedLoad,  // Ctrl+C's file list, the same
};

struct ScriptTable;

struct EditorHooks {
  // The build's warnings about what the files of a table's rows hold: how many there are,
  // and of the first one its 0-based row into `row` and its words (code page 437 Spanish)
  // into `what` and `more`, each cut to `size` bytes (editor/media_warnings.h).
  int (*mediaWarnings)(const ScriptTable& table, int* row, char* what, char* more, size_t size);
  // Holds the line of a dialog that opens on the status line (statusHold), until
  // statusHold(nullptr) (editor/dialog_lines.h).
  void (*dialogLine)(DialogLine line);
};

extern EditorHooks editorHooks;

inline void holdDialogLine(DialogLine line) {
  if (editorHooks.dialogLine) editorHooks.dialogLine(line);
}
