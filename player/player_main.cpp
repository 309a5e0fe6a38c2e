// The player image's main: the presentation is the program's own file, found by the path
// DOS started it from. A path DOS did not leave opens nothing, and the player ends at once.
#include "player/machine.h"
#include "player/player_state.h"
#include "player/start_up.h"

namespace {
char programPath[ProgramPathBytes];
}

extern "C" void DosMain() {
  ProgramPathFromEnvironment(programPath, sizeof programPath);
  StartPresentation(programPath);
}
