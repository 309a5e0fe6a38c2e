// The machine as the player core sees it: DOS files and memory, the BIOS video services and
// the VGA ports and screen. The core is compiled for two machines, real-mode DOS (the carried
// player image, CLIPSHOW_DOS defined) and the host (clipshow-play and the tests); this is the
// only place where they differ, and only in how a memory block is named.
//
// Screen and frame bodies are addressed by offset, never by pointer: on DOS a body is a
// segment of its own and the screen lies at A000h. The primitives below clip: none writes
// outside the 64,000-byte screen or reads outside its block, whatever offsets and counts
// the data asks for.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "formats/little_endian.h"

typedef int16_t DosHandle;  // -1 for none

#ifdef CLIPSHOW_DOS
// A block from DOS function 48h: it starts at offset 0 of its own segment.
struct Block {
  uint16_t segment;  // 0 for none
  uint16_t size;     // bytes asked for
};
inline bool blockValid(Block block) { return block.segment != 0; }
// Nothing watches the screen or the clock on DOS.
inline void frameShown() {}
inline void frameDeadline(uint32_t) {}
// A block starts at offset 0 of its segment and holds at most FFFFh bytes, so an offset
// inside it needs no normalising.
inline uint8_t blockByteAt(Block block, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(block.segment), "r"(uint32_t(offset))
               : "memory");
  return value;
}
inline uint16_t blockWordAt(Block block, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(block.segment), "r"(uint32_t(offset))
               : "memory");
  return value;
}
#else
struct Block {
  uint8_t* bytes;  // null for none
  uint16_t size;
};
inline bool blockValid(Block block) { return block.bytes != nullptr; }
// An animation frame is complete on the screen: the host's previews record it.
void frameShown();
// The next frame is due when the fine clock reads `deadline`: a virtual clock goes straight
// to the reading that reaches it instead of through every one before.
void frameDeadline(uint32_t deadline);
inline uint8_t blockByteAt(Block block, uint16_t offset) { return block.bytes[offset]; }
inline uint16_t blockWordAt(Block block, uint16_t offset) { return loadU16(block.bytes + offset); }
#endif

inline uint16_t blockSize(Block block) { return block.size; }

constexpr uint16_t ScreenWidth = 320;
constexpr uint16_t ScreenHeight = 200;
constexpr uint16_t ScreenBytes = 64000;
constexpr uint16_t PaletteBytes = 768;  // 256 colours of red, green, blue
constexpr uint8_t VideoModeGraphics = 0x13;

constexpr uint16_t PortDacReadIndex = 0x3C7;
constexpr uint16_t PortDacWriteIndex = 0x3C8;
constexpr uint16_t PortDacData = 0x3C9;
constexpr uint16_t PortInputStatus = 0x3DA;
constexpr uint8_t InputStatusRetrace = 0x08;

// DOS files (int 21h 3Dh, 3Fh, 42h, 3Eh). Reads return the bytes read or -1 when DOS
// reports an error; a read into a block never goes past the block's end.
DosHandle dosOpen(const char* path);  // read only
int32_t dosRead(DosHandle handle, Block block, uint16_t offset, uint16_t count);
int32_t dosReadNear(DosHandle handle, void* buffer, uint16_t count);
int32_t dosSeek(DosHandle handle, uint32_t position);  // from the start; -1 on error
void dosClose(DosHandle handle);

// DOS memory (int 21h 48h, 49h). An invalid block when memory is short.
Block allocBlock(uint16_t bytes);
void freeBlock(Block block);

// Reads of a block; 0 for bytes outside it. Inline, as the decoders read their chunk
// headers through them.
inline uint8_t bodyByte(Block block, uint16_t offset) {
  return blockValid(block) && offset < block.size ? blockByteAt(block, offset) : 0;
}
inline uint16_t bodyWord(Block block, uint16_t offset) {  // low byte first
  if (blockValid(block) && uint32_t(offset) + 2 <= block.size) return blockWordAt(block, offset);
  return uint16_t(bodyByte(block, offset) | bodyByte(block, uint16_t(offset + 1)) << 8);
}

// The mode 0x13 screen, one byte a pixel, line y at y * 320. Counts are clipped to the
// screen and, for copies, to the source block.
void screenFill(uint16_t offset, uint8_t value, uint16_t count);
void screenCopy(uint16_t offset, Block source, uint16_t sourceOffset, uint16_t count);
void screenFillWords(uint16_t offset, uint16_t value, uint16_t words);
void screenCopyWords(uint16_t offset, Block source, uint16_t sourceOffset, uint16_t words);

// The packets of a line-delta or byte-run chunk, walked by the machine's fastest loop and,
// where that stops, by the decoder's careful one. `position` is where the next packet of
// the current line writes (the first `packets` left on it), `lineStart` where the next
// line begins (its number times 320) and `lineEnd` where the first line not to begin
// would, at most 64,000.
struct PacketWalk {
  uint16_t at;   // the next byte of the chunk's data in the body
  uint16_t end;  // the chunk's end, at most the body's
  uint16_t packets;
  uint16_t position;
  uint16_t lineStart;
  uint16_t lineEnd;
};
// Program-wide, as there is one screen: the fast loops find it at a fixed address.
extern PacketWalk packetWalk;

// Decode packets from `packetWalk` (a line delta's: skip, count; a byte run's: count) for
// as long as each is seen to lie whole inside [at, end) and to write only inside the
// screen, and stop at the latest at the first that does not, or at `lineEnd`: the walk is
// left on a packet's or a line's start for the careful loop, which clips. A machine may
// stop sooner (DOS does for any packet that starts within 128 bytes of the screen's end);
// the screen comes out the same. `position` must start below 64,000 + 256, `at` at most
// `end`; nothing is done for a walk that breaks these or reaches past the block.
void screenDeltaPackets(Block body);
void screenRunPackets(Block body);

// Sets `colours` DAC registers from `first` on to the components at `offset` of the block,
// three a colour: one index write, then the data port, which steps to the next register by
// itself. Clipped to the last register and to the block's whole colours.
void dacWriteColours(uint8_t first, Block source, uint16_t offset, uint16_t colours);

// Port I/O, and the short pause the DAC needs between data writes.
#ifdef CLIPSHOW_DOS
// Inline, as the retrace wait polls in a loop.
inline void outPort(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }
inline uint8_t inPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
void portPause();
#else
void outPort(uint16_t port, uint8_t value);
uint8_t inPort(uint16_t port);
// The host's DAC needs no pause; inline, as a fade writes 768 components a step.
inline void portPause() {}
#endif

// BIOS video services (int 10h 0Fh, 00h, 1017h). The DAC block read fills 3 bytes a
// colour, 6-bit components.
uint8_t videoMode();
void setVideoMode(uint8_t mode);
void biosReadDacBlock(uint8_t firstColour, uint16_t colours, uint8_t* components);

// BIOS text screen services (int 10h 06h with AL=0, 02h on page 0): blank the whole text
// screen, as the BIOS data area gives its size, in one attribute; put the cursor at a
// 0-based row and column.
void biosClearTextScreen(uint8_t attribute);
void biosSetCursor(uint8_t row, uint8_t column);

// BIOS time of day (int 1Ah 00h): timer ticks since midnight from CX:DX, 0 to 1,573,039.
// The midnight flag is not used: readers notice the count going back instead. Counter 0 of
// the system timer is reached through outPort/inPort on ports 0x43 and 0x40.
uint32_t biosTicks();
constexpr uint16_t PortTimerControl = 0x43;
constexpr uint16_t PortTimerCounter0 = 0x40;

// Keyboard. BIOS (int 16h 01h): the key word (scan code high, character low) of the key
// waiting in the BIOS buffer, left there; 0 when none. DOS (int 21h 0Bh, 07h): whether a
// key is waiting, and the next key without echo, 0 then the scan code for extended keys.
uint16_t biosKeyStatus();
bool dosKeyWaiting();
uint8_t dosReadKey();
// Whether the BIOS buffer holds a key, from its head and tail in the BIOS data area: no
// BIOS call, so a busy wait can look on every pass without the clock seeing it.
bool biosKeyBuffered();

// The voice driver, whose image lies in `driverBlock` from offset 16: on DOS the block
// starts at offset 0 of its segment, so the entry point is (segment + 1):0, called far with
// the function number in BX; the result is AX. driverCallStatus is function 5 with ES:DI =
// the status word, which the driver writes from its interrupt from then on; driverCallBuffer
// is function 6 with ES:DI = buffer:0 and CX = `length`, the bytes of data blocks loaded
// there, past which the driver reads nothing.
uint16_t driverCall(Block driverBlock, uint16_t function);
uint16_t driverCallStatus(Block driverBlock, volatile uint16_t* status);
uint16_t driverCallBuffer(Block driverBlock, Block buffer, uint16_t length);
constexpr uint16_t DriverImageOffset = 16;

// A whole sound: the `length` bytes of data blocks at `position` of the file `path`, played
// to their end with function 6's contract otherwise (the status word, function 8 stops it).
// DOS streams them from a handle of their own through a small ring that feedWholeSound
// keeps ahead of the card; the host reads them whole. False when no output started (no
// memory, the file unreadable); endWholeSound then has nothing to give back.
bool startWholeSound(Block driverBlock, const char* path, uint32_t position, uint32_t length);
// Tops the ring up from the file; called in every wait while a whole sound is out.
void feedWholeSound();
// After function 8 has stopped the sound: its handle and ring given back.
void endWholeSound();

// Called on every pass of a busy wait on memory that a device changes (the voice status
// word): nothing to do on DOS; the host lets its clock and sound move on.
void waitingForDevice();

// DOS standard output (int 21h 40h on handle 1) and program exit (int 21h 4Ch). On the
// host, exit ends the run of the player, not necessarily the process.
void writeStdout(const char* text);
[[noreturn]] void exitProgram(uint8_t code);

#ifdef CLIPSHOW_DOS
// The full path DOS started the program by (argument 0) into `path` (`size` bytes with the
// terminating 0): the player image opens its own file by it. False, with `path` empty,
// when DOS left none or it is too long.
bool ProgramPathFromEnvironment(char* path, uint16_t size);
#endif
