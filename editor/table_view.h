// The editor's program-wide state, alive for the whole run: the script table being
// edited, the 13-line view onto it, the fade settings and the fade dialog's cursor.
#pragma once
#include <stdint.h>

#include "script/script_table.h"

struct TableView {
  int topRow;      // screen line of the first visible row (1-based)
  int leftColumn;  // screen column of the instruction cell (1-based)
  int visibleRows;
  int scrollOffset;  // table row shown on topRow
  int cursorRow;     // highlighted line, 0 to visibleRows - 1
};

extern ScriptTable scriptTable;
extern TableView tableView;
extern FadeSettings fadeSettings;
extern uint8_t fadeCursor;

inline int currentRow() { return tableView.scrollOffset + tableView.cursorRow; }

// Everything back to the start-up state: empty table, view at the top, fades NADA, no
// script saved or loaded.
void resetEditorState();
