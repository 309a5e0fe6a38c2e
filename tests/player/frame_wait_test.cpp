// The virtual clock's way through an animation's frame waits: straight to the pass that
// ends each one, on the very nanosecond the passes taken read by read reach, so that a
// run is the same as the walk through every read, whatever the speed, the keys, the
// run's limit, midnight, a sound or the fades around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_keyboard.h"
#include "player/animation.h"
#include "player/fine_clock.h"
#include "player/fli.h"
#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"

namespace {

// Everything a run shows to the outside, each at its time.
void expectSameRun(const PlayerRun& walked, const PlayerRun& straight) {
  EXPECT_EQ(straight.exitCode, walked.exitCode);
  EXPECT_EQ(straight.limitReached, walked.limitReached);
  EXPECT_EQ(straight.output, walked.output);
  EXPECT_EQ(straight.endNs, walked.endNs);
  ASSERT_EQ(straight.frames.size(), walked.frames.size());
  for (size_t i = 0; i < walked.frames.size(); ++i) {
    EXPECT_EQ(straight.frames[i].atNs, walked.frames[i].atNs) << "frame " << i + 1;
    EXPECT_EQ(straight.frames[i].firstPixel, walked.frames[i].firstPixel) << "frame " << i + 1;
    EXPECT_EQ(straight.frames[i].screen, walked.frames[i].screen) << "frame " << i + 1;
    EXPECT_EQ(straight.frames[i].dac, walked.frames[i].dac) << "frame " << i + 1;
  }
  ASSERT_EQ(straight.retraces.size(), walked.retraces.size());
  for (size_t i = 0; i < walked.retraces.size(); ++i) {
    EXPECT_EQ(straight.retraces[i].atNs, walked.retraces[i].atNs) << "retrace " << i;
    EXPECT_EQ(std::memcmp(straight.retraces[i].dac, walked.retraces[i].dac, 768), 0) << "retrace " << i;
  }
  ASSERT_EQ(straight.calls.size(), walked.calls.size());
  for (size_t i = 0; i < walked.calls.size(); ++i) {
    EXPECT_EQ(straight.calls[i].function, walked.calls[i].function) << "call " << i;
    EXPECT_EQ(straight.calls[i].atNs, walked.calls[i].atNs) << "call " << i;
  }
  EXPECT_EQ(straight.tapeRate, walked.tapeRate);
  EXPECT_TRUE(straight.tape == walked.tape) << "the sound heard differs";
  EXPECT_EQ(straight.keysRead, walked.keysRead);
}

struct Pair {
  PlayerRun walked;
  PlayerRun straight;
};

Pair runBothWays(const Bytes& file, RunSetup setup) {
  setup.walkWaits = true;
  PlayerRun walked = runPresentation(file, setup);
  setup.walkWaits = false;
  return {walked, runPresentation(file, setup)};
}

uint16_t key(const char* name) {
  uint16_t word = 0;
  keyWordForName(name, word);
  return word;
}

// Frames that change nothing wait for no retrace before they are shown, so nothing brings
// the times of a run back in line with the display's: every 3rd frame here draws a pixel.
Bytes mostlyEmptyFli(int16_t frames, int16_t speed) {
  Bytes out = fliHeader(FliMagic, frames, speed);
  for (int k = 1; k <= frames + 1; ++k) {
    if (k % 3 != 0) {
      out = out + frame({});
      continue;
    }
    Bytes delta;
    appendU16(delta, 0);
    appendU16(delta, 1);
    delta = delta + Bytes{1, 0, 0xFF, uint8_t(k)};
    out = out + frame({chunk(ChunkLineDelta, delta)});
  }
  return out;
}

Bytes welcomeSound() { return vocFile({vocSound(156, rampSamples(30000))}); }

struct WaitCase {
  const char* name;
  int16_t frames;
  int16_t speed;
  uint8_t repeat;
  bool sound;  // a sound playing under the animation, and both fades
  bool empty;  // mostly frames without chunks
  uint32_t startTicks;
  uint64_t limitSeconds;
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class FrameWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(FrameWaits, GoStraightToTheirEndAndMatchTheWalkReadByRead) {
  const WaitCase& c = GetParam();
  Presentation p;
  if (c.sound) {
    p.fadeIn = 1;
    p.fadeOut = 2;
    p.records.push_back(soundRecord(welcomeSound()));
  }
  Bytes fli = c.empty ? mostlyEmptyFli(c.frames, c.speed) : countingFli(c.frames, c.speed);
  p.records.push_back(animationRecord(fli, c.repeat));
  p.records.push_back(soundRecord(vocFile({vocSound(131, rampSamples(2000))})));
  RunSetup setup;
  setup.startTicks = c.startTicks;
  setup.limitSeconds = c.limitSeconds;
  Pair runs = runBothWays(build(p), setup);
  expectSameRun(runs.walked, runs.straight);
  // Every wait is a pass or two straight to its deadline, where the walk takes one every
  // 100 us.
  int32_t delay = FrameDelay(c.speed);
  if (delay > 100 && !runs.walked.limitReached) {
    EXPECT_LE(runs.straight.tickReads, 8u * c.frames * c.repeat);
    if (c.frames >= 20) {
      EXPECT_GT(runs.walked.tickReads, 10 * runs.straight.tickReads);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, FrameWaits,
    ::testing::Values(WaitCase{"SpeedZero", 12, 0, 2, false, false, 0, 600},
                      WaitCase{"SpeedOne", 30, 1, 2, false, false, 0, 600},
                      WaitCase{"SpeedTwo", 30, 2, 1, true, false, 0, 600},
                      WaitCase{"SpeedFive", 40, 5, 3, true, false, 0, 600},
                      WaitCase{"SpeedSeventy", 5, 70, 2, false, false, 0, 600},
                      WaitCase{"SpeedNegative", 6, -3, 1, false, false, 0, 600},
                      WaitCase{"EmptyFramesSpeedOne", 40, 1, 2, true, true, 0, 600},
                      WaitCase{"EmptyFramesSpeedThree", 40, 3, 1, false, true, 0, 600},
                      WaitCase{"EmptyFramesSpeedZero", 20, 0, 1, false, true, 0, 600},
                      WaitCase{"AcrossMidnight", 20, 5, 2, true, false, TicksPerDay - 7, 600},
                      WaitCase{"EmptyFramesAcrossMidnight", 30, 4, 1, false, true, TicksPerDay - 2, 600},
                      WaitCase{"TheLimitInAWait", 40, 7, 1, true, true, 0, 2},
                      WaitCase{"TheLimitInTheFirstWait", 3, 200, 1, false, false, 0, 1},
                      WaitCase{"OneFrame", 1, 5, 4, false, false, 0, 600}),
    [](const auto& info) { return std::string(info.param.name); });

// A key looked at in a wait ends the animation at the pass whose look first sees it: keys
// at times all over the waits, some on a pass's look to the nanosecond.
TEST(FrameWaitKeys, AKeyEndsTheWaitAtTheSamePassAsReadByRead) {
  Presentation p;
  p.records = {animationRecord(countingFli(8, 5), 2), animationRecord(mostlyEmptyFli(12, 3), 1),
               soundRecord(welcomeSound())};
  Bytes file = build(p);
  RunSetup plain;
  plain.walkWaits = true;
  PlayerRun free = runPresentation(file, plain);
  ASSERT_GE(free.frames.size(), 3u);
  std::vector<uint64_t> times;
  for (uint64_t at = 0; at < 1300 * Ms; at += 37 * Ms + 129) times.push_back(at);
  // The walk's passes look at the keys every 100 us from a frame's time on.
  for (uint64_t offset : {uint64_t(0), uint64_t(100000), uint64_t(100001), uint64_t(99999)})
    times.push_back(free.frames[2].atNs + 30 * 100000 + offset);
  for (uint64_t at : times) {
    SCOPED_TRACE(at);
    RunSetup setup;
    setup.keys = {{at, key("a")}, {at + 2 * Ms, key("b")}};
    Pair runs = runBothWays(file, setup);
    expectSameRun(runs.walked, runs.straight);
  }
}

TEST(FrameWaitKeys, EscInAWaitEndsThePresentationAsReadByRead) {
  Presentation p;
  p.fadeOut = 2;
  p.records = {soundRecord(welcomeSound()), animationRecord(countingFli(10, 10), 3)};
  RunSetup setup;
  setup.keys = {{777 * Ms, KeyWordEsc}};
  Pair runs = runBothWays(build(p), setup);
  expectSameRun(runs.walked, runs.straight);
}

// Made-up presentations from a fixed seed: speeds, frames with and without chunks, keys at
// any nanosecond, midnight near and a limit, mixed as no table above mixes them.
TEST(FrameWaitMixes, RandomPresentationsPlayAsReadByRead) {
  uint64_t seed = 0x243F6A8885A308D3ull;
  auto next = [&](uint64_t below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % below;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Presentation p;
    p.fadeIn = uint8_t(next(3));
    p.fadeOut = uint8_t(next(3));
    if (next(2)) p.records.push_back(soundRecord(welcomeSound()));
    for (uint64_t r = 1 + next(3); r > 0; --r) {
      int16_t frames = int16_t(1 + next(12)), speed = int16_t(next(12));
      Bytes fli = next(2) ? mostlyEmptyFli(frames, speed) : countingFli(frames, speed);
      p.records.push_back(animationRecord(fli, uint8_t(1 + next(3))));
    }
    RunSetup setup;
    setup.startTicks = next(2) ? uint32_t(TicksPerDay - 1 - next(40)) : uint32_t(next(1000000));
    setup.limitSeconds = next(3) ? 600 : 1 + next(3);
    uint64_t at = 0;
    for (uint64_t k = next(4); k > 0; --k) {
      at += next(900) * Ms + next(Ms);
      setup.keys.push_back({at, key(next(5) ? "a" : "esc")});
    }
    Pair runs = runBothWays(build(p), setup);
    expectSameRun(runs.walked, runs.straight);
  }
}

// The real files, played as users play them: after a sound, with both fades, twice over.
TEST(FrameWaitFixtures, EveryFixtureAnimationPlaysAsReadByRead) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "no fixtures folder";
  for (const char* name : {"fli/pillow_a.fli", "fli/animatorpro_ANN2.FLI", "fli/flicdt_Bball.fli",
                           "fli/allegropas_intro.fli", "fli/flicdt_warbeat.fli", "fli/flicdt_Pacman.fli"}) {
    SCOPED_TRACE(name);
    Bytes fli = readFixture(name);
    ASSERT_FALSE(fli.empty());
    Presentation p;
    p.fadeIn = 1;
    p.fadeOut = 1;
    p.records = {soundRecord(readFixture("voc/roadwarrior_PLANE1.VOC")), animationRecord(fli, 2),
                 soundRecord(readFixture("voc/roadwarrior_SIREN.VOC")), opRecord(OpWaitSound)};
    RunSetup setup;
    setup.keepScreens = true;
    setup.keys = {{2345 * Ms, key("x")}};
    Pair runs = runBothWays(build(p), setup);
    expectSameRun(runs.walked, runs.straight);
    EXPECT_LT(runs.straight.tickReads * 5, runs.walked.tickReads);
  }
}

}  // namespace
