// clipshow: the table editor. No arguments; works in the current directory.
#include "editor/command_loop.h"
#include "platform/host/terminal.h"

int main() {
  if (!terminalStart()) return 1;
  commandLoop();
}
