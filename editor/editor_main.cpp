// clipshow: the table editor. No arguments but --help and --version; works in the current
// directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "editor/command_loop.h"
#include "editor/editor_hooks.h"
#include "editor/media_warnings.h"
#include "editor/dialog_lines.h"
#include "files/files.h"
#include "platform/terminal/speaker.h"
#include "platform/terminal/terminal.h"

namespace {

const char Usage[] =
    "Usage: clipshow [--help | --version]\n"
    "\n"
    "The CLIPSHOW table editor, full screen in this terminal (80x24 or larger): compose a\n"
    "script of sounds (VOC) and animations (FLI), save it as NAME.c&d and build it into\n"
    "NAME.exe, a stand-alone DOS presentation. It works on the files of the directory it is\n"
    "started from. Its texts are Spanish; the status line at the bottom says what each\n"
    "command did. In the editor: F1 help, Enter the row's instruction, F2 fades, F4 whole\n"
    "sounds (every sound played to its end) on or off, F5 preview, Ctrl+G save, Ctrl+C load,\n"
    "Ctrl+H build, Esc leave.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit code: 1 when the editor ends, as the DOS editor always ends; 1 too for other\n"
    "arguments or without a terminal; 0 for --help and --version.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("clipshow %s\n", CLIPSHOW_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr,
                 "clipshow takes no arguments but --help and --version; it works on the files of the "
                 "current directory.\nTry clipshow --help\n");
    return 1;
  }
  // Registered before the terminal's own clean-up, so it runs after it: the text shows
  // on the restored terminal.
  std::atexit([] {
    if (const char* message = exitMessage()) std::fputs(message, stdout);
  });
  if (!terminalStart()) {
    std::fprintf(stderr,
                 "clipshow needs a terminal (standard input and output, a known TERM) of at least 80x24.\n");
    return 1;
  }
  // After the terminal's own handlers, which run next: a build stopped by a signal leaves
  // no part of its presentation.
  removeReplacementsOnSignals();
  // The host reads what the rows' files hold for the build's warnings.
  editorHooks.mediaWarnings = mediaWarnings;
  editorHooks.dialogLine = dialogLine;
  // Finding the audio device takes a moment: done now rather than in the first tone.
  speakerHasAudioDevice();
  // The key line has no room for them.
  statusStartKeys();
  commandLoop();
}
