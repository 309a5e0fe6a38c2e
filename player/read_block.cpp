#include "player/read_block.h"

namespace {
// DOS reads are kept below 48 KiB so that no single read runs over the end of the block's
// segment.
constexpr uint16_t ReadPiece = 0xC000;
}

uint32_t ReadBlock(DosHandle handle, Block block, int32_t count) {
  uint32_t wanted = count > 0 ? uint32_t(count) : 0;
  if (wanted > blockSize(block)) wanted = blockSize(block);
  uint32_t total = 0;
  while (total < wanted) {
    uint32_t left = wanted - total;
    uint16_t piece = left < ReadPiece ? uint16_t(left) : ReadPiece;
    int32_t got = dosRead(handle, block, uint16_t(total), piece);
    if (got < 0) break;
    total += uint32_t(got);
    if (uint32_t(got) < piece) break;
  }
  return total;
}
