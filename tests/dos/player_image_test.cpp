// The player image as the editor carries it: its MZ header describes exactly the image,
// holds the image's length where presentations look for it, and the code DOS enters
// first runs on any x86 so that older processors get a message instead of a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "presentation/presentation.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"

namespace {

uint16_t word(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(PlayerImage, HeaderDescribesExactlyTheImage) {
  Bytes image = readBytes(CLIPSHOW_PLAYER_IMAGE);
  ASSERT_GE(image.size(), 64u);
  std::printf("player image: %zu bytes\n", image.size());
  EXPECT_EQ(word(image, 0), 0x5A4D);  // "MZ"
  uint16_t lastPage = word(image, 2), pages = word(image, 4);
  uint32_t described = pages * 512u - (lastPage ? 512u - lastPage : 0u);
  EXPECT_EQ(described, image.size());
  EXPECT_LT(lastPage, 512);
  EXPECT_EQ(word(image, 6), 0) << "relocation entries";
  EXPECT_EQ(word(image, 8), 2) << "header paragraphs";
  EXPECT_NE(word(image, 24), imageLengthField) << "a relocation table over the length";
  EXPECT_EQ(loadU32(image.data() + imageLengthField), image.size());

  // Tiny model: code, data, bss and stack in the PSP's 64 KiB segment.
  EXPECT_EQ(word(image, 14), 0xFFF0) << "SS";
  EXPECT_EQ(word(image, 22), 0xFFF0) << "CS";
  EXPECT_EQ(word(image, 20), 0x100) << "IP";
  uint32_t top = 0x100 + uint32_t(image.size() - 32) + word(image, 10) * 16u;
  EXPECT_LE(top, 0x10000u);
  uint16_t sp = word(image, 16);
  EXPECT_EQ(sp % 2, 0);
  EXPECT_GT(sp, 0x100 + image.size() - 32);
  EXPECT_LE(sp, top);
}

// Runs a command and returns its standard output.
std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

// First opcode bytes that an 8086 does not have: 0Fh (two-byte opcodes, 286 and later),
// 60h to 6Fh (pusha, bound, the FS, GS and size prefixes, push and imul with immediates,
// ins, outs), shifts by an immediate count, enter, leave.
bool newerThan8086(uint8_t opcode) {
  return opcode == 0x0F || (opcode >= 0x60 && opcode <= 0x6F) || opcode == 0xC0 || opcode == 0xC1 ||
         opcode == 0xC8 || opcode == 0xC9;
}

bool prefix8086(uint8_t byte) {
  return byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0xF0 || byte == 0xF2 ||
         byte == 0xF3;
}

TEST(PlayerImage, ProcessorCheckAtTheEntryIsPlain8086Code) {
  Bytes image = readBytes(CLIPSHOW_PLAYER_IMAGE);
  ASSERT_GE(image.size(), 64u);
  TempFolder folder;
  std::string section = (folder.path / "check.bin").string();
  std::string extract =
      "objcopy -O binary -j .text8086 '" + std::string(CLIPSHOW_PLAYER_ELF) + "' '" + section + "'";
  ASSERT_EQ(std::system(extract.c_str()), 0);
  Bytes check = readBytes(section);
  ASSERT_GT(check.size(), 16u);
  // It is what DOS enters: the first bytes behind the header.
  ASSERT_LE(32 + check.size(), image.size());
  EXPECT_TRUE(std::equal(check.begin(), check.end(), image.begin() + 32));
  // A short jump over the refusal, which follows it directly (the refusal test patches
  // the jump to reach it).
  EXPECT_EQ(image[32], 0xEB);

  std::istringstream listing(output("objdump -D -b binary -m i8086 --adjust-vma=0x100 '" + section + "'"));
  std::string line;
  int instructions = 0;
  while (std::getline(listing, line)) {
    // "  10c:\tb4 40                \tmov    $0x40,%ah"
    size_t colon = line.find(":\t");
    if (colon == std::string::npos || line.find('\t', colon + 2) == std::string::npos) continue;
    std::istringstream bytes(line.substr(colon + 2, line.find('\t', colon + 2) - colon - 2));
    std::string hex;
    bool first = true;
    while (bytes >> hex) {
      uint8_t byte = uint8_t(std::stoul(hex, nullptr, 16));
      if (first && prefix8086(byte)) continue;
      if (first) {
        EXPECT_FALSE(newerThan8086(byte)) << line;
      }
      first = false;
    }
    ++instructions;
  }
  EXPECT_GT(instructions, 20);
}

// DOSBox runs 486 and later instructions on its 386 core without a word in its log, so
// the compiled code is checked for them here: g++ must not have used any instruction a
// 386 lacks (bswap, cmpxchg, xadd, cmov, cpuid, rdtsc), nor the FPU, MMX or SSE.
TEST(PlayerImage, CodeNeedsNothingBeyondA386) {
  std::istringstream listing(
      output("objdump -d -M i8086 -j .text '" + std::string(CLIPSHOW_PLAYER_ELF) + "'"));
  const std::string newer[] = {"bswap",  "cmpxchg", "xadd",  "cpuid", "rdtsc",    "invd",   "wbinvd",
                               "invlpg", "ud2",     "rdmsr", "wrmsr", "sysenter", "syscall"};
  std::string line;
  int instructions = 0;
  while (std::getline(listing, line)) {
    // address, bytes, then "mnemonic operands", tab-separated
    size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    size_t text = line.find('\t', colon + 2);
    if (text == std::string::npos) continue;
    std::istringstream words(line.substr(text + 1));
    std::string mnemonic, operands;
    words >> mnemonic;
    std::getline(words, operands);
    ++instructions;
    bool refused = mnemonic.rfind("cmov", 0) == 0 || mnemonic[0] == 'f' ||
                   operands.find("%xmm") != std::string::npos || operands.find("%mm") != std::string::npos ||
                   operands.find("%st") != std::string::npos;
    for (const std::string& name : newer) refused = refused || mnemonic.rfind(name, 0) == 0;
    EXPECT_FALSE(refused) << line;
  }
  EXPECT_GT(instructions, 1000);
}

}  // namespace
