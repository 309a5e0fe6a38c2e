#include "editor/command_loop.h"

#include "console/console.h"
#include "editor/background.h"
#include "editor/build_command.h"
#include "editor/dialogs.h"
#include "editor/fade_dialog.h"
#include "editor/help_window.h"
#include "editor/instruction_entry.h"
#include "editor/preview_command.h"
#include "editor/rows.h"
#include "editor/script_commands.h"
#include "editor/status_texts.h"
#include "editor/table_view.h"
#include "files/text_bytes.h"

namespace {

int firstUnusedRow() {
  int p = 0;
  while (p < TableRows && scriptTable.rows[p].used) ++p;
  return p;
}

void emptyRow(ScriptRow& row, uint8_t used) {
  row.used = used;
  row.code = 0;
  row.fileName[0] = 0;
  row.repeatText[0] = 0;
}

void moveUp() {
  drawRowNormal();
  if (--tableView.cursorRow < 0) {
    tableView.cursorRow = 0;
    if (tableView.scrollOffset > 0) {
      --tableView.scrollOffset;
      redrawVisibleRows();
    }
  }
  drawRowHighlight();
}

void moveDown() {
  // At most one row past the block, and never past the table's last row.
  if (!scriptTable.rows[currentRow()].used || currentRow() == TableRows - 1) return;
  drawRowNormal();
  if (++tableView.cursorRow == tableView.visibleRows) {
    tableView.cursorRow = tableView.visibleRows - 1;
    ++tableView.scrollOffset;
    redrawVisibleRows();
  }
  drawRowHighlight();
}

void insertRow() {
  const int c = currentRow();
  const int p = firstUnusedRow();
  // A full table has no room for one more row.
  if (!scriptTable.rows[c].used || p == TableRows) return;
  drawRowNormal();
  int s = p;
  for (; s > c; --s) {
    scriptTable.rows[s] = scriptTable.rows[s - 1];
    scriptTable.rows[s].used = 1;
  }
  emptyRow(scriptTable.rows[s], 1);
  redrawVisibleRows();
  drawRowHighlight();
}

void deleteRow() {
  const int c = currentRow();
  if (!scriptTable.rows[c].used) return;
  drawRowNormal();
  const int p = firstUnusedRow();
  int s = c;
  for (; s < p; ++s) {
    if (s + 1 < TableRows)
      scriptTable.rows[s] = scriptTable.rows[s + 1];
    else
      emptyRow(scriptTable.rows[s], 0);
  }
  if (s < TableRows) emptyRow(scriptTable.rows[s], 0);
  redrawVisibleRows();
  drawRowHighlight();
}

// F4: whether the presentation plays every sound to its end. Saved with the script and
// built into the presentation; only the status line shows it.
void toggleWholeSounds() {
  scriptTable.options ^= ScriptSoundsWhole;
  statusWholeSounds(scriptTable.options & ScriptSoundsWhole);
}

}  // namespace

void editorStart() {
  consoleClear();
  drawBackground(textScreen.cells);
  setTextCursor(false);
  drawRowHighlight();
  keepTableAsSaved();
}

void runCommand(uint8_t key) {
  switch (key) {
    case KeyEnter: enterInstruction(); break;
    case KeyEsc: confirmExit(); break;
    case KeyCtrlG: saveScript(); break;
    case KeyCtrlC: loadScript(); break;
    case KeyCtrlH: buildPresentation(); break;
    case 0:
      switch (readKey()) {
        case ScanUp: moveUp(); break;
        case ScanDown: moveDown(); break;
        case ScanInsert: insertRow(); break;
        case ScanDelete: deleteRow(); break;
        case ScanF1: helpWindow(); break;
        case ScanF2: fadeOptionsDialog(); break;
        case ScanF4: toggleWholeSounds(); break;
        case ScanF5: previewCommand(); break;
        default: break;
      }
      break;
    default: break;
  }
}

void commandLoop() {
  editorStart();
  for (;;) runCommand(readKey());
}
