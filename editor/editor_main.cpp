// clipshow: the table editor. No arguments; works in the current directory.
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "editor/command_loop.h"
#include "editor/editor_hooks.h"
#include "editor/media_warnings.h"
#include "files/files.h"
#include "platform/terminal/speaker.h"
#include "platform/terminal/terminal.h"

int main(int argc, char**) {
  if (argc > 1) {
    std::fprintf(stderr, "clipshow takes no arguments; it works on the files of the current directory.\n");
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
  // Finding the audio device takes a moment: done now rather than in the first tone.
  speakerHasAudioDevice();
  commandLoop();
}
