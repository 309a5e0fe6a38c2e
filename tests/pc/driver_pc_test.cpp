// The voice driver image on the emulated PC, called by DRVPROBE.COM as the player calls it:
// for every fixture sound and for made ones with every block type, a cut, a stop, an
// endless loop, a replacement and a sound too long for one DMA page, the DSP is sent
// exactly the samples and silences of the VOC data at their time constants, in mono, on
// the card BLASTER names; the wait lasts as long as they do; terminating puts vectors and
// masks back.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr size_t VocHeaderBytes = 26;
constexpr size_t LoadMax = 63974;  // what the player loads of a sound, less the header
constexpr uint8_t Tc22k = 211, Tc11k = 165, Tc10k = 156;

Bytes ToneFile(uint8_t tc, double frequency, double seconds) {
  return vocFile({vocSound(tc, 0, squareWave(rateOf(tc), frequency, seconds)), vocEnd()});
}

// Every block type: marker, text, a tone and its continuation, a silence, a packed block
// and its continuation, a repeat, an extended block for mono and one for stereo, 16-bit and
// stereo new-format data, 8-bit mono new-format data, the end and a block behind it.
Bytes EveryBlockFile() {
  Bytes noise = squareWave(rateOf(Tc10k), 3000, 0.05, 120);
  return vocFile(
      {vocMarker(4660), vocText("every block"), vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 500, 0.1)),
       vocContinuation(squareWave(rateOf(Tc10k), 500, 0.05)), vocSilence(2500, Tc10k),
       vocSound(Tc10k, 1, noise), vocContinuation(noise), vocRepeat(2),
       vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 800, 0.05)), vocRepeatEnd(),
       vocExtended(uint16_t(65536 - 256000000 / 8000), 0, 0), vocSound(0, 0, squareWave(8000, 1000, 0.05)),
       vocExtended(uint16_t(65536 - 256000000 / 16000), 0, 1), vocSound(0, 0, noise),
       vocNewFormat(11025, 16, 1, 4, noise), vocNewFormat(11025, 8, 2, 0, noise),
       vocNewFormat(16000, 8, 1, 0, squareWave(16000, 1200, 0.05)), vocEnd(), vocSound(Tc10k, 0, noise)});
}

Bytes Blocks(const Bytes& voc) { return Bytes(voc.begin() + VocHeaderBytes, voc.end()); }

uint64_t DurationNs(const std::vector<ExpectedRun>& runs) {
  uint64_t ns = 0;
  for (const ExpectedRun& run : runs) ns += uint64_t(run.count) * (256 - run.timeConstant) * 1000;
  return ns;
}

// The first `played` runs are a start of `whole`: equal but for the last, which may stop
// early.
bool IsStartOf(const std::vector<ExpectedRun>& played, const std::vector<ExpectedRun>& whole) {
  if (played.empty() || played.size() > whole.size()) return false;
  for (size_t i = 0; i + 1 < played.size(); ++i)
    if (!(played[i] == whole[i])) return false;
  const ExpectedRun& last = played.back();
  const ExpectedRun& against = whole[played.size() - 1];
  if (last.silence != against.silence || last.timeConstant != against.timeConstant ||
      last.count > against.count)
    return false;
  return std::equal(last.samples.begin(), last.samples.end(), against.samples.begin());
}

struct DriverSetup {
  std::vector<std::pair<std::string, Bytes>> sounds;
  std::string commands;
  std::string blaster = "A220 I5 D1 T4";
  const char* card = nullptr;  // where BLASTER says when null; "" for no card
  bool dmaCountAsProgrammedAtEnd = false;
};

PcOutcome RunProbe(const DriverSetup& d) {
  PcSetup setup;
  setup.files = {{"DRVPROBE.COM", fileBytes(CLIPSHOW_DRIVER_PROBE)},
                 {"VOICE.DRV", fileBytes(CLIPSHOW_VOICE_DRIVER)}};
  for (const auto& sound : d.sounds) setup.files.push_back(sound);
  setup.program = "DRVPROBE.COM";
  setup.tail = d.commands;
  setup.blaster = d.blaster;
  setup.card = d.card ? d.card : d.blaster;
  setup.limitSeconds = 60;
  setup.dmaCountAsProgrammedAtEnd = d.dmaCountAsProgrammedAtEnd;
  return RunOnPc(setup);
}

void ExpectCleanEnd(const PcOutcome& run, const std::vector<std::string>& lines) {
  ASSERT_TRUE(run.faults.empty()) << Describe(run);
  ASSERT_TRUE(run.exited) << Describe(run);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines)
    if (line[0] == 'I') {
      EXPECT_EQ(line, "I 0") << run.output;
    }
  EXPECT_EQ(lines.back(), "Q vectors same masks same") << run.output;
  EXPECT_TRUE(run.picMasksAsAtStart);
  EXPECT_EQ(run.mixerOutput & 0x02, 0) << "the mixer left in stereo";
  for (const PcSoundRun& sound : run.sound) {
    EXPECT_FALSE(sound.stereo);
    EXPECT_TRUE(sound.speaker) << "played with the speaker off";
  }
}

TEST(DriverOnPc, EveryFixtureSoundExactly) {
  if (!fs::is_directory(Fixtures / "voc")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const std::pair<const char*, const char*> files[] = {{"allegro5_welcome.voc", "WELCOME.VOC"},
                                                       {"roadwarrior_SIREN.VOC", "SIREN.VOC"},
                                                       {"roadwarrior_OFFGRID.VOC", "OFFGRID.VOC"},
                                                       {"roadwarrior_PLANE1.VOC", "PLANE1.VOC"},
                                                       {"qb40_TEST1.VOC", "TEST1.VOC"}};
  for (const auto& [fixture, dosName] : files) {
    SCOPED_TRACE(fixture);
    Bytes voc = fileBytes(Fixtures / "voc" / fixture);
    PcOutcome run = RunProbe({{{dosName, voc}}, std::string("I S P") + dosName + " W Q"});
    std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(voc), LoadMax);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(PlayedRuns(run.sound) == expected)
        << PlayedRuns(run.sound).size() << " runs played, " << expected.size() << " expected";
    // The wait lasts as long as the samples, to the timer tick.
    ASSERT_GE(lines.size(), 5u);
    std::string wait = lines[3];
    ASSERT_EQ(wait.rfind("W ", 0), 0u) << run.output;
    double ticks = double(DurationNs(expected)) / 1e9 * 1193182.0 / 65536.0;
    EXPECT_NEAR(std::stod(wait.substr(2)), ticks, 1.01);
  }
}

struct MadeCase {
  const char* name;
  DriverSetup setup;
  const char* sound;  // the file whose data is compared
  size_t loaded;      // of its blocks handed over
  bool whole;         // else only a start of it plays
  int endless;        // times an endless loop is unrolled for the comparison
};

TEST(DriverOnPc, MadeSoundsCutsStopsLoopsAndCards) {
  const Bytes blocks = EveryBlockFile();
  const Bytes tone = ToneFile(Tc22k, 1000, 0.5);
  const Bytes longTone = ToneFile(Tc11k, 600, 3.0);
  const Bytes big = ToneFile(Tc22k, 900, 3.2);
  const Bytes forever = vocFile(
      {vocRepeat(0xFFFF), vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 700, 0.1)), vocRepeatEnd(), vocEnd()});
  const MadeCase cases[] = {
      {"every block type", {{{"BLOCKS.VOC", blocks}}, "I S PBLOCKS.VOC W Q"}, "BLOCKS.VOC", LoadMax, true, 1},
      {"cut at the loaded bytes",
       {{{"LONG.VOC", longTone}}, "I S L5006 PLONG.VOC W Q"},
       "LONG.VOC",
       5006,
       true,
       1},
      {"stopped", {{{"LONG.VOC", longTone}}, "I S PLONG.VOC T18 X T9 M Q"}, "LONG.VOC", LoadMax, false, 1},
      {"endless until stopped",
       {{{"FOREVER.VOC", forever}}, "I S PFOREVER.VOC T18 X T5 Q"},
       "FOREVER.VOC",
       LoadMax,
       false,
       100},
      {"longer than a DMA page allows",
       {{{"BIG.VOC", big}}, "I S PBIG.VOC W Q"},
       "BIG.VOC",
       LoadMax,
       true,
       1},
      {"stereo left on by an earlier program",
       {{{"TONE.VOC", tone}}, "O I S PTONE.VOC W Q"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
      {"registers kept", {{{"TONE.VOC", tone}}, "R I S R PTONE.VOC W Q"}, "TONE.VOC", LoadMax, true, 1},
      {"port 240h, IRQ 2 as 9, DMA 3",
       {{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", "A240 I2 D3 T4"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
      {"IRQ 7 on a Sound Blaster 16",
       {{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", "A220 I7 D1 H5 T6"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
      // Each block ends at the card's request, whatever the channel's count reads then.
      {"a DMA controller that reads the count as programmed after it (QEMU's)",
       {{{"BIG.VOC", big}}, "I S PBIG.VOC W Q", "A220 I5 D1 T6", nullptr, true},
       "BIG.VOC",
       LoadMax,
       true,
       1},
      {"every block type on that controller",
       {{{"BLOCKS.VOC", blocks}}, "I S PBLOCKS.VOC W Q", "A220 I5 D1 T6", nullptr, true},
       "BLOCKS.VOC",
       LoadMax,
       true,
       1},
      {"a Sound Blaster 1.0",
       {{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", "A220 I5 D1 T1"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcOutcome run = RunProbe(c.setup);
    std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    Bytes file;
    for (const auto& [name, bytes] : c.setup.sounds)
      if (name == c.sound) file = bytes;
    std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(file), c.loaded, c.endless);
    std::vector<ExpectedRun> played = PlayedRuns(run.sound);
    if (c.whole) {
      EXPECT_TRUE(played == expected) << played.size() << " runs played, " << expected.size() << " expected";
    } else {
      EXPECT_TRUE(IsStartOf(played, expected)) << played.size() << " runs played";
      EXPECT_LT(DurationNs(played), DurationNs(expected));
      for (const std::string& line : lines)
        if (line[0] == 'X' || line[0] == 'M') {
          EXPECT_EQ(line.substr(2), "0") << "the status after a stop";
        }
    }
    for (const std::string& line : lines)
      if (line[0] == 'R') {
        EXPECT_EQ(line, "R kept");
      }
  }
}

struct RefusalCase {
  const char* name;
  std::string blaster;
  const char* card;
  const char* initialised;  // the line function 3 gives
};

TEST(DriverOnPc, BlasterDecidesWhereTheCardIs) {
  const Bytes tone = ToneFile(Tc22k, 1000, 0.2);
  const RefusalCase cases[] = {
      // DMA 5 is a 16-bit channel: refused, nothing hooked, nothing played.
      {"a 16-bit DMA channel", "A220 I7 D5 H5 T6", "A220 I7 D1 H5 T6", "I 2"},
      // No card where BLASTER says: no DSP answers.
      {"no card at the port", "A240 I5 D1 T4", "", "I 1"},
      // Without BLASTER, the card at 220h is found on the interrupt it raises when asked,
      // and an SB16 on the channel its mixer names.
      {"no BLASTER", "", "A220 I7 D1 T4", "I 0"},
      {"no BLASTER, IRQ 5 (QEMU's card)", "", "A220 I5 D1 T6", "I 0"},
      {"no BLASTER, IRQ 2 and DMA 3", "", "A220 I2 D3 T6", "I 0"},
      {"no BLASTER, IRQ 10 and DMA 0", "", "A220 I10 D0 T6", "I 0"},
      {"BLASTER without I and D", "A220 T6", "A220 I5 D3 T6", "I 0"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    DriverSetup d{{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", c.blaster, c.card};
    PcOutcome run = RunProbe(d);
    ASSERT_TRUE(run.faults.empty()) << Describe(run);
    std::vector<std::string> lines = outputLines(run.output);
    ASSERT_FALSE(lines.empty()) << run.output;
    EXPECT_EQ(lines.front(), c.initialised);
    EXPECT_EQ(lines.back(), "Q vectors same masks same");
    EXPECT_TRUE(run.picMasksAsAtStart);
    if (std::string(c.initialised) == "I 0") {
      EXPECT_TRUE(PlayedRuns(run.sound) == ExpectedVocOutput(Blocks(tone), LoadMax));
    } else {
      EXPECT_TRUE(run.sound.empty()) << "played by a driver that refused";
    }
  }
}

}  // namespace
