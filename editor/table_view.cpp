/*
 * Holds the editor's shared state and puts it back to its start-up values.
 */
#include "editor/table_view.h"

#include "console/console.h"
#include "editor/script_commands.h"
#include "files/text_bytes.h"

ScriptTable scriptTable;
TableView tableView = {8, 21, 13, 0, 0};
FadeSettings fadeSettings;
uint8_t fadeCursor;

void resetEditorState() {
  fillBytes(&scriptTable, 0, sizeof scriptTable);
  tableView = {8, 21, 13, 0, 0};
  fadeSettings = {};
  fadeCursor = 0;
  scriptName[0] = 0;
  // Runs last, when the table and name are already empty.
  keepTableAsSaved();
}
