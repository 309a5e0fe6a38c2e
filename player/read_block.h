// Reads of 32-bit byte counts from a DOS handle into a heap block.
#pragma once
#include "player/machine.h"

// Reads up to `count` bytes into `block` from its start, in DOS reads of at most 49,152
// bytes, and stops at a DOS error or a short read. Never more than the block holds.
// Returns the bytes read.
uint32_t ReadBlock(DosHandle handle, Block block, int32_t count);
