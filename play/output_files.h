// The files clipshow-play writes: pictures as PNG, sound as WAV.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A 320x200 RGB picture (3 bytes a pixel, rows top to bottom) as an 8-bit RGB PNG.
bool writePng(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height);
// Unsigned 8-bit mono samples as a PCM WAV file.
bool writeWav(const std::string& path, const std::vector<uint8_t>& samples, uint32_t rate);
