// CLOCK.EXE, a DOS program for the benchmarks only: prints the time of day in the player's
// own clock units (1/256 of a BIOS tick, from the tick count and counter 0), so that a
// batch file can time the programs it runs between two CLOCK runs in the machine's time.
// "CLOCK START" first sets counter 0 to the mode the player's clock reads (which restarts
// the tick in progress); later runs only read it, as setting it again would lose that
// tick's fraction.
#include "platform/dos/runtime.h"
#include "player/fine_clock.h"
#include "player/machine.h"

namespace {

char text[24];
char arguments[16];

}  // namespace

extern "C" void DosMain() {
  CommandTail(arguments, sizeof arguments);
  if (arguments[0] == 'S') StartFineTimer();
  ResetFineClock();
  uint32_t now = ReadClock();
  char digits[12];
  int count = 0;
  do {
    digits[count++] = char('0' + now % 10);
    now /= 10;
  } while (now != 0);
  char* at = text;
  while (count > 0) *at++ = digits[--count];
  *at++ = '\n';
  *at = 0;
  writeStdout(text);
  exitProgram(0);
}
