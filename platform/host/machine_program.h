// The player as a program on the host: what it writes to standard output, and its exit,
// which ends one run of the player inside a host process rather than the process.
#pragma once
#include <cstdint>
#include <string>

struct HostProgram {
  std::string output;  // everything written to standard output
  bool echo;           // also to the process's standard output
  bool running;        // inside hostRunProgram
  int exitCode;
  uint32_t blocksAtExit;  // blocks the program had not released when it ended
};

extern HostProgram hostProgram;

void resetHostProgram();

// Runs `program(argument)` until it calls exitProgram and returns the exit code; -1 if it
// returns instead. As DOS does at an exit, the run's files are closed and its blocks
// released. `program` must leave no object with a destructor on the stack when it exits.
int hostRunProgram(void (*program)(const char*), const char* argument);
