// A whole sound on DOS: its data blocks stream from a handle of their own through a ring in
// conventional memory, which the voice driver's function 10 plays from and every wait of
// the player tops up. The stream block is the one place the two share; the driver writes
// its fields from the card's interrupt, so every access to it is volatile, and the few
// steps that decide what may be overwritten run with interrupts off.
#include "platform/dos/whole_sound_dos.h"

#include "platform/dos/dos_calls.h"
#include "player/machine.h"

// In the player's own segment, where the driver finds it by ES:DI.
alignas(4) volatile WholeSoundStream WholeSound;

namespace {

constexpr uint32_t NoOffset = 0xFFFFFFFF;
constexpr uint16_t DriverStartStream = 10;
// 0.74 s at 22,222 Hz: more than any stretch of the player without a wait at DOSBox's
// default pace (one frame read and decoded), in a quarter of the 64,000-byte buffer.
constexpr uint16_t RingBytesMost = 16384;
// A short sound gets a ring no larger than itself, down to this.
constexpr uint16_t RingBytesLeast = 1024;
// One read at a time, so a wait is never held up for long; a ring's worth at most in one
// call, so a frame that came late still finds the ring full after one pass.
constexpr uint16_t ReadPiece = 4096;

DosHandle streamFile = -1;
Block ring;
uint32_t streamStart;  // the file position of stream offset 0
bool seekDue;          // the file is not at `filled`: the ring started again elsewhere

inline void interruptsOff() { asm volatile("cli" : : : "memory"); }
inline void interruptsOn() { asm volatile("sti" : : : "memory"); }

// The file's length, through a seek from its end; its position is left there.
uint32_t fileLength(DosHandle handle) {
  DosRegs regs = callRegisters();
  regs.ax = 0x4202;
  regs.bx = uint16_t(handle);
  callInterrupt(0x21, regs);
  if (failed(regs)) return 0;
  return uint32_t(regs.dx) << 16 | regs.ax;
}

// The next piece the ring may take, decided with interrupts off: a restart taken first, then
// the window from the bytes the driver may still read (the open loop's start while it is
// near) one ring on. `base` is raised over what the piece overwrites before it is read.
// Returns the piece's length at `from`, 0 when the ring is as full as it may be.
uint16_t nextPiece(uint32_t& from) {
  volatile WholeSoundStream& s = WholeSound;
  const uint16_t ringBytes = s.ringBytes;
  interruptsOff();
  if (s.restartAt != NoOffset) {
    const uint32_t restart = s.restartAt;
    s.base = restart;
    s.filled = restart;
    s.restartAt = NoOffset;
    seekDue = true;
  }
  const uint32_t needFrom = s.needFrom, loopFrom = s.loopFrom;
  const uint32_t keep = loopFrom != NoOffset && needFrom - loopFrom <= ringBytes / 2u ? loopFrom : needFrom;
  uint32_t upTo = keep + ringBytes;
  if (upTo > s.length) upTo = s.length;
  from = s.filled;
  uint32_t count = upTo > from ? upTo - from : 0;
  const uint16_t at = uint16_t(from & (ringBytes - 1u));
  if (count > uint32_t(ringBytes - at)) count = ringBytes - at;
  if (count > ReadPiece) count = ReadPiece;
  const uint32_t end = from + count;
  if (count && end > ringBytes && end - ringBytes > s.base) s.base = end - ringBytes;
  interruptsOn();
  return uint16_t(count);
}

void giveBack() {
  dosClose(streamFile);
  streamFile = -1;
  freeBlock(ring);
  ring = Block{};
}

}  // namespace

void feedWholeSound() {
  if (streamFile < 0) return;
  for (uint16_t pieces = WholeSound.ringBytes / ReadPiece + 1; pieces > 0; --pieces) {
    uint32_t from;
    const uint16_t count = nextPiece(from);
    if (count == 0) return;
    if (seekDue) {
      if (dosSeek(streamFile, streamStart + from) < 0) return;
      seekDue = false;
    }
    const int32_t got = dosRead(streamFile, ring, uint16_t(from & (WholeSound.ringBytes - 1u)), count);
    // A failed read is tried again at the next wait; the driver plays silence meanwhile.
    if (got <= 0) return;
    WholeSound.filled = from + uint32_t(got);
    if (got < count) return;
  }
}

bool startWholeSound(Block driverBlock, const char* path, uint32_t position, uint32_t length) {
  DosHandle file = dosOpen(path);
  if (file < 0) return false;
  // A presentation cut short streams only what it holds, as a loaded buffer would.
  const uint32_t size = fileLength(file);
  const uint32_t held = size > position ? size - position : 0;
  if (length > held) length = held;
  uint16_t ringBytes = RingBytesMost;
  while (ringBytes > RingBytesLeast && ringBytes / 2u >= length) ringBytes /= 2;
  ring = length ? allocBlock(ringBytes) : Block{};
  streamFile = file;
  if (!blockValid(ring)) {
    giveBack();
    return false;
  }
  volatile WholeSoundStream& s = WholeSound;
  s.ringSegment = ring.segment;
  s.ringBytes = ringBytes;
  s.length = length;
  s.base = 0;
  s.filled = 0;
  s.needFrom = 0;
  s.loopFrom = NoOffset;
  s.restartAt = NoOffset;
  s.underruns = 0;
  streamStart = position;
  seekDue = true;
  feedWholeSound();
  if (s.filled == 0) {
    giveBack();
    return false;
  }
  driverCallWith(driverBlock, DriverStartStream, ownSegment(), uint16_t(uintptr_t(&WholeSound)), 0);
  return true;
}

void endWholeSound() {
  if (streamFile >= 0) giveBack();
}
