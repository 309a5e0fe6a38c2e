// Symbols of the DOS images' ELF files: where a function or a variable lies in the
// program's segment, for tests and benchmarks that watch it on the emulated PC.
#pragma once
#include <cstdint>
#include <vector>

// The value of a symbol of an ELF32 file (0 when absent).
uint32_t SymbolValue(const std::vector<uint8_t>& elf, const char* name);
