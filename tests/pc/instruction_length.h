// The length of one real-mode x86 instruction (8086 to 386, with operand- and address-size
// prefixes), so that the emulated PC can count the instructions of each block Unicorn runs.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes of the instruction at `code` (at most `available` bytes readable), or 0 when it is
// not one the decoder knows.
size_t InstructionLength(const uint8_t* code, size_t available);

// Instructions in a block of `size` bytes, or 0 when the lengths do not add up to it.
uint32_t InstructionsInBlock(const uint8_t* code, size_t size);
