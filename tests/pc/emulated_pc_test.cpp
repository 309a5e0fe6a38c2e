// The emulated PC itself: instruction lengths and counts, the MZ loader with its PSP and
// environment, the player image's start-up, and the devices through PCPROBE: interrupts
// from the DSP, samples fetched by DMA, a transfer across a 64 KiB page, an unknown DOS
// function.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/pc/emulated_pc.h"
#include "tests/pc/instruction_length.h"
#include "tests/pc/pc_session.h"

namespace {

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LengthCase {
  std::vector<uint8_t> bytes;
  size_t length;
};

TEST(InstructionLength, RealModeEncodingsWithSizePrefixes) {
  const LengthCase cases[] = {
      {{0x90}, 1},                                // nop
      {{0xB8, 0x01, 0x4C}, 3},                    // mov ax, 4C01h
      {{0x66, 0xB8, 1, 2, 3, 4}, 6},              // mov eax, imm32
      {{0x66, 0x0F, 0xB7, 0xE4}, 4},              // movzx esp, sp
      {{0x8B, 0x46, 0x08}, 3},                    // mov ax, [bp+8]
      {{0x8B, 0x1E, 0x34, 0x12}, 4},              // mov bx, [1234h]
      {{0x67, 0x8B, 0x04, 0x24}, 4},              // mov ax, [esp]
      {{0x67, 0x66, 0x8B, 0x44, 0x24, 0x08}, 6},  // mov eax, [esp+8]
      {{0x67, 0x8B, 0x05, 1, 2, 3, 4}, 7},        // mov ax, [disp32]
      {{0x67, 0x8B, 0x84, 0x88, 1, 2, 3, 4}, 8},  // mov ax, [eax+ecx*4+disp32]
      {{0xF7, 0xC0, 0x00, 0x70}, 4},              // test ax, 7000h
      {{0x66, 0xF7, 0xC0, 1, 2, 3, 4}, 7},        // test eax, imm32
      {{0xF7, 0xE1}, 2},                          // mul cx
      {{0xF6, 0xC4, 0x80}, 3},                    // test ah, 80h
      {{0xF3, 0xAA}, 2},                          // rep stosb
      {{0x26, 0x64, 0x8A, 0x07}, 4},              // es fs mov al, [bx]
      {{0x66, 0xE8, 0x44, 0x02, 0x00, 0x00}, 6},  // call dword rel32
      {{0x66, 0xFF, 0x14}, 3},                    // call dword [si]
      {{0x9A, 0, 0, 0, 0}, 5},                    // call far ptr16:16
      {{0xC8, 8, 0, 0}, 4},                       // enter 8, 0
      {{0x0F, 0x84, 0x10, 0x00}, 4},              // jz rel16
      {{0x66, 0x0F, 0x84, 1, 2, 3, 4}, 7},        // jz rel32
      {{0x0F, 0xA4, 0xC2, 0x04}, 4},              // shld dx, ax, 4
      {{0x66, 0x0F, 0xBA, 0xE0, 0x1F}, 5},        // bt eax, 31
      {{0xA1, 0x34, 0x12}, 3},                    // mov ax, [1234h]
      {{0x67, 0xA1, 1, 2, 3, 4}, 6},              // mov ax, [disp32]
      {{0x0F, 0x38, 0x00}, 0},                    // nothing a 386 knows
      {{0x66}, 0},                                // a prefix alone
  };
  for (const LengthCase& c : cases) {
    EXPECT_EQ(InstructionLength(c.bytes.data(), c.bytes.size()), c.length)
        << "first byte " << int(c.bytes[0]) << ", " << c.bytes.size() << " bytes";
  }
  const uint8_t block[] = {0x9C, 0x58, 0x89, 0xC1, 0x25, 0xFF, 0x0F, 0x50, 0x9D};
  EXPECT_EQ(InstructionsInBlock(block, sizeof block), 6u);
  EXPECT_EQ(InstructionsInBlock(block, 6), 0u) << "a block cut inside an instruction";
}

TEST(InstructionCount, BlockCountsEqualAHookOnEveryInstruction) {
  // The player image without a presentation behind it: processor check, start-up, its own
  // path from the environment, its file opened and found to hold no presentation.
  PcSetup setup;
  setup.files = {{"PLAYER.EXE", ReadFile(CLIPSHOW_PLAYER_IMAGE)}};
  setup.program = "PLAYER.EXE";
  PcOutcome blocks = RunOnPc(setup);
  setup.countEveryInstruction = true;
  PcOutcome every = RunOnPc(setup);
  ASSERT_TRUE(blocks.faults.empty()) << Describe(blocks);
  ASSERT_TRUE(every.faults.empty()) << Describe(every);
  EXPECT_GT(blocks.instructions, 100u);
  EXPECT_EQ(blocks.instructions, every.instructions);
}

TEST(PlayerImage, WithoutAPresentationItEndsAtOnceAndQuietly) {
  PcSetup setup;
  setup.files = {{"PLAYER.EXE", ReadFile(CLIPSHOW_PLAYER_IMAGE)}};
  setup.program = "PLAYER.EXE";
  PcOutcome run = RunOnPc(setup);
  ASSERT_TRUE(run.faults.empty()) << Describe(run);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1);
  // Past the 8086 check without its refusal, and the screen left alone.
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.states.size(), 1u);
  EXPECT_EQ(run.states[0].mode, 3);
  EXPECT_TRUE(run.states[0].atExit);
  EXPECT_EQ(run.blocksLeft, 0u);
  EXPECT_TRUE(run.vectorsAsAtStart);
}

// An MZ image of PCPROBE: `headerParagraphs` of header, the program, `payload` bytes behind
// what the size fields describe.
Bytes ProbeImage(uint16_t headerParagraphs, size_t padTo, size_t payload) {
  Bytes program = ReadFile(CLIPSHOW_PC_PROBE);
  if (program.size() < padTo) program.resize(padTo, 0x90);
  uint32_t described = uint32_t(headerParagraphs) * 16 + uint32_t(program.size());
  Bytes image(size_t(headerParagraphs) * 16, 0xEE);
  auto put = [&](size_t at, uint16_t v) {
    image[at] = uint8_t(v);
    image[at + 1] = uint8_t(v >> 8);
  };
  image[0] = 'M';
  image[1] = 'Z';
  put(2, uint16_t(described % 512));
  put(4, uint16_t((described + 511) / 512));
  put(6, 0);
  put(8, headerParagraphs);
  put(10, 0x1000);
  put(12, 0xFFFF);
  put(14, 0xFFF0);  // SS and CS: the PSP, as for a .COM
  put(16, 0xFFFE);
  put(18, 0);
  put(20, 0x0100);
  put(22, 0xFFF0);
  put(24, 0x1C);
  image.insert(image.end(), program.begin(), program.end());
  image.insert(image.end(), payload, 0x5A);
  return image;
}

struct LoaderCase {
  const char* name;
  uint16_t headerParagraphs;
  size_t padTo;  // program bytes, so that the last page is full or not
  size_t payload;
};

TEST(MzLoader, LoadsExactlyTheDescribedImageWithPspAndEnvironment) {
  const LoaderCase cases[] = {
      {"two header paragraphs", 2, 0, 0},
      {"four header paragraphs", 4, 0, 0},
      {"a full last page", 2, 512 * 3 - 32, 0},
      {"a payload behind the image", 2, 0, 4000},
      {"a full last page and a payload", 4, 512 * 2 - 64, 700},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ProbeImage(c.headerParagraphs, c.padTo, c.payload);
    MzLayout layout;
    std::string error;
    ASSERT_TRUE(ReadMzLayout(file, layout, error)) << error;
    EXPECT_EQ(layout.imageOffset, c.headerParagraphs * 16u);
    EXPECT_EQ(layout.imageBytes, file.size() - c.payload - layout.imageOffset);

    char folder[] = "/tmp/clipshow-pc-load-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::ofstream(std::string(folder) + "/PCPROBE.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EmulatedPc pc;
    ASSERT_TRUE(PcStart(pc, folder, "A220 I5 D1 T4", "A220 I5 D1 T4"));
    ASSERT_TRUE(PcLoadProgram(pc, "C:\\PCPROBE.EXE", "i"));
    PcRegisters r = PcReadRegisters(pc);
    uint16_t psp = pc.pspSegment;
    EXPECT_EQ(r.cs, psp);
    EXPECT_EQ(r.ip, 0x100);
    EXPECT_EQ(r.ss, psp);
    EXPECT_EQ(r.sp, 0xFFFE);
    EXPECT_EQ(r.ds, psp);
    EXPECT_EQ(r.es, psp);
    const uint8_t* image = pc.memory + PcLinear(psp, 0x100);
    EXPECT_EQ(std::memcmp(image, file.data() + layout.imageOffset, layout.imageBytes), 0);
    // Nothing behind the described image is loaded.
    for (size_t i = layout.imageBytes; i < layout.imageBytes + 16; ++i)
      EXPECT_NE(image[i], 0x5A) << "byte " << i << " of the payload was loaded";
    // The PSP: int 20h, the top of memory, the environment, the command line.
    const uint8_t* p = pc.memory + PcLinear(psp, 0);
    EXPECT_EQ(p[0], 0xCD);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[0x80], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 0x81), 3), " i\r");
    uint16_t environment = uint16_t(p[0x2C] | p[0x2D] << 8);
    std::string env(reinterpret_cast<const char*>(pc.memory + PcLinear(environment, 0)), 200);
    size_t end = env.find(std::string("\0\0", 2));
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(env.substr(0, end).find(std::string("BLASTER=A220 I5 D1 T4")), std::string::npos);
    EXPECT_EQ(env.substr(end + 2, 2), std::string("\1\0", 2));
    EXPECT_EQ(env.substr(end + 4, 15), std::string("C:\\PCPROBE.EXE\0", 15));

    PcRun(pc);
    EXPECT_TRUE(pc.faults.empty()) << (pc.faults.empty() ? "" : pc.faults[0]);
    EXPECT_EQ(pc.exitCode, 1);
    PcStop(pc);
    std::filesystem::remove_all(folder);
  }
}

struct ProbeCase {
  const char* tail;
  int exitCode;       // -1: the run must end in a fault
  const char* fault;  // part of it
};

TEST(Devices, InterruptsDmaAndDosThroughThePcProbe) {
  const ProbeCase cases[] = {
      {"i", 1, ""},
      {"d", 1, ""},
      {"p", -1, "crosses a 64 KiB page"},
      {"u", -1, "int 21h function 99h"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.tail);
    PcSetup setup;
    setup.files = {{"PCPROBE.EXE", ProbeImage(2, 0, 0)}};
    setup.program = "PCPROBE.EXE";
    setup.tail = c.tail;
    setup.limitSeconds = 5;
    PcOutcome run = RunOnPc(setup);
    if (c.exitCode < 0) {
      ASSERT_FALSE(run.faults.empty()) << Describe(run);
      EXPECT_NE(run.faults[0].find(c.fault), std::string::npos) << run.faults[0];
      continue;
    }
    ASSERT_TRUE(run.faults.empty()) << Describe(run);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.interrupts, 1u);
    ASSERT_EQ(run.sound.size(), 1u);
    const PcSoundRun& sound = run.sound[0];
    EXPECT_EQ(sound.timeConstant, 156);
    if (std::string(c.tail) == "i") {
      EXPECT_TRUE(sound.silence);
      EXPECT_EQ(sound.count, 100u);
      // 100 samples of 100 us each come before the interrupt that ends the wait.
      EXPECT_GE(run.endNs, sound.startNs + 10000000);
    } else {
      EXPECT_FALSE(sound.silence);
      ASSERT_EQ(sound.samples.size(), 256u);
      for (int i = 0; i < 256; ++i) EXPECT_EQ(sound.samples[i], i);
    }
  }
}

}  // namespace
