#include "platform/dos/runtime.h"
#include "player/machine.h"

namespace { char path[128]; }

extern "C" void DosMain() {
  ProgramPathFromEnvironment(path, sizeof path);
  writeStdout("path: ");
  writeStdout(path);
  writeStdout("\n");
  exitProgram(3);
}
