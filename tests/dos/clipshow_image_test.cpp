// CLIPSHOW.EXE as the build writes it: an MZ image of the editor that DOS loads whole into
// one 64 KiB segment, the very player image and driver image the host editor carries right
// behind it, and the player's own processor check at its entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "presentation/presentation.h"
#include "tests/support/presentation_files.h"

namespace {

uint16_t word(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

Bytes section8086(const char* elf, const char* name) {
  const std::string out = std::string(::testing::TempDir()) + name + ".text8086";
  const std::string command = "objcopy -O binary -j .text8086 '" + std::string(elf) + "' '" + out + "'";
  if (std::system(command.c_str()) != 0) return {};
  return readBytes(out);
}

TEST(ClipshowImage, TheEditorsImageThenThePlayerAndTheDriver) {
  const Bytes file = readBytes(CLIPSHOW_DOS_EDITOR), player = readBytes(CLIPSHOW_PLAYER_IMAGE),
              driver = readBytes(CLIPSHOW_VOICE_DRIVER);
  ASSERT_GE(file.size(), 64u);
  ASSERT_FALSE(player.empty());
  ASSERT_EQ(driver.size(), 5108u);
  std::printf("CLIPSHOW.EXE: %zu bytes, of them %zu carried\n", file.size(), player.size() + driver.size());
  EXPECT_EQ(word(file, 0), 0x5A4D);  // "MZ"
  const uint16_t lastPage = word(file, 2), pages = word(file, 4);
  const uint32_t image = pages * 512u - (lastPage ? 512u - lastPage : 0u);
  EXPECT_EQ(loadU32(file.data() + imageLengthField), image);
  ASSERT_EQ(file.size(), image + player.size() + driver.size());
  EXPECT_TRUE(std::equal(player.begin(), player.end(), file.begin() + image));
  EXPECT_TRUE(std::equal(driver.begin(), driver.end(), file.begin() + image + player.size()));

  // Tiny model: code, data, bss and stack in the PSP's segment, no relocations.
  EXPECT_EQ(word(file, 6), 0) << "relocation entries";
  EXPECT_EQ(word(file, 14), 0xFFF0) << "SS";
  EXPECT_EQ(word(file, 22), 0xFFF0) << "CS";
  const uint32_t top = 0x100 + (image - 32) + word(file, 10) * 16u;
  std::printf("program in memory: %u bytes with its PSP\n", top);
  EXPECT_LE(top, 0x10000u);
}

// The refusal at the entry: a short jump over it, then `mov dx, message`; only the
// message's address differs between the two programs.
TEST(ClipshowImage, RefusesAProcessorBefore386AsThePlayerDoes) {
  Bytes editor = section8086(CLIPSHOW_EDITOR_ELF, "clipedit"),
        player = section8086(CLIPSHOW_PLAYER_ELF, "player");
  ASSERT_GE(player.size(), 5u);
  ASSERT_EQ(editor.size(), player.size());
  ASSERT_EQ(editor[2], 0xBA);
  const std::string message = "Necesitas un procesador 386 o superior. Lo Siento...\r\n";
  const Bytes image = readBytes(CLIPSHOW_EDITOR_IMAGE);
  const size_t at = word(editor, 3) - 0x100u + 32u;
  ASSERT_LE(at + message.size(), image.size());
  EXPECT_EQ(std::string(image.begin() + at, image.begin() + at + message.size()), message);
  editor[3] = player[3];
  editor[4] = player[4];
  EXPECT_EQ(editor, player);
}

}  // namespace
