// The player's machine on the host: DOS-style handles over POSIX files, heap blocks from a
// pool the size of free DOS memory, the mode 0x13 screen, a 6-bit VGA DAC behind its ports,
// an input status port whose retrace is counted in polls, and the video mode. Program-wide,
// like the hardware it stands for; tests read and set it directly.
#pragma once
#include <cstdint>

#include "player/machine.h"

constexpr uint32_t HostHeapDefault = 560 * 1024;  // what DOS leaves a small program
constexpr int HostHandleCount = 20;
constexpr DosHandle HostFirstHandle = 5;  // 0 to 4 are DOS's standard handles

struct HostMachine {
  uint8_t screen[ScreenBytes];
  uint8_t dac[PaletteBytes];
  uint8_t dacWriteIndex;
  uint8_t dacWriteComponent;  // 0 red, 1 green, 2 blue
  uint8_t dacReadIndex;
  uint8_t dacReadComponent;
  uint8_t mode;
  bool hasVga;  // false: setting mode 0x13 leaves the mode as it was

  // The display alternates `activePolls` reads of the input status port without the
  // retrace bit and `retracePolls` reads with it; `pollPhase` is the place in that cycle.
  uint16_t activePolls;
  uint16_t retracePolls;
  uint32_t pollPhase;
  uint32_t retraces;  // retraces begun since the reset

  // What the devices have been asked, for tests.
  uint32_t dacIndexWrites;
  uint32_t dacDataWrites;
  uint32_t dacBlockReads;
  uint32_t screenWrites;  // calls of the screen primitives that changed bytes

  uint32_t heapFree;
  uint32_t blocksInUse;

  int files[HostHandleCount];  // POSIX descriptors, -1 when free

  // Called as each retrace begins, with the screen and DAC as the display last showed
  // them (see machine_recorder.h).
  void (*retraceHook)();
};

extern HostMachine hostMachine;

// Back to a machine just switched on: text mode 3 with its palette, a black screen,
// full heap, no open files, no hook, one poll of display and one of retrace; the clock,
// keyboard, voice driver, display and program (machine_*.h) reset with it.
void resetHostMachine();

// Where a handle's next read starts, as DOS would report it (int 21h 42h with AL=1);
// -1 for a handle not open.
int64_t hostFilePosition(DosHandle handle);

// What DOS does for a program that ends: its files closed, its memory released.
void closeAllHostFiles();
void releaseAllHostBlocks();

// The palette the BIOS loads for a mode: the text modes get the 16 text colours at the
// attribute controller's DAC entries (the EGA 64-colour set in entries 0 to 63), mode 0x13
// the 16 standard colours and a 16-step grey ramp; every other entry is black.
void loadModePalette(uint8_t mode, uint8_t* palette);
