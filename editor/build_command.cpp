#include "editor/build_command.h"

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/script_commands.h"
#include "editor/status_texts.h"
#include "editor/table_view.h"
#include "kit/window.h"

namespace {

void showProgress(unsigned percent, void*) {
  // Right-aligned in three cells, as the percentages of every row up to 100.
  char text[24] = "   % Compilado.";
  if (percent > 999) percent = 999;
  for (int at = 2; at >= 0; --at) {
    text[at] = static_cast<char>('0' + percent % 10);
    percent /= 10;
    if (percent == 0) break;
  }
  consoleGoto(35, 14);
  consolePrint(text);
}

}  // namespace

void buildPresentation() {
  char name[PathBytes];
  if (!fileNameDialog(NameDialogKind::Build, name)) return;
  if (usedRowCount(scriptTable) == 0) {
    statusBuildFailed(BuildStatus::NoRows, name, scriptTable, -1, 0, false);
    return;
  }
  // The build replaces its output whole: the script under that name would be lost.
  if (sameFile(name, scriptName)) {
    statusOutputIsScript(name);
    beep(600, 200);
    return;
  }
  openWindow(12, 33, 14, 49, 0, attr(White, Magenta), attr(White, Magenta));
  addShadow(attr(DarkGrey, Black));
  consoleTextColour(Yellow);
  consoleBackground(Magenta);
  int failedRow = -1;
  const BuildStatus status =
      writePresentation(name, scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut, carriedImages,
                        {showProgress, nullptr}, &failedRow, rowFilePath);
  if (status == BuildStatus::NoMemory) {
    setExitMessage("No hay suficiente memoria...\n");
    quitEditor();
  }
  if (status != BuildStatus::Built) {
    // Nothing of a failed build is left under the name, so the user must hear it failed.
    closeWindow();
    statusBuildFailed(status, name, scriptTable, failedRow, buildFailureError(), false);
    beep(600, 200);
    return;
  }
  beep(500, 50);
  beep(800, 50);
  showProgress(100, nullptr);
  beep(1100, 50);
  closeWindow();
  statusBuilt(name, scriptTable, false);
}
