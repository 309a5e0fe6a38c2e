// A presentation made as a user makes it: the rows composed in the editor from real files,
// F2 for the end fade, Ctrl+H with a typed name; then the file it wrote played in DOSBox,
// to its end and with its sound, and in clipshow-play headless, with its frames.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "builder/carried_images.h"
#include "editor/table_view.h"
#include "presentation/presentation.h"
#include "tests/support/captured_sound.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/editor_harness.h"
#include "tests/support/voc_sounds.h"

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = CLIPSHOW_FIXTURES;
constexpr int AnimationFrames = 19;  // animatorpro_ANN2.FLI

class ComposeBuildPlay : public EditorTest {
 protected:
  void SetUp() override {
    if (!fs::exists(fixtures / "voc" / "allegro5_welcome.voc"))
      GTEST_SKIP() << "the real files are not in " << fixtures << " (set CLIPSHOW_FIXTURES)";
    EditorTest::SetUp();
    dir_ = useTempDirectory();
    // The files a user would have in the folder of the show.
    fs::copy_file(fixtures / "voc" / "allegro5_welcome.voc", dir_ / "welcome.voc");
    fs::copy_file(fixtures / "fli" / "animatorpro_ANN2.FLI", dir_ / "ANN2.FLI");
  }
  fs::path dir_;
};

TEST_F(ComposeBuildPlay, TheEditorsPresentationPlaysInDosboxAndInClipshowPlay) {
  press({Enter, 's',    Down,  Enter,                     // "..", welcome.voc
         Down,  Enter,  'a',   Down,  Enter, "3", Enter,  // "..", ANN2.FLI, three times
         Down,  Enter,  'e',                              // wait for the sound
         F2,    Down,   Right, Right, Esc,                // "Fade de Salida": OUT
         CtrlH, "demo", Enter});
  ASSERT_EQ(usedRowCount(scriptTable), 3);
  EXPECT_EQ(fadeSettings.fadeOut, static_cast<uint8_t>(FadeMode::Out));
  EXPECT_EQ(tones(), (std::vector<Tone>{{500, 50}, {800, 50}, {1100, 50}}));
  const fs::path show = dir_ / "DEMO.exe";
  const Bytes voc = fileBytes(dir_ / "welcome.voc"), fli = fileBytes(dir_ / "ANN2.FLI");
  ASSERT_EQ(fs::file_size(show), carriedImages.size + 16 + 16 + voc.size() + 16 + fli.size() + 16 + 1);
  const Bytes built = fileBytes(show);
  EXPECT_EQ(built[carriedImages.size + 16 + 16 + voc.size() + 5], 3);  // the repeat count

  // In DOSBox, with the card DOSBox has by default: to its end, exit code 1, nothing printed.
  if (findDosbox().empty()) GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
  TempFolder c;
  fs::copy_file(show, c.path / "DEMO.EXE");
  DosboxOptions run;
  run.driveC = c.path;
  run.commands = {"DEMO.EXE"};
  const DosboxResult r = runInDosbox(run);
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.logErrors.empty()) << r.log;
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_TRUE(r.commands[0].finished);
  EXPECT_EQ(r.commands[0].exitCode, 1);
  EXPECT_EQ(r.commands[0].output, "");

  // Its sound, recorded by DOSBox in emulated time: the whole of the file's samples.
  AudioCaptureOptions capture;
  capture.driveC = c.path;
  capture.steps = {{"", "DEMO.EXE"}};
  const AudioCaptureResult heard = captureInDosbox(capture);
  if (!heard.missingTool.empty())
    GTEST_SKIP() << heard.missingTool << " is not installed; the sound is not checked";
  ASSERT_EQ(heard.steps.size(), 1u);
  ASSERT_TRUE(heard.steps[0].wave.read);
  EXPECT_TRUE(heard.logErrors.empty()) << heard.log;
  const VocSamples samples = vocSamples(voc);
  const double expected = (samples.endAudible - samples.firstAudible) / samples.rate;
  const CapturedWave& wave = heard.steps[0].wave;
  const double got = spanSeconds(soundSpan(wave.samples, 256), wave.rate);
  EXPECT_NEAR(got, expected, expected * 0.02) << "captured " << got << " s of sound";

  // In clipshow-play, headless: every frame of the three playings, and exit code 1.
  const fs::path frames = dir_ / "frames";
  const std::string command =
      std::string(CLIPSHOW_PLAY) + " --headless --frames '" + frames.string() + "' '" + show.string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  size_t shown = 0;
  for (const auto& e : fs::directory_iterator(frames)) shown += e.path().extension() == ".png";
  EXPECT_EQ(shown, 3u * AnimationFrames);
  EXPECT_TRUE(fs::exists(frames / "000057.png"));
}

}  // namespace
