// Whole sounds on the host, built under the address and undefined-behaviour sanitizers: a
// presentation whose header asks for them plays each sound to its end; records cut short,
// empty or claiming more than the file holds play what is there; a stop, a replacement and
// the host voice's whole bytes against a loaded buffer never leave the voice reading bytes
// that were given back.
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
constexpr uint8_t Tc10k = 156;  // 10,000 Hz, which the tape takes sample for sample
constexpr uint16_t Whole = WholeSoundCall;
constexpr size_t FlagsAt = TestImageLength + DriverImageLength + PresentationFlagsOffset;

Bytes asWhole(Bytes file) {
  file[FlagsAt] = PresentationSoundsWhole;
  return file;
}




Bytes prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + long(n)); }

const Bytes Long = rampSamples(70000, 5);  // 7 s, more than 64,000 bytes of file
Bytes longVoc() { return vocFile({vocSound(Tc10k, Long), vocEnd()}); }

// The sound that a presentation without the flag cuts at 64,000 bytes is heard to its end,
// and the wait lasts all of it; the whole data blocks go to the voice in one call.
TEST(WholeSounds, ALongSoundIsHeardToItsEndAndTheWaitLastsIt) {
  Presentation p;
  p.records = {soundRecord(longVoc()), opRecord(OpWaitSound)};
  PlayerRun run = runPresentation(asWhole(build(p)));
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, Whole, 8, 9}));
  EXPECT_EQ(run.calls[2].length, longVoc().size() - 26);
  const size_t start = tapeIndex(run, firstCallTime(run, Whole));
  EXPECT_TRUE(heardAt(run, Long, start));
  EXPECT_TRUE(silentFrom(run, start + Long.size()));
  EXPECT_NEAR(double(firstCallTime(run, 8) - firstCallTime(run, Whole)) / 1e9, 7.0, 0.002);
  EXPECT_EQ(run.blocksAtExit, 0u);
}

// The file ends inside a sound record, at `kept` bytes of its VOC: what is there plays
// until the end of the presentation stops it (after the first half of its fade), the
// voice is handed no byte the file does not hold, and nothing is left allocated.
TEST(WholeSounds, ARecordCutShortPlaysWhatTheFileHolds) {
  const struct {
    size_t kept;
    bool started;
  } cases[] = {
      {10, false},              // inside the VOC header: no data blocks
      {26, false},              // the data blocks' place, and nothing there
      {26 + 3, true},           // a block header cut short: started, and ended at once
      {26 + 6 + 40000, true},   // inside the sound block
      {26 + 6 + 70000, true},   // the block whole, without the end block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    Presentation p;
    p.fadeOut = 2;
    p.records = {soundRecord(longVoc()), opRecord(OpWaitSound)};
    Bytes file = asWhole(build(p));
    file.resize(FirstRecordOffset + 16 + c.kept);
    PlayerRun run = runPresentation(file);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.limitReached);
    EXPECT_EQ(run.blocksAtExit, 0u);
    if (!c.started) {
      EXPECT_EQ(functionsCalled(run), (Calls{3, 5, 8, 9}));
      continue;
    }
    ASSERT_EQ(functionsCalled(run), (Calls{3, 5, Whole, 8, 9}));
    EXPECT_EQ(run.calls[2].length, c.kept - 26);
    const size_t start = tapeIndex(run, firstCallTime(run, Whole));
    const size_t stop = tapeIndex(run, firstCallTime(run, 8));
    const size_t heard = std::min(stop - start, c.kept > 32 ? c.kept - 32 : 0);
    if (c.kept > 32) {
      EXPECT_GT(heard, 5000u) << "heard through the end fade's first half";
    }
    EXPECT_TRUE(heardAt(run, prefix(Long, heard), start));
    EXPECT_TRUE(silentFrom(run, start + heard + 1));
  }
}

// Records too short to hold data blocks start nothing and the script goes on; a record that
// claims nearly 2 GiB on a file of a few kilobytes is read as far as the file goes.
TEST(WholeSounds, EmptyAndOverclaimingRecords) {
  for (const uint32_t length : {0u, 1u, 25u, 26u, 27u}) {
    SCOPED_TRACE(length);
    Bytes voc = vocFile({vocEnd()});
    voc.resize(length, 0);
    Presentation p;
    p.records = {soundRecord(voc), opRecord(OpWaitSound), animationRecord(countingFli(2, 0), 1)};
    PlayerRun run = runPresentation(asWhole(build(p)));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(functionsCalled(run), length > 26 ? (Calls{3, 5, Whole, 8, 9}) : (Calls{3, 5, 8, 9}));
    EXPECT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.blocksAtExit, 0u);
  }
  const Bytes samples = rampSamples(3000, 9);
  const Bytes voc = vocFile({vocSound(Tc10k, samples), vocEnd()});
  Presentation p;
  p.fadeOut = 2;
  p.records = {recordHeader(OpPlaySound, 0x7FFFFFF0) + voc};
  PlayerRun run = runPresentation(asWhole(build(p)));
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, Whole, 8, 9}));
  EXPECT_EQ(run.calls[2].length, voc.size() - 26 + 1) << "the data blocks and the final byte";
  const size_t start = tapeIndex(run, firstCallTime(run, Whole));
  EXPECT_TRUE(heardAt(run, samples, start));
  EXPECT_TRUE(silentFrom(run, start + samples.size()));
  EXPECT_EQ(run.blocksAtExit, 0u);
}

const Bytes SamplesA = rampSamples(10000, 0);  // one second
const Bytes SamplesB = rampSamples(5000, 99);  // half a second

// A stop record, then a new whole sound: the first is heard until the stop, the second
// from its start to its end; and a sound replaced by the next record without a stop.
TEST(WholeSounds, AStopThenANewSoundAndASoundReplaced) {
  const Bytes a = vocFile({vocSound(Tc10k, SamplesA), vocEnd()});
  const Bytes b = vocFile({vocSound(Tc10k, SamplesB), vocEnd()});
  Presentation p;
  p.records = {soundRecord(a), animationRecord(countingFli(5, 7), 1), opRecord(OpStopSound), soundRecord(b),
               opRecord(OpWaitSound)};
  PlayerRun run = runPresentation(asWhole(build(p)));
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, Whole, 8, Whole, 8, 9}));
  const size_t first = tapeIndex(run, firstCallTime(run, Whole, 0));
  const size_t stop = tapeIndex(run, firstCallTime(run, 8, 0));
  const size_t second = tapeIndex(run, firstCallTime(run, Whole, 1));
  ASSERT_GT(stop - first, 3000u);
  ASSERT_LT(stop - first, SamplesA.size());
  EXPECT_TRUE(heardAt(run, prefix(SamplesA, stop - first), first));
  EXPECT_TRUE(heardAt(run, SamplesB, second));
  EXPECT_TRUE(silentFrom(run, second + SamplesB.size()));
  EXPECT_EQ(run.blocksAtExit, 0u);

  p.records = {soundRecord(a), soundRecord(b), opRecord(OpWaitSound)};
  run = runPresentation(asWhole(build(p)));
  ASSERT_EQ(functionsCalled(run), (Calls{3, 5, Whole, 8, Whole, 8, 9}));
  const size_t at = tapeIndex(run, firstCallTime(run, Whole, 1));
  EXPECT_TRUE(heardAt(run, SamplesB, at)) << "the first is stopped at once";
  EXPECT_TRUE(silentFrom(run, at + SamplesB.size()));
}

Bytes samplesOf(const Bytes& samples) { return vocSound(Tc10k, samples) + vocEnd(); }
Bytes heard(uint32_t count) {
  Bytes out(count);
  hostVoiceFill(out.data(), count, 10000);
  return out;
}

// The host voice: a whole sound, a loaded buffer and a whole sound again, each after
// function 8 and the whole sound's end as the player does them, and again without them
// (as a driver's function 6 may replace a sound). Each plays its own bytes; a whole
// sound's bytes are given back only when nothing walks them.
TEST(WholeSoundVoice, AWholeSoundReplacedByALoadedOneAndBack) {
  const Bytes a = rampSamples(4000, 1), b = rampSamples(3000, 2), c = rampSamples(2000, 3);
  for (const bool stops : {true, false}) {
    SCOPED_TRACE(stops ? "stopped between" : "replaced while playing");
    resetHostMachine();
    volatile uint16_t status = 0;
    ASSERT_EQ(driverCall(Block{}, 3), 0);
    driverCallStatus(Block{}, &status);
    auto stop = [&] {
      if (!stops) return;
      driverCall(Block{}, 8);
      hostVoiceEndWhole();
      EXPECT_TRUE(hostVoice.wholeSound.empty());
      EXPECT_EQ(status, 0);
    };
    hostVoiceStartWhole(samplesOf(a));
    EXPECT_EQ(status, VoicePlaying);
    EXPECT_EQ(heard(1000), prefix(a, 1000));
    stop();
    const Bytes loaded = samplesOf(b);
    Block buffer = allocBlock(uint16_t(loaded.size()));
    ASSERT_TRUE(blockValid(buffer));
    std::memcpy(buffer.bytes, loaded.data(), loaded.size());
    driverCallBuffer(Block{}, buffer, uint16_t(loaded.size()));
    EXPECT_EQ(heard(1000), prefix(b, 1000));
    // The end of a whole sound while the loaded one plays takes nothing from it.
    hostVoiceEndWhole();
    EXPECT_EQ(heard(1000), Bytes(b.begin() + 1000, b.begin() + 2000));
    stop();
    hostVoiceStartWhole(samplesOf(c));
    EXPECT_EQ(status, VoicePlaying);
    freeBlock(buffer);  // nothing reads it now
    EXPECT_EQ(heard(2000), c);
    EXPECT_EQ(heard(100), Bytes(100, 128));
    EXPECT_EQ(status, 0) << "ended by itself";
    // Ended by itself, without function 8: its bytes are given back, and the voice stays silent.
    hostVoiceEndWhole();
    EXPECT_TRUE(hostVoice.wholeSound.empty());
    EXPECT_EQ(heard(100), Bytes(100, 128));
    hostVoiceSkip(100000, 10000);
    EXPECT_EQ(status, 0);
    driverCall(Block{}, 9);
  }
}

}  // namespace
