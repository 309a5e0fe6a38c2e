// clipshow-build SCRIPT.c&d OUTPUT.exe: the editor's build without the screen, for
// scripts and batch use.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "script/script_file.h"
#include "script/script_table.h"
#include "script/whole_file.h"

namespace {

int fail(const char* format, const char* a, const char* b = "") {
  std::fprintf(stderr, "clipshow-build: ");
  std::fprintf(stderr, format, a, b);
  std::fputc('\n', stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("usage: clipshow-build SCRIPT.c&d OUTPUT.exe\n"
                "Builds the presentation of a script saved by the clipshow editor, as its Ctrl+H does.\n"
                "Paths of sounds and animations in the script are taken from the current directory.\n"
                "Exit status 0 when OUTPUT was written, 1 on any failure (then no new OUTPUT is left), 2 for bad usage.\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: clipshow-build SCRIPT.c&d OUTPUT.exe\n");
    return 2;
  }
  const char* script = argv[1];
  const char* output = argv[2];
  removeReplacementsOnSignals();  // Ctrl+C and the like leave no part of a presentation
  // A FIFO or a device under the script's name is refused before anything is read.
  std::string why;
  struct stat info;
  if (stat(script, &info) == 0 && !S_ISREG(info.st_mode)) {
    openRegularFile(script, why);
    return fail("%s; nothing was built", why.c_str());
  }
  // Its own table: the program has no editor state.
  static ScriptTable scriptTable;
  FadeSettings fades = {};
  const ScriptLoadStatus loaded = loadScriptFile(script, scriptTable, fades.fadeIn, fades.fadeOut);
  if (loaded == ScriptLoadStatus::Unreadable) return fail("cannot read the script %s", script);
  if (loaded == ScriptLoadStatus::Damaged) return fail("the script %s is damaged; nothing was built", script);

  int row = -1;
  BuildStatus status = checkBuildFiles(output, scriptTable, script, &row);
  if (status == BuildStatus::Built)
    status = writePresentation(output, scriptTable, fades.fadeIn, fades.fadeOut, carriedImages, {nullptr, nullptr}, &row);
  switch (status) {
    case BuildStatus::Built:
      return 0;
    case BuildStatus::NoRows:
      return fail("the script %s has no instructions; nothing was built", script);
    case BuildStatus::CannotCreate:
      return fail("cannot create %s; nothing was built", replacementProblem().c_str());
    case BuildStatus::OutputIsInput:
      if (row < 0) return fail("the output %s is the script %s itself; nothing was built", output, script);
      return fail("the output %s is the file of row %s, which it would destroy; nothing was built",
                  (std::string(output) + " (" + scriptTable.rows[row].fileName + ")").c_str(),
                  std::to_string(row + 1).c_str());
    case BuildStatus::SourceNotRegular:
      openRegularFile(scriptTable.rows[row].fileName, why);  // says what it is, reading nothing
      return fail("%s (row %s); nothing was built", why.c_str(), std::to_string(row + 1).c_str());
    case BuildStatus::SourceUnreadable:
      return fail("cannot read %s (row %s); nothing was built", scriptTable.rows[row].fileName,
                  std::to_string(row + 1).c_str());
    case BuildStatus::SourceChanged:
      return fail("%s (row %s) changed while it was copied; nothing was built", scriptTable.rows[row].fileName,
                  std::to_string(row + 1).c_str());
    case BuildStatus::WriteFailed:
      return fail("could not write %s whole (is the disk full?); nothing was built", output);
    case BuildStatus::NoMemory:
      std::fputs("No hay suficiente memoria...\n", stdout);
      return 1;
  }
  return 1;
}
