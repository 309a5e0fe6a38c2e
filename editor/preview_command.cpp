#include "editor/preview_command.h"

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/status_texts.h"
#include "editor/table_view.h"

namespace {

struct PreviewBuild {
  const char* path;
  BuildStatus status;
  int failedRow;
  int error;
};

// The same build as Ctrl+H's, without its window: the file is the machine's, not the user's.
bool buildPreview(const char* path, void* context) {
  PreviewBuild& b = *static_cast<PreviewBuild*>(context);
  b.path = path;
  b.failedRow = -1;
  b.status = writePresentation(path, scriptTable, fadeSettings.fadeIn, fadeSettings.fadeOut, carriedImages,
                               {nullptr, nullptr}, &b.failedRow, rowFilePath);
  b.error = b.status == BuildStatus::Built ? 0 : buildFailureError();
  return b.status == BuildStatus::Built;
}

}  // namespace

void previewCommand() {
  PreviewBuild build = {"", BuildStatus::NoRows, -1, 0};
  char detail[96] = "";
  statusPreviewRunning();
  const PreviewResult result = previewPresentation(buildPreview, &build, detail, sizeof detail);
  switch (result) {
    case PreviewResult::Played: statusBuilt(build.path, scriptTable, true); return;
    case PreviewResult::BuildFailed:
      if (build.status == BuildStatus::NoMemory) {
        setExitMessage("No hay suficiente memoria...\n");
        quitEditor();
      }
      statusBuildFailed(build.status, build.path, scriptTable, build.failedRow, build.error, true);
      // An empty table is nothing to show, as it is nothing to build: no tone.
      if (build.status != BuildStatus::NoRows) beep(600, 200);
      return;
    case PreviewResult::NoTemporary:
    case PreviewResult::NoDisplay:
    case PreviewResult::NoPlayer:
    case PreviewResult::PlayerFailed:
    case PreviewResult::NotRun:
      statusPreviewFailed(result, detail);
      beep(600, 200);
      return;
  }
}
