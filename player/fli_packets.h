// The packets of the chunk kinds that write the screen line by line (line delta, byte run):
// how their headers are laid out and the one walk over them, lines and packets, that every
// decoder of them shares. What a walk does with a packet's bytes is its mover's:
// player/fli.cpp's careful one, which clips each move and takes over where a fast loop
// stopped, and the machines' fast ones, which check a packet whole and then move it
// unclipped (platform/host/machine_host.cpp; on DOS the same walk is written out in
// assembly, platform/dos/packet_loops.S). A new kind of such a chunk is a layout here,
// its decoder in fli.cpp and its fast loops beside the others.
//
// The walk and the layouts are inlined whole into each loop that uses them, before any
// other optimisation, so that a loop compiles as if written out for its kind and mover.
#pragma once
#include "player/machine.h"

// Line delta: skip, count; a count from 0 up copies that many bytes, a negative one fills
// with the byte after it.
struct LineDeltaLayout {
  [[gnu::always_inline]] static constexpr uint8_t headBytes() { return 2; }
  [[gnu::always_inline]] static constexpr bool skips() { return true; }
  [[gnu::always_inline]] static constexpr bool copies(int8_t count) { return count >= 0; }
};

// Byte run: count only, the sign the other way round.
struct ByteRunLayout {
  [[gnu::always_inline]] static constexpr uint8_t headBytes() { return 1; }
  [[gnu::always_inline]] static constexpr bool skips() { return false; }
  [[gnu::always_inline]] static constexpr bool copies(int8_t count) { return count < 0; }
};

// Either of the two, told apart when the walk runs.
struct LineLayout {
  bool delta;
  [[gnu::always_inline]] uint8_t headBytes() const { return delta ? 2 : 1; }
  [[gnu::always_inline]] bool skips() const { return delta; }
  [[gnu::always_inline]] bool copies(int8_t count) const { return delta ? count >= 0 : count < 0; }
};

// Walks the packets of a chunk from where `from` stands until the mover refuses something
// or the last line is done; `position` is carried in 32 bits, so that skips past the
// screen's end cannot wrap round. A mover has:
//   begin(n, position)    a packet whose header takes n bytes starts here; false stops
//                         the walk before it
//   take(byte)            the next header byte; false when there is none
//   copy(position, n)     n data bytes to the screen at `position`, which moves on by n
//   fill(position, n)     n bytes of the next data byte at `position`, likewise
//   lineCount(packets)    the next line's packet count; false when there is none
//   stop(position, packets, lineStart)   where the walk ended
// copy and fill return false to end the walk.
template <typename Layout, typename Mover>
[[gnu::always_inline]] inline void walkLinePackets(Mover& mover, Layout layout, const PacketWalk& from) {
  uint32_t position = from.position;
  uint8_t packets = uint8_t(from.packets);
  uint16_t lineStart = from.lineStart;
  auto stop = [&] { mover.stop(position, packets, lineStart); };
  for (;;) {
    for (; packets > 0; --packets) {
      if (!mover.begin(layout.headBytes(), position)) return stop();
      if (layout.skips()) {
        uint8_t skip;
        if (!mover.take(skip)) return stop();
        position += skip;
      }
      uint8_t count;
      if (!mover.take(count)) return stop();
      int8_t n = int8_t(count);
      bool copy = layout.copies(n);
      uint16_t length = uint16_t(n >= 0 ? n : -n);
      if (copy) {
        // A count of 0 carries no data; encoders use it to extend a skip.
        if (!mover.copy(position, length)) return stop();
      } else {
        if (!mover.fill(position, length)) return stop();
      }
    }
    if (lineStart >= from.lineEnd) return stop();
    if (!mover.lineCount(packets)) return stop();
    position = lineStart;
    lineStart += ScreenWidth;
  }
}
