// Presentations with sound, played in DOSBox by the real player image with the real voice
// driver image, the emulated Sound Blaster's output recorded: what the user hears. One
// DOSBox session per card; each presentation is a step with a WAV of its own, and every
// presentation after the first shows that a second one in the same session plays too.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "player/fli.h"
#include "presentation/presentation.h"
#include "tests/support/captured_sound.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/fli_builder.h"
#include "tests/support/presentation_files.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(CLIPSHOW_FIXTURES) / "voc";

const uint8_t tc22k = 211;  // 22,222 Hz
const uint8_t tc11k = 165;  // 10,989 Hz

// Ten frames at speed 7 (about a second): a black first frame, then frames with no change.
Bytes madeAnimation() {
  const int16_t frames = 10;
  Bytes file = fliHeader(FliMagic, frames, 7);
  file = file + frame({chunk(ChunkBlack, {})});
  for (int i = 1; i < frames; ++i) file = file + frame({});
  // The file header's size field: the whole file.
  uint32_t size = uint32_t(file.size());
  for (int i = 0; i < 4; ++i) file[size_t(i)] = uint8_t(size >> (8 * i));
  return file;
}

double spanOf(const CaptureStepResult& step) {
  return spanSeconds(soundSpan(step.wave.samples), step.wave.rate);
}

double audibleSeconds(const char* fixture) {
  VocSamples voc = vocSamples(fileBytes(fixtures / fixture));
  return double(voc.endAudible - voc.firstAudible) / voc.rate;
}

struct Presentation {
  std::string name;  // the DOS file name, without .EXE
  std::vector<TestRecord> records;
};

class PresentationSession {
 public:
  PresentationSession(std::string soundBlaster, const std::vector<Presentation>& presentations,
                      std::string before = "") {
    if (!fs::is_directory(fixtures)) {
      skip = "the fixture folder " + fixtures.string() + " is absent";
      return;
    }
    Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
    Bytes driver = readBytes(CLIPSHOW_VOICE_DRIVER);
    fs::copy_file(CLIPSHOW_DRIVER_PROBE, folder.path / "DRVPROBE.COM");
    fs::copy_file(CLIPSHOW_VOICE_DRIVER, folder.path / "VOICE.DRV");
    AudioCaptureOptions options;
    options.driveC = folder.path;
    options.soundBlaster = std::move(soundBlaster);
    for (const Presentation& p : presentations) {
      writeBytes(folder.path / (p.name + ".EXE"), assemblePresentation(player, driver, 0, 0, p.records));
      options.steps.push_back({options.steps.empty() ? before : "", p.name});
    }
    result = captureInDosbox(options);
    if (!result.missingTool.empty()) {
      skip = result.missingTool + " is not installed (apt-get install dosbox xvfb xdotool)";
    }
  }

  // A step that never ran reads as one with no output and no recording.
  const CaptureStepResult& step(size_t i) const {
    static const CaptureStepResult none;
    return i < result.steps.size() ? result.steps[i] : none;
  }

  void expectClean() const {
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.trouble, "");
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.logErrors.empty()) << "DOSBox reported: " << result.logErrors.front();
    for (size_t i = 0; i < result.steps.size(); ++i) {
      EXPECT_TRUE(step(i).finished) << "presentation " << i;
      // The player ends every presentation with exit code 1.
      EXPECT_EQ(step(i).exitCode, 1) << "presentation " << i;
      EXPECT_TRUE(step(i).wave.read) << "no recording of presentation " << i;
    }
  }

  TempFolder folder;
  AudioCaptureResult result;
  std::string skip;
};

#define SKIP_WITHOUT(session)                                      \
  do {                                                             \
    if (!(session)->skip.empty()) GTEST_SKIP() << (session)->skip; \
  } while (0)

TestRecord fixtureSound(const char* name) { return soundRecord(fileBytes(fixtures / name)); }
TestRecord wait() { return plainRecord(OpWaitSound); }
TestRecord stopSound() { return plainRecord(OpStopSound); }
TestRecord animation() { return animationRecord(madeAnimation(), 1); }

// The animation's length as the player plays it, measured in the wait-then-animation
// presentation: the silence between the two sounds.
double animationSeconds(const CaptureStepResult& step) {
  std::vector<SoundSpan> stretches = soundStretches(step.wave.samples, size_t(step.wave.rate / 10));
  if (stretches.size() != 2) return 0;
  return double(stretches[1].begin - stretches[0].end) / step.wave.rate;
}

// ---------------------------------------------------------------------------------------

enum ShowStep {
  ShowWelcome,
  ShowSiren,
  ShowOffgrid,
  ShowTest1,
  ShowPlane1,
  ShowTone,
  ShowUnder,
  ShowReplace,
  ShowStop,
  ShowWaitThenAnimation,
  ShowCut,
  ShowSteps
};

std::vector<Presentation> presentations() {
  Bytes tone = toneFile(tc22k, 1000, 1.0);
  Bytes longTone = toneFile(tc11k, 600, 3.0);
  std::vector<Presentation> shows(ShowSteps);
  shows[ShowWelcome] = {"WELCOME", {fixtureSound("allegro5_welcome.voc"), wait()}};
  shows[ShowSiren] = {"SIREN", {fixtureSound("roadwarrior_SIREN.VOC"), wait()}};
  shows[ShowOffgrid] = {"OFFGRID", {fixtureSound("roadwarrior_OFFGRID.VOC"), wait()}};
  shows[ShowTest1] = {"TEST1", {fixtureSound("qb40_TEST1.VOC"), wait()}};
  shows[ShowPlane1] = {"PLANE1", {fixtureSound("roadwarrior_PLANE1.VOC"), wait()}};
  shows[ShowTone] = {"TONE", {soundRecord(tone), wait()}};
  shows[ShowUnder] = {"UNDER", {soundRecord(longTone), animation(), wait()}};
  shows[ShowReplace] = {"REPLACE", {soundRecord(longTone), animation(), soundRecord(tone), wait()}};
  shows[ShowStop] = {"STOP", {soundRecord(longTone), animation(), stopSound(), animation()}};
  shows[ShowWaitThenAnimation] = {
      "WAITANIM", {soundRecord(tone), wait(), animation(), soundRecord(toneFile(tc11k, 600, 0.5)), wait()}};
  // Longer than the 64,000 bytes the player loads: the block is cut inside.
  shows[ShowCut] = {"CUT", {soundRecord(toneFile(tc22k, 900, 3.2)), wait()}};
  return shows;
}

// The cards the presentations are played on, each in a DOSBox session of its own; the
// batch line runs before the first presentation.
struct Card {
  const char* name;
  const char* soundBlaster;
  const char* before;
};

const Card cards[] = {
    {"sb16", "sbtype=sb16\n", ""},
    // A mixer left in stereo by an earlier program.
    {"sbpro2", "sbtype=sbpro2\n", "DRVPROBE O"},
    {"sb1", "sbtype=sb1\n", "SET BLASTER=A220 I7 D1 T1"},
    {"irq5", "sbtype=sb16\nirq=5\n", "SET BLASTER=A220 I5 D1 H5 T6"},
};

class Presentations : public ::testing::TestWithParam<Card> {
 protected:
  void SetUp() override {
    std::unique_ptr<PresentationSession>& made = sessions[GetParam().name];
    if (!made) {
      made =
          std::make_unique<PresentationSession>(GetParam().soundBlaster, presentations(), GetParam().before);
    }
    session = made.get();
    SKIP_WITHOUT(session);
  }
  static void TearDownTestSuite() { sessions.clear(); }

  PresentationSession* session = nullptr;
  static inline std::map<std::string, std::unique_ptr<PresentationSession>> sessions;
};

INSTANTIATE_TEST_SUITE_P(Cards, Presentations, ::testing::ValuesIn(cards),
                         [](const ::testing::TestParamInfo<Card>& info) {
                           return std::string(info.param.name);
                         });

TEST_P(Presentations, RunCleanlyInMono) {
  session->expectClean();
  for (size_t i = 0; i < ShowSteps; ++i) {
    EXPECT_EQ(session->step(i).wave.stereoFrames, 0u) << "mono data played as stereo in " << i;
  }
}

TEST_P(Presentations, EachFixtureSoundsForAsLongAsItsSamples) {
  for (auto [index, name] : {std::pair{ShowWelcome, "allegro5_welcome.voc"},
                             {ShowSiren, "roadwarrior_SIREN.VOC"},
                             {ShowOffgrid, "roadwarrior_OFFGRID.VOC"},
                             {ShowTest1, "qb40_TEST1.VOC"},
                             {ShowPlane1, "roadwarrior_PLANE1.VOC"}}) {
    double expected = audibleSeconds(name);
    std::printf("%s: recorded %.4f s, samples %.4f s\n", name, spanOf(session->step(index)), expected);
    EXPECT_NEAR(spanOf(session->step(index)), expected, expected * 0.02) << name;
  }
}

TEST_P(Presentations, AToneKeepsItsFrequencyAndLength) {
  const CaptureStepResult& step = session->step(ShowTone);
  SoundSpan span = soundSpan(step.wave.samples);
  double heard = toneFrequency(step.wave.samples, span.begin, span.end, step.wave.rate);
  std::printf("tone: recorded %.4f s at %.2f Hz, made 1 s at 1000 Hz\n", spanSeconds(span, step.wave.rate),
              heard);
  EXPECT_NEAR(spanSeconds(span, step.wave.rate), 1.0, 0.02);
  EXPECT_NEAR(heard, 1000, 20);
}

TEST_P(Presentations, ASoundPlaysOnUnderAnAnimation) {
  // The 3 s tone from start to end without a break, while the animation ran over it.
  const CaptureStepResult& step = session->step(ShowUnder);
  std::vector<SoundSpan> stretches = soundStretches(step.wave.samples, size_t(step.wave.rate / 100));
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_NEAR(spanSeconds(stretches[0], step.wave.rate), 3.0, 0.06);
}

TEST_P(Presentations, ASecondSoundReplacesTheFirst) {
  const CaptureStepResult& step = session->step(ShowReplace);
  int rate = step.wave.rate;
  SoundSpan span = soundSpan(step.wave.samples);
  double animation = animationSeconds(session->step(ShowWaitThenAnimation));
  ASSERT_GT(animation, 0.5);
  ASSERT_GT(span.end - span.begin, size_t(rate));
  // The first tone while the animation runs, then the whole second one.
  EXPECT_NEAR(spanSeconds(span, rate), animation + 1.0, 0.1);
  EXPECT_NEAR(toneFrequency(step.wave.samples, span.begin, span.begin + size_t(rate * 0.4), rate), 600, 12);
  EXPECT_NEAR(toneFrequency(step.wave.samples, span.end - size_t(rate * 0.9), span.end, rate), 1000, 20);
}

TEST_P(Presentations, AStopRecordCutsTheSoundShort) {
  const CaptureStepResult& step = session->step(ShowStop);
  SoundSpan span = soundSpan(step.wave.samples);
  double animation = animationSeconds(session->step(ShowWaitThenAnimation));
  ASSERT_GT(animation, 0.5);
  // Sound for the first animation only; the second runs in silence.
  EXPECT_NEAR(spanSeconds(span, step.wave.rate), animation, 0.1);
  EXPECT_GT(double(step.wave.samples.size() - span.end) / step.wave.rate, animation * 0.9);
}

TEST_P(Presentations, AWaitHoldsUntilTheSoundHasEndedThenTheAnimationRuns) {
  const CaptureStepResult& step = session->step(ShowWaitThenAnimation);
  std::vector<SoundSpan> stretches = soundStretches(step.wave.samples, size_t(step.wave.rate / 10));
  ASSERT_EQ(stretches.size(), 2u);
  // All of the first sound, the animation in silence, then all of the second.
  EXPECT_NEAR(spanSeconds(stretches[0], step.wave.rate), 1.0, 0.02);
  EXPECT_NEAR(spanSeconds(stretches[1], step.wave.rate), 0.5, 0.01);
  // Ten frames at speed 7: 10 * 7 * 65 clock units of 1/4,661 s.
  std::printf("animation: %.4f s of silence between the sounds\n", animationSeconds(step));
  EXPECT_NEAR(animationSeconds(step), 10 * 7 * 65 / (18.2065 * 256), 0.15);
}

TEST_P(Presentations, ASoundCutAt64000BytesEndsWithTheLoadedBytes) {
  // 64,000 - 26 bytes of data blocks: the block header, time constant, pack, 63,968 samples.
  const CaptureStepResult& step = session->step(ShowCut);
  SoundSpan span = soundSpan(step.wave.samples);
  double expected = 63968 / rateOf(tc22k);
  EXPECT_NEAR(spanSeconds(span, step.wave.rate), expected, expected * 0.02);
  EXPECT_NEAR(toneFrequency(step.wave.samples, span.begin, span.end, step.wave.rate), 900, 18);
}

// ---------------------------------------------------------------------------------------

TEST(NoCard, PresentationsPlaySilently) {
  auto session = std::make_unique<PresentationSession>(
      "sbtype=none\n",
      std::vector<Presentation>{{"SILENT",
                                 {fixtureSound("allegro5_welcome.voc"), wait(), animation(), stopSound(),
                                  soundRecord(toneFile(tc22k, 1000, 1.0)), animation(), wait()}}});
  SKIP_WITHOUT(session);
  session->expectClean();
  SoundSpan span = soundSpan(session->step(0).wave.samples);
  EXPECT_EQ(span.begin, span.end) << "sound recorded with no card";
}

}  // namespace
