// The driver image as the build leaves it: the length a presentation reserves for it, with
// the entry point at its first byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "presentation/presentation.h"

namespace {

std::vector<uint8_t> driverImage() {
  std::ifstream in(CLIPSHOW_VOICE_DRIVER, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VoiceDriverImage, IsExactlyTheReservedLength) {
  std::vector<uint8_t> image = driverImage();
  ASSERT_FALSE(image.empty()) << "cannot read " << CLIPSHOW_VOICE_DRIVER;
  EXPECT_EQ(image.size(), DriverImageLength);
}

TEST(VoiceDriverImage, StartsWithCodeAndEndsWithItsStack) {
  std::vector<uint8_t> image = driverImage();
  ASSERT_EQ(image.size(), DriverImageLength);
  // The far call lands on byte 0: the entry saves the caller's flags first (pushf).
  EXPECT_EQ(image[0], 0x9C);
  // The top of the image is the interrupt handler's stack, zero as built.
  for (size_t i = DriverImageLength - 256; i < DriverImageLength; ++i) {
    ASSERT_EQ(image[i], 0) << "byte " << i;
  }
}

}  // namespace
