// The small run-time library of the DOS programs.
#pragma once
#include <stdint.h>

// Copies argument 0, the full path DOS started the program by, into `path` (`size` bytes
// with the terminating 0). False, with `path` empty, when DOS left none or it is too long.
bool ProgramPathFromEnvironment(char* path, uint16_t size);

// The value of the environment variable `name` (upper case, as DOS keeps names) into
// `value` (`size` bytes with the terminating 0). False, with `value` empty, when there is
// no such variable, it is empty or it does not fit.
bool EnvironmentValue(const char* name, char* value, uint16_t size);

// The command line behind the program's name as DOS keeps it in the PSP (at most 126
// characters), without the leading blanks, as text.
void CommandTail(char* text, uint16_t size);

// Each DOS program's main, entered by start-up once the processor, memory, bss and
// constructors are ready; returning ends the program with exit code 1.
extern "C" void DosMain();
