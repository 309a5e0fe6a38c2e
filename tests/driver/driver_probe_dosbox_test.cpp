// The voice driver image in DOSBox, called directly by DRVPROBE.COM, with the emulated
// Sound Blaster's output recorded: every fixture and made sound for its duration and pitch,
// every block type, stop, replace, a cut voice, the card settings from BLASTER and the
// Sound Blaster models. One DOSBox session per card set-up; each step records its own WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/captured_sound.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(CLIPSHOW_FIXTURES) / "voc";

// Made sounds. Rates are those a time constant gives exactly enough for the comparisons.
const uint8_t tc22k = 211;  // 22,222 Hz
const uint8_t tc11k = 165;  // 10,989 Hz
const uint8_t tc10k = 156;  // 10,000 Hz

// Every block type once: a marker and text first, a tone and its continuation, a silence,
// a packed block and its continuation (passed over), a repeat played twice, an extended
// block before a sound, then stereo and 16-bit data (passed over), new-format 8-bit mono,
// the end, and a sound behind the end that must never play.
Bytes everyBlockFile() {
  double r = rateOf(tc10k);
  Bytes noise = squareWave(r, 3000, 0.3, 120);
  // Extended time constant for 8,000 Hz mono: 65536 - 256000000 / 8000.
  uint16_t extended8k = uint16_t(65536 - 256000000 / 8000);
  return vocFile({vocMarker(4660), vocText("every block"), vocSound(tc10k, 0, squareWave(r, 500, 0.3)),
                  vocContinuation(squareWave(r, 500, 0.2)), vocSilence(2500, tc10k),
                  vocSound(tc10k, 1, noise), vocContinuation(noise), vocRepeat(1),
                  vocSound(tc10k, 0, squareWave(r, 800, 0.1)), vocRepeatEnd(), vocExtended(extended8k, 0, 0),
                  vocSound(0, 0, squareWave(8000, 1000, 0.2)),
                  vocExtended(uint16_t(65536 - 256000000 / 16000), 0, 1), vocSound(0, 0, noise),
                  vocNewFormat(11025, 16, 1, 4, noise), vocNewFormat(11025, 8, 2, 0, noise),
                  vocNewFormat(16000, 8, 1, 0, squareWave(rateOf(exactTimeConstant(16000)), 1200, 0.2)),
                  vocEnd(), vocSound(tc10k, 0, noise)});
}

double seconds(const CaptureStepResult& step) {
  return spanSeconds(soundSpan(step.wave.samples), step.wave.rate);
}

// The recorded sound lasts as long as the samples of the VOC file that are not silence.
void expectFixtureDuration(const CaptureStepResult& step, const char* name) {
  VocSamples voc = vocSamples(fileBytes(fixtures / name));
  double expected = double(voc.endAudible - voc.firstAudible) / voc.rate;
  ASSERT_TRUE(step.wave.read) << name;
  std::printf("%s: recorded %.4f s, samples %.4f s\n", name, seconds(step), expected);
  EXPECT_NEAR(seconds(step), expected, expected * 0.02) << name;
}

void expectTone(const CaptureStepResult& step, double frequency, double duration) {
  ASSERT_TRUE(step.wave.read);
  SoundSpan span = soundSpan(step.wave.samples);
  double heard = toneFrequency(step.wave.samples, span.begin, span.end, step.wave.rate);
  std::printf("tone: recorded %.4f s at %.2f Hz, made %.4f s at %.2f Hz\n", spanSeconds(span, step.wave.rate),
              heard, duration, frequency);
  EXPECT_NEAR(spanSeconds(span, step.wave.rate), duration, duration * 0.02);
  EXPECT_NEAR(heard, frequency, frequency * 0.02);
}

void expectSilent(const CaptureStepResult& step) {
  ASSERT_TRUE(step.wave.read);
  SoundSpan span = soundSpan(step.wave.samples);
  EXPECT_EQ(span.begin, span.end) << "sound recorded where none should be";
}

// A session: the probe, the driver and the sounds on drive C:, the steps recorded.
class ProbeSession {
 public:
  ProbeSession(std::string soundBlaster, std::vector<CaptureStep> steps) {
    if (!fs::is_directory(fixtures)) {
      skip = "the fixture folder " + fixtures.string() + " is absent";
      return;
    }
    fs::copy_file(CLIPSHOW_VOICE_DRIVER, folder.path / "VOICE.DRV");
    fs::copy_file(CLIPSHOW_DRIVER_PROBE, folder.path / "DRVPROBE.COM");
    for (auto [from, to] : {std::pair{"allegro5_welcome.voc", "WELCOME.VOC"},
                            {"roadwarrior_SIREN.VOC", "SIREN.VOC"},
                            {"roadwarrior_OFFGRID.VOC", "OFFGRID.VOC"},
                            {"roadwarrior_PLANE1.VOC", "PLANE1.VOC"},
                            {"qb40_TEST1.VOC", "TEST1.VOC"}}) {
      fs::copy_file(fixtures / from, folder.path / to);
    }
    putFile(folder.path / "TONE1K.VOC", toneFile(tc22k, 1000, 1.0));
    putFile(folder.path / "TONE440.VOC",
            vocFile({vocNewFormat(11025, 8, 1, 0, squareWave(rateOf(exactTimeConstant(11025)), 440, 0.8)),
                     vocEnd()}));
    putFile(folder.path / "LONG.VOC", toneFile(tc11k, 600, 3.0));
    putFile(folder.path / "BLOCKS.VOC", everyBlockFile());
    putFile(folder.path / "FOREVER.VOC",
            vocFile({vocRepeat(0xFFFF), vocSound(tc10k, 0, squareWave(rateOf(tc10k), 700, 0.1)),
                     vocRepeatEnd(), vocEnd()}));
    // Longer than a 64,000-byte sound is loaded: the block's length reaches past the bytes
    // the probe loads (63,974), and a 64 KiB buffer is all but sure to cross a DMA page.
    putFile(folder.path / "BIG.VOC", toneFile(tc22k, 900, 3.2));
    // Streamed through DRVPROBE's 16 KiB ring: 133,340 bytes of blocks, and a loop of a 1 s tone
    // that leaves the ring and is read again from the file each pass.
    putFile(folder.path / "WHOLE.VOC", toneFile(tc22k, 880, 6.0));
    putFile(folder.path / "LOOP.VOC",
            vocFile({vocRepeat(2), vocSound(tc22k, 0, squareWave(rateOf(tc22k), 660, 1.0)), vocRepeatEnd(),
                     vocEnd()}));
    AudioCaptureOptions options;
    options.driveC = folder.path;
    options.soundBlaster = std::move(soundBlaster);
    options.steps = std::move(steps);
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
  std::vector<std::string> lines(size_t i) const { return outputLines(step(i).output); }
  std::string line(size_t i, size_t n) const {
    std::vector<std::string> all = lines(i);
    return n < all.size() ? all[n] : "";
  }

  TempFolder folder;
  AudioCaptureResult result;
  std::string skip;
};

#define SKIP_WITHOUT(session)                                      \
  do {                                                             \
    if (!(session)->skip.empty()) GTEST_SKIP() << (session)->skip; \
  } while (0)

void expectSessionClean(const ProbeSession& session) {
  ASSERT_TRUE(session.result.started);
  EXPECT_EQ(session.result.trouble, "");
  EXPECT_FALSE(session.result.timedOut) << session.result.log;
  EXPECT_TRUE(session.result.logErrors.empty()) << "DOSBox reported: " << session.result.logErrors.front();
  for (size_t i = 0; i < session.result.steps.size(); ++i) {
    EXPECT_TRUE(session.step(i).finished) << "step " << i;
    EXPECT_EQ(session.step(i).exitCode, 0) << "step " << i;
    EXPECT_TRUE(session.step(i).wave.read) << "no recording of step " << i;
  }
}

// ---------------------------------------------------------------------------------------
// Sound Blaster 16, DOSBox's default card and BLASTER (A220 I7 D1 H5 T6).

enum Sb16Step {
  Welcome,
  Siren,
  Offgrid,
  Test1,
  Plane1,
  Tone1k,
  Tone440,
  Blocks,
  Stop,
  Replace,
  Cut,
  Forever,
  Big,
  BadBlaster,
  NoBlaster,
  TwiceInOneRun,
  ReplaceInSilence,
  Streamed,
  StreamedLoop,
  Sb16Steps
};

class Sb16Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<CaptureStep> steps(Sb16Steps);
    steps[Welcome] = {"", "DRVPROBE R I S R PWELCOME.VOC M W X Q"};
    steps[Siren] = {"", "DRVPROBE I S PSIREN.VOC W Q"};
    steps[Offgrid] = {"", "DRVPROBE I S POFFGRID.VOC W Q"};
    steps[Test1] = {"", "DRVPROBE I S PTEST1.VOC W Q"};
    steps[Plane1] = {"", "DRVPROBE I S PPLANE1.VOC W Q"};
    steps[Tone1k] = {"", "DRVPROBE I S PTONE1K.VOC W Q"};
    steps[Tone440] = {"", "DRVPROBE I S PTONE440.VOC W Q"};
    steps[Blocks] = {"", "DRVPROBE I S PBLOCKS.VOC T3 M W Q"};
    steps[Stop] = {"", "DRVPROBE I S PLONG.VOC T18 X T9 M Q"};
    steps[Replace] = {"", "DRVPROBE I S PLONG.VOC T9 PTONE1K.VOC W Q"};
    steps[Cut] = {"", "DRVPROBE I S L5006 PLONG.VOC W Q"};
    steps[Forever] = {"", "DRVPROBE I S PFOREVER.VOC T18 X T5 Q"};
    steps[Big] = {"", "DRVPROBE I S PBIG.VOC A W Q"};
    steps[BadBlaster] = {"SET BLASTER=A220 I7 D5 H5 T6", "DRVPROBE I S PTONE1K.VOC W Q"};
    steps[NoBlaster] = {"SET BLASTER=", "DRVPROBE I S PTONE1K.VOC W Q"};
    steps[TwiceInOneRun] = {"SET BLASTER=A220 I7 D1 H5 T6",
                            "DRVPROBE I S POFFGRID.VOC W Q I S PTONE1K.VOC W Q"};
    steps[ReplaceInSilence] = {"", "DRVPROBE I S PBLOCKS.VOC T11 PTONE1K.VOC W Q"};
    steps[Streamed] = {"", "DRVPROBE I S GWHOLE.VOC W X Q"};
    steps[StreamedLoop] = {"", "DRVPROBE I S GLOOP.VOC W X Q"};
    session = new ProbeSession("sbtype=sb16\n", steps);
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override { SKIP_WITHOUT(session); }
  static ProbeSession* session;
};
ProbeSession* Sb16Session::session = nullptr;

TEST_F(Sb16Session, RunsCleanly) { expectSessionClean(*session); }

TEST_F(Sb16Session, CallsKeepRegistersAndTerminateRestoresVectorsAndMasks) {
  std::vector<std::string> expected = {"R kept", "I 0", "S 0", "R kept", "P 24087", "M 65535"};
  std::vector<std::string> lines = session->lines(Welcome);
  ASSERT_EQ(lines.size(), 9u) << session->step(Welcome).output;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_EQ(lines[6].substr(0, 2), "W ");
  EXPECT_EQ(lines[7], "X 0");
  EXPECT_EQ(lines[8], "Q vectors same masks same");
}

TEST_F(Sb16Session, FixtureSoundsLastAsLongAsTheirSamples) {
  expectFixtureDuration(session->step(Welcome), "allegro5_welcome.voc");
  expectFixtureDuration(session->step(Siren), "roadwarrior_SIREN.VOC");
  expectFixtureDuration(session->step(Offgrid), "roadwarrior_OFFGRID.VOC");
  expectFixtureDuration(session->step(Test1), "qb40_TEST1.VOC");
  expectFixtureDuration(session->step(Plane1), "roadwarrior_PLANE1.VOC");
  for (Sb16Step s : {Siren, Offgrid, Test1, Plane1}) {
    EXPECT_EQ(session->line(s, 4), "Q vectors same masks same") << s;
  }
}

TEST_F(Sb16Session, TonesKeepTheirFrequency) {
  expectTone(session->step(Tone1k), 1000, 1.0);
  expectTone(session->step(Tone440), 440, 0.8);
}

TEST_F(Sb16Session, EveryBlockTypeIsPlayedOrPassedOver) {
  const CaptureStepResult& step = session->step(Blocks);
  ASSERT_TRUE(step.wave.read);
  std::vector<std::string> lines = session->lines(Blocks);
  ASSERT_EQ(lines.size(), 7u) << step.output;
  EXPECT_EQ(lines[4], "M 4660") << "the marker's value in the status word";
  int rate = step.wave.rate;
  const std::vector<int16_t>& wave = step.wave.samples;
  std::vector<SoundSpan> stretches = soundStretches(wave, size_t(rate / 20));
  // 0.5 s of 500 Hz, 0.25 s of silence, then 800 Hz twice, 1,000 Hz and 1,200 Hz.
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_NEAR(spanSeconds(stretches[0], rate), 0.5, 0.01);
  EXPECT_NEAR(double(stretches[1].begin - stretches[0].end) / rate, 0.25, 0.01);
  EXPECT_NEAR(spanSeconds(stretches[1], rate), 0.6, 0.012);
  EXPECT_NEAR(toneFrequency(wave, stretches[0].begin, stretches[0].end, rate), 500, 10);
  size_t b = stretches[1].begin, tenth = size_t(rate / 10);
  EXPECT_NEAR(toneFrequency(wave, b + tenth / 5, b + 2 * tenth - tenth / 5, rate), 800, 16);
  EXPECT_NEAR(toneFrequency(wave, b + 2 * tenth + tenth / 5, b + 4 * tenth - tenth / 5, rate), 1000, 20);
  EXPECT_NEAR(toneFrequency(wave, b + 4 * tenth + tenth / 5, b + 6 * tenth - tenth / 5, rate), 1200, 24);
}

TEST_F(Sb16Session, StopEndsTheSoundAndClearsTheStatus) {
  std::vector<std::string> lines = session->lines(Stop);
  ASSERT_EQ(lines.size(), 8u) << session->step(Stop).output;
  EXPECT_EQ(lines[4], "X 0");
  EXPECT_EQ(lines[6], "M 0");
  // 18 timer ticks of a 3 s tone, then silence to the end of the recording.
  const CaptureStepResult& step = session->step(Stop);
  ASSERT_TRUE(step.wave.read);
  SoundSpan span = soundSpan(step.wave.samples);
  EXPECT_NEAR(spanSeconds(span, step.wave.rate), 18 / 18.2065, 0.06);
  EXPECT_GT(step.wave.samples.size() - span.end, size_t(step.wave.rate / 3));
}

TEST_F(Sb16Session, ASecondSoundReplacesTheFirst) {
  const CaptureStepResult& step = session->step(Replace);
  ASSERT_TRUE(step.wave.read);
  int rate = step.wave.rate;
  SoundSpan span = soundSpan(step.wave.samples);
  // 9 ticks of the 600 Hz tone, then the whole 1 s of the 1,000 Hz one.
  EXPECT_NEAR(spanSeconds(span, rate), 9 / 18.2065 + 1.0, 0.06);
  EXPECT_NEAR(toneFrequency(step.wave.samples, span.begin, span.begin + size_t(rate * 0.4), rate), 600, 12);
  EXPECT_NEAR(toneFrequency(step.wave.samples, span.end - size_t(rate * 0.9), span.end, rate), 1000, 20);
}

TEST_F(Sb16Session, ASoundStartedDuringASilenceIsNotCutByIt) {
  // 11 ticks into the blocks is inside their silence; the silence's end must not be taken
  // for the end of the new sound's first transfer.
  const CaptureStepResult& step = session->step(ReplaceInSilence);
  ASSERT_TRUE(step.wave.read);
  std::vector<SoundSpan> stretches = soundStretches(step.wave.samples, size_t(step.wave.rate / 20));
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_NEAR(spanSeconds(stretches[1], step.wave.rate), 1.0, 0.02);
  EXPECT_NEAR(toneFrequency(step.wave.samples, stretches[1].begin, stretches[1].end, step.wave.rate), 1000,
              20);
}

TEST_F(Sb16Session, NothingPastTheLoadedBytesIsPlayed) {
  // The block says 3 s but only 5,006 bytes were loaded: 5,000 samples.
  const CaptureStepResult& cut = session->step(Cut);
  ASSERT_TRUE(cut.wave.read);
  EXPECT_NEAR(seconds(cut), 5000 / rateOf(tc11k), 0.01);
  // 63,974 bytes loaded of a longer file: 63,968 samples, over a DMA page boundary.
  const CaptureStepResult& big = session->step(Big);
  EXPECT_EQ(session->line(Big, 2), "P 63974");
  // The buffer really does reach over a 64 KiB page, so the transfer had to be split.
  std::string segment = session->line(Big, 3);
  ASSERT_EQ(segment.substr(0, 2), "A ");
  uint32_t start = uint32_t(std::stoul(segment.substr(2))) * 16;
  EXPECT_GT(start % 65536 + 63974, 65536u) << "buffer at " << start;
  expectTone(big, 900, 63968 / rateOf(tc22k));
}

// Function 10 fed by DRVPROBE as the player feeds it: the whole sound, past what a sound
// loaded whole may hold, and a loop three times over although its start leaves the ring.
TEST_F(Sb16Session, StreamedSoundsPlayWhole) {
  std::vector<std::string> lines = session->lines(Streamed);
  ASSERT_EQ(lines.size(), 6u) << session->step(Streamed).output;
  EXPECT_EQ(lines[2], "G 0");
  EXPECT_EQ(lines[4], "X 0");
  expectTone(session->step(Streamed), 880, 133333 / rateOf(tc22k));
  EXPECT_EQ(session->line(StreamedLoop, 2), "G 0");
  expectTone(session->step(StreamedLoop), 660, 3 * 22222 / rateOf(tc22k));
}

TEST_F(Sb16Session, EndlessRepeatPlaysUntilStopped) {
  const CaptureStepResult& step = session->step(Forever);
  ASSERT_TRUE(step.wave.read);
  EXPECT_NEAR(seconds(step), 18 / 18.2065, 0.06);
  std::vector<std::string> lines = session->lines(Forever);
  ASSERT_EQ(lines.size(), 7u) << step.output;
  EXPECT_EQ(lines[4], "X 0");
}

TEST_F(Sb16Session, BlasterSettingsAreReadFromTheEnvironment) {
  // DMA 5 is a 16-bit channel: refused, nothing hooked, and no sound.
  std::vector<std::string> bad = session->lines(BadBlaster);
  ASSERT_FALSE(bad.empty());
  EXPECT_EQ(bad[0], "I 2");
  EXPECT_EQ(bad.back(), "Q vectors same masks same");
  expectSilent(session->step(BadBlaster));
  // Without BLASTER the defaults (220h, 7, 1) are DOSBox's card.
  EXPECT_EQ(session->line(NoBlaster, 0), "I 0");
  expectTone(session->step(NoBlaster), 1000, 1.0);
}

TEST_F(Sb16Session, TerminatedDriverInitialisesAgain) {
  std::vector<std::string> lines = session->lines(TwiceInOneRun);
  ASSERT_EQ(lines.size(), 10u) << session->step(TwiceInOneRun).output;
  EXPECT_EQ(lines[5], "I 0");
  EXPECT_EQ(lines[9], "Q vectors same masks same");
  // The tiny sound, then, after the second initialise, the whole 1 s tone.
  const CaptureStepResult& step = session->step(TwiceInOneRun);
  ASSERT_TRUE(step.wave.read);
  SoundSpan span = soundSpan(step.wave.samples);
  VocSamples offgrid = vocSamples(fileBytes(fixtures / "roadwarrior_OFFGRID.VOC"));
  EXPECT_GE(spanSeconds(span, step.wave.rate),
            1.0 + double(offgrid.endAudible - offgrid.firstAudible) / offgrid.rate);
  EXPECT_NEAR(
      toneFrequency(step.wave.samples, span.end - size_t(step.wave.rate * 0.9), span.end, step.wave.rate),
      1000, 20);
}

// ---------------------------------------------------------------------------------------
// The other cards and settings: each plays the same sounds for the same time.

class OtherCards : public ::testing::Test {
 protected:
  static ProbeSession* run(const char* soundBlaster, const char* before, const char* first) {
    return new ProbeSession(soundBlaster,
                            {{before, std::string("DRVPROBE ") + first + " I S PWELCOME.VOC W Q"},
                             {"", "DRVPROBE I S PTONE1K.VOC W Q"}});
  }
  static void expectPlays(const ProbeSession& session) {
    expectSessionClean(session);
    std::vector<std::string> lines = session.lines(0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Q vectors same masks same");
    expectFixtureDuration(session.step(0), "allegro5_welcome.voc");
    expectTone(session.step(1), 1000, 1.0);
    EXPECT_EQ(session.step(0).wave.stereoFrames, 0u) << "mono data played as stereo";
    EXPECT_EQ(session.step(1).wave.stereoFrames, 0u) << "mono data played as stereo";
  }
};

TEST_F(OtherCards, SoundBlasterPro2WithStereoLeftOn) {
  std::unique_ptr<ProbeSession> session(run("sbtype=sbpro2\n", "", "O"));
  SKIP_WITHOUT(session);
  EXPECT_EQ(session->line(0, 0).substr(0, 2), "O ");
  expectPlays(*session);
}

TEST_F(OtherCards, SoundBlaster1) {
  std::unique_ptr<ProbeSession> session(run("sbtype=sb1\n", "SET BLASTER=A220 I7 D1 T1", ""));
  SKIP_WITHOUT(session);
  expectPlays(*session);
}

TEST_F(OtherCards, Irq5) {
  std::unique_ptr<ProbeSession> session(run("sbtype=sb16\nirq=5\n", "SET BLASTER=A220 I5 D1 H5 T6", ""));
  SKIP_WITHOUT(session);
  expectPlays(*session);
}

TEST_F(OtherCards, Port240Irq2AsIrq9Dma3) {
  std::unique_ptr<ProbeSession> session(
      run("sbtype=sbpro2\nsbbase=240\nirq=9\ndma=3\n", "SET BLASTER=A240 I2 D3 T4", ""));
  SKIP_WITHOUT(session);
  expectPlays(*session);
}

TEST_F(OtherCards, NoCardAnswersNonzeroAndHooksNothing) {
  std::unique_ptr<ProbeSession> session(
      new ProbeSession("sbtype=none\n", {{"", "DRVPROBE I S PWELCOME.VOC W X Q"}}));
  SKIP_WITHOUT(session);
  expectSessionClean(*session);
  std::vector<std::string> lines = session->lines(0);
  ASSERT_EQ(lines.size(), 6u) << session->step(0).output;
  EXPECT_EQ(lines[0], "I 1");
  EXPECT_EQ(lines[3], "W 0");
  EXPECT_EQ(lines[5], "Q vectors same masks same");
  expectSilent(session->step(0));
}

}  // namespace
