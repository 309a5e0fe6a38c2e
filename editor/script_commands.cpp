#include "editor/script_commands.h"

#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "kit/file_picker.h"
#include "script/script_file.h"

std::string currentScriptFile;

namespace {

void errorTone() { beep(600, 200); }

}  // namespace

void saveScript() {
  const std::string name = fileNameDialog(NameDialogKind::Save);
  if (name.empty()) return;
  // A save that did not reach the disk whole must not sound like one that did.
  if (!saveScriptFile(name.c_str(), scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut)) {
    errorTone();
    return;
  }
  currentScriptFile = name;
  beep(300, 30);
  beep(1000, 30);
}

void loadScript() {
  const std::string name = pickFile("*.c&d");
  if (name.empty()) return;
  const ScriptLoadStatus status = loadScriptFile(name.c_str(), scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut);
  if (status == ScriptLoadStatus::Unreadable) {
    errorTone();
    return;
  }
  currentScriptFile = name;
  tableView.scrollOffset = 0;
  tableView.cursorRow = 0;
  redrawVisibleRows();
  drawRowHighlight();
  // A damaged file loads as far as it made sense; the error tone says it was not whole.
  if (status == ScriptLoadStatus::Damaged) {
    errorTone();
    return;
  }
  beep(100, 50);
  beep(500, 50);
}
