#include "editor/script_commands.h"

#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/rows.h"
#include "editor/status_texts.h"
#include "editor/table_view.h"
#include "editor/text_format.h"
#include "kit/file_picker.h"
#include "script/script_file.h"

namespace {

void errorTone() { beep(600, 200); }

// Every name the dialogs give fits: DOS's full names, and the host's PathBytes.
void keepScriptName(const char* name) { formatText(scriptName, sizeof scriptName, "%s", name); }

}  // namespace

char scriptName[KeptPathBytes];

void saveScript() {
  char name[PathBytes];
  if (!fileNameDialog(NameDialogKind::Save, name)) return;
  // A save that did not reach the disk whole must not sound like one that did.
  clearFileError();
  if (!saveScriptFile(name, scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut)) {
    if (replacementFolderRefused())
      statusCannotReplace(name);
    else
      statusSaveFailed(name, lastFileError());
    errorTone();
    return;
  }
  keepScriptName(name);
  statusSaved(name);
  beep(300, 30);
  beep(1000, 30);
}

void loadScript() {
  char name[PathBytes];
  if (!pickFile("*.c&d", name)) return;
  clearFileError();
  const ScriptLoadStatus status =
      loadScriptFile(name, scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut);
  if (status == ScriptLoadStatus::Unreadable) {
    statusLoadFailed(name, lastFileError());
    errorTone();
    return;
  }
  keepScriptName(name);
  tableView.scrollOffset = 0;
  tableView.cursorRow = 0;
  redrawVisibleRows();
  drawRowHighlight();
  // A damaged file loads as far as it made sense; the error tone says it was not whole.
  if (status == ScriptLoadStatus::Damaged) {
    statusLoadDamaged(name, usedRowCount(scriptTable));
    errorTone();
    return;
  }
  statusLoaded(name, usedRowCount(scriptTable));
  beep(100, 50);
  beep(500, 50);
}
