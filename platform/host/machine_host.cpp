#include "platform/host/machine_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_program.h"
#include "platform/host/machine_voice.h"
#include "player/fli_packets.h"

HostMachine hostMachine;

namespace {

constexpr uint8_t ComponentMask = 0x3F;  // the DAC keeps 6 bits of what it is sent

// The blocks handed out and not yet released, so that a program's end can release them.
std::unordered_set<uint8_t*>& liveBlocks() {
  static std::unordered_set<uint8_t*> blocks;
  return blocks;
}

int* fileOf(DosHandle handle) {
  int slot = handle - HostFirstHandle;
  if (slot < 0 || slot >= HostHandleCount || hostMachine.files[slot] < 0) return nullptr;
  return &hostMachine.files[slot];
}

// What a regular file's handle has read ahead: `filled` bytes of the file from `start` on,
// of which those before `position` have been handed out. `position` is where the handle
// stands; the descriptor's own offset is not used for such files, the reads say where.
// End of file is never remembered, so a file that grows while open is read as it grows.
struct ReadAhead {
  uint8_t* bytes;  // null until the first read, and for files that are not regular
  bool regular;
  uint64_t start;
  uint32_t filled;
  uint64_t position;
};
constexpr uint32_t ReadAheadBytes = 64 * 1024;
ReadAhead readAhead[HostHandleCount];

void forgetReadAhead(int slot) {
  std::free(readAhead[slot].bytes);
  readAhead[slot] = ReadAhead{};
}

// Reads until `count` bytes or the end of the file, as one DOS read does; -1 on an error.
int32_t readAt(int fd, uint64_t at, uint8_t* into, uint32_t count) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = pread(fd, into + total, count - total, off_t(at + total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += uint32_t(got);
  }
  return int32_t(total);
}

int32_t readStream(int fd, uint8_t* into, uint16_t count) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(fd, into + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += uint32_t(got);
  }
  return int32_t(total);
}

// One read(2) a call costs more than the decoding of most frames, so regular files are
// read 64 KiB at a time and the calls served from that.
int32_t readFile(DosHandle handle, uint8_t* into, uint16_t count) {
  int* fd = fileOf(handle);
  if (!fd) return -1;
  ReadAhead& ahead = readAhead[handle - HostFirstHandle];
  if (!ahead.regular) return readStream(*fd, into, count);
  uint32_t total = 0;
  while (total < count) {
    uint64_t end = ahead.start + ahead.filled;
    if (ahead.position >= ahead.start && ahead.position < end) {
      uint32_t n = uint32_t(end - ahead.position);
      if (n > count - total) n = count - total;
      std::memcpy(into + total, ahead.bytes + (ahead.position - ahead.start), n);
      ahead.position += n;
      total += n;
      continue;
    }
    uint32_t want = count - total;
    if (want >= ReadAheadBytes / 2) {  // a big read gains nothing from the copy
      int32_t got = readAt(*fd, ahead.position, into + total, want);
      if (got < 0) return -1;
      ahead.position += uint32_t(got);
      total += uint32_t(got);
      break;
    }
    if (!ahead.bytes) ahead.bytes = static_cast<uint8_t*>(std::malloc(ReadAheadBytes));
    if (!ahead.bytes) {
      int32_t got = readAt(*fd, ahead.position, into + total, want);
      if (got < 0) return -1;
      ahead.position += uint32_t(got);
      total += uint32_t(got);
      break;
    }
    ahead.filled = 0;
    ahead.start = ahead.position;
    int32_t got = readAt(*fd, ahead.start, ahead.bytes, ReadAheadBytes);
    if (got < 0) return -1;
    if (got == 0) break;
    ahead.filled = uint32_t(got);
  }
  return int32_t(total);
}

// The room left from `offset` to the end of a region of `size` bytes, at most `count`.
uint16_t clipped(uint32_t offset, uint32_t size, uint32_t count) {
  if (offset >= size) return 0;
  return uint16_t(count < size - offset ? count : size - offset);
}

void setComponent(uint8_t value) {
  hostMachine.dac[hostMachine.dacWriteIndex * 3 + hostMachine.dacWriteComponent] = value & ComponentMask;
  if (++hostMachine.dacWriteComponent == 3) {
    hostMachine.dacWriteComponent = 0;
    ++hostMachine.dacWriteIndex;  // wraps from 255 to 0 like the hardware's
  }
}

uint8_t nextReadComponent() {
  uint8_t value = hostMachine.dac[hostMachine.dacReadIndex * 3 + hostMachine.dacReadComponent];
  if (++hostMachine.dacReadComponent == 3) {
    hostMachine.dacReadComponent = 0;
    ++hostMachine.dacReadIndex;
  }
  return value;
}

uint8_t inputStatus() {
  HostMachine& m = hostMachine;
  uint32_t cycle = uint32_t(m.activePolls) + m.retracePolls;
  if (cycle == 0) cycle = 1;
  uint32_t phase = m.pollPhase % cycle;
  m.pollPhase = phase + 1;
  if (phase < m.activePolls) return 0;
  if (phase == m.activePolls && hostClockRetrace()) {
    ++m.retraces;
    if (m.retraceHook) m.retraceHook();
  }
  return 0x09;  // vertical retrace, and the display is blanked
}

bool isTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

}  // namespace

void loadModePalette(uint8_t mode, uint8_t* palette) {
  std::memset(palette, 0, PaletteBytes);
  if (isTextMode(mode)) {
    for (int i = 0; i < 64; ++i) {
      palette[i * 3] = uint8_t((i >> 2 & 1) * 42 + (i >> 5 & 1) * 21);
      palette[i * 3 + 1] = uint8_t((i >> 1 & 1) * 42 + (i >> 4 & 1) * 21);
      palette[i * 3 + 2] = uint8_t((i & 1) * 42 + (i >> 3 & 1) * 21);
    }
    return;
  }
  static const uint8_t standard[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  std::memcpy(palette, standard, sizeof standard);
  for (int i = 0; i < 16; ++i) std::memset(palette + (16 + i) * 3, greys[i], 3);
}

void closeAllHostFiles() {
  for (int slot = 0; slot < HostHandleCount; ++slot) {
    int& fd = hostMachine.files[slot];
    if (fd >= 0) close(fd);
    fd = -1;
    forgetReadAhead(slot);
  }
}

void releaseAllHostBlocks() {
  for (uint8_t* memory : liveBlocks()) std::free(memory);
  liveBlocks().clear();
  hostMachine.heapFree = HostHeapDefault;
  hostMachine.blocksInUse = 0;
}

namespace {
void switchOn();
}

void resetHostMachine() {
  switchOn();
  resetHostKeyboard();
  resetHostVoice();
  resetHostProgram();
}

namespace {

// The devices without a constructor of their own; the rest start as their structures say.
void switchOn() {
  HostMachine& m = hostMachine;
  closeAllHostFiles();
  resetHostClock();
  resetHostDisplay();
  std::memset(m.screen, 0, sizeof m.screen);
  m.mode = 3;
  loadModePalette(m.mode, m.dac);
  m.dacWriteIndex = m.dacWriteComponent = m.dacReadIndex = m.dacReadComponent = 0;
  m.hasVga = true;
  m.activePolls = 1;
  m.retracePolls = 1;
  m.pollPhase = 0;
  m.retraces = 0;
  m.dacIndexWrites = m.dacDataWrites = m.dacBlockReads = m.screenWrites = 0;
  m.heapFree = HostHeapDefault;
  m.blocksInUse = 0;
  m.retraceHook = nullptr;
}

}  // namespace

// The reset runs before main, so the machine is switched on before anything uses it.
namespace {
struct PowerOn {
  PowerOn() {
    for (int& fd : hostMachine.files) fd = -1;
    switchOn();
  }
} powerOn;
}  // namespace

DosHandle dosOpen(const char* path) {
  for (int slot = 0; slot < HostHandleCount; ++slot) {
    if (hostMachine.files[slot] >= 0) continue;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    hostMachine.files[slot] = fd;
    forgetReadAhead(slot);
    struct stat about;
    readAhead[slot].regular = fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
    return DosHandle(HostFirstHandle + slot);
  }
  return -1;  // DOS's "too many open files"
}

int32_t dosRead(DosHandle handle, Block block, uint16_t offset, uint16_t count) {
  if (!blockValid(block)) return -1;
  return readFile(handle, block.bytes + offset, clipped(offset, block.size, count));
}

int32_t dosReadNear(DosHandle handle, void* buffer, uint16_t count) {
  return readFile(handle, static_cast<uint8_t*>(buffer), count);
}

int32_t dosSeek(DosHandle handle, uint32_t position) {
  int* fd = fileOf(handle);
  if (!fd) return -1;
  ReadAhead& ahead = readAhead[handle - HostFirstHandle];
  if (ahead.regular) {  // a regular file takes any position from its start
    ahead.position = position;
    return int32_t(position);
  }
  off_t at = lseek(*fd, off_t(position), SEEK_SET);
  return at < 0 ? -1 : int32_t(at);
}

void dosClose(DosHandle handle) {
  int* fd = fileOf(handle);
  if (!fd) return;
  close(*fd);
  *fd = -1;
  forgetReadAhead(handle - HostFirstHandle);
}

int64_t hostFilePosition(DosHandle handle) {
  int* fd = fileOf(handle);
  if (!fd) return -1;
  const ReadAhead& ahead = readAhead[handle - HostFirstHandle];
  if (ahead.regular) return ahead.position;
  return lseek(*fd, 0, SEEK_CUR);
}

// DOS hands out whole paragraphs; the pool shrinks by what it hands out.
Block allocBlock(uint16_t bytes) {
  uint32_t taken = (uint32_t(bytes) + 15) / 16 * 16;
  if (taken == 0) taken = 16;
  if (taken > hostMachine.heapFree) return Block{nullptr, 0};
  uint8_t* memory = static_cast<uint8_t*>(std::malloc(taken));
  if (!memory) return Block{nullptr, 0};
  hostMachine.heapFree -= taken;
  ++hostMachine.blocksInUse;
  liveBlocks().insert(memory);
  return Block{memory, bytes};
}

void freeBlock(Block block) {
  if (!blockValid(block)) return;
  uint32_t taken = (uint32_t(block.size) + 15) / 16 * 16;
  hostMachine.heapFree += taken == 0 ? 16 : taken;
  --hostMachine.blocksInUse;
  liveBlocks().erase(block.bytes);
  std::free(block.bytes);
}

void screenFill(uint16_t offset, uint8_t value, uint16_t count) {
  uint16_t n = clipped(offset, ScreenBytes, count);
  if (n == 0) return;
  std::memset(hostMachine.screen + offset, value, n);
  ++hostMachine.screenWrites;
}

void screenCopy(uint16_t offset, Block source, uint16_t sourceOffset, uint16_t count) {
  if (!blockValid(source)) return;
  uint16_t n = clipped(offset, ScreenBytes, count);
  n = clipped(sourceOffset, source.size, n);
  if (n == 0) return;
  std::memcpy(hostMachine.screen + offset, source.bytes + sourceOffset, n);
  ++hostMachine.screenWrites;
}

void screenFillWords(uint16_t offset, uint16_t value, uint16_t words) {
  uint16_t n = clipped(offset, ScreenBytes, uint32_t(words) * 2);
  uint8_t* to = hostMachine.screen + offset;
  for (uint16_t i = 0; i + 1 < n; i += 2) {
    to[i] = uint8_t(value);
    to[i + 1] = uint8_t(value >> 8);
  }
  if (n & 1) to[n - 1] = uint8_t(value);
  if (n) ++hostMachine.screenWrites;
}

void screenCopyWords(uint16_t offset, Block source, uint16_t sourceOffset, uint16_t words) {
  screenCopy(offset, source, sourceOffset, uint16_t(clipped(0, 0xFFFF, uint32_t(words) * 2)));
}

// The host's fast loops stop exactly at the first packet that needs clipping; the careful
// loop (player/fli.cpp) takes over from there as it does on DOS. Both walk the packets
// with player/fli_packets.h's walk.
PacketWalk packetWalk;

namespace {

// Most packets move a few bytes; a call to memcpy or memset costs more than the moves.
// Each writes exactly bytes [0, n) of `to` and reads exactly [0, n) of `from`.
inline void packetCopy(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n > 0) {
    uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
    to[0] = first;
    to[n / 2] = middle;
    to[n - 1] = last;
  }
}

inline void packetFill(uint8_t* to, uint8_t value, size_t n) {
  if (n > 16) {
    std::memset(to, value, n);
  } else if (n >= 8) {
    uint64_t v = value * 0x0101010101010101ull;
    std::memcpy(to, &v, 8);
    std::memcpy(to + n - 8, &v, 8);
  } else if (n >= 4) {
    uint32_t v = value * 0x01010101u;
    std::memcpy(to, &v, 4);
    std::memcpy(to + n - 4, &v, 4);
  } else if (n > 0) {
    to[0] = value;
    to[n / 2] = value;
    to[n - 1] = value;
  }
}

// The host's fast mover: a packet is seen to lie whole inside the chunk and to write only
// inside the screen, then moved unclipped; the first that is not stops the walk before it.
struct FastMover {
  const uint8_t* body;
  uint8_t* screen;
  uint32_t at, end;
  uint32_t packetAt, packetPosition;  // where the packet being read began
  // Counted here and stored once: a byte written to the screen could be the counter, as
  // far as the compiler knows, and would make it load and store it for every packet.
  uint32_t writes;
  bool begin(uint8_t headBytes, uint32_t position) {
    if (end - at < headBytes) return false;
    packetAt = at;
    packetPosition = position;
    return true;
  }
  bool take(uint8_t& value) {
    value = body[at++];
    return true;
  }
  bool copy(uint32_t& position, uint16_t count) {
    if (end - at < count || position + count > ScreenBytes) return refuse(position);
    packetCopy(screen + position, body + at, count);
    at += count;
    position += count;
    ++writes;
    return true;
  }
  bool fill(uint32_t& position, uint16_t count) {
    if (end - at < 1 || position + count > ScreenBytes) return refuse(position);
    packetFill(screen + position, body[at], count);
    ++at;
    position += count;
    ++writes;
    return true;
  }
  bool refuse(uint32_t& position) {
    at = packetAt;
    position = packetPosition;
    return false;
  }
  bool lineCount(uint8_t& packets) {
    if (at >= end) return false;
    packets = body[at++];
    return true;
  }
  void stop(uint32_t position, uint8_t packets, uint16_t lineStart) {
    hostMachine.screenWrites += writes;
    packetWalk.at = uint16_t(at);
    packetWalk.position = uint16_t(position);
    packetWalk.packets = packets;
    packetWalk.lineStart = lineStart;
  }
};

template <typename Layout>
void fastPackets(Block body) {
  PacketWalk walk = packetWalk;
  if (!blockValid(body) || walk.end > body.size || walk.at > walk.end) return;
  if (walk.lineEnd > ScreenBytes) walk.lineEnd = ScreenBytes;
  FastMover mover = {body.bytes, hostMachine.screen, walk.at, walk.end, 0, 0, 0};
  walkLinePackets(mover, Layout{}, walk);
}

}  // namespace

void screenDeltaPackets(Block body) { fastPackets<LineDeltaLayout>(body); }
void screenRunPackets(Block body) { fastPackets<ByteRunLayout>(body); }

void dacWriteColours(uint8_t first, Block source, uint16_t offset, uint16_t colours) {
  if (!blockValid(source) || offset >= source.size) return;
  uint16_t room = uint16_t(256 - first);
  uint16_t whole = uint16_t((source.size - offset) / 3);
  if (colours > room) colours = room;
  if (colours > whole) colours = whole;
  if (colours == 0) return;
  outPort(PortDacWriteIndex, first);
  const uint8_t* from = source.bytes + offset;
  for (uint32_t i = 0; i < uint32_t(colours) * 3; ++i) outPort(PortDacData, from[i]);
}

void outPort(uint16_t port, uint8_t value) {
  switch (port) {
    case PortDacWriteIndex:
      hostMachine.dacWriteIndex = value;
      hostMachine.dacWriteComponent = 0;
      ++hostMachine.dacIndexWrites;
      break;
    case PortDacReadIndex:
      hostMachine.dacReadIndex = value;
      hostMachine.dacReadComponent = 0;
      break;
    case PortDacData:
      setComponent(value);
      ++hostMachine.dacDataWrites;
      break;
    case PortTimerControl:
    case PortTimerCounter0: hostTimerOut(port, value); break;
    default: break;  // no other device is attached
  }
}

uint8_t inPort(uint16_t port) {
  switch (port) {
    case PortInputStatus: return inputStatus();
    case PortDacData: return nextReadComponent();
    case PortTimerCounter0: return hostTimerIn(port);
    default: return 0xFF;  // an open bus
  }
}

uint8_t videoMode() { return hostMachine.mode; }

void setVideoMode(uint8_t mode) {
  if (mode == VideoModeGraphics && !hostMachine.hasVga) return;
  hostMachine.mode = mode;
  loadModePalette(mode, hostMachine.dac);
  if (mode == VideoModeGraphics) std::memset(hostMachine.screen, 0, ScreenBytes);
}

void biosReadDacBlock(uint8_t firstColour, uint16_t colours, uint8_t* components) {
  ++hostMachine.dacBlockReads;
  for (uint16_t i = 0; i < colours; ++i) {
    uint8_t colour = uint8_t(firstColour + i);
    for (int c = 0; c < 3; ++c) components[i * 3 + c] = hostMachine.dac[colour * 3 + c];
  }
}

// The host has the memory for a whole sound: its data blocks are read at its start, as far
// as the file holds them, and the voice walks them as it walks a loaded buffer. A record
// may claim more than the file holds: room is taken for what is there, once, so that a
// long sound costs its own size and no more; no room for it starts nothing, as no block.
bool startWholeSound(Block driverBlock, const char* path, uint32_t position, uint32_t length) {
  (void)driverBlock;
  DosHandle data = dosOpen(path);
  if (data < 0) return false;
  std::vector<uint8_t> bytes;
  bool read = dosSeek(data, position) >= 0;
  struct stat info;
  const int* fd = fileOf(data);
  if (read && fd && fstat(*fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const uint64_t there = uint64_t(info.st_size) > position ? uint64_t(info.st_size) - position : 0;
    if (there < length) length = uint32_t(there);
  }
  // The web player has no exceptions, so a failed new would end the page: the room is
  // asked of malloc first, which says no softly.
  void* room = std::malloc(length ? length : 1);
  if (!room) {
    dosClose(data);
    return false;
  }
  std::free(room);
  try {
    bytes.reserve(length);
    constexpr uint32_t Piece = 32768;
    while (read && bytes.size() < length) {
      uint32_t want = length - uint32_t(bytes.size());
      if (want > Piece) want = Piece;
      size_t at = bytes.size();
      bytes.resize(at + want);
      int32_t got = readFile(data, bytes.data() + at, uint16_t(want));
      if (got < 0) read = false;
      bytes.resize(at + (got > 0 ? size_t(got) : 0));
      if (got < int32_t(want)) break;
    }
  } catch (const std::bad_alloc&) {
    read = false;
  }
  dosClose(data);
  // As with a loaded buffer: a record cut short plays what is there, nothing when nothing is.
  if (!read || bytes.empty()) return false;
  hostVoiceStartWhole(std::move(bytes));
  return true;
}

void feedWholeSound() {}

void endWholeSound() { hostVoiceEndWhole(); }
