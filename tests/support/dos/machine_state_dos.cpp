// MSTATE.EXE, a DOS program for the tests only: prints the largest free memory block in
// paragraphs and a checksum of the interrupt vectors, so that a test can see whether a
// program run between two MSTATE runs left memory allocated or a vector hooked. The Ctrl+C
// and critical-error vectors (23h, 24h) are left out: every program sets its own and DOS
// puts them back at its end.
#include "platform/dos/dos_calls.h"
#include "platform/dos/runtime.h"
#include "player/machine.h"

namespace {

char text[64];

// `value` in decimal at `at`; returns the end.
char* putNumber(char* at, uint32_t value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *at++ = digits[--count];
  return at;
}

char* putText(char* at, const char* from) {
  while (*from) *at++ = *from++;
  return at;
}

}  // namespace

extern "C" void DosMain() {
  DosRegs regs = callRegisters();
  regs.ah = 0x48;
  regs.bx = 0xFFFF;  // more than there can be: DOS answers with the largest block
  callInterrupt(0x21, regs);
  uint16_t largest = regs.bx;

  uint32_t checksum = 0;
  for (uint16_t vector = 0; vector < 256; ++vector) {
    if (vector == 0x23 || vector == 0x24) continue;
    uint32_t entry =
        uint32_t(farWord(0, uint16_t(vector * 4))) | uint32_t(farWord(0, uint16_t(vector * 4 + 2))) << 16;
    checksum = checksum * 31 + entry;
  }
  char* at = putText(text, "free ");
  at = putNumber(at, largest);
  at = putText(at, " vectors ");
  at = putNumber(at, checksum);
  at = putText(at, "\n");
  *at = 0;
  writeStdout(text);
  exitProgram(0);
}
