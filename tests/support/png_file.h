// A PNG file read as 8-bit RGB, as the tests compare pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// False when the file is missing or no PNG.
bool readRgbPng(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& width, uint32_t& height);
