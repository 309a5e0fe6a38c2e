// The host machine behaves like the devices the player drives: the DAC behind its ports,
// the screen primitives that cannot be made to write outside the screen or read outside
// a block, DOS-style handles and paragraph-sized blocks, and the BIOS mode set.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/machine_host.h"
#include "player/read_block.h"
#include "tests/support/fli_builder.h"

namespace {

TEST(HostDac, PortsWriteThreeComponentsPerColourAndReadThemBack) {
  resetHostMachine();
  outPort(PortDacWriteIndex, 254);
  const uint8_t sent[] = {1, 2, 3, 70, 128 + 63, 255, 7, 8, 9};  // runs on past 255 to 0
  for (uint8_t v : sent) outPort(PortDacData, v);
  EXPECT_EQ(hostMachine.dac[254 * 3 + 2], 3);
  EXPECT_EQ(hostMachine.dac[255 * 3 + 0], 70 & 63) << "the DAC keeps 6 bits";
  EXPECT_EQ(hostMachine.dac[255 * 3 + 1], 63);
  EXPECT_EQ(hostMachine.dac[0], 7);
  // A new index starts again at red.
  outPort(PortDacWriteIndex, 9);
  outPort(PortDacData, 11);
  outPort(PortDacWriteIndex, 9);
  outPort(PortDacData, 12);
  EXPECT_EQ(hostMachine.dac[27], 12);

  outPort(PortDacReadIndex, 255);
  EXPECT_EQ(inPort(PortDacData), 6);
  EXPECT_EQ(inPort(PortDacData), 63);
  EXPECT_EQ(inPort(PortDacData), 63);
  EXPECT_EQ(inPort(PortDacData), 7) << "reads run on to colour 0";

  uint8_t block[6];
  biosReadDacBlock(254, 2, block);
  EXPECT_EQ(0, std::memcmp(block, hostMachine.dac + 254 * 3, 6));
}

TEST(HostScreen, PrimitivesClipToTheScreenAndTheBlock) {
  resetHostMachine();
  const uint8_t dac[PaletteBytes] = {};
  std::memcpy(hostMachine.dac, dac, PaletteBytes);
  Block block = allocBlock(10);
  ASSERT_TRUE(blockValid(block));
  for (int i = 0; i < 10; ++i) block.bytes[i] = uint8_t(0xA0 + i);

  screenFill(63990, 1, 0xFFFF);
  screenFill(64000, 2, 10);
  screenFill(0xFFFF, 3, 0xFFFF);
  screenFillWords(63999, 0x0504, 0xFFFF);
  screenCopy(63995, block, 0, 10);
  screenCopyWords(100, block, 4, 100);  // the block holds 6 bytes from 4
  screenCopy(200, block, 10, 5);        // nothing from the block's end
  EXPECT_EQ(hostMachine.screen[63989], 0);
  EXPECT_EQ(hostMachine.screen[63990], 1);
  EXPECT_EQ(hostMachine.screen[63994], 1);
  EXPECT_EQ(hostMachine.screen[63995], 0xA0);
  EXPECT_EQ(hostMachine.screen[63999], 0xA4);
  EXPECT_EQ(0, std::memcmp(hostMachine.screen + 100, block.bytes + 4, 6));
  EXPECT_EQ(hostMachine.screen[106], 0);
  EXPECT_EQ(hostMachine.screen[200], 0);
  EXPECT_EQ(0, std::memcmp(hostMachine.dac, dac, PaletteBytes)) << "nothing behind the screen";

  EXPECT_EQ(bodyByte(block, 9), 0xA9);
  EXPECT_EQ(bodyByte(block, 10), 0);
  EXPECT_EQ(bodyWord(block, 8), 0xA9A8);
  EXPECT_EQ(bodyWord(block, 9), 0x00A9);
  freeBlock(block);
}

TEST(HostMemory, BlocksComeInParagraphsFromALimitedPool) {
  resetHostMachine();
  hostMachine.heapFree = 64;
  Block a = allocBlock(33);  // three paragraphs
  EXPECT_TRUE(blockValid(a));
  EXPECT_EQ(hostMachine.heapFree, 16u);
  EXPECT_FALSE(blockValid(allocBlock(17)));
  Block b = allocBlock(16);
  EXPECT_TRUE(blockValid(b));
  EXPECT_EQ(hostMachine.blocksInUse, 2u);
  freeBlock(a);
  freeBlock(b);
  EXPECT_EQ(hostMachine.heapFree, 64u);
  EXPECT_EQ(hostMachine.blocksInUse, 0u);
}

TEST(HostFiles, HandlesReadSeekAndReadBlockStopsAtTheBlockAndTheFile) {
  resetHostMachine();
  Bytes content(70000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 13);
  TempFile file(content);
  EXPECT_EQ(dosOpen("/nonexistent/clipshow"), -1);
  DosHandle handle = dosOpen(file.path.c_str());
  EXPECT_GE(handle, HostFirstHandle);

  // 65,535 bytes arrive in two DOS reads; a count above the block's size stops at it.
  Block block = allocBlock(0xFFFF);
  ASSERT_TRUE(blockValid(block));
  EXPECT_EQ(ReadBlock(handle, block, 100000), 0xFFFFu);
  EXPECT_EQ(0, std::memcmp(block.bytes, content.data(), 0xFFFF));
  // At the end of the file the read is short.
  EXPECT_EQ(dosSeek(handle, 69990), 69990);
  EXPECT_EQ(ReadBlock(handle, block, 1000), 10u);
  EXPECT_EQ(block.bytes[0], content[69990]);
  EXPECT_EQ(ReadBlock(handle, block, -5), 0u);
  dosClose(handle);
  EXPECT_EQ(dosRead(handle, block, 0, 1), -1) << "a closed handle";
  freeBlock(block);
}

TEST(HostVideo, ModeSetsLoadTheirPaletteAndClearTheGraphicsScreen) {
  resetHostMachine();
  EXPECT_EQ(videoMode(), 3);
  EXPECT_EQ(hostMachine.dac[7 * 3], 42) << "light grey text";
  std::memset(hostMachine.screen, 9, ScreenBytes);
  setVideoMode(0x13);
  EXPECT_EQ(videoMode(), 0x13);
  EXPECT_EQ(hostMachine.screen[31999], 0);
  EXPECT_EQ(hostMachine.dac[31 * 3], 63) << "the grey ramp ends in white";
  hostMachine.hasVga = false;
  setVideoMode(3);
  setVideoMode(0x13);
  EXPECT_EQ(videoMode(), 3) << "without a VGA the mode stays";
}

}  // namespace
