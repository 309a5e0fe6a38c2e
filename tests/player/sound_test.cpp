// Sound: the host voice driver's reading of VOC data blocks, and sounds played through the
// whole player, as the listener hears them on the tape that follows the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/host/machine_host.h"
#include "platform/host/machine_voice.h"
#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"
#include "tests/player/tape_checks.h"

namespace {

using Calls = std::vector<uint16_t>;
constexpr uint8_t Tc10k = 156;  // 1,000,000 / (256 - 156) = 10,000 Hz

Bytes u16(uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; }
Bytes u32(uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); }

struct BlockCase {
  const char* name;
  Bytes blocks;  // what the player hands the driver
  int handed;    // bytes handed, -1 for all
  Bytes heard;   // samples at 10 kHz, then silence
  bool endless;  // still playing after them
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class VoiceDriverBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(VoiceDriverBlocks, PlayWhatTheyHoldAndNothingPastTheBytesHandedOver) {
  const BlockCase& c = GetParam();
  resetHostMachine();
  // The data lies at the end of its block, so that a read past it would be caught.
  Block buffer = allocBlock(uint16_t(c.blocks.size()));
  ASSERT_TRUE(blockValid(buffer));
  std::memcpy(buffer.bytes, c.blocks.data(), c.blocks.size());
  volatile uint16_t status = 0;
  ASSERT_EQ(driverCall(Block{}, 3), 0);
  driverCallStatus(Block{}, &status);
  driverCallBuffer(Block{}, buffer, uint16_t(c.handed < 0 ? c.blocks.size() : size_t(c.handed)));

  Bytes out(c.heard.size() + 100);
  hostVoiceFill(out.data(), uint32_t(out.size()), 10000);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + long(c.heard.size())), c.heard);
  if (c.endless) {
    EXPECT_NE(status, 0);
  } else {
    EXPECT_TRUE(
        std::all_of(out.begin() + long(c.heard.size()), out.end(), [](uint8_t s) { return s == 128; }));
    EXPECT_EQ(status, 0) << "the status word is 0 at the end";
  }
  driverCall(Block{}, 8);
  EXPECT_EQ(status, 0);
  freeBlock(buffer);
}

Bytes sound(std::initializer_list<uint8_t> samples) { return vocSound(Tc10k, Bytes(samples)); }
Bytes block(uint8_t type, const Bytes& data) { return vocBlock(type, data); }
const Bytes End = vocEnd();

// The driver's pause, heard at 10 kHz: 2 ms of silence.
const Bytes Pause(20, 128);
// `pass` heard `times` times, each followed by what comes between two passes.
Bytes passes(const Bytes& pass, const Bytes& between, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i) all = all + pass + between;
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, VoiceDriverBlocks,
    ::testing::Values(
        BlockCase{"Sound", sound({1, 2, 3}) + End, -1, {1, 2, 3}, false},
        BlockCase{"NoTerminator", sound({1, 2, 3}), -1, {1, 2, 3}, false},
        BlockCase{"PackedSoundSkipped",
                  block(1, {Tc10k, 1, 9, 9}) + block(2, {9}) + sound({4, 5}) + End,
                  -1,
                  {4, 5},
                  false},
        BlockCase{"Continuation", sound({1, 2}) + block(2, {3, 4}) + End, -1, {1, 2, 3, 4}, false},
        BlockCase{
            "Silence", block(3, u16(2) + Bytes{Tc10k}) + sound({7}) + End, -1, {128, 128, 128, 7}, false},
        BlockCase{"TextSkipped", sound({1}) + block(5, {'h', 'i', 0}) + sound({2}) + End, -1, {1, 2}, false},
        BlockCase{"RepeatTwiceMore",
                  block(6, u16(2)) + sound({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) + block(7, {}) + sound({3}) + End,
                  -1, passes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {}, 3) + Bytes{3}, false},
        // A pass shorter than 1 ms is followed by the driver's pause, but for the last.
        BlockCase{"RepeatOfAShortPassPausesBetweenPasses",
                  block(6, u16(2)) + sound({1, 2}) + block(7, {}) + sound({3}) + End, -1,
                  Bytes{1, 2} + Pause + Bytes{1, 2} + Pause + Bytes{1, 2, 3}, false},
        BlockCase{"EndlessRepeatOfNothing",
                  block(6, u16(0xFFFF)) + block(4, u16(5)) + block(7, {}) + sound({5}) + End,
                  -1,
                  {5},
                  false},
        BlockCase{"EndlessRepeat", block(6, u16(0xFFFF)) + sound({1}) + block(7, {}) + End, -1,
                  passes({1}, Pause, 24), true},
        // After 16 block headers with no output of 1 ms or more, a pause.
        BlockCase{"EmptyBlocksPause",
                  sound({1}) + passes(block(5, {}), {}, 40) + sound({2}) + passes(block(4, u16(0)), {}, 15) +
                      sound({3}) + End,
                  -1, Bytes{1} + Pause + Pause + Bytes{2} + Pause + Bytes{3}, false},
        BlockCase{"ALongOutputRenewsTheBudget",
                  sound({1}) + passes(block(5, {}), {}, 14) + block(3, u16(9) + Bytes{Tc10k}) +
                      passes(block(5, {}), {}, 14) + sound({2}) + End,
                  -1, Bytes{1} + Bytes(10, 128) + Bytes{2}, false},
        BlockCase{"ExtendedThenSound",
                  block(8, u16(65536 - 25600) + Bytes{0, 0}) + block(1, {0, 0, 1, 2}) + End,
                  -1,
                  {1, 2},
                  false},
        // Stereo is not for the DOS driver, so not for the preview either; nor its continuation.
        BlockCase{"ExtendedStereoSkipped",
                  block(8, u16(65536 - 12800) + Bytes{0, 1}) + block(1, {0, 0, 10, 20, 30, 50}) +
                      block(2, {9}) + sound({7}) + End,
                  -1,
                  {7},
                  false},
        BlockCase{"NewFormat8BitMono",
                  block(9, u32(10000) + Bytes{8, 1} + u16(0) + u32(0) + Bytes{1, 2, 3}) + End,
                  -1,
                  {1, 2, 3},
                  false},
        BlockCase{
            "NewFormat16BitSkipped",
            block(9, u32(10000) + Bytes{16, 1} + u16(4) + u32(0) + Bytes{1, 2, 3, 4}) + sound({6}) + End,
            -1,
            {6},
            false},
        BlockCase{
            "UnknownTypeSkippedByLength", block(0x42, {1, 2, 3, 4, 5}) + sound({7}) + End, -1, {7}, false},
        BlockCase{"BlockLongerThanTheData", Bytes{1, 100, 0, 0, Tc10k, 0, 1, 2, 3}, -1, {1, 2, 3}, false},
        BlockCase{"HeaderCutOff", sound({1}) + Bytes{1, 5}, -1, {1}, false},
        BlockCase{"HandedLessThanLoaded", sound({1, 2, 3, 4, 5}), 9, {1, 2, 3}, false},
        BlockCase{"NothingPlayable", block(5, {0}) + End, -1, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceDriver, AMarkerPutsItsValueInTheStatusWord) {
  resetHostMachine();
  Bytes data = sound({1, 2}) + block(4, u16(0x1234)) + sound({3}) + End;
  Block buffer = allocBlock(uint16_t(data.size()));
  std::memcpy(buffer.bytes, data.data(), data.size());
  volatile uint16_t status = 0;
  driverCall(Block{}, 3);
  driverCallStatus(Block{}, &status);
  driverCallBuffer(Block{}, buffer, uint16_t(data.size()));
  EXPECT_EQ(status, VoicePlaying);
  uint8_t out[4];
  hostVoiceFill(out, 2, 10000);
  EXPECT_EQ(status, 0x1234);
  hostVoiceFill(out, 2, 10000);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(status, 0);
  freeBlock(buffer);
}

// The host voice started on `data` (the blocks), its status word in `status`.
Block startVoice(const Bytes& data, volatile uint16_t& status) {
  resetHostMachine();
  Block buffer = allocBlock(uint16_t(data.size()));
  std::memcpy(buffer.bytes, data.data(), data.size());
  driverCall(Block{}, 3);
  driverCallStatus(Block{}, &status);
  driverCallBuffer(Block{}, buffer, uint16_t(data.size()));
  return buffer;
}

// Twelve seconds of a loop of 15,000 empty blocks around one sample at 1 MHz.
Bytes spinBlocks() {
  Bytes data = block(6, u16(0xFFFF));
  for (int i = 0; i < 15000; ++i) data.insert(data.end(), {5, 0, 0, 0});
  return data + block(1, {255, 0, 200}) + block(7, {}) + End;
}

// A loop of 3,000 one-sample continuations at 1 MHz, a marker after every tenth.
Bytes manySampleBlocks() {
  Bytes data = block(1, {255, 0, 1}) + block(6, u16(0xFFFF));
  for (int i = 0; i < 3000; ++i) {
    data = data + block(2, {uint8_t(i)});
    if (i % 10 == 9) data = data + block(4, u16(uint16_t(i + 1)));
  }
  return data + block(7, {}) + End;
}

struct LoopCase {
  const char* name;
  Bytes data;
  uint32_t rate;
};

// Time passed over without listening leaves the sound, and its status word, where playing
// it would have: a loop's whole passes skipped at once land where they would.
TEST(VoiceDriver, TimePassedOverLeavesTheSoundWherePlayingItWould) {
  const LoopCase cases[] = {
      {"endless loop of one 1 MHz sample", block(6, u16(0xFFFF)) + block(1, {255, 0, 9}) + block(7, {}) + End,
       44100},
      {"a counted loop, then a tone",
       block(6, u16(3000)) + sound({1, 2, 3}) + block(4, u16(6)) + block(3, u16(4) + Bytes{250}) +
           block(7, {}) + sound({40, 50, 60, 70}) + End,
       10000},
      {"a loop entered in another state on its second pass",
       sound({1}) + block(6, u16(500)) + block(2, {5, 6}) + block(8, u16(0x9C00) + Bytes{0, 0}) +
           block(1, {0, 0, 7}) + block(1, {Tc10k, 1, 9}) + block(7, {}) + sound({99}) + End,
       7777},
      {"many empty blocks around a sample", spinBlocks(), 44100},
      {"a loop of one-sample blocks among markers", manySampleBlocks(), 22050},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t skipped : {0ull, 1ull, 99ull, 12345ull, 400000ull}) {
      volatile uint16_t playedStatus = 0, skippedStatus = 0;
      Block a = startVoice(c.data, playedStatus);
      Bytes played(skipped + 300);
      hostVoiceFill(played.data(), uint32_t(skipped), c.rate);
      const uint16_t statusThen = playedStatus;
      hostVoiceFill(played.data() + skipped, 300, c.rate);
      const uint16_t statusPlayed = playedStatus;
      const bool busyPlayed = hostVoiceBusy();
      freeBlock(a);

      Block b = startVoice(c.data, skippedStatus);
      hostVoiceSkip(skipped, c.rate);
      EXPECT_EQ(skippedStatus, statusThen) << "just after " << skipped << " skipped";
      Bytes after(300);
      hostVoiceFill(after.data(), uint32_t(after.size()), c.rate);
      EXPECT_EQ(Bytes(played.end() - 300, played.end()), after) << skipped << " skipped";
      EXPECT_EQ(skippedStatus, statusPlayed) << skipped << " skipped";
      EXPECT_EQ(hostVoiceBusy(), busyPlayed);
      freeBlock(b);
    }
  }
}

// In manySampleBlocks, heard at 1 MHz: the status word after `t` microseconds, the last
// marker passed (one after every tenth sample of the loop), playing before the first. The
// samples are 1 us each, and every 16 block headers read with no output of 1 ms or more
// come with the driver's 2 ms pause before the next; each pass starts the count afresh.
uint16_t markerAfter(uint64_t t) {
  uint64_t now = 1;   // the sample before the loop
  int walk = 16 - 2;  // its header and the repeat's
  uint16_t status = VoicePlaying;
  auto header = [&] {
    if (walk == 0) {
      now += 2000;
      walk = 16;
    }
    --walk;
  };
  for (;;) {
    for (int i = 0; i < 3000; ++i) {
      header();
      if (now > t) return status;
      now += 1;
      if (i % 10 == 9) {
        header();
        if (now > t) return status;
        status = uint16_t(i + 1);
      }
    }
    header();  // the repeat end, where the count starts again
    walk = 16;
  }
}

TEST(VoiceDriver, MarkersPassedOverLeaveTheStatusWordAsPlayedOnes) {
  for (uint64_t t : {5ull, 10ull, 11ull, 12ull, 2999ull, 3001ull, 3010ull, 3011ull, 123457ull, 9000000ull}) {
    for (bool listen : {false, true}) {
      volatile uint16_t status = 0;
      Block buffer = startVoice(manySampleBlocks(), status);
      if (listen) {
        Bytes heard(t);
        hostVoiceFill(heard.data(), uint32_t(t), 1000000);
      } else {
        hostVoiceSkip(t, 1000000);
      }
      EXPECT_EQ(status, markerAfter(t)) << t << (listen ? " us heard" : " us passed over");
      freeBlock(buffer);
    }
  }
}

// The work a sound costs is in proportion to its data and to the samples heard: a loop of
// 15,000 empty blocks around one sample is walked a few times, not once a sample.
TEST(VoiceDriver, ALoopOfEmptyBlocksIsWalkedOnceNotOnceASample) {
  volatile uint16_t status = 0;
  const Bytes data = spinBlocks();
  Block buffer = startVoice(data, status);
  Bytes heard(44100);  // a second in a window
  hostVoiceFill(heard.data(), uint32_t(heard.size()), 44100);
  // The pauses in the walk of the empty blocks: the first sample comes after 1.874 s.
  EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](uint8_t s) { return s == 128; }));
  hostVoiceSkip(3600ull * 1000000, 1000000);  // an hour on a 1 MHz tape, not heard
  EXPECT_TRUE(hostVoiceBusy());
  EXPECT_EQ(status, VoicePlaying);
  EXPECT_LE(hostVoice.blocksWalked, 3u * 15003) << "blocks walked for " << heard.size() << " samples";
  freeBlock(buffer);
}




// The rate a Sound Blaster plays for a time constant.
uint32_t rateOfConstant(uint32_t timeConstant) { return 1000000 / (256 - timeConstant); }

// The samples and rate of a VOC file of 8-bit sound blocks (1 and 9), read independently
// of the driver; a new-format block plays at the card's nearest rate.
bool vocSamples(const Bytes& voc, Bytes& samples, uint32_t& rate) {
  size_t at = voc[20] | voc[21] << 8;
  while (at < voc.size() && voc[at] != 0) {
    if (at + 4 > voc.size()) return false;
    size_t size = voc[at + 1] | voc[at + 2] << 8 | voc[at + 3] << 16;
    size_t from = at + 4, to = std::min(voc.size(), from + size);
    if (voc[at] == 1 && voc[from + 1] == 0) {
      rate = rateOfConstant(voc[from]);
      samples.insert(samples.end(), voc.begin() + long(from + 2), voc.begin() + long(to));
    } else if (voc[at] == 9 && voc[from + 4] == 8 && voc[from + 5] == 1) {
      const uint32_t stated = voc[from] | voc[from + 1] << 8 | voc[from + 2] << 16;
      rate = rateOfConstant(256 - (1000000 + stated / 2) / stated);
      samples.insert(samples.end(), voc.begin() + long(from + 12), voc.begin() + long(to));
    } else {
      return false;
    }
    at = from + size;
  }
  return true;
}

class FixtureSound : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureSound, IsHeardSampleForSampleAndTheWaitLastsItsDuration) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  Bytes voc = readFixture(std::string("voc/") + GetParam());
  ASSERT_GT(voc.size(), 26u);
  Bytes samples;
  uint32_t rate = 0;
  ASSERT_TRUE(vocSamples(voc, samples, rate));
  Presentation p;
  p.records = {soundRecord(voc), opRecord(OpWaitSound)};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  EXPECT_EQ(run.tapeRate, rate);
  const uint64_t start = firstCallTime(run, 6);
  EXPECT_TRUE(heardAt(run, samples, tapeIndex(run, start)));
  EXPECT_TRUE(silentFrom(run, tapeIndex(run, start) + samples.size()));
  const double seconds = double(firstCallTime(run, 8) - start) / 1e9;
  EXPECT_NEAR(seconds, double(samples.size()) / rate, 0.002) << "the wait ends with the sound";
  // The DOS card's timing: each sample lasts 256 - time constant microseconds.
  EXPECT_NEAR(seconds, double(samples.size()) * (1000000 / rate) / 1e6, 0.002);
}

INSTANTIATE_TEST_SUITE_P(Files, FixtureSound,
                         ::testing::Values("allegro5_welcome.voc", "roadwarrior_SIREN.VOC",
                                           "roadwarrior_OFFGRID.VOC", "roadwarrior_PLANE1.VOC",
                                           "qb40_TEST1.VOC"));

const Bytes SamplesA = rampSamples(10000, 0);  // one second
const Bytes SamplesB = rampSamples(5000, 99);  // half a second
Bytes vocA() { return vocFile({vocSound(Tc10k, SamplesA), vocEnd()}); }
Bytes vocB() { return vocFile({vocSound(Tc10k, SamplesB), vocEnd()}); }

TEST(SoundRecords, ASecondSoundReplacesTheFirst) {
  Presentation p;
  p.records = {soundRecord(vocA()), soundRecord(vocB()), opRecord(OpWaitSound)};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 6, 8, 9}));
  const size_t at = tapeIndex(run, firstCallTime(run, 6, 1));
  EXPECT_TRUE(heardAt(run, SamplesB, at)) << "the first is stopped at once";
  EXPECT_TRUE(silentFrom(run, at + SamplesB.size()));

  // With an animation between, the first is heard until the second starts.
  p.records = {soundRecord(vocA()), animationRecord(countingFli(5, 7), 1), soundRecord(vocB()),
               opRecord(OpWaitSound)};
  run = runPresentation(build(p));
  const size_t a = tapeIndex(run, firstCallTime(run, 6, 0));
  const size_t b = tapeIndex(run, firstCallTime(run, 6, 1));
  ASSERT_GT(b - a, 3000u);
  ASSERT_LT(b - a, SamplesA.size());
  EXPECT_TRUE(heardAt(run, Bytes(SamplesA.begin(), SamplesA.begin() + long(b - a)), a));
  EXPECT_TRUE(heardAt(run, SamplesB, b));
}

TEST(SoundRecords, ASoundGoesOnUnderTheAnimationAndStopsAfterTheFirstHalfOfTheEndFade) {
  Presentation p;
  p.fadeIn = 1;
  p.fadeOut = 2;
  const Bytes long5s = rampSamples(50000, 3);
  p.records = {soundRecord(vocFile({vocSound(Tc10k, long5s)})), animationRecord(countingFli(5, 7), 1)};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  // The start fade's 126 retraces, the five frames, the end fade's 126.
  ASSERT_EQ(run.retraces.size(), 126u + 5 + 126);
  const RetraceShot& lastStep = run.retraces[126 + 5 + 62];
  EXPECT_EQ(lastStep.mode, VideoModeGraphics);
  // Shown as the last step begins: one step from black.
  EXPECT_TRUE(std::all_of(lastStep.dac, lastStep.dac + 768, [](uint8_t c) { return c <= 1; }));
  const uint64_t stop = firstCallTime(run, 8);
  EXPECT_EQ(stop, lastStep.atNs) << "stopped as soon as the picture has faded";
  EXPECT_EQ(run.retraces[126 + 5 + 63].mode, 3) << "before the text mode comes back";

  const size_t start = tapeIndex(run, firstCallTime(run, 6));
  const size_t end = tapeIndex(run, stop);
  ASSERT_LT(end - start, long5s.size());
  EXPECT_GT(end - start, 10000u) << "heard through the animation and the fade";
  EXPECT_TRUE(heardAt(run, Bytes(long5s.begin(), long5s.begin() + long(end - start)), start));
  EXPECT_TRUE(silentFrom(run, end + 1));
}

TEST(SoundRecords, AWaitHoldsThroughKeys) {
  Presentation p;
  p.records = {soundRecord(vocA()), opRecord(OpWaitSound)};
  RunSetup setup;
  setup.keys = {{100 * Ms, 0x1E61}, {200 * Ms, 0x3920}};
  PlayerRun run = runPresentation(build(p), setup);
  EXPECT_GE(firstCallTime(run, 8), 1000 * Ms);
  EXPECT_EQ(run.keysRead, 0u) << "keys other than Esc stay for the next animation";
}

// Esc ends the presentation in the middle of the wait: the sound is
// stopped then, the driver terminated, and the animation after the wait never starts.
TEST(SoundRecords, EscEndsAWait) {
  Presentation p;
  p.records = {soundRecord(vocA()), opRecord(OpWaitSound), animationRecord(countingFli(2, 0), 1)};
  RunSetup setup;
  setup.keys = {{100 * Ms, KeyWordEsc}};
  PlayerRun run = runPresentation(build(p), setup);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_GE(firstCallTime(run, 8), 100 * Ms);
  EXPECT_LT(firstCallTime(run, 8), 150 * Ms);
  EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  EXPECT_EQ(run.keysRead, 1u);
  EXPECT_TRUE(run.frames.empty()) << "the animation after the wait played";
}

class ShortSound : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ShortSound, WithoutDataBlocksStartsNoOutputAndTheScriptGoesOn) {
  const uint32_t length = GetParam();
  Bytes voc = vocFile({vocEnd()});
  voc.resize(length, 0);
  Presentation p;
  p.records = {soundRecord(voc), opRecord(OpWaitSound), animationRecord(countingFli(2, 0), 1)};
  PlayerRun run = runPresentation(build(p));
  EXPECT_EQ(run.exitCode, 1);
  const Calls expected = length > 26 ? Calls{3, 5, 6, 8, 9} : Calls{3, 5, 8, 9};
  EXPECT_EQ(functionsCalled(run), expected);
  EXPECT_EQ(run.frames.size(), 2u);
  EXPECT_EQ(run.blocksAtExit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortSound, ::testing::Values(0u, 1u, 25u, 26u, 27u));

TEST(SoundRecords, ASoundCutInsideABlockAt64000BytesPlaysWhatWasLoaded) {
  const Bytes samples = rampSamples(70000, 5);
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(Tc10k, samples), vocEnd()})), opRecord(OpWaitSound)};
  PlayerRun run = runPresentation(build(p));
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, 6, 8, 9}));
  EXPECT_EQ(run.calls[2].length, 63974);
  const size_t loaded = 63974 - 6;  // the block's header and its rate and pack bytes
  const size_t start = tapeIndex(run, firstCallTime(run, 6));
  EXPECT_TRUE(heardAt(run, Bytes(samples.begin(), samples.begin() + long(loaded)), start));
  EXPECT_TRUE(silentFrom(run, start + loaded));
  EXPECT_NEAR(double(firstCallTime(run, 8) - firstCallTime(run, 6)) / 1e9, loaded / 10000.0, 0.002);
}

}  // namespace
