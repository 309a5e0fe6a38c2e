// VOC files made by clipshow-convert played by our voice driver on the emulated PC, called
// by DRVPROBE.COM as the player calls it: the Sound Blaster is sent every sample of the
// file at its time constant, in mono, and of a file longer than a presentation loads,
// exactly the samples that fit.
#include <gtest/gtest.h>

#include "tests/convert/run_tool.h"
#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"

namespace {

constexpr size_t LoadMax = 63974;  // what the player loads of a sound, less the header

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
      {"noise at 22,222 Hz, longer than a presentation loads", "anoisesrc=sample_rate=48000:duration=3.5",
       {"--rate", "22222"}, 211, true},
      {"a long sine fitted", "sine=frequency=200:sample_rate=22050:duration=9", {"--fit"}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun made = runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", c.lavfi, dir / "source.wav"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    std::vector<std::string> args = {CLIPSHOW_CONVERT};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir / "source.wav");
    args.push_back(dir / "SOUND.VOC");
    ToolRun run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Bytes voc = readBytes(dir / "SOUND.VOC");
    Bytes samples(voc.begin() + 32, voc.end() - 1);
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
    std::vector<ExpectedRun> played = PlayedRuns(pc.sound);
    ASSERT_EQ(played.size(), 1u) << Describe(pc);
    EXPECT_FALSE(played[0].silence);
    if (c.timeConstant) {
      EXPECT_EQ(played[0].timeConstant, c.timeConstant);
    }
    EXPECT_EQ(played[0].timeConstant, voc[30]);
    size_t heard = c.cut ? LoadMax - 6 : samples.size();
    EXPECT_EQ(c.cut, samples.size() > heard);
    ASSERT_EQ(played[0].samples.size(), heard);
    EXPECT_TRUE(std::equal(played[0].samples.begin(), played[0].samples.end(), samples.begin()));
    for (const PcSoundRun& sound : pc.sound) EXPECT_FALSE(sound.stereo);
  }
}

}  // namespace
