// The host's voice driver against the DOS one: made VOC files with every block type and
// every format the driver meets are played by DRVPROBE.COM and VOICE.DRV on the emulated
// PC and by the host voice, and what the host plays, heard at 1 MHz (a sample of time
// constant t as 256 - t equal values), equals what the PC's Sound Blaster was sent, sample
// for sample and microsecond for microsecond; the status word takes the same values in the
// same order. Hostile files at 1 MHz (loops of empty blocks around a sample, loops of one
// sample, long runs of empty or one-sample blocks) play the same on both while VSHARE.COM
// counts the turns of its own loop under the driver's interrupts: the program keeps a fair
// share of the processor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/host/machine_host.h"
#include "platform/host/machine_voice.h"
#include "tests/pc/pc_session.h"
#include "tests/support/voc_sounds.h"

namespace {

constexpr size_t VocHeaderBytes = 26;
constexpr size_t LoadMax = 63974;  // what the player loads of a sound, less the header
constexpr uint8_t Tc10k = 156, Tc8k = 131, Tc22k = 211, Tc1M = 255;
constexpr uint32_t HeardRate = 1000000;

Bytes ramp(size_t count, uint8_t from = 0) {
  Bytes samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(from + i * 7);
  return samples;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes repeated(const Bytes& block, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i) all = all + block;
  return all;
}

// The PC's record, a microsecond to a value.
Bytes HeardOnPc(const std::vector<PcSoundRun>& runs) {
  Bytes heard;
  for (const PcSoundRun& run : runs) {
    const size_t period = 256 - run.timeConstant;
    if (run.silence) {
      heard.insert(heard.end(), size_t(run.count) * period, 0x80);
      continue;
    }
    for (uint8_t sample : run.samples) heard.insert(heard.end(), period, sample);
  }
  return heard;
}

struct HostHeard {
  Bytes samples;                   // at 1 MHz until the sound ended, or `most`
  std::vector<uint16_t> statuses;  // the status word's values while samples played
  bool ended;
};

HostHeard HeardOnHost(const Bytes& voc, size_t loaded, size_t most) {
  HostHeard result;
  resetHostMachine();
  Bytes data(voc.begin() + long(std::min(voc.size(), VocHeaderBytes)), voc.end());
  if (data.size() > LoadMax) data.resize(LoadMax);
  Block buffer = allocBlock(uint16_t(data.size()));
  std::memcpy(buffer.bytes, data.data(), data.size());
  volatile uint16_t status = 0;
  driverCall(Block{}, 3);
  driverCallStatus(Block{}, &status);
  driverCallBuffer(Block{}, buffer, uint16_t(std::min(loaded, data.size())));
  uint8_t sample;
  while (hostVoiceBusy() && result.samples.size() < most) {
    const uint16_t now = status;
    if (result.statuses.empty() || result.statuses.back() != now) result.statuses.push_back(now);
    hostVoiceFill(&sample, 1, HeardRate);
    result.samples.push_back(sample);
  }
  result.ended = !hostVoiceBusy();
  driverCall(Block{}, 8);
  freeBlock(buffer);
  return result;
}

// The values the PC's status word held while the card played samples or a silence.
std::vector<uint16_t> StatusesOnPc(const PcOutcome& run) {
  std::vector<uint16_t> values;
  const std::vector<HostVoiceStatus>& changes = run.voiceStatus;
  for (size_t i = 0; i < changes.size(); ++i) {
    const uint64_t from = changes[i].ns;
    const uint64_t to = i + 1 < changes.size() ? changes[i + 1].ns : UINT64_MAX;
    for (const PcSoundRun& sound : run.sound) {
      const uint64_t end = sound.startNs + uint64_t(sound.count) * (256 - sound.timeConstant) * 1000;
      if (from < end && to > sound.startNs) {
        if (values.empty() || values.back() != changes[i].value) values.push_back(changes[i].value);
        break;
      }
    }
  }
  return values;
}

struct VoiceCase {
  const char* name;
  Bytes voc;
  size_t loaded = LoadMax;  // bytes of its blocks handed over
  bool endless = false;     // stopped after a while on the PC
};

PcOutcome PlayOnPc(const VoiceCase& c) {
  PcSetup setup;
  setup.files = {{"DRVPROBE.COM", fileBytes(CLIPSHOW_DRIVER_PROBE)},
                 {"VOICE.DRV", fileBytes(CLIPSHOW_VOICE_DRIVER)},
                 {"SOUND.VOC", c.voc}};
  setup.program = "DRVPROBE.COM";
  std::string load = c.loaded < LoadMax ? "L" + std::to_string(c.loaded) + " " : "";
  setup.tail = "I S " + load + (c.endless ? "PSOUND.VOC T4 X Q" : "PSOUND.VOC W Q");
  setup.limitSeconds = 60;
  return RunOnPc(setup);
}

TEST(VoiceOnPcAndHost, EveryBlockTypeAndFormatPlaysTheSame) {
  const Bytes tone = squareWave(rateOf(Tc10k), 700, 0.02);
  const Bytes noise = ramp(150, 3);
  const Bytes stereo = ramp(200, 90);
  const VoiceCase cases[] = {
      {"8-bit mono", vocFile({vocSound(Tc10k, 0, tone), vocContinuation(noise), vocEnd()})},
      {"8-bit stereo by block 8, then mono",
       vocFile({vocExtended(uint16_t(65536 - 256000000 / 16000), 0, 1), vocSound(0, 0, stereo),
                vocContinuation(stereo), vocSound(Tc22k, 0, noise), vocEnd()})},
      {"8-bit stereo by block 9, then mono",
       vocFile({vocNewFormat(11025, 8, 2, 0, stereo), vocContinuation(stereo),
                vocNewFormat(11025, 8, 1, 0, noise), vocEnd()})},
      {"16-bit, then 8-bit", vocFile({vocNewFormat(11025, 16, 1, 4, stereo), vocContinuation(stereo),
                                      vocSound(Tc8k, 0, noise), vocEnd()})},
      {"ADPCM packs 1, 2 and 3, their continuations, a packed extended block",
       vocFile({vocSound(Tc10k, 1, noise), vocContinuation(noise), vocSound(Tc10k, 2, noise),
                vocSound(Tc10k, 3, noise), vocContinuation(noise),
                vocExtended(uint16_t(65536 - 256000000 / 8000), 1, 0), vocSound(Tc10k, 0, noise),
                vocSound(Tc8k, 0, tone), vocEnd()})},
      {"extended mono with a low byte, and one left pending over a silence",
       vocFile({vocExtended(0xA37F, 0, 0), vocSound(Tc10k, 0, noise), vocExtended(0xC100, 0, 0),
                vocSilence(30, Tc8k), vocSound(Tc22k, 0, noise), vocEnd()})},
      {"new-format rates rounded and held to a byte",
       vocFile({vocNewFormat(11025, 8, 1, 0, noise), vocNewFormat(1000, 8, 1, 0, ramp(5)),
                vocNewFormat(3000000, 8, 1, 0, noise), vocNewFormat(0, 8, 1, 0, noise),
                vocContinuation(noise), vocNewFormat(22050, 8, 1, 0, {}), vocContinuation(noise), vocEnd()})},
      {"markers, 0 among them, and texts",
       vocFile({vocMarker(7), vocSound(Tc10k, 0, noise), vocMarker(0), vocText("between"), vocMarker(0x1234),
                vocSound(Tc10k, 0, noise), vocMarker(9), vocEnd()})},
      {"silences, of 1 sample and of 65,536",
       vocFile({vocSilence(0, Tc1M), vocSound(Tc10k, 0, noise), vocSilence(0xFFFF, Tc1M),
                vocSilence(99, Tc10k), vocContinuation(noise), vocEnd()})},
      {"repeats: twice more, none more, an end without a start, a loop of nothing",
       vocFile({vocRepeatEnd(), vocRepeat(2), vocSound(Tc10k, 0, noise), vocMarker(5), vocRepeatEnd(),
                vocRepeat(0), vocSilence(9, Tc10k), vocRepeatEnd(), vocRepeat(0xFFFF), vocText("nothing"),
                vocMarker(3), vocRepeatEnd(), vocSound(Tc8k, 0, tone), vocEnd()})},
      {"nested repeats: the inner takes the outer's place",
       vocFile({vocRepeat(3), vocSound(Tc10k, 0, ramp(20)), vocRepeat(1), vocSound(Tc8k, 0, ramp(30, 50)),
                vocRepeatEnd(), vocSound(Tc22k, 0, ramp(40, 9)), vocRepeatEnd(), vocEnd()})},
      {"a loop entered in another state each pass",
       vocFile({vocSound(Tc10k, 0, noise), vocRepeat(4), vocContinuation(ramp(25, 1)),
                vocExtended(uint16_t(65536 - 256000000 / 8000), 0, 0), vocSound(Tc10k, 0, ramp(10, 2)),
                vocSound(Tc10k, 1, noise), vocExtended(0xD200, 0, 0), vocRepeatEnd(), vocEnd()})},
      {"a block cut by the loaded bytes",
       vocFile({vocSound(Tc10k, 0, noise), vocSound(Tc8k, 0, tone), vocEnd()}), 156 + 6 + 77},
      {"a header cut by the loaded bytes",
       vocFile({vocSound(Tc10k, 0, noise), vocSound(Tc8k, 0, tone), vocEnd()}), 156 + 2},
      {"a block longer than the file",
       vocFile({vocSound(Tc10k, 0, noise)}) + Bytes{1, 0x00, 0x10, 0x00, Tc8k, 0} + tone},
      {"a block longer than the file, its length past 16 MiB",
       vocFile({vocSound(Tc10k, 0, noise)}) + Bytes{2, 0xFF, 0xFF, 0xFF} + noise},
      // The DOS driver pauses in the walk of the empty blocks and after each short pass.
      {"an endless loop around one sample among empty blocks",
       vocFile({vocRepeat(0xFFFF), repeated(vocText(""), 300), vocSound(Tc1M, 0, {200}), vocSilence(2, Tc1M),
                vocRepeatEnd(), vocEnd()}),
       LoadMax, true},
      {"an endless loop of a tone and a marker",
       vocFile({vocRepeat(0xFFFF), vocSound(Tc22k, 0, tone), vocMarker(77), vocRepeatEnd(), vocEnd()}),
       LoadMax, true},
  };
  for (const VoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcOutcome pc = PlayOnPc(c);
    ASSERT_TRUE(pc.faults.empty()) << Describe(pc);
    ASSERT_TRUE(pc.exited) << Describe(pc);
    const Bytes onPc = HeardOnPc(pc.sound);
    const HostHeard host = HeardOnHost(c.voc, c.loaded, c.endless ? onPc.size() : onPc.size() + 1000000);
    ASSERT_FALSE(onPc.empty());
    if (c.endless) {
      // Stopped on the PC in its last run; the host has played at least as far.
      ASSERT_GE(host.samples.size(), onPc.size());
      EXPECT_FALSE(host.ended);
      EXPECT_TRUE(std::equal(onPc.begin(), onPc.end(), host.samples.begin()));
    } else {
      EXPECT_TRUE(host.ended);
      EXPECT_EQ(host.samples.size(), onPc.size());
      EXPECT_TRUE(host.samples == onPc)
          << "first difference at microsecond "
          << std::mismatch(host.samples.begin(), host.samples.end(), onPc.begin(), onPc.end()).first -
                 host.samples.begin();
      EXPECT_EQ(host.statuses, StatusesOnPc(pc));
    }
  }
}

// A run of VSHARE.COM: its two counts and the status word as it stopped the voice.
struct Share {
  PcOutcome pc;
  bool counted = false;
  uint64_t alone = 0, playing = 0;
  uint16_t statusAtEnd = 0;
};

constexpr int ShareTicks = 4;  // 220 ms of each count

Share ShareOnPc(const Bytes& voc) {
  PcSetup setup;
  setup.files = {{"VSHARE.COM", fileBytes(CLIPSHOW_VOICE_SHARE)},
                 {"VOICE.DRV", fileBytes(CLIPSHOW_VOICE_DRIVER)},
                 {"SOUND.VOC", voc}};
  setup.program = "VSHARE.COM";
  setup.tail = "SOUND.VOC " + std::to_string(ShareTicks);
  setup.limitSeconds = 20;
  Share share;
  share.pc = RunOnPc(setup);
  std::istringstream line(share.pc.output);
  char letter = 0;
  line >> letter >> share.alone >> share.playing >> share.statusAtEnd;
  share.counted = letter == 'C' && !line.fail();
  return share;
}

struct HostileCase {
  const char* name;
  Bytes voc;
};

// Whatever the file, the driver's work at an interrupt is bounded and what it gives the
// card lasts long enough, so the program it interrupts keeps more than half the processor;
// and the host voice plays exactly what the card was given.
TEST(VoiceOnPcAndHost, HostileFilesLeaveTheProgramItsShareAndPlayTheSame) {
  const Bytes tone = squareWave(rateOf(Tc10k), 700, 0.05);
  const Bytes text = vocBlock(5, {});  // an empty text: 4 bytes
  Bytes ones = vocSound(Tc1M, 0, {1});
  for (int i = 0; i < 12000; ++i) ones = ones + vocContinuation({uint8_t(i)});
  const Bytes empties =
      repeated(text + vocMarker(0) + vocSound(Tc1M, 0, {}) + vocContinuation({}) + vocBlock(0x42, {}), 60);
  const HostileCase cases[] = {
      {"(a) a loop for ever of 15,000 empty blocks around one sample",
       vocFile(
           {vocRepeat(0xFFFF), repeated(text, 15000), vocSound(Tc1M, 0, {200}), vocRepeatEnd(), vocEnd()})},
      {"(a) a loop for ever of 300 empty blocks of every kind around a sample and a silence",
       vocFile({vocRepeat(0xFFFF), empties, vocSound(Tc1M, 0, {200}), vocSilence(2, Tc1M), vocRepeatEnd(),
                vocEnd()})},
      {"(b) a loop for ever of one sample",
       vocFile({vocRepeat(0xFFFF), vocSound(Tc1M, 0, {77}), vocRepeatEnd()})},
      {"(b) a loop for ever of a one-sample silence and a marker",
       vocFile({vocRepeat(0xFFFF), vocSilence(1, Tc1M), vocMarker(5), vocRepeatEnd()})},
      {"(b) a loop for ever of 16 one-sample blocks",
       vocFile({vocRepeat(0xFFFF), repeated(vocSound(Tc1M, 0, {90}), 16), vocRepeatEnd()})},
      {"(c) 15,000 empty blocks, then a tone", vocFile({repeated(text, 15000), vocSound(Tc10k, 0, tone)})},
      {"(c) 12,000 one-sample blocks", vocFile({ones, vocEnd()})},
      {"(d) a loop for ever of 600 empty blocks, left, then a tone",
       vocFile({vocRepeat(0xFFFF), repeated(text, 600), vocRepeatEnd(), vocSound(Tc10k, 0, tone)})},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.voc.size(), VocHeaderBytes + LoadMax) << "the whole file is loaded";
    const Share share = ShareOnPc(c.voc);
    if (!share.pc.faults.empty() || !share.pc.exited || !share.counted) {
      ADD_FAILURE() << "the program never finished its count: " << Describe(share.pc);
      continue;
    }
    std::printf("%s: %llu turns alone, %llu playing (%.1f%%), %llu instructions\n", c.name,
                (unsigned long long)share.alone, (unsigned long long)share.playing,
                100.0 * double(share.playing) / double(share.alone),
                (unsigned long long)share.pc.instructions);
    EXPECT_GT(share.playing * 2, share.alone) << "the program kept less than half the processor";

    const Bytes onPc = HeardOnPc(share.pc.sound);
    ASSERT_FALSE(onPc.empty());
    if (share.statusAtEnd != 0) {
      // Stopped while it played: the host has played at least as far, the same.
      const HostHeard host = HeardOnHost(c.voc, LoadMax, onPc.size());
      ASSERT_GE(host.samples.size(), onPc.size());
      EXPECT_FALSE(host.ended);
      EXPECT_TRUE(std::equal(onPc.begin(), onPc.end(), host.samples.begin()))
          << "first difference at microsecond "
          << std::mismatch(onPc.begin(), onPc.end(), host.samples.begin()).first - onPc.begin();
      // The 0 of the stop aside, the status word took the same values.
      std::vector<uint16_t> statuses = StatusesOnPc(share.pc);
      if (!statuses.empty() && statuses.back() == 0) statuses.pop_back();
      EXPECT_EQ(host.statuses, statuses);
    } else {
      const HostHeard host = HeardOnHost(c.voc, LoadMax, onPc.size() + 1000000);
      EXPECT_TRUE(host.ended);
      EXPECT_TRUE(host.samples == onPc)
          << host.samples.size() << " us on the host, " << onPc.size() << " on the PC";
      EXPECT_EQ(host.statuses, StatusesOnPc(share.pc));
    }
  }
}

}  // namespace
