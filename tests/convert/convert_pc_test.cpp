// VOC files made by clipshow-convert played by our voice driver on the emulated PC, called
// by DRVPROBE.COM as the player calls it: the Sound Blaster is sent every sample of the
// file at its time constant, in mono, and of a file longer than a presentation loads,
// exactly the samples that fit.
#include <gtest/gtest.h>

#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"
#include "tests/support/run_tool.h"

namespace {

constexpr size_t LoadMax = 63974;  // what the player loads of a sound, less the header

// The samples of a converted VOC: its sound blocks' samples and its silences as silent ones.
Bytes convertedSamples(const Bytes& voc) {
  Bytes samples;
  for (size_t at = 26; at + 4 <= voc.size() && voc[at] != 0;) {
    size_t length = voc[at + 1] | voc[at + 2] << 8 | size_t(voc[at + 3]) << 16;
    const uint8_t* body = voc.data() + at + 4;
    if (voc[at] == 1) samples.insert(samples.end(), body + 2, body + length);
    if (voc[at] == 3) samples.insert(samples.end(), size_t(body[0] | body[1] << 8) + 1, 0x80);
    at += 4 + length;
  }
  return samples;
}

TEST(ConvertOnPc, TheSoundBlasterPlaysEverySample) {
  if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* lavfi;
    std::vector<std::string> options;
    uint8_t timeConstant;
    bool cut;
  } cases[] = {
      {"a sine at 11,111 Hz", "sine=frequency=440:sample_rate=44100:duration=2", {}, 166, false},
      {"noise at 22,222 Hz, longer than a presentation loads",
       "anoisesrc=sample_rate=48000:duration=3.5",
       {"--rate", "22222"},
       211,
       true},
      {"a long sine fitted", "sine=frequency=200:sample_rate=22050:duration=9", {"--fit"}, 0, false},
      {"a tone, silence, a tone",
       "sine=frequency=500:duration=0.5,apad=pad_dur=1.5,asetpts=N/SR/TB[a];"
       "sine=frequency=700:duration=0.5[b];[a][b]concat=v=0:a=1",
       {},
       166,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun source = runTool({"ffmpeg", "-v", "error", "-y", "-filter_complex", c.lavfi, dir / "source.wav"});
    ASSERT_EQ(source.exitCode, 0) << source.errors;
    std::vector<std::string> args = {CLIPSHOW_CONVERT};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir / "source.wav");
    args.push_back(dir / "SOUND.VOC");
    ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Bytes voc = readBytes(dir / "SOUND.VOC");
    PcSetup setup;
    setup.files = {{"DRVPROBE.COM", readBytes(CLIPSHOW_DRIVER_PROBE)},
                   {"VOICE.DRV", readBytes(CLIPSHOW_VOICE_DRIVER)},
                   {"SOUND.VOC", voc}};
    setup.program = "DRVPROBE.COM";
    setup.tail = "I S PSOUND.VOC W Q";
    setup.limitSeconds = 60;
    PcOutcome pc = RunOnPc(setup);
    ASSERT_TRUE(pc.faults.empty()) << Describe(pc);
    ASSERT_TRUE(pc.exited) << Describe(pc);
    // What the card was sent is what the file holds, run for run, to the bytes loaded.
    std::vector<ExpectedRun> played = PlayedRuns(pc.sound);
    std::vector<ExpectedRun> expected = ExpectedVocOutput(Bytes(voc.begin() + 26, voc.end()), LoadMax);
    EXPECT_TRUE(played == expected) << played.size() << " runs played, " << expected.size() << " expected";
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played[0].timeConstant, voc[30]);
    if (c.timeConstant) {
      EXPECT_EQ(played[0].timeConstant, c.timeConstant);
    }
    // Silence played as silence, samples as the converter made them: all of them, or of a
    // long sound exactly those in the 64,000 bytes a presentation loads.
    Bytes heard;
    for (const ExpectedRun& run : played) {
      EXPECT_EQ(run.timeConstant, voc[30]);
      if (run.silence)
        heard.insert(heard.end(), run.count, 0x80);
      else
        heard.insert(heard.end(), run.samples.begin(), run.samples.end());
    }
    Bytes made = convertedSamples(voc);
    if (c.cut) {
      EXPECT_EQ(heard.size(), LoadMax - 6);
      EXPECT_LT(heard.size(), made.size());
    } else {
      EXPECT_EQ(heard.size(), made.size());
    }
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), made.begin()));
    if (std::string(c.name) == "a tone, silence, a tone") {
      size_t silences = 0;
      for (const ExpectedRun& run : played) silences += run.silence;
      EXPECT_EQ(silences, 1u);
    }
    for (const PcSoundRun& sound : pc.sound) EXPECT_FALSE(sound.stereo);
  }
}

}  // namespace
