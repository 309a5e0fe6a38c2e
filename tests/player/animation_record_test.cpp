// Animation records played through the whole player on the virtual clock: how many frames
// each repetition shows, when they are shown, what a key does during and after the
// playing, the failure lines, and the display check.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "player/animation.h"
#include "player/fine_clock.h"
#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"

namespace {

using Calls = std::vector<uint16_t>;

// Clock units are 256 timer periods.
constexpr double UnitNs = 256.0 * 1e9 / 1193182.0;

uint16_t key(const char* name) {
  uint16_t word = 0;
  keyWordForName(name, word);
  return word;
}

Bytes oneAnimation(const Bytes& fli, uint8_t repeat) {
  Presentation p;
  p.records = {animationRecord(fli, repeat)};
  return build(p);
}

struct RepeatCase {
  uint8_t repeat;
  int16_t frames;
  int16_t speed;
  std::vector<int> pixels;  // the frames shown, by the colour each sets
  uint64_t maxGapNs;        // between frames shown one after the other
};

void PrintTo(const RepeatCase& c, std::ostream* out) {
  *out << "repeat " << int(c.repeat) << ", " << c.frames << " frames";
}

class Repetitions : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repetitions, ShowFramesOneToNOncePerRepetition) {
  const RepeatCase& c = GetParam();
  PlayerRun run = runPresentation(oneAnimation(countingFli(c.frames, c.speed), c.repeat));
  EXPECT_EQ(run.exitCode, 1);
  std::vector<int> pixels;
  for (const FrameShot& f : run.frames) pixels.push_back(f.firstPixel);
  EXPECT_EQ(pixels, c.pixels);
  for (size_t i = 1; i < run.frames.size(); ++i)
    EXPECT_LE(run.frames[i].atNs - run.frames[i - 1].atNs, c.maxGapNs) << "frame " << i + 1;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.blocksAtExit, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, Repetitions,
    ::testing::Values(RepeatCase{0, 3, 0, {}, 0}, RepeatCase{1, 3, 0, {1, 2, 3}, RetraceNs + 1},
                      RepeatCase{3, 3, 0, {1, 2, 3, 1, 2, 3, 1, 2, 3}, RetraceNs + 1},
                      RepeatCase{3, 0, 0, {}, 0}, RepeatCase{2, -4, 0, {}, 0},
                      // A single frame: the next repetition follows without the frame delay.
                      RepeatCase{3, 1, 50, {1, 1, 1}, RetraceNs + 1}));

// Frame k+1 is due FrameDelay after the clock value that ended the wait for frame k, so
// frame times keep to the delay however long each frame takes to show, and are late by
// less than one retrace, the time a frame waits to be drawn.
void expectFrameTimes(const PlayerRun& run, int32_t delayUnits) {
  const double delayNs = delayUnits * UnitNs;
  for (size_t k = 1; k < run.frames.size(); ++k) {
    double since = double(run.frames[k].atNs - run.frames[0].atNs);
    EXPECT_NEAR(since, double(k) * delayNs, double(RetraceNs) + 1e6) << "frame " << k + 1;
    EXPECT_GE(run.frames[k].atNs - run.frames[k - 1].atNs, uint64_t(delayNs - double(RetraceNs)));
  }
}

TEST(FrameTiming, FramesFollowTheDelayFromTheEndOfTheLastWait) {
  PlayerRun run = runPresentation(oneAnimation(countingFli(20, 5), 1));
  ASSERT_EQ(run.frames.size(), 20u);
  EXPECT_EQ(FrameDelay(5), 325);
  expectFrameTimes(run, 325);
  double average = double(run.frames.back().atNs - run.frames.front().atNs) / 19;
  EXPECT_NEAR(average, 325 * UnitNs, 1e6);
}

TEST(FrameTiming, SpeedZeroShowsAFrameAtEveryRetrace) {
  PlayerRun run = runPresentation(oneAnimation(countingFli(10, 0), 1));
  ASSERT_EQ(run.frames.size(), 10u);
  for (size_t k = 1; k < run.frames.size(); ++k)
    EXPECT_NEAR(double(run.frames[k].atNs - run.frames[k - 1].atNs), double(RetraceNs), 2.0);
}

TEST(FrameTiming, SpeedsAboveTheSixteenBitRangeKeepTheirLongDelays) {
  // 505 x 65 does not fit 16 bits signed; wrapped it would be a negative delay and no wait.
  for (int16_t speed : {504, 505, 2000}) {
    SCOPED_TRACE(speed);
    PlayerRun run = runPresentation(oneAnimation(countingFli(2, speed), 1));
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(FrameDelay(speed), int32_t(speed) * 65);
    expectFrameTimes(run, int32_t(speed) * 65);
  }
  PlayerRun negative = runPresentation(oneAnimation(countingFli(3, -7), 1));
  ASSERT_EQ(negative.frames.size(), 3u);
  EXPECT_LE(negative.frames[2].atNs - negative.frames[0].atNs, 2 * RetraceNs + 1);
}

TEST(FrameTiming, TheClockCarriesOverMidnight) {
  RunSetup setup;
  setup.startTicks = TicksPerDay - 3;  // midnight comes 165 ms into the animation
  setup.limitSeconds = 30;
  PlayerRun run = runPresentation(oneAnimation(countingFli(12, 5), 1), setup);
  EXPECT_FALSE(run.limitReached) << "a deadline from before midnight must not wait for a day";
  ASSERT_EQ(run.frames.size(), 12u);
  expectFrameTimes(run, 325);
}

TEST(FineClock, RisesEvenlyAcrossMidnight) {
  resetHostMachine();
  hostClock.startTicks = TicksPerDay - 1;  // midnight 55 ms from now
  ResetFineClock();
  StartFineTimer();
  const uint32_t first = ReadClock();
  const uint64_t firstNs = hostNowNs();
  uint32_t previous = first;
  for (int i = 0; i < 20000; ++i) {  // two seconds of reads
    uint32_t now = ReadClock();
    ASSERT_GE(int32_t(now - previous), 0) << "read " << i;
    ASSERT_LE(int32_t(now - previous), 2) << "read " << i;
    previous = now;
  }
  EXPECT_NEAR(double(previous - first), double(hostNowNs() - firstNs) / UnitNs, 2.0);
}

struct KeyCase {
  const char* name;
  const char* key;
  uint64_t atMs;
  size_t framesOfFirstRecord;
  bool endsPresentation;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyDuringPlaying : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDuringPlaying, StopsThisRecordAndEscEndsThePresentation) {
  const KeyCase& c = GetParam();
  Presentation p;
  p.fadeOut = 2;
  // 10 frames 139.5 ms apart, three times; then a second animation and a sound.
  p.records = {animationRecord(countingFli(10, 10), 3), animationRecord(countingFli(2, 0), 1),
               soundRecord(vocFile({vocSound(156, rampSamples(100))}))};
  RunSetup setup;
  setup.keys = {{c.atMs * Ms, key(c.key)}};
  PlayerRun run = runPresentation(build(p), setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.keysRead, 1u) << "the key is read once, after the repetitions";
  size_t second = c.endsPresentation ? 0 : 2;
  ASSERT_EQ(run.frames.size(), c.framesOfFirstRecord + second);
  for (size_t i = 0; i < c.framesOfFirstRecord; ++i) {
    EXPECT_EQ(run.frames[i].firstPixel, i + 1) << "no repetition after the key shows a frame";
    EXPECT_LT(run.frames[i].atNs, c.atMs * Ms + 1);
  }
  const Calls expected = c.endsPresentation ? Calls{3, 5, 8, 9} : Calls{3, 5, 6, 8, 9};
  EXPECT_EQ(functionsCalled(run), expected);
  EXPECT_EQ(run.retraces.back().mode, 3) << "an orderly end: the text mode back";
  EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDuringPlaying,
                         ::testing::Values(KeyCase{"LetterInAWait", "a", 500, 4, false},
                                           KeyCase{"EscInAWait", "esc", 500, 4, true},
                                           KeyCase{"LetterWaitingBeforeTheStart", "a", 0, 0, false},
                                           KeyCase{"EscWaitingBeforeTheStart", "esc", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyAfterPlaying, EscEndsThePresentationEvenWithRepeatCountZero) {
  Presentation p;
  p.records = {animationRecord(countingFli(3, 0), 0),
               soundRecord(vocFile({vocSound(156, rampSamples(100))}))};
  RunSetup setup;
  setup.keys = {{0, KeyWordEsc}};
  PlayerRun run = runPresentation(build(p), setup);
  EXPECT_EQ(run.keysRead, 1u);
  EXPECT_TRUE(run.frames.empty());
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 8, 9}));
}

struct FailureCase {
  const char* name;
  Bytes fli;
  size_t frames;
  const char* output;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedPlaying : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedPlaying, PrintsTheLastRepetitionsStatusOnceAndGoesOn) {
  const FailureCase& c = GetParam();
  Presentation p;
  p.records = {animationRecord(c.fli, 3), soundRecord(vocFile({vocSound(156, rampSamples(100))}))};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.frames.size(), c.frames);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9})) << "the script goes on";
}

Bytes fliWithMagic(uint16_t magic) { return fliHeader(magic, 3, 0) + Bytes(200, 0); }
Bytes damagedSecondFrame() {
  Bytes fli = countingFli(3, 0);
  fli[128 + 30 + 4] = 0x12;  // the second frame's magic
  return fli;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedPlaying,
    ::testing::Values(FailureCase{"FlcMagic", fliWithMagic(0xAF12), 0, "Not correct type of file\n"},
                      FailureCase{"ShorterThanAHeader", Bytes(100, 0x11), 0, "Not correct type of file\n"},
                      FailureCase{"DamagedFrame", damagedSecondFrame(), 3, "File internally damaged\n"},
                      FailureCase{"Good", countingFli(3, 0), 9, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimationRecord, TheNextRecordIsFoundByTheLengthFieldAlone) {
  Presentation p;
  p.records = {animationRecord(countingFli(2, 0) + Bytes(500, 0xEE), 1),
               soundRecord(vocFile({vocSound(156, rampSamples(100))}))};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.frames.size(), 2u);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
}

TEST(DisplayCheck, WithoutVgaPrintsTheMessageShutsTheSoundDownAndExits) {
  Presentation p;
  p.fadeIn = 0;
  p.fadeOut = 2;
  p.records = {soundRecord(vocFile({vocSound(156, rampSamples(10000))})),
               animationRecord(countingFli(2, 0), 0), opRecord(OpWaitSound)};
  RunSetup setup;
  setup.vga = false;
  PlayerRun run = runPresentation(build(p), setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "Necesitas un monitor VGA o MCGA. Lo Siento...\n");
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9})) << "the sound still playing is stopped";
  EXPECT_TRUE(run.retraces.empty()) << "no end fade";
  EXPECT_TRUE(run.frames.empty());
  EXPECT_EQ(run.blocksAtExit, 0u);
}

TEST(StatusMessages, EachStatusHasItsLineAndUnknownOnesAnUnknownError) {
  const struct {
    AnimStatus status;
    const char* text;
  } cases[] = {{0, "Everything seems ok"},
               {5, "Everything seems ok"},
               {-1, "Unknown error"},
               {-2, "Out of memory"},
               {-3, "Can't find file"},
               {-4, "Can't make file (disk write-protected?)"},
               {-5, "Not correct type of file"},
               {-6, "File internally damaged"},
               {-7, "Wrong resolution, not 320x200"},
               {-8, "File too short"},
               {-9, "Unable to write all of file"},
               {-10, "Error during seek"},
               {-11, "Unknown error"},
               {-32768, "Unknown error"}};
  for (const auto& c : cases) EXPECT_STREQ(StatusMessage(c.status), c.text) << c.status;
}

}  // namespace
