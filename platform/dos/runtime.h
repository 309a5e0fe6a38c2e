// The small run-time library of the DOS programs.
#pragma once
#include <stdint.h>

// Copies argument 0, the full path DOS started the program by, into `path` (`size` bytes
// with the terminating 0). False, with `path` empty, when DOS left none or it is too long.
bool ProgramPathFromEnvironment(char* path, uint16_t size);
