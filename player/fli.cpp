#include "player/fli.h"

#include "player/fli_packets.h"
#include "player/read_block.h"
#include "player/retrace.h"
#include "presentation/presentation.h"

namespace {

constexpr uint16_t ByteRunLines = 200;
constexpr uint16_t DacColours = 256;

// Chunk data is read through a cursor that never passes the chunk's end, which lies
// inside its block (see clipToBlock); a read that would is refused and the decoder stops
// there.
bool takeByte(BodySpan& data, uint8_t& value) {
  if (data.start >= data.end) return false;
  value = blockByteAt(data.block, data.start);
  ++data.start;
  return true;
}

bool takeWord(BodySpan& data, uint16_t& value) {
  if (data.end - data.start < 2) return false;
  value = blockWordAt(data.block, data.start);
  data.start += 2;
  return true;
}

// A span handed in from outside the chunk walk is held to its block first.
BodySpan clipToBlock(BodySpan data) {
  uint16_t size = blockValid(data.block) ? blockSize(data.block) : 0;
  if (data.end > size) data.end = size;
  if (data.start > data.end) data.start = data.end;
  return data;
}

// Screen positions are carried in 32 bits so that skips and runs past the end of the
// screen cannot wrap around to its top.
void fillAt(uint32_t& position, uint8_t value, uint16_t count) {
  if (position < ScreenBytes) screenFill(uint16_t(position), value, count);
  position += count;
}

// Copies `count` data bytes to the screen; false when the chunk holds fewer, after
// copying those it has.
bool copyAt(uint32_t& position, BodySpan& data, uint16_t count) {
  uint16_t available = data.end - data.start;
  uint16_t taken = count < available ? count : available;
  if (position < ScreenBytes) screenCopy(uint16_t(position), data.block, data.start, taken);
  data.start += taken;
  position += taken;
  return taken == count;
}

}  // namespace

AnimStatus ReadFliHeader(DosHandle handle, FliHeader& header) {
  if (dosReadNear(handle, header.bytes, FliHeaderSize) != FliHeaderSize) return AnimNotFli;
  if (loadU16(header.bytes + FliMagicField) != FliMagic) return AnimNotFli;
  return AnimOk;
}

int16_t FliFrameCount(const FliHeader& header) { return int16_t(loadU16(header.bytes + FliFramesField)); }

int16_t FliSpeed(const FliHeader& header) { return int16_t(loadU16(header.bytes + FliSpeedField)); }

AnimStatus ShowNextFrame(DosHandle handle) {
  FrameHeader header;
  if (dosReadNear(handle, &header, FrameHeaderSize) != FrameHeaderSize) return AnimTooShort;
  if (loadU16(header.magic) != FrameMagic) return AnimDamaged;
  uint32_t size = loadU32(header.size);
  // A record smaller than its own header, or a body larger than one block can hold,
  // cannot be read as a frame; following it would mean guessing where the next one is.
  if (size < FrameHeaderSize) return AnimDamaged;
  uint32_t bodySize = size - FrameHeaderSize;
  if (bodySize == 0) return AnimOk;
  if (bodySize > 0xFFFF) return AnimDamaged;
  Block body = allocBlock(uint16_t(bodySize));
  if (!blockValid(body)) return AnimNoMemory;
  if (ReadBlock(handle, body, int32_t(bodySize)) != bodySize) {
    freeBlock(body);
    return AnimTooShort;
  }
  DecodeChunks(header, body);
  freeBlock(body);
  return AnimOk;
}

namespace {

// The chunk kinds on spans the walk made, inside their block.
void setColours(BodySpan data) {
  uint16_t packets;
  if (!takeWord(data, packets)) return;
  // The index runs on from packet to packet; colours past the last register are not
  // followed, so a long map cannot wrap round onto colour 0, and a colour cut short by the
  // chunk's end is not sent.
  uint16_t index = 0;
  for (uint16_t packet = 0; packet < packets; ++packet) {
    uint8_t skip, count;
    if (!takeByte(data, skip) || !takeByte(data, count)) return;
    index += skip;
    if (index >= DacColours) return;
    uint16_t colours = count == 0 ? DacColours : count;
    uint16_t room = DacColours - index;
    uint16_t whole = (data.end - data.start) / 3;
    uint16_t sent = colours < room ? colours : room;
    if (whole < sent) sent = whole;
    dacWriteColours(uint8_t(index), data.block, data.start, sent);
    data.start += sent * 3;
    index += sent;
    if (sent < colours) return;
  }
}

// The careful mover of a packet walk: every byte taken through the chunk's cursor, every
// move clipped to the screen. It finishes the walks the machine's fast loops leave
// (screenDeltaPackets, screenRunPackets: platform/host/machine_host.cpp and
// platform/dos/packet_loops.S), which stop before the first packet that needs a clip.
struct CarefulMover {
  BodySpan data;
  bool begin(uint8_t, uint32_t) { return true; }
  bool take(uint8_t& value) { return takeByte(data, value); }
  bool copy(uint32_t& position, uint16_t count) { return copyAt(position, data, count); }
  bool fill(uint32_t& position, uint16_t count) {
    uint8_t value;
    if (!takeByte(data, value)) return false;
    fillAt(position, value, count);
    return true;
  }
  bool lineCount(uint8_t& packets) { return takeByte(data, packets); }
  void stop(uint32_t, uint8_t, uint16_t) {}  // nothing takes over from it
};

void finishWalk(Block block, bool delta) {
  const PacketWalk& walk = packetWalk;
  CarefulMover mover = {{block, walk.at, walk.end}};
  walkLinePackets(mover, LineLayout{delta}, walk);
}

// Whether the fast loop left nothing: no packets on its line and no line to begin.
bool walkDone() {
  const PacketWalk& walk = packetWalk;
  return walk.packets == 0 && (walk.lineStart >= walk.lineEnd || walk.at >= walk.end);
}

void decodeLineDelta(BodySpan data) {
  if (data.end - data.start < 4) return;
  uint16_t line = blockWordAt(data.block, data.start);
  uint16_t lines = blockWordAt(data.block, data.start + 2);
  if (line >= ScreenHeight || lines == 0) return;
  uint32_t lastEnd = (uint32_t(line) + lines) * ScreenWidth;
  packetWalk = {uint16_t(data.start + 4),
                data.end,
                0,
                0,
                uint16_t(line * ScreenWidth),
                uint16_t(lastEnd < ScreenBytes ? lastEnd : ScreenBytes)};
  screenDeltaPackets(data.block);
  if (!walkDone()) finishWalk(data.block, true);
}

void decodeByteRun(BodySpan data) {
  // The packets alone decide how much of a line is written; the screen's width does not
  // end a line.
  packetWalk = {data.start, data.end, 0, 0, 0, ByteRunLines * ScreenWidth};
  screenRunPackets(data.block);
  if (!walkDone()) finishWalk(data.block, false);
}

}  // namespace

void SetColours(BodySpan data) { setColours(clipToBlock(data)); }
void DecodeLineDelta(BodySpan data) { decodeLineDelta(clipToBlock(data)); }
void DecodeByteRun(BodySpan data) { decodeByteRun(clipToBlock(data)); }

void DecodeChunks(const FrameHeader& header, Block body) {
  WaitForRetrace();
  int16_t chunks = int16_t(loadU16(header.chunks));
  uint16_t bodyEnd = blockValid(body) ? blockSize(body) : 0;
  uint16_t at = 0;
  for (; chunks > 0; --chunks) {
    uint16_t room = bodyEnd - at;
    if (room < ChunkHeaderSize) break;
    uint16_t sizeLow = blockWordAt(body, at);
    uint16_t sizeHigh = blockWordAt(body, at + 2);
    uint16_t type = blockWordAt(body, at + 4);
    if (sizeHigh == 0 && sizeLow < ChunkHeaderSize) break;  // it could not be stepped over
    bool last = sizeHigh != 0 || sizeLow >= room;
    uint16_t end = last ? bodyEnd : uint16_t(at + sizeLow);
    BodySpan data = {body, uint16_t(at + ChunkHeaderSize), end};
    switch (type) {
      case ChunkColourMap: setColours(data); break;
      case ChunkLineDelta: decodeLineDelta(data); break;
      case ChunkBlack: ClearScreen(); break;
      case ChunkByteRun: decodeByteRun(data); break;
      case ChunkCopy: CopyScreen(data); break;
      default: break;  // other kinds are passed over by their size
    }
    if (last) break;
    at = end;
  }
}

void ClearScreen() { screenFillWords(0, 0, ScreenBytes / 2); }

void CopyScreen(BodySpan data) {
  data = clipToBlock(data);
  // A chunk shorter than the screen copies what it holds and leaves the rest.
  uint16_t available = data.end - data.start;
  uint16_t bytes = available < ScreenBytes ? available : ScreenBytes;
  screenCopyWords(0, data.block, data.start, bytes / 2);
  if (bytes & 1) screenCopy(bytes - 1, data.block, data.start + bytes - 1, 1);
}
