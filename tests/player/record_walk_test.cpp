// The record walk from start-up to the end: each op handed to its handler, the record
// position moved past each record by its length, every way out ending with exit code 1,
// and files that are no presentation, or are cut short or lie about lengths, ending
// without a crash or a hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/machine_host.h"
#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"

namespace {

using Calls = std::vector<uint16_t>;

// One second of samples at 10 kHz.
const Bytes OneSecond = rampSamples(10000);
Bytes oneSecondVoc() { return vocFile({vocSound(156, OneSecond), vocEnd()}); }

size_t tapeIndex(const PlayerRun& run, uint64_t ns) { return size_t(ns * run.tapeRate / 1000000000ull); }

TEST(RecordWalk, SoundPlaysUnderTheAnimationAndTheWaitHoldsUntilItEnds) {
  Presentation p;
  p.records = {soundRecord(oneSecondVoc()), animationRecord(countingFli(5, 7), 1), opRecord(OpWaitSound)};
  PlayerRun run = runPresentation(build(p));

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  ASSERT_EQ(run.frames.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(run.frames[k].firstPixel, k + 1);

  const uint64_t start = firstCallTime(run, 6);
  const uint64_t soundEnd = start + 1000 * Ms;
  EXPECT_LT(run.frames.back().atNs, soundEnd) << "the animation runs while the sound plays";
  const uint64_t stop = firstCallTime(run, 8);
  EXPECT_GE(stop, soundEnd) << "the wait holds until the sound has ended";
  EXPECT_LE(stop, soundEnd + 2 * Ms);

  ASSERT_EQ(run.tapeRate, 10000u);
  const size_t at = tapeIndex(run, start);
  ASSERT_GE(run.tape.size(), at + OneSecond.size());
  EXPECT_TRUE(std::equal(OneSecond.begin(), OneSecond.end(), run.tape.begin() + long(at)));
  EXPECT_TRUE(std::all_of(run.tape.begin() + long(at + OneSecond.size()), run.tape.end(),
                          [](uint8_t s) { return s == 128; }));
  EXPECT_EQ(run.blocksAtExit, 0u);
  EXPECT_EQ(run.image, driverImage()) << "the driver is called with its image loaded";
}

struct SoundOpCase {
  const char* name;
  std::vector<Bytes> records;
  uint16_t initialiseResult;
  Calls calls;
  uint64_t endAtLeastNs;
  uint64_t endBeforeNs;
};

void PrintTo(const SoundOpCase& c, std::ostream* out) { *out << c.name; }

class StopAndWait : public ::testing::TestWithParam<SoundOpCase> {};

TEST_P(StopAndWait, CallTheDriverAndWaitOnlyWhileASoundPlays) {
  const SoundOpCase& c = GetParam();
  Presentation p;
  p.records = c.records;
  RunSetup setup;
  setup.initialiseResult = c.initialiseResult;
  PlayerRun run = runPresentation(build(p), setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(functionsCalled(run), c.calls);
  EXPECT_GE(run.endNs, c.endAtLeastNs);
  EXPECT_LT(run.endNs, c.endBeforeNs);
  EXPECT_EQ(run.blocksAtExit, c.initialiseResult ? 1u : 0u)
      << "only a driver that did not initialise stays allocated, until DOS takes it back";
}

INSTANTIATE_TEST_SUITE_P(
    Records, StopAndWait,
    ::testing::Values(SoundOpCase{"WaitBeforeAnySound", {opRecord(OpWaitSound)}, 0, {3, 5, 8, 9}, 0, 1 * Ms},
                      SoundOpCase{"TwoStopsBeforeAnySound",
                                  {opRecord(OpStopSound), opRecord(OpStopSound), opRecord(OpWaitSound)},
                                  0,
                                  {3, 5, 8, 8, 8, 9},
                                  0,
                                  1 * Ms},
                      SoundOpCase{"WaitAfterAStop",
                                  {soundRecord(oneSecondVoc()), opRecord(OpStopSound), opRecord(OpWaitSound)},
                                  0,
                                  {3, 5, 6, 8, 8, 9},
                                  0,
                                  1 * Ms},
                      SoundOpCase{"StopAfterTheSoundEnded",
                                  {soundRecord(oneSecondVoc()), opRecord(OpWaitSound), opRecord(OpStopSound),
                                   opRecord(OpWaitSound)},
                                  0,
                                  {3, 5, 6, 8, 8, 9},
                                  1000 * Ms,
                                  1003 * Ms},
                      SoundOpCase{"SoundOff",
                                  {soundRecord(oneSecondVoc()), opRecord(OpWaitSound), opRecord(OpStopSound),
                                   opRecord(OpStopSound), opRecord(OpWaitSound)},
                                  1,
                                  {3},
                                  0,
                                  1 * Ms}),
    [](const auto& info) { return std::string(info.param.name); });

class EndingOp : public ::testing::TestWithParam<uint8_t> {};

TEST_P(EndingOp, EndsThePresentationAtThatRecord) {
  Presentation p;
  p.records = {opRecord(OpStopSound), recordHeader(GetParam(), 0), soundRecord(oneSecondVoc()),
               animationRecord(countingFli(2, 0), 1)};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 8, 8, 9})) << "the stop, then the shutdown";
  EXPECT_TRUE(run.frames.empty());
  EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(Ops, EndingOp, ::testing::Values(OpEnd, 5, 200, 255));

TEST(RecordWalk, APresentationCutInsideARecordsDataEndsThere) {
  Presentation p;
  p.records = {animationRecord(countingFli(5, 0), 1), soundRecord(oneSecondVoc())};
  Bytes whole = build(p);
  const size_t frameBytes = (countingFli(1, 0).size() - 128) / 2;  // one frame record
  // Two whole frames and half of the third.
  Bytes cut(whole.begin(), whole.begin() + long(FirstRecordOffset + 16 + 128 + 2 * frameBytes + 9));
  PlayerRun run = runPresentation(cut);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.frames.size(), 2u);
  EXPECT_EQ(run.output, "File too short\n");
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 8, 9})) << "the sound behind the cut is never reached";

  // Cut inside a sound's data: the driver is handed what is there, no more.
  p.records = {soundRecord(oneSecondVoc())};
  whole = build(p);
  cut.assign(whole.begin(), whole.begin() + long(FirstRecordOffset + 16 + 1000));
  run = runPresentation(cut);
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  EXPECT_EQ(run.calls[2].length, 1000 - 26);
}

TEST(RecordWalk, TwoHundredRecordsWithoutDataAreSteppedThroughSixteenBytesEach) {
  Presentation p;
  for (int i = 0; i < 100; ++i) {
    p.records.push_back(opRecord(OpStopSound));
    p.records.push_back(opRecord(OpWaitSound));
  }
  p.records.push_back(soundRecord(oneSecondVoc()));
  Bytes file = build(p);
  EXPECT_EQ(file.size(), FirstRecordOffset + 200 * 16 + 16 + oneSecondVoc().size() + 1);
  PlayerRun run = runPresentation(file);
  Calls calls = functionsCalled(run);
  ASSERT_EQ(calls.size(), 2u + 100 + 1 + 2);
  EXPECT_EQ(std::count(calls.begin(), calls.begin() + 102, 8), 100);
  EXPECT_EQ(calls[102], 6) << "the record behind the 200 is found";
  EXPECT_EQ(run.exitCode, 1);
}

class LongSound : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LongSound, LoadsAtMost64000BytesAndSkipsTheWholeRecord) {
  const uint32_t size = GetParam();
  Bytes voc = vocFile({vocSound(156, rampSamples(size - 32))});
  ASSERT_EQ(voc.size(), size);
  Presentation p;
  p.records = {soundRecord(voc), animationRecord(countingFli(2, 0), 1)};
  PlayerRun run = runPresentation(build(p));
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  EXPECT_EQ(run.calls[2].length, std::min(size, 64000u) - 26);
  EXPECT_EQ(run.frames.size(), 2u) << "the animation record behind the sound is found";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongSound, ::testing::Values(40000u, 64000u, 64001u, 100000u));

TEST(RecordWalk, ALengthThatWouldWrapThePositionEndsThePresentation) {
  // 16 + 0xFFFFFFF0 is 0 in 32 bits: followed naively, the record would be played for ever.
  Presentation p;
  p.records = {recordHeader(OpPlaySound, 0xFFFFFFF0) + oneSecondVoc()};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.limitReached);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
}

struct BadFileCase {
  const char* name;
  Bytes bytes;
};

void PrintTo(const BadFileCase& c, std::ostream* out) { *out << c.name; }

Bytes withImageLength(Bytes file, uint32_t length) {
  storeU32(file.data() + 28, length);
  return file;
}

Bytes firstBytes(const Bytes& file, size_t n) { return Bytes(file.begin(), file.begin() + long(n)); }

const Bytes WholeFile = build(Presentation{2, 2, {opRecord(OpWaitSound)}, true});

class NotAPresentation : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(NotAPresentation, EndsAtOnceWithTheScreenUntouched) {
  PlayerRun run = runPresentation(GetParam().bytes);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.retraces.empty()) << "no fade";
  EXPECT_EQ(run.textClears, 0u);
  EXPECT_EQ(run.modeAtEnd, 3);
  EXPECT_TRUE(run.calls.empty());
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.blocksAtExit, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotAPresentation,
    ::testing::Values(BadFileCase{"Empty", {}},
                      BadFileCase{"EndsInTheLengthField", firstBytes(WholeFile, 30)},
                      BadFileCase{"LengthInsideTheMzHeader", withImageLength(WholeFile, 20)},
                      BadFileCase{"LengthPastTheEnd", withImageLength(WholeFile, 1 << 20)},
                      BadFileCase{"LengthNear4GiB", withImageLength(WholeFile, 0xFFFFFF00)},
                      BadFileCase{"EndsInTheDriver", firstBytes(WholeFile, TestImageLength + 3000)},
                      BadFileCase{"EndsBeforeTheFadeBytes", firstBytes(WholeFile, TestImageLength + 5109)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordWalk, AFileNeitherThereNorReadableEndsAtOnce) {
  PlayerRun run = runFile("/nonexistent/clipshow/presentation.exe");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.retraces.empty());
}

TEST(RecordWalk, AHeaderWithoutRecordsStartsAndEnds) {
  // The fade bytes are there and nothing else: the end of the file where the first op is due.
  PlayerRun run = runPresentation(firstBytes(WholeFile, TestImageLength + 5110));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.retraces.size(), 4u * 63) << "both fades, in and out";
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 8, 9}));
}

std::string removedPath;
void removeTheFile() { unlink(removedPath.c_str()); }

TEST(RecordWalk, AFileThatCannotBeOpenedAgainEndsThePresentationInOrder) {
  Presentation p;
  p.fadeOut = 2;
  p.records = {animationRecord(countingFli(3, 0), 1), soundRecord(oneSecondVoc())};
  TempFile file(build(p));
  removedPath = file.path;
  RunSetup setup;
  setup.frameHook = removeTheFile;  // gone while the animation plays from its open handle
  PlayerRun run = runFile(file.path, setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.frames.size(), 3u);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 8, 9})) << "no sound from a file that is gone";
  EXPECT_EQ(run.retraces.size(), 3u + 2 * 63) << "the frames, then the end fade";
  EXPECT_EQ(run.modeAtEnd, 3);
}

}  // namespace
