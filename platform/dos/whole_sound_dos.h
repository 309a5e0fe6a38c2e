// The stream block a whole sound is played through: the player's ring and the driver's walk
// over it, 32 bytes in the player's segment, handed to the driver's function 10. Offsets are
// into the sound's data blocks (0 = the first block header).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct WholeSoundStream {
  // The player's.
  uint16_t ringSegment;  // the ring is ringSegment:0 .. ringBytes - 1
  uint16_t ringBytes;    // a power of two, at most 32,768
  uint32_t length;       // bytes of data blocks; offset `length` is the sound's end
  uint32_t base;         // the ring holds [base, filled), offset x at ring[x & (ringBytes - 1)]
  uint32_t filled;
  // The driver's.
  uint32_t needFrom;   // the lowest offset it will still read going forward
  uint32_t loopFrom;   // the open repeat's loop start, FFFFFFFFh when none
  uint32_t restartAt;  // FFFFFFFFh, or an offset below `base` it needs: the ring starts again there
  uint16_t underruns;  // pauses played because the ring did not hold the bytes needed
  uint16_t unused;
};
static_assert(sizeof(WholeSoundStream) == 32 && offsetof(WholeSoundStream, filled) == 12 &&
                  offsetof(WholeSoundStream, restartAt) == 24 && offsetof(WholeSoundStream, underruns) == 28,
              "the layout the voice driver reads");

extern volatile WholeSoundStream WholeSound;
