#include "editor/script_commands.h"

#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/editor_hooks.h"
#include "editor/rows.h"
#include "editor/status_texts.h"
#include "editor/table_view.h"
#include "editor/text_format.h"
#include "kit/file_picker.h"
#include "script/script_file.h"

namespace {

void errorTone() { beep(600, 200); }

// What the user could lose, in 64 bits: every row's fields up to their terminators, the
// two fades and the options, through two independent hashes. A copy of the table would
// cost the DOS editor 17 KB of its 64.
struct TablePrint {
  uint32_t fnv, djb;
  void take(uint8_t byte) {
    fnv = (fnv ^ byte) * 16777619u;
    djb = (djb * 33u) ^ byte;
  }
  void takeText(const char* text, int size) {
    for (int i = 0; i < size && text[i]; ++i) take(static_cast<uint8_t>(text[i]));
    take(0);
  }
};

TablePrint tablePrint() {
  TablePrint print = {2166136261u, 5381u};
  for (int i = 0; i < TableRows; ++i) {
    const ScriptRow& row = scriptTable.rows[i];
    print.take(row.used);
    print.take(row.code);
    print.takeText(row.fileName, FileNameSize);
    print.takeText(row.repeatText, RepeatTextSize);
  }
  print.take(fadeSettings.fadeIn);
  print.take(fadeSettings.fadeOut);
  print.take(scriptTable.options);
  return print;
}

TablePrint keptPrint;

// Every name the dialogs give fits: DOS's full names, and the host's PathBytes.
void keepScriptName(const char* name) { formatText(scriptName, sizeof scriptName, "%s", name); }

}  // namespace

char scriptName[KeptPathBytes];

void keepTableAsSaved() { keptPrint = tablePrint(); }

bool unsavedChanges() {
  const TablePrint now = tablePrint();
  return now.fnv != keptPrint.fnv || now.djb != keptPrint.djb;
}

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
  keepTableAsSaved();
  statusSaved(name);
  beep(300, 30);
  beep(1000, 30);
}

void loadScript() {
  char name[PathBytes];
  // The list is the last moment the user can still keep the table.
  if (unsavedChanges()) holdDialogLine(DialogLine::UnsavedLoad);
  const bool picked = pickFile("*.c&d", name);
  statusHold(nullptr);
  if (!picked) return;
  clearFileError();
  const ScriptLoadStatus status =
      loadScriptFile(name, scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut);
  if (status == ScriptLoadStatus::Unreadable) {
    statusLoadFailed(name, lastFileError());
    errorTone();
    return;
  }
  keepScriptName(name);
  // Loaded as far as it made sense is what the file gives: nothing of the user's to lose.
  keepTableAsSaved();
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
