// clipshow-build SCRIPT.c&d OUTPUT.exe: the editor's build without the screen, for
// scripts and batch use.
#include <cstdio>
#include <cstring>
#include <string>

#include "builder/build_presentation.h"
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
      return 0;
    case BuildStatus::NoRows:
      return fail("the script %s has no instructions; nothing was built", script);
    case BuildStatus::CannotCreate:
      return fail("cannot create %s", output);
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
