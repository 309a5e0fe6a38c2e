// The player's machine on real-mode DOS: int 21h files, memory blocks and output, the
// BIOS video, keyboard and clock services, the VGA ports and the screen at A000h, and the
// far call into the voice driver.
#include "player/machine.h"

#include "platform/dos/dos_calls.h"

namespace {

constexpr uint16_t ScreenSegment = 0xA000;
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BiosTextColumns = 0x4A;    // word
constexpr uint16_t BiosTextRowsLess1 = 0x84;  // byte, EGA and later
constexpr uint16_t BiosKeyHead = 0x1A;        // words: offsets in the BIOS data segment
constexpr uint16_t BiosKeyTail = 0x1C;
constexpr uint16_t StdoutHandle = 1;

// The room left from `offset` to the end of a region of `size` bytes, at most `count`.
uint16_t clipped(uint32_t offset, uint32_t size, uint32_t count) {
  if (offset >= size) return 0;
  return uint16_t(count < size - offset ? count : size - offset);
}

// A far address into a block, normalised so that its offset stays below 16 and no read
// of up to FFF0h bytes runs over the end of the segment.
struct FarAddress {
  uint16_t segment;
  uint16_t offset;
};

FarAddress blockAddress(Block block, uint16_t offset) {
  return FarAddress{uint16_t(block.segment + (offset >> 4)), uint16_t(offset & 15)};
}

int32_t readInto(DosHandle handle, FarAddress to, uint16_t count) {
  DosRegs regs = callRegisters();
  regs.ah = 0x3F;
  regs.bx = uint16_t(handle);
  regs.cx = count;
  regs.ds = to.segment;
  regs.dx = to.offset;
  callInterrupt(0x21, regs);
  return failed(regs) ? -1 : int32_t(regs.ax);
}

void writeHandle(uint16_t handle, const char* text, uint16_t count) {
  if (count == 0) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x40;
  regs.bx = handle;
  regs.cx = count;
  regs.dx = uint16_t(uintptr_t(text));
  callInterrupt(0x21, regs);
}

}  // namespace

uint16_t driverCallWith(Block driverBlock, uint16_t function, uint16_t es, uint16_t di, uint16_t cx) {
  DosRegs regs = callRegisters();
  regs.bx = function;
  regs.es = es;
  regs.di = di;
  regs.cx = cx;
  callFar(&regs, uint16_t(driverBlock.segment + DriverImageOffset / 16));
  return regs.ax;
}

DosHandle dosOpen(const char* path) {
  DosRegs regs = callRegisters();
  regs.ah = 0x3D;
  regs.dx = uint16_t(uintptr_t(path));
  callInterrupt(0x21, regs);
  return failed(regs) ? DosHandle(-1) : DosHandle(regs.ax);
}

int32_t dosRead(DosHandle handle, Block block, uint16_t offset, uint16_t count) {
  if (!blockValid(block)) return -1;
  return readInto(handle, blockAddress(block, offset), clipped(offset, block.size, count));
}

int32_t dosReadNear(DosHandle handle, void* buffer, uint16_t count) {
  return readInto(handle, FarAddress{ownSegment(), uint16_t(uintptr_t(buffer))}, count);
}

int32_t dosSeek(DosHandle handle, uint32_t position) {
  DosRegs regs = callRegisters();
  regs.ah = 0x42;
  regs.al = 0;  // from the start
  regs.bx = uint16_t(handle);
  regs.cx = uint16_t(position >> 16);
  regs.dx = uint16_t(position);
  callInterrupt(0x21, regs);
  if (failed(regs)) return -1;
  return int32_t(uint32_t(regs.dx) << 16 | regs.ax);
}

void dosClose(DosHandle handle) {
  if (handle < 0) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x3E;
  regs.bx = uint16_t(handle);
  callInterrupt(0x21, regs);
}

Block allocBlock(uint16_t bytes) {
  uint16_t paragraphs = uint16_t((uint32_t(bytes) + 15) / 16);
  if (paragraphs == 0) paragraphs = 1;
  DosRegs regs = callRegisters();
  regs.ah = 0x48;
  regs.bx = paragraphs;
  callInterrupt(0x21, regs);
  if (failed(regs)) return Block{0, 0};
  return Block{regs.ax, bytes};
}

void freeBlock(Block block) {
  if (!blockValid(block)) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x49;
  regs.es = block.segment;
  callInterrupt(0x21, regs);
}

void screenFill(uint16_t offset, uint8_t value, uint16_t count) {
  uint16_t n = clipped(offset, ScreenBytes, count);
  if (n) farFill(ScreenSegment, offset, value, n);
}

void screenCopy(uint16_t offset, Block source, uint16_t sourceOffset, uint16_t count) {
  if (!blockValid(source)) return;
  uint16_t n = clipped(offset, ScreenBytes, count);
  n = clipped(sourceOffset, source.size, n);
  if (n == 0) return;
  FarAddress from = blockAddress(source, sourceOffset);
  farCopy(ScreenSegment, offset, from.segment, from.offset, n);
}

void screenFillWords(uint16_t offset, uint16_t value, uint16_t words) {
  uint16_t n = clipped(offset, ScreenBytes, uint32_t(words) * 2);
  if (n >= 2) farFillWords(ScreenSegment, offset, value, n / 2);
  if (n & 1) farFill(ScreenSegment, uint16_t(offset + n - 1), uint8_t(value), 1);
}

void screenCopyWords(uint16_t offset, Block source, uint16_t sourceOffset, uint16_t words) {
  if (!blockValid(source)) return;
  uint16_t n = clipped(offset, ScreenBytes, uint32_t(words) * 2);
  n = clipped(sourceOffset, source.size, n);
  if (n == 0) return;
  FarAddress from = blockAddress(source, sourceOffset);
  if (n >= 2) farCopyWords(ScreenSegment, offset, from.segment, from.offset, n / 2);
  if (n & 1) {
    uint16_t last = uint16_t(n - 1);
    screenCopy(uint16_t(offset + last), source, uint16_t(sourceOffset + last), 1);
  }
}

// The walk of the fast loops, screenDeltaPackets and screenRunPackets, which are in
// packet_loops.S.
PacketWalk packetWalk;

void dacWriteColours(uint8_t first, Block source, uint16_t offset, uint16_t colours) {
  if (!blockValid(source) || offset >= source.size) return;
  uint16_t room = uint16_t(256 - first);
  if (colours > room) colours = room;
  if (uint32_t(offset) + uint32_t(colours) * 3 > source.size) colours = uint16_t((source.size - offset) / 3);
  if (colours == 0) return;
  uint16_t bytes = uint16_t(colours * 3);
  asm volatile(
      "movw %w4, %%fs\n\t"
      "movw %[index], %%dx\n\t"
      "outb %%al, %%dx\n\t"
      "incw %%dx\n\t"
      "rep outsb %%fs:(%%si), (%%dx)"
      : "+S"(offset), "+c"(bytes)
      : "a"(first), [index] "i"(PortDacWriteIndex), "r"(source.segment)
      : "edx", "memory");
}

// An I/O cycle on the diagnostic port, the customary delay between device accesses.
void portPause() { asm volatile("outb %%al, $0x80" : : : "eax"); }

uint8_t videoMode() {
  DosRegs regs = callRegisters();
  regs.ah = 0x0F;
  callInterrupt(0x10, regs);
  return regs.al;
}

void setVideoMode(uint8_t mode) {
  DosRegs regs = callRegisters();
  regs.ah = 0x00;
  regs.al = mode;
  callInterrupt(0x10, regs);
}

void biosReadDacBlock(uint8_t firstColour, uint16_t colours, uint8_t* components) {
  DosRegs regs = callRegisters();
  regs.ah = 0x10;
  regs.al = 0x17;
  regs.bx = firstColour;
  regs.cx = colours;
  regs.dx = uint16_t(uintptr_t(components));
  callInterrupt(0x10, regs);
}

void biosClearTextScreen(uint8_t attribute) {
  // BIOSes before the EGA keep no row count; theirs is the 25-line screen.
  uint8_t lastRow = farByte(BiosDataSegment, BiosTextRowsLess1);
  if (lastRow == 0) lastRow = 24;
  uint16_t columns = farWord(BiosDataSegment, BiosTextColumns);
  if (columns == 0 || columns > 256) columns = 80;
  DosRegs regs = callRegisters();
  regs.ah = 0x06;
  regs.al = 0;  // no lines scrolled: the window cleared
  regs.bh = attribute;
  regs.ch = 0;
  regs.cl = 0;
  regs.dh = lastRow;
  regs.dl = uint8_t(columns - 1);
  callInterrupt(0x10, regs);
}

void biosSetCursor(uint8_t row, uint8_t column) {
  DosRegs regs = callRegisters();
  regs.ah = 0x02;
  regs.bh = 0;
  regs.dh = row;
  regs.dl = column;
  callInterrupt(0x10, regs);
}

uint32_t biosTicks() {
  DosRegs regs = callRegisters();
  regs.ah = 0x00;
  callInterrupt(0x1A, regs);
  return uint32_t(regs.cx) << 16 | regs.dx;
}

uint16_t biosKeyStatus() {
  DosRegs regs = callRegisters();
  regs.ah = 0x01;
  callInterrupt(0x16, regs);
  if (regs.flags & FlagZero) return 0;
  // A key word of 0 (Ctrl+Break's) still means a key is waiting.
  return regs.ax ? regs.ax : 0xFFFF;
}

bool biosKeyBuffered() { return farWord(BiosDataSegment, BiosKeyHead) != farWord(BiosDataSegment, BiosKeyTail); }

bool dosKeyWaiting() {
  DosRegs regs = callRegisters();
  regs.ah = 0x0B;
  callInterrupt(0x21, regs);
  return regs.al != 0;
}

uint8_t dosReadKey() {
  DosRegs regs = callRegisters();
  regs.ah = 0x07;
  callInterrupt(0x21, regs);
  return regs.al;
}

uint16_t driverCall(Block driverBlock, uint16_t function) {
  return driverCallWith(driverBlock, function, ownSegment(), 0, 0);
}

uint16_t driverCallStatus(Block driverBlock, volatile uint16_t* status) {
  return driverCallWith(driverBlock, 5, ownSegment(), uint16_t(uintptr_t(status)), 0);
}

uint16_t driverCallBuffer(Block driverBlock, Block buffer, uint16_t length) {
  return driverCallWith(driverBlock, 6, buffer.segment, 0, length);
}

void waitingForDevice() {}

void writeStdout(const char* text) {
  // DOS text output ends lines with CR LF.
  const char* run = text;
  for (const char* at = text;; ++at) {
    if (*at != '\n' && *at != 0) continue;
    writeHandle(StdoutHandle, run, uint16_t(at - run));
    if (*at == 0) return;
    writeHandle(StdoutHandle, "\r\n", 2);
    run = at + 1;
  }
}

void exitProgram(uint8_t code) {
  DosRegs regs = callRegisters();
  regs.ah = 0x4C;
  regs.al = code;
  callInterrupt(0x21, regs);
  for (;;) {
  }
}
