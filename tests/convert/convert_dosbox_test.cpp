// Animations made by clipshow-convert, played in DOSBox by the real player and by
// clipshow-play --headless: each between two tones, so that the silence between them in the
// recorded sound is how long the animations held the screen. The same card with its speed cut to 1 holds its
// picture one unit; the rest of its silence is what loading the records costs, taken off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "presentation/presentation.h"
#include "tests/support/captured_sound.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

// The player waits 65 units of 1/256 BIOS tick for each unit of an FLI's speed.
const double SpeedUnit = 65.0 / 256 * 65536 / 1193182;
const double Retrace = 1.0 / 70;

bool run(const std::string& command) {
  std::string line = command + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool convert(const std::string& options, const fs::path& input, const fs::path& output) {
  return run(std::string(CLIPSHOW_CONVERT) + " " + options + " " + quoted(input) + " " + quoted(output));
}

bool ffmpeg(const std::string& arguments) { return run("ffmpeg -v error -y " + arguments); }

// The silence between the first tone and the second (2 ms of silence part them; a tone has
// no such stretch).
double heldSeconds(const CaptureStepResult& step) {
  std::vector<SoundSpan> stretches = soundStretches(step.wave.samples, size_t(step.wave.rate / 500));
  if (stretches.size() != 2) return 0;
  return double(stretches[1].begin - stretches[0].end) / step.wave.rate;
}

// The same presentation in clipshow-play --headless: its WAV of 8-bit samples, centred on 0.
CaptureStepResult playedHeadless(const fs::path& exe, const fs::path& wav) {
  CaptureStepResult step;
  step.finished = run(std::string(CLIPSHOW_PLAY) + " --headless --wav " + quoted(wav) + " " + quoted(exe)) ||
                  fs::exists(wav);
  Bytes bytes = readBytes(wav);
  if (bytes.size() <= 44) return step;
  step.wave.read = true;
  step.wave.rate = int(bytes[24] | bytes[25] << 8 | bytes[26] << 16 | uint32_t(bytes[27]) << 24);
  for (size_t i = 44; i < bytes.size(); ++i) step.wave.samples.push_back(int16_t((bytes[i] - 128) * 256));
  return step;
}

TEST(ConvertedAnimationsInDosbox, APictureHoldsItsTime) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  TempFolder work, driveC;
  const fs::path& w = work.path;
  ASSERT_TRUE(ffmpeg("-f lavfi -i color=white:s=320x200 -frames:v 1 " + quoted(w / "end.png")));
  const char* colours[] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ffmpeg(std::string("-f lavfi -i color=") + colours[i] + ":s=320x200 -frames:v 1 " +
                       quoted(w / ("rgb" + std::to_string(i + 1) + ".png"))));
  }
  // The user's show: three slides at 2 a second, a 2-second end card, the slides twice.
  ASSERT_TRUE(convert("--fps 2", w / "rgb%d.png", w / "rgb.fli"));
  ASSERT_TRUE(convert("--seconds 2", w / "end.png", w / "end2s.fli"));
  ASSERT_TRUE(convert("", w / "end.png", w / "card.fli"));
  ASSERT_TRUE(convert("--seconds 0.5", w / "end.png", w / "half.fli"));
  Bytes card = readBytes(w / "card.fli"), quick = card;
  ASSERT_GT(quick.size(), 24u);
  quick[16] = 1;  // the speed: the picture, then its hold frame after one unit
  quick[17] = 0;

  Bytes tone = toneFile(211, 1000, 0.5), second = toneFile(165, 600, 0.3);
  auto between = [&](std::vector<TestRecord> middle) {
    std::vector<TestRecord> records = {soundRecord(tone), plainRecord(OpWaitSound)};
    records.insert(records.end(), middle.begin(), middle.end());
    records.push_back(soundRecord(second));
    records.push_back(plainRecord(OpWaitSound));
    return records;
  };
  struct Show {
    const char* name;
    std::vector<TestRecord> middle;
    double seconds;  // held
    double within;
  } shows[] = {
      {"QUICK1", {animationRecord(quick, 1)}, SpeedUnit, 0},
      {"QUICK2", {animationRecord(quick, 1)}, SpeedUnit, 0},
      {"QUICK3", {animationRecord(quick, 1)}, SpeedUnit, 0},
      {"CARD", {animationRecord(card, 1)}, 3.0, Retrace},  // the default
      {"HALF", {animationRecord(readBytes(w / "half.fli"), 1)}, 0.5, Retrace},
      {"END2S", {animationRecord(readBytes(w / "end2s.fli"), 1)}, 2.0, Retrace},
      // Nine slides of speed 35 on the player's clock, and the card; each of the four
      // animations loads its first picture before the clock starts.
      {"SHOW",
       {animationRecord(readBytes(w / "rgb.fli"), 1), animationRecord(readBytes(w / "end2s.fli"), 1),
        animationRecord(readBytes(w / "rgb.fli"), 2)},
       (3 * 3 * 35 + 143) * SpeedUnit,
       4 * Retrace},
  };
  Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE), driver = readBytes(CLIPSHOW_VOICE_DRIVER);
  AudioCaptureOptions options;
  options.driveC = driveC.path;
  for (const Show& s : shows) {
    writeBytes(driveC.path / (std::string(s.name) + ".EXE"),
               assemblePresentation(player, driver, 0, 0, between(s.middle)));
    options.steps.push_back({"", s.name});
  }
  AudioCaptureResult result = captureInDosbox(options);
  if (!result.missingTool.empty()) GTEST_SKIP() << result.missingTool << " is not installed";
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.trouble, "");
  EXPECT_TRUE(result.logErrors.empty()) << "DOSBox reported: " << result.logErrors.front();
  ASSERT_EQ(result.steps.size(), std::size(shows));
  // The sound card starts a few milliseconds late now and then: the least of three.
  const size_t quicks = 3;
  // `slack`: DOSBox's recording, made in real time, starts and ends a tone a retrace off now
  // and then on a busy machine; the headless tape is exact.
  auto expectHeld = [&](const char* where, const std::vector<CaptureStepResult>& steps, double slack) {
    double loading = INFINITY;
    for (size_t i = 0; i < quicks; ++i) loading = std::min(loading, heldSeconds(steps[i]) - SpeedUnit);
    ASSERT_GT(loading, -Retrace);
    std::printf("%s: loading the records %.4f s\n", where, loading);
    for (size_t i = quicks; i < std::size(shows); ++i) {
      SCOPED_TRACE(std::string(where) + " " + shows[i].name);
      const CaptureStepResult& step = steps[i];
      EXPECT_TRUE(step.finished);
      double held = heldSeconds(step) - loading;
      std::printf("%s: %-6s held %.4f s, %.4f s asked\n", where, shows[i].name, held, shows[i].seconds);
      EXPECT_NEAR(held, shows[i].seconds, shows[i].within + slack);
    }
  };
  for (const CaptureStepResult& step : result.steps) EXPECT_EQ(step.exitCode, 1);
  expectHeld("DOSBox", result.steps, Retrace);
  std::vector<CaptureStepResult> headless;
  for (const Show& s : shows)
    headless.push_back(playedHeadless(driveC.path / (std::string(s.name) + ".EXE"), work.path / "show.wav"));
  expectHeld("headless", headless, 0);
}

}  // namespace
