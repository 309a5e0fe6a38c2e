// The fades as the display shows them: one whole palette written per retrace, 63 times,
// each component stepping on its own to its target; and the halves of the start and end
// fades for every pair of mode bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host/machine_recorder.h"
#include "player/palette_fades.h"
#include "player/retrace.h"

namespace {

using Palette = std::array<uint8_t, PaletteBytes>;

Palette filled(uint8_t value) {
  Palette p;
  p.fill(value);
  return p;
}

// Components at and near both ends, and a spread between.
Palette mixed() {
  Palette p;
  const uint8_t edges[] = {0, 1, 2, 31, 61, 62, 63};
  for (int i = 0; i < PaletteBytes; ++i) p[i] = i < 7 ? edges[i] : uint8_t(i * 37 % 64);
  return p;
}

Palette dacNow() {
  Palette p;
  std::memcpy(p.data(), hostMachine.dac, PaletteBytes);
  return p;
}

void setDac(const Palette& p) { std::memcpy(hostMachine.dac, p.data(), PaletteBytes); }

struct StepCase {
  const char* name;
  void (*fade)();
  Palette start;      // WorkingPalette before the fade
  Palette reference;  // ReferencePalette
  // The component after `step` steps, from its start value w and reference r.
  int (*after)(int w, int r, int step);
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class StepFades : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepFades, WriteOnePaletteAtEachOf63Retraces) {
  const StepCase& c = GetParam();
  resetHostMachine();
  std::memcpy(WorkingPalette, c.start.data(), PaletteBytes);
  std::memcpy(ReferencePalette, c.reference.data(), PaletteBytes);
  Palette before = dacNow();
  uint8_t screen[ScreenBytes];
  std::memcpy(screen, hostMachine.screen, ScreenBytes);

  startRecorder(false);
  c.fade();
  stopRecorder();

  // 63 retraces and the state after the last step: 64 pictures.
  const auto& shots = machineRecorder.snapshots;
  ASSERT_EQ(shots.size(), 64u);
  EXPECT_EQ(hostMachine.retraces, 63u);
  EXPECT_EQ(shots[0].dacDataWrites, 0u) << "nothing is written before the first retrace";
  EXPECT_EQ(0, std::memcmp(shots[0].dac, before.data(), PaletteBytes));
  for (int step = 1; step <= 63; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(shots[step].dacIndexWrites, 1u);
    EXPECT_EQ(shots[step].dacDataWrites, 768u);
    for (int i = 0; i < PaletteBytes; ++i)
      ASSERT_EQ(shots[step].dac[i], c.after(c.start[i], c.reference[i], step)) << "component " << i;
  }
  EXPECT_EQ(0, std::memcmp(WorkingPalette, shots[63].dac, PaletteBytes));
  EXPECT_EQ(0, std::memcmp(screen, hostMachine.screen, ScreenBytes)) << "fades leave the screen";
  EXPECT_EQ(hostMachine.mode, 3);
}

int towardWhite(int w, int, int step) { return std::min(63, w + step); }
int towardBlack(int w, int, int step) { return std::max(0, w - step); }
int downToReference(int w, int r, int step) { return std::max(r, w - step); }
int upToReference(int w, int r, int step) { return std::min(r, w + step); }

INSTANTIATE_TEST_SUITE_P(
    Fades, StepFades,
    ::testing::Values(StepCase{"ToWhite", FadeToWhite, mixed(), mixed(), towardWhite},
                      StepCase{"ToBlack", FadeToBlack, mixed(), mixed(), towardBlack},
                      StepCase{"DownToReference", FadeDownToReference, filled(63), mixed(), downToReference},
                      StepCase{"UpToReference", FadeUpToReference, filled(0), mixed(), upToReference},
                      StepCase{"WhiteAlreadyWhite", FadeToWhite, filled(63), mixed(), towardWhite},
                      StepCase{"BlackAlreadyBlack", FadeToBlack, filled(0), mixed(), towardBlack}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Retrace, ARetraceUnderWayCountsAndNoneIsMissed) {
  resetHostMachine();
  hostMachine.activePolls = 4;
  hostMachine.retracePolls = 3;
  WaitForRetrace();  // 4 polls of display, then the retrace begins
  EXPECT_EQ(hostMachine.retraces, 1u);
  EXPECT_EQ(hostMachine.pollPhase, 5u);
  WaitForRetrace();  // still in it
  WaitForRetrace();
  EXPECT_EQ(hostMachine.retraces, 1u);
  WaitForRetrace();  // the next one
  EXPECT_EQ(hostMachine.retraces, 2u);
}

// A text palette of the user's own, not the one the BIOS loads with the mode, so that a
// fade-back shows whether it returns to what was read at start-up.
Palette userTextPalette() {
  Palette p;
  for (int i = 0; i < PaletteBytes; ++i) p[i] = uint8_t((i * 11 + 5) % 64);
  return p;
}

Palette picturePalette() {
  Palette p;
  for (int i = 0; i < PaletteBytes; ++i) p[i] = uint8_t(i % 3 == 0 ? 63 : i % 50);
  return p;
}

struct Phase {
  uint32_t retraces;
  uint32_t dacReads;
  uint32_t dacWrites;
  Palette dac;  // after the phase
};

template <typename Action>
Phase runPhase(Action action) {
  uint32_t retraces = hostMachine.retraces;
  uint32_t reads = hostMachine.dacBlockReads;
  uint32_t writes = hostMachine.dacDataWrites;
  action();
  return {hostMachine.retraces - retraces, hostMachine.dacBlockReads - reads,
          hostMachine.dacDataWrites - writes, dacNow()};
}

TEST(FadeModes, EveryPairOfModeBytesAtStartAndEnd) {
  const Palette text = userTextPalette();
  const Palette picture = picturePalette();
  for (uint8_t fadeIn = 0; fadeIn <= 3; ++fadeIn) {
    for (uint8_t fadeOut = 0; fadeOut <= 3; ++fadeOut) {
      SCOPED_TRACE(testing::Message() << "fadeIn " << int(fadeIn) << " fadeOut " << int(fadeOut));
      resetHostMachine();
      setDac(text);
      std::memset(ReferencePalette, 0, PaletteBytes);
      bool startFades = fadeIn == 1 || fadeIn == 2;
      bool endFades = fadeOut == 1 || fadeOut == 2;

      Phase away = runPhase([&] { FadeAwayAtStart(fadeIn, fadeOut); });
      EXPECT_EQ(away.dacReads, startFades || endFades ? 1u : 0u);
      EXPECT_EQ(away.retraces, startFades ? 63u : 0u);
      EXPECT_EQ(away.dacWrites, startFades ? 63u * 768 : 0u);
      EXPECT_EQ(away.dac, fadeIn == 1 ? filled(63) : fadeIn == 2 ? filled(0) : text);

      Phase back = runPhase([&] { FadeBackAtStart(fadeIn); });
      EXPECT_EQ(back.retraces, startFades ? 63u : 0u);
      EXPECT_EQ(back.dacReads, 0u);
      EXPECT_EQ(back.dac, text);

      // The presentation: mode 0x13 and the last picture's colours.
      setVideoMode(0x13);
      setDac(picture);

      Phase endAway = runPhase([&] { FadeAwayAtEnd(fadeOut); });
      EXPECT_EQ(endAway.dacReads, endFades ? 1u : 0u);
      EXPECT_EQ(endAway.retraces, endFades ? 63u : 0u);
      EXPECT_EQ(endAway.dac, fadeOut == 1 ? filled(63) : fadeOut == 2 ? filled(0) : picture);

      // Back to text mode: the BIOS loads its own palette, and the fade-back starts from
      // the white or black the fade-away left, not from that.
      setVideoMode(3);
      Palette bios = dacNow();
      startRecorder(false);
      Phase endBack = runPhase([&] { FadeBackAtEnd(fadeOut); });
      stopRecorder();
      EXPECT_EQ(endBack.retraces, endFades ? 63u : 0u);
      EXPECT_EQ(endBack.dacReads, 0u);
      if (endFades) {
        ASSERT_GE(machineRecorder.snapshots.size(), 2u);
        Palette first;
        std::memcpy(first.data(), machineRecorder.snapshots[1].dac, PaletteBytes);
        for (int i = 0; i < PaletteBytes; ++i) {
          int want = fadeOut == 1 ? std::max<int>(text[i], 62) : std::min<int>(text[i], 1);
          ASSERT_EQ(first[i], want) << "first step, component " << i;
        }
        // With either fade the text screen comes back in the colours read at start-up.
        EXPECT_EQ(endBack.dac, text);
      } else {
        EXPECT_EQ(endBack.dacWrites, 0u);
        EXPECT_EQ(endBack.dac, bios);
      }
    }
  }
}

}  // namespace
