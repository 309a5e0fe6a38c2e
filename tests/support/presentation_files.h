// Presentations put together by the tests: the built player image, a driver image and
// records made from real files, in the layout the editor writes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

typedef std::vector<uint8_t> Bytes;

Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);

// A driver image whose initialisation (function 3) fails: "mov ax, 1; retf" padded to
// the driver's length. The player then runs silently without ever calling it again.
Bytes failingDriverImage();

struct TestRecord {
  uint8_t op;
  Bytes data;  // for sounds and animations
  uint8_t repeatCount = 0;
};

TestRecord animationRecord(const Bytes& fli, uint8_t repeatCount);
TestRecord soundRecord(const Bytes& voc);
TestRecord plainRecord(uint8_t op);

// Player image, driver image, header, records, the final 0.
Bytes assemblePresentation(const Bytes& playerImage, const Bytes& driverImage, uint8_t fadeIn,
                           uint8_t fadeOut, const std::vector<TestRecord>& records);
