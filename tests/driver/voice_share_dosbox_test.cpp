// The voice driver in DOSBox on hostile files: VSHARE.COM plays each at 1 MHz and counts
// the turns of its own loop meanwhile. A driver that kept the processor in its interrupt
// would leave the count next to nothing, or never let it end, and the session would reach
// its guard; here each ends, and the program keeps more than half of what it had alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/dosbox_runner.h"
#include "tests/support/voc_sounds.h"

namespace {

constexpr uint8_t Tc1M = 255;

Bytes repeated(const Bytes& block, int times) {
  Bytes all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), block.begin(), block.end());
  return all;
}

TEST(VoiceShareInDosbox, HostileFilesLeaveTheProgramItsShare) {
  if (findDosbox().empty())
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox, or ./build.sh test)";
  const Bytes text = vocBlock(5, {});
  Bytes ones = vocSound(Tc1M, 0, {1});
  for (int i = 0; i < 12000; ++i) {
    const Bytes one = vocContinuation({uint8_t(i)});
    ones.insert(ones.end(), one.begin(), one.end());
  }
  const std::pair<const char*, Bytes> sounds[] = {
      {"SPIN.VOC", vocFile({vocRepeat(0xFFFF), repeated(text, 15000), vocSound(Tc1M, 0, {200}),
                            vocRepeatEnd(), vocEnd()})},
      {"ONE.VOC", vocFile({vocRepeat(0xFFFF), vocSound(Tc1M, 0, {77}), vocRepeatEnd()})},
      {"RUN.VOC", vocFile({ones, vocEnd()})},
  };
  TempFolder folder;
  putFile(folder.path / "VSHARE.COM", fileBytes(CLIPSHOW_VOICE_SHARE));
  putFile(folder.path / "VOICE.DRV", fileBytes(CLIPSHOW_VOICE_DRIVER));
  DosboxOptions options;
  options.driveC = folder.path;
  for (const auto& [name, voc] : sounds) {
    putFile(folder.path / name, voc);
    options.commands.push_back(std::string("VSHARE.COM ") + name + " 9");
  }
  // A guard against a hang, not a speed target: the three counts take about 3 s of DOSBox time.
  options.timeLimitSeconds = 90;
  const DosboxResult result = runInDosbox(options);
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timedOut) << "the driver kept the processor: " << result.log;
  EXPECT_TRUE(result.logErrors.empty()) << result.log;
  ASSERT_EQ(result.commands.size(), std::size(sounds));
  for (size_t i = 0; i < std::size(sounds); ++i) {
    SCOPED_TRACE(sounds[i].first);
    const DosboxCommandResult& run = result.commands[i];
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream line(run.output);
    char letter = 0;
    uint64_t alone = 0, playing = 0, status = 0;
    line >> letter >> alone >> playing >> status;
    ASSERT_EQ(letter, 'C') << run.output;
    std::printf("%s: %llu turns alone, %llu playing (%.1f%%)\n", sounds[i].first, (unsigned long long)alone,
                (unsigned long long)playing, 100.0 * double(playing) / double(alone));
    EXPECT_GT(playing * 2, alone) << "the program kept less than half the processor";
    EXPECT_NE(status, 0u) << "the sound still plays";
  }
}

}  // namespace
