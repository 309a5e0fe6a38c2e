#include "editor/build_command.h"

#include <cstdio>

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/script_commands.h"
#include "editor/table_view.h"
#include "kit/window.h"

namespace {

void showProgress(unsigned percent, void*) {
  char text[24];
  std::snprintf(text, sizeof text, "%3u%% Compilado.", percent);
  consoleGoto(35, 14);
  consolePrint(text);
}

}  // namespace

void buildPresentation() {
  const std::string name = fileNameDialog(NameDialogKind::Build);
  if (name.empty() || usedRowCount(scriptTable) == 0) return;
  openWindow(12, 33, 14, 49, 0, attr(White, Magenta), attr(White, Magenta));
  addShadow(attr(DarkGrey, Black));
  consoleTextColour(Yellow);
  consoleBackground(Magenta);
  int failedRow = -1;
  // Neither the script nor a row's file may be written over, whatever the names say.
  BuildStatus status = checkBuildFiles(name.c_str(), scriptTable,
                                       currentScriptFile.empty() ? nullptr : currentScriptFile.c_str(), &failedRow,
                                       rowFilePath);
  if (status == BuildStatus::Built)
    status = writePresentation(name.c_str(), scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut, carriedImages,
                               {showProgress, nullptr}, &failedRow, rowFilePath);
  if (status == BuildStatus::NoMemory) {
    setExitMessage("No hay suficiente memoria...\n");
    quitEditor();
  }
  if (status != BuildStatus::Built) {
    // Nothing of a failed build is left under the name, so the user must hear it failed.
    closeWindow();
    beep(600, 200);
    return;
  }
  beep(500, 50);
  beep(800, 50);
  showProgress(100, nullptr);
  beep(1100, 50);
  closeWindow();
}
