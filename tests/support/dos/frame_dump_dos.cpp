// FDUMP.EXE, a DOS program for the tests only: "FDUMP IN.FLI OUT.BIN" decodes every frame
// of an animation through the player core and the DOS machine layer, and after each one
// appends the mode 0x13 screen (64,000 bytes, read back from A000h) and the DAC (768 bytes,
// read through the BIOS) to OUT.BIN. The test compares that with the host machine's
// decoding of the same file, so that far addressing, block reads and the screen
// primitives are checked on DOS itself, not only in emulation on the host.
#include "platform/dos/dos_calls.h"
#include "platform/dos/runtime.h"
#include "player/fli.h"
#include "player/machine.h"

namespace {

char arguments[128];
uint8_t palette[PaletteBytes];

bool writeFar(uint16_t handle, uint16_t segment, uint16_t offset, uint16_t count) {
  DosRegs regs = callRegisters();
  regs.ah = 0x40;
  regs.bx = handle;
  regs.cx = count;
  regs.ds = segment;
  regs.dx = offset;
  callInterrupt(0x21, regs);
  return !failed(regs) && regs.ax == count;
}

[[noreturn]] void fail(const char* text) {
  setVideoMode(3);
  writeStdout(text);
  exitProgram(2);
}

}  // namespace

extern "C" void DosMain() {
  CommandTail(arguments, sizeof arguments);
  char* output = arguments;
  while (*output && *output != ' ') ++output;
  if (*output == 0) fail("usage: FDUMP IN.FLI OUT.BIN\n");
  *output++ = 0;
  while (*output == ' ') ++output;

  DosHandle input = dosOpen(arguments);
  if (input < 0) fail("cannot open the animation\n");
  DosRegs create = callRegisters();
  create.ah = 0x3C;
  create.dx = uint16_t(uintptr_t(output));
  callInterrupt(0x21, create);
  if (failed(create)) fail("cannot create the dump\n");
  uint16_t dump = create.ax;

  FliHeader header;
  if (ReadFliHeader(input, header) != AnimOk) fail("not an animation\n");
  setVideoMode(VideoModeGraphics);
  // From a black palette, as the host's comparison starts.
  outPort(PortDacWriteIndex, 0);
  for (uint16_t i = 0; i < PaletteBytes; ++i) outPort(PortDacData, 0);
  for (int16_t frame = 0; frame < FliFrameCount(header); ++frame) {
    AnimStatus status = ShowNextFrame(input);
    if (status != AnimOk) fail("frame failed\n");
    biosReadDacBlock(0, 256, palette);
    if (!writeFar(dump, 0xA000, 0, ScreenBytes) ||
        !writeFar(dump, ownSegment(), uint16_t(uintptr_t(palette)), PaletteBytes)) {
      fail("cannot write the dump\n");
    }
  }
  dosClose(dump);
  dosClose(input);
  setVideoMode(3);
  exitProgram(0);
}
