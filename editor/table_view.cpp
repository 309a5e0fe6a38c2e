#include "editor/table_view.h"

#include <cstring>

ScriptTable scriptTable;
TableView tableView = {8, 21, 13, 0, 0};
FadeSettings fadeSettings;
uint8_t fadeCursor;

void resetEditorState() {
  std::memset(&scriptTable, 0, sizeof scriptTable);
  tableView = {8, 21, 13, 0, 0};
  fadeSettings = {};
  fadeCursor = 0;
}
