/*
 * Runs a program inside the host process: hostRunProgram sets a jump point, and exitProgram stores
 * the code and jumps back to it from any call depth.
 */
#include "platform/host/machine_program.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/host/machine_host.h"
#include "player/machine.h"

HostProgram hostProgram;

namespace {
std::jmp_buf exitPoint;
}

void resetHostProgram() {
  hostProgram.output.clear();
  hostProgram.echo = false;
  hostProgram.running = false;
  hostProgram.exitCode = -1;
  hostProgram.blocksAtExit = 0;
}

void writeStdout(const char* text) {
  hostProgram.output += text;
  if (hostProgram.echo) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
}

void exitProgram(uint8_t code) {
  // Outside a run there is no live jump point, so the process itself ends.
  if (!hostProgram.running) {
    std::fflush(stdout);
    std::exit(code);
  }
  hostProgram.exitCode = code;
  std::longjmp(exitPoint, 1);
}

int hostRunProgram(void (*program)(const char*), const char* argument) {
  hostProgram.running = true;
  hostProgram.exitCode = -1;
  if (setjmp(exitPoint) == 0) program(argument);
  hostProgram.running = false;
  // Read before the release below, to count what the program left allocated.
  hostProgram.blocksAtExit = hostMachine.blocksInUse;
  closeAllHostFiles();
  releaseAllHostBlocks();
  return hostProgram.exitCode;
}
