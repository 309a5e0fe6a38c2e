// DCALL.EXE, a DOS program for the tests only: "DCALL PROBEDRV.BIN" loads a driver image
// into a block as the player does and makes the player's five driver calls through the
// DOS machine layer, printing what came back, so that the far call, its registers and
// what it must survive are checked on DOS itself.
#include "platform/dos/dos_calls.h"
#include "platform/dos/runtime.h"
#include "player/machine.h"
#include "presentation/presentation.h"

namespace {

char path[128];
char text[96];
volatile uint16_t status;

char* putHex(char* at, uint16_t value) {
  for (int digit = 0; digit < 4; ++digit) {
    *at++ = "0123456789ABCDEF"[(value >> (12 - 4 * digit)) & 15];
  }
  return at;
}

char* putText(char* at, const char* from) {
  while (*from) *at++ = *from++;
  return at;
}

[[noreturn]] void fail(const char* message) {
  writeStdout(message);
  exitProgram(2);
}

}  // namespace

extern "C" void DosMain() {
  CommandTail(path, sizeof path);
  DosHandle file = dosOpen(path);
  if (file < 0) fail("cannot open the driver\n");
  Block driver = allocBlock(DriverImageLength + DriverImageOffset);
  if (!blockValid(driver)) fail("no memory\n");
  if (dosRead(file, driver, DriverImageOffset, DriverImageLength) <= 0) fail("cannot read\n");
  dosClose(file);
  Block buffer = allocBlock(1000);
  if (!blockValid(buffer)) fail("no memory\n");
  farFill(buffer.segment, 0, 0xCD, 1);
  farFill(buffer.segment, 1, 0xAB, 1);

  char* at = putText(text, "3=");
  at = putHex(at, driverCall(driver, 3));
  at = putText(at, " 5=");
  at = putHex(at, driverCallStatus(driver, &status));
  at = putText(at, " s=");
  at = putHex(at, status);
  at = putText(at, " 6=");
  at = putHex(at, driverCallBuffer(driver, buffer, 1000));
  at = putText(at, " s=");
  at = putHex(at, status);
  at = putText(at, " 8=");
  at = putHex(at, driverCall(driver, 8));
  at = putText(at, " s=");
  at = putHex(at, status);
  at = putText(at, " 9=");
  at = putHex(at, driverCall(driver, 9));
  at = putText(at, "\n");
  *at = 0;
  writeStdout(text);
  freeBlock(buffer);
  freeBlock(driver);
  exitProgram(0);
}
