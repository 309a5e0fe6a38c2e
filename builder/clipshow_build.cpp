// clipshow-build SCRIPT.c&d OUTPUT.exe: the editor's build without the screen, for
// scripts and batch use.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/build_presentation.h"
#include "builder/repeat_warnings.h"
#include "builder/carried_images.h"
#include "script/script_file.h"
#include "script/script_table.h"

namespace {

int fail(const char* format, const char* a, const char* b = "") {
  std::fprintf(stderr, "clipshow-build: ");
  std::fprintf(stderr, format, a, b);
  std::fputc('\n', stderr);
  return 1;
}

// Rows are counted from 1 here as in the editor's status line: the user counts the
// table's lines from the top.
std::string rowAndReason(int row, int error) {
  std::string text = "row " + std::to_string(row + 1);
  if (error) text += std::string(": ") + std::strerror(error);
  return text;
}

void printRepeatWarnings(const ScriptTable& table) {
  std::vector<RepeatWarning> warnings(TableRows);
  const int count = findRepeatWarnings(table, warnings.data(), TableRows);
  for (int i = 0; i < count && i < TableRows; ++i) {
    const RepeatWarning& w = warnings[static_cast<size_t>(i)];
    std::fprintf(stderr, "clipshow-build: warning: row %d: the count %ld is not 1 to 255; %s plays %ld times\n",
                 w.row + 1, w.value, table.rows[w.row].fileName, w.used);
  }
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
  // Its own table: the program has no editor state.
  static ScriptTable scriptTable;
  FadeSettings fades = {};
  const ScriptLoadStatus loaded = loadScriptFile(script, scriptTable, fades.fadeIn, fades.fadeOut);
  if (loaded == ScriptLoadStatus::Unreadable) return fail("cannot read the script %s", script);
  if (loaded == ScriptLoadStatus::Damaged) return fail("the script %s is damaged; nothing was built", script);

  int row = -1;
  switch (writePresentation(output, scriptTable, fades.fadeIn, fades.fadeOut, carriedImages, {nullptr, nullptr}, &row)) {
    case BuildStatus::Built:
      printRepeatWarnings(scriptTable);
      return 0;
    case BuildStatus::NoRows:
      return fail("the script %s has no instructions; nothing was built", script);
    case BuildStatus::CannotCreate:
      if (buildFailureError()) return fail("cannot create %s: %s", output, std::strerror(buildFailureError()));
      return fail("cannot create %s", output);
    case BuildStatus::SourceUnreadable:
      return fail("cannot read %s (%s); nothing was built", scriptTable.rows[row].fileName,
                  rowAndReason(row, buildFailureError()).c_str());
    case BuildStatus::SourceChanged:
      return fail("%s (%s) changed while it was copied; nothing was built", scriptTable.rows[row].fileName,
                  rowAndReason(row, 0).c_str());
    case BuildStatus::WriteFailed:
      return fail("could not write %s whole (%s); nothing was built", output,
                  buildFailureError() ? std::strerror(buildFailureError()) : "is the disk full?");
    case BuildStatus::NoMemory:
      std::fputs("No hay suficiente memoria...\n", stdout);
      return 1;
  }
  return 1;
}
