// A presentation that asks for every sound whole, played in DOSBox by the real player and
// driver images: a 60 s tune at 22,222 Hz, 24 times the 64,000 bytes a sound may otherwise
// take, streams from the file under four animations (each played three times) and a wait,
// at DOSBox's default pace (3,000 cycles a millisecond) and at 300,000. The recording holds
// the whole tune, second by second at its own pitch, without a break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "presentation/presentation.h"
#include "tests/support/captured_sound.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr uint8_t Tc22k = 211;  // 22,222 Hz
constexpr int TuneSeconds = 60;

// Each second a tone of its own, 300 Hz and 10 Hz more every second, so that a second lost
// or played twice shows as a pitch out of place.
double SecondFrequency(int second) { return 300.0 + 10.0 * second; }

Bytes Tune() {
  Bytes samples;
  const double rate = rateOf(Tc22k);
  for (int s = 0; s < TuneSeconds; ++s) {
    Bytes second = squareWave(rate, SecondFrequency(s), 1.0);
    second.resize(size_t(rate));  // the same number of samples every second
    samples.insert(samples.end(), second.begin(), second.end());
  }
  return vocFile({vocSound(Tc22k, 0, samples), vocEnd()});
}

// The longest run of silent samples in [begin, end): a break in the sound.
size_t LongestSilence(const std::vector<int16_t>& samples, size_t begin, size_t end) {
  size_t longest = 0, run = 0;
  for (size_t i = begin; i < end; ++i) {
    run = samples[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

void PlaysTheWholeTune(int cycles) {
  if (!fs::is_directory(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  TempFolder folder;
  const Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
  const Bytes tune = Tune();
  std::vector<TestRecord> records = {soundRecord(tune)};
  for (const char* fli : {"animatorpro_ANN2.FLI", "flicdt_Bball.fli", "flicdt_Pacman.fli", "flicdt_warbeat.fli"})
    records.push_back(animationRecord(readBytes(Fixtures / "fli" / fli), 3));
  records.push_back(plainRecord(OpWaitSound));
  Bytes show = assemblePresentation(player, readBytes(CLIPSHOW_VOICE_DRIVER), 0, 0, records);
  show[player.size() + DriverImageLength + PresentationFlagsOffset] |= PresentationSoundsWhole;
  writeBytes(folder.path / "TUNE.EXE", show);

  AudioCaptureOptions options;
  options.driveC = folder.path;
  options.cycles = cycles;
  options.steps = {{"", "TUNE"}};
  options.timeLimitSeconds = 420;
  AudioCaptureResult result = captureInDosbox(options);
  if (!result.missingTool.empty()) GTEST_SKIP() << result.missingTool << " is not installed";
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.trouble, "");
  ASSERT_FALSE(result.timedOut);
  EXPECT_TRUE(result.logErrors.empty()) << "DOSBox reported: " << result.logErrors.front();
  ASSERT_EQ(result.steps.size(), 1u);
  const CaptureStepResult& step = result.steps[0];
  EXPECT_EQ(step.exitCode, 1);
  ASSERT_TRUE(step.wave.read);
  EXPECT_EQ(step.wave.stereoFrames, 0u);

  const int rate = step.wave.rate;
  const SoundSpan span = soundSpan(step.wave.samples);
  const double seconds = spanSeconds(span, rate);
  // A break longer than a DMA transfer's setup, 2 ms even at 3,000 cycles, is a gap in the
  // stream: the player fell behind.
  const size_t silence = LongestSilence(step.wave.samples, span.begin, span.end);
  std::printf("%d cycles: %.4f s of sound recorded (%.0f samples at 22,222 Hz, %d made), longest break %.3f ms\n",
              cycles, seconds, seconds * rateOf(Tc22k), TuneSeconds * int(rateOf(Tc22k)),
              1000.0 * double(silence) / rate);
  EXPECT_NEAR(seconds, double(TuneSeconds), 0.05);
  EXPECT_LT(double(silence) / rate, 0.002);
  for (int s = 0; s < TuneSeconds; ++s) {
    const size_t from = span.begin + size_t((s + 0.1) * rate), to = span.begin + size_t((s + 0.9) * rate);
    if (to > span.end) break;
    EXPECT_NEAR(toneFrequency(step.wave.samples, from, to, rate), SecondFrequency(s), 3.0) << "second " << s;
  }
}

TEST(WholeSoundInDosbox, AtTheDefaultPace) { PlaysTheWholeTune(3000); }
TEST(WholeSoundInDosbox, AtAFastPace) { PlaysTheWholeTune(300000); }

}  // namespace
