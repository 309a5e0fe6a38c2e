// Presentations of the real files on FreeDOS in QEMU, a PC of other people's making than
// DOSBox: the screen caught by the monitor equals clipshow-play's headless frames (compared
// at the DAC's 6 bits), the sound QEMU records is the file's, each presentation ends (also
// through "Esperar al Sonido", with and without BLASTER), Esc ends one, and DOS has its
// memory, vectors and text mode back afterwards.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_program.h"
#include "platform/host/machine_voice.h"
#include "player/sound.h"
#include "player/start_up.h"
#include "presentation/presentation.h"
#include "tests/support/captured_sound.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"
#include "tests/qemu/qemu_pictures.h"
#include "tests/support/qemu_session.h"
#include "tests/support/voc_sounds.h"

namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = CLIPSHOW_FIXTURES;

std::string skipReason() {
  std::string missing = qemuMissing();
  if (!missing.empty()) return missing + " is missing";
  if (!fs::is_directory(Fixtures / "fli")) return "no fixtures at " + Fixtures.string();
  return "";
}

Bytes presentationOf(const std::vector<TestRecord>& records, uint8_t fadeIn = 0, uint8_t fadeOut = 0) {
  return assemblePresentation(readBytes(CLIPSHOW_PLAYER_IMAGE), readBytes(CLIPSHOW_VOICE_DRIVER), fadeIn,
                              fadeOut, records);
}

// The presentation on the host's virtual clock, as clipshow-play --headless plays it: its
// exit code, output and the time of its end.
struct HostRun {
  int exitCode = -1;
  std::string output;
  double seconds = 0;
};

HostRun hostRun(const Bytes& presentation) {
  TempFolder folder;
  const fs::path path = folder.path / "SHOW.EXE";
  writeBytes(path, presentation);
  resetHostMachine();
  hostClock.skipWaits = true;
  hostVoice.tapeOn = true;  // sounds move on with the virtual clock
  hostClock.advanceHook = hostVoiceFollow;
  hostClock.limitNs = 600ull * 1000000000ull;
  hostClock.limitHook = [] { exitProgram(3); };
  HostRun run;
  run.exitCode = hostRunProgram(StartPresentation, path.c_str());
  run.seconds = double(hostNowNs()) / 1e9;
  run.output = hostProgram.output;
  return run;
}


// Every pixel of `dump` is that of frame k or of frame k + 1: a frame caught half-drawn.
bool halfDrawn(const Picture& dump, const std::vector<Picture>& frames) {
  for (size_t k = 0; k + 1 < frames.size(); ++k) {
    bool all = true;
    for (size_t i = 0; all && i < dump.size(); i += 3)
      all = std::equal(&dump[i], &dump[i + 3], &frames[k][i]) || std::equal(&dump[i], &dump[i + 3], &frames[k + 1][i]);
    if (all) return true;
  }
  return false;
}

// The picture of some frame through another palette: a step of a fade. Each colour of the
// frame shows as one colour of the dump.
bool fadeStep(const Picture& dump, const std::vector<Picture>& frames) {
  for (const Picture& frame : frames) {
    std::map<uint32_t, uint32_t> seen;
    bool consistent = true;
    for (size_t i = 0; consistent && i < dump.size(); i += 3) {
      uint32_t from = uint32_t(frame[i] << 16 | frame[i + 1] << 8 | frame[i + 2]);
      uint32_t to = uint32_t(dump[i] << 16 | dump[i + 1] << 8 | dump[i + 2]);
      consistent = seen.emplace(from, to).first->second == to;
    }
    if (consistent) return true;
  }
  return false;
}

struct FrameCount {
  size_t dumps = 0, equal = 0, inOrder = 0, halfDrawn = 0, fadeSteps = 0, other = 0;
};

// Which dumps equal a frame, how many of those follow the frames' order (the longest
// chain of them in order: a black screen at a mode switch may equal a later black frame),
// and what the rest are.
FrameCount compareFrames(const std::vector<Picture>& dumps, const std::vector<Picture>& frames) {
  FrameCount count;
  std::vector<size_t> chain(frames.size(), 0);  // the longest chain ending at each frame
  for (const Picture& dump : dumps) {
    ++count.dumps;
    std::vector<size_t> next = chain;
    bool equal = false;
    size_t before = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
      before = std::max(before, chain[f]);
      if (frames[f] == dump) {
        equal = true;
        next[f] = std::max(next[f], before + 1);
      }
    }
    chain = next;
    if (equal)
      ++count.equal;
    else if (halfDrawn(dump, frames))
      ++count.halfDrawn;
    else if (fadeStep(dump, frames))
      ++count.fadeSteps;
    else
      ++count.other;
  }
  for (size_t c : chain) count.inOrder = std::max(count.inOrder, c);
  return count;
}

// The recording as one channel.
std::vector<double> monoOf(const QemuWave& wave) {
  std::vector<double> mono;
  for (size_t i = 0; i + size_t(wave.channels) <= wave.samples.size(); i += size_t(wave.channels)) {
    double sum = 0;
    for (int c = 0; c < wave.channels; ++c) sum += wave.samples[i + size_t(c)];
    mono.push_back(sum / wave.channels);
  }
  return mono;
}

struct Match {
  double correlation = -1;
  long lag = 0;
};

// The Pearson correlation of the recording with the file's samples resampled to the
// recording's rate, at the best lag within a quarter second of `around`.
Match soundCorrelation(const std::vector<double>& mono, int wavRate, const Bytes& samples, double rate, long around) {
  size_t length = size_t(double(samples.size()) * wavRate / rate);
  std::vector<double> reference(length);
  for (size_t i = 0; i < length; ++i) {
    double at = double(i) * rate / wavRate;
    size_t k = size_t(at);
    double f = at - double(k);
    double a = samples[std::min(k, samples.size() - 1)] - 128.0, b = samples[std::min(k + 1, samples.size() - 1)] - 128.0;
    reference[i] = a + (b - a) * f;
  }
  Match best;
  long maxLag = wavRate / 4;
  for (long lag = around - maxLag; lag <= around + maxLag; ++lag) {
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    size_t n = 0;
    for (size_t i = 0; i < length; i += 4) {
      long j = long(i) + lag;
      double y = j >= 0 && size_t(j) < mono.size() ? mono[size_t(j)] : 0;
      double x = reference[i];
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
      ++n;
    }
    double cov = sxy - sx * sy / double(n), vx = sxx - sx * sx / double(n), vy = syy - sy * sy / double(n);
    if (vx > 0 && vy > 0 && cov / std::sqrt(vx * vy) > best.correlation) best = {cov / std::sqrt(vx * vy), lag};
  }
  return best;
}

struct ShowCase {
  const char* name;
  std::vector<std::pair<const char*, uint8_t>> rows;  // a fixture and its count; 0 for a sound
  bool waitForSound;                                  // "Esperar al Sonido" at the end
  std::string vga;
  uint8_t fadeIn = 0, fadeOut = 0;
};

std::string caseName(const ::testing::TestParamInfo<ShowCase>& info) { return info.param.name; }
void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name << " (-vga " << c.vga << ")"; }

Bytes fixtureFile(const std::string& name) {
  return readBytes(Fixtures / (name.find(".voc") != std::string::npos || name.find(".VOC") != std::string::npos
                                   ? "voc"
                                   : "fli") /
                   name);
}

std::vector<TestRecord> recordsOf(const ShowCase& c) {
  std::vector<TestRecord> records;
  for (const auto& [file, count] : c.rows)
    records.push_back(count == 0 ? soundRecord(fixtureFile(file)) : animationRecord(fixtureFile(file), count));
  if (c.waitForSound) records.push_back(plainRecord(OpWaitSound));
  return records;
}

std::string hostLines(const std::string& dos) {
  std::string text;
  for (char ch : dos)
    if (ch != '\r') text += ch;
  return text;
}

// The text MSTATE.EXE prints: free memory and the vectors' checksum.
std::string machineState(const QemuResult& r, size_t command) {
  return command < r.commands.size() ? r.commands[command].output : "";
}

class ShowOnQemu : public ::testing::TestWithParam<ShowCase> {};

// Each presentation: MSTATE, the presentation with BLASTER set, again without, MSTATE; the
// screen taken as often as the monitor gives it while the first run plays.
TEST_P(ShowOnQemu, FramesSoundEndAndMachineStateAsOnTheHost) {
  if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  const ShowCase& c = GetParam();
  const Bytes show = presentationOf(recordsOf(c), c.fadeIn, c.fadeOut);
  if (const char* keep = std::getenv("CLIPSHOW_QEMU_KEEP")) writeBytes(fs::path(keep) / "SHOW.EXE", show);
  const HostRun host = hostRun(show);
  const std::vector<Picture> frames = headlessFrames(show);

  QemuOptions options;
  options.vga = c.vga;
  options.files = {{"SHOW.EXE", show}, {"MSTATE.EXE", readBytes(CLIPSHOW_MACHINE_STATE_IMAGE)}};
  options.commands = {"MSTATE.EXE", "SHOW.EXE", "MSTATE.EXE", "SET BLASTER=", "SHOW.EXE"};
  options.blaster = "A220 I5 D1 T6";
  options.runLimitSeconds = 60 + int(2 * host.seconds);
  std::vector<Picture> dumps;
  double firstStart = -1, firstEnd = -1, secondStart = -1, secondEnd = -1;
  QemuScreen afterwards;
  options.during = [&](QemuSession& s) {
    if (!s.waitForMark("START 2", 60)) return;
    firstStart = s.elapsed();
    for (;;) {
      bool ended = false;
      for (const std::string& m : s.marks()) ended |= m.rfind("EXIT 2 ", 0) == 0;
      if (ended || !s.running() || s.pastLimit()) break;
      QemuScreen screen = s.screendump();
      Picture p = graphicsPicture(screen);
      if (std::getenv("CLIPSHOW_QEMU_TRACE"))
        std::printf("%.3f %ux%u\n", s.elapsed(), screen.width, screen.height);
      if (!p.empty()) dumps.push_back(std::move(p));
      s.pause(0.02);  // the monitor and the machine share a lock: leave the machine its time
    }
    firstEnd = s.elapsed();
    if (s.waitForMark("START 5", 60)) secondStart = s.elapsed();
    if (s.waitForMark("EXIT 5 ", 120)) secondEnd = s.elapsed();
    afterwards = s.screendump();
  };
  const QemuResult r = runInQemu(options);
  ASSERT_TRUE(r.started) << r.log;
  ASSERT_FALSE(r.timedOut) << "QEMU did not end; its console:\n"
                           << ::testing::PrintToString(r.marks) << "\n"
                           << r.log;
  ASSERT_EQ(r.commands.size(), 5u);
  if (r.boots > 1) std::printf("%s: the first boot hung and was killed; the second went on\n", c.name);
  for (size_t i : {1u, 4u}) {
    EXPECT_TRUE(r.commands[i].finished) << "run " << i << " of the presentation did not end";
    EXPECT_EQ(r.commands[i].exitCode, host.exitCode) << ::testing::PrintToString(r.marks);
    EXPECT_EQ(hostLines(r.commands[i].output), host.output);
  }
  EXPECT_EQ(machineState(r, 0), machineState(r, 2)) << "memory or vectors not given back";
  EXPECT_NE(machineState(r, 0), "");
  EXPECT_EQ(afterwards.width, 720u) << "DOS not back in its text mode";

  // The pictures: most equal a headless frame, in order; the rest were caught half-drawn.
  if (!frames.empty()) {
    FrameCount count = compareFrames(dumps, frames);
    std::printf("%s: %zu of %zu screendumps equal headless frames, %zu of them in order (%zu half-drawn, %zu fade "
                "steps, %zu other), %zu frames\n",
                c.name, count.equal, count.dumps, count.inOrder, count.halfDrawn, count.fadeSteps, count.other,
                frames.size());
    // A dump now and then is matched out of order on a loaded machine (3 of 40 once, with
    // every dump a frame): a tenth of them, at least two, may be.
    EXPECT_GE(double(count.inOrder) + std::max(2.0, 0.1 * double(count.equal)), double(count.equal))
        << "frames out of order";
    EXPECT_GE(count.equal, std::min<size_t>(frames.size(), 3));
    EXPECT_GE(double(count.equal), 0.8 * double(count.dumps - count.fadeSteps));
    // The rest: the screen at a mode switch, a palette changed before the pixels drawn with it.
    EXPECT_LE(double(count.other), std::max(2.0, 0.15 * double(count.dumps)))
        << "screendumps that are no frame of the animation, half-drawn or whole";
  }
  // Time to the end, against the player's clock (the runs' marks come a little after).
  double hostSeconds = host.seconds;
  std::printf("%s: the end after %.2f s with BLASTER, %.2f s without; the player's clock %.2f s\n", c.name,
              firstEnd - firstStart, secondEnd - secondStart, hostSeconds);
  // Fades step with the retrace, which QEMU's VGA shows sooner than a real card's: their
  // times are measured, not held to the player's clock.
  if (c.fadeIn == 0 && c.fadeOut == 0) {
    EXPECT_GT(firstEnd - firstStart, hostSeconds * 0.8);
    EXPECT_GT(secondEnd - secondStart, hostSeconds * 0.8);
  }

  // The sound of both runs, one after the other, as the card played it.
  for (const auto& [file, count] : c.rows) {
    if (count != 0) continue;
    QemuWave wave = readQemuWave(r.wav);
    ASSERT_TRUE(wave.read) << "no WAV recorded";
    Bytes voc = fixtureFile(file);
    // What the player loads of it.
    size_t loaded = std::min<size_t>(voc.size(), SoundLoadLimit);
    voc.resize(loaded);
    voc.push_back(0);
    VocSamples samples = vocSamples(voc);
    // Both runs, one after the other: QEMU records only while the card plays.
    std::vector<double> mono = monoOf(wave);
    Match first = soundCorrelation(mono, wave.rate, samples.samples, samples.rate, 0);
    long oneRun = long(double(samples.samples.size()) * wave.rate / samples.rate);
    Match second = soundCorrelation(mono, wave.rate, samples.samples, samples.rate, first.lag + oneRun);
    double correlation = std::min(first.correlation, second.correlation);
    double expected = 2 * double(samples.samples.size()) / samples.rate;
    double got = double(mono.size()) / wave.rate;
    std::printf("%s: sound correlation %.4f and %.4f, %.3f s recorded for %.3f s of samples\n", c.name,
                first.correlation, second.correlation, got, expected);
    EXPECT_GT(correlation, 0.9);
    double block = 65536.0 / samples.rate;  // the longest transfer the driver gives the card
    EXPECT_NEAR(got, expected, std::min(block, 0.25 * expected));
  }
}

const ShowCase Cases[] = {
    {"Intro", {{"allegropas_intro.fli", 1}}, false, "std"},
    {"Ann2", {{"animatorpro_ANN2.FLI", 2}}, false, "std"},
    {"Bball", {{"flicdt_Bball.fli", 1}}, false, "std"},
    {"Pacman", {{"flicdt_Pacman.fli", 1}}, false, "std"},
    {"Warbeat", {{"flicdt_warbeat.fli", 1}}, false, "std"},
    {"Pillow", {{"pillow_a.fli", 1}}, false, "std"},
    {"PillowFlc", {{"pillow_2422.flc", 1}}, false, "std"},
    {"Welcome", {{"allegro5_welcome.voc", 0}}, true, "std"},
    {"Siren", {{"roadwarrior_SIREN.VOC", 0}}, true, "std"},
    {"Offgrid", {{"roadwarrior_OFFGRID.VOC", 0}}, true, "std"},
    {"Plane1", {{"roadwarrior_PLANE1.VOC", 0}}, true, "std"},
    {"Test1", {{"qb40_TEST1.VOC", 0}}, true, "std"},
    {"Ann2Cirrus", {{"animatorpro_ANN2.FLI", 2}}, false, "cirrus"},
    {"BballCirrus", {{"flicdt_Bball.fli", 1}}, false, "cirrus"},
    {"WelcomeUnderBballCirrus", {{"allegro5_welcome.voc", 0}, {"flicdt_Bball.fli", 1}}, true, "cirrus"},
    // Fades in through white and out through black, paced by the retrace.
    {"Ann2Fades", {{"animatorpro_ANN2.FLI", 1}}, false, "std", 1, 2},
    {"Ann2FadesPreciseRetrace", {{"animatorpro_ANN2.FLI", 1}}, false, "std,retrace=precise", 1, 2},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, ShowOnQemu, ::testing::ValuesIn(Cases), caseName);

}  // namespace

namespace {

// Esc pressed while the player waits for a sound to end: the presentation ends then, before
// the sound and without the animation after the wait, and DOS is as before it.
TEST(ShowOnQemuKeys, EscDuringTheWaitForASoundEndsThePresentation) {
  if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  const Bytes show = presentationOf({soundRecord(fixtureFile("roadwarrior_PLANE1.VOC")), plainRecord(OpWaitSound),
                                     animationRecord(fixtureFile("animatorpro_ANN2.FLI"), 2)});
  const HostRun host = hostRun(show);
  QemuOptions options;
  options.files = {{"SHOW.EXE", show}, {"MSTATE.EXE", readBytes(CLIPSHOW_MACHINE_STATE_IMAGE)}};
  options.commands = {"MSTATE.EXE", "SHOW.EXE", "MSTATE.EXE"};
  options.blaster = "A220 I5 D1 T6";
  options.runLimitSeconds = 60 + int(host.seconds);
  constexpr double EscAt = 1.0;
  double pressed = -1, ended = -1;
  bool graphics = false;
  QemuScreen after;
  options.during = [&](QemuSession& s) {
    if (!s.waitForMark("START 2", 60)) return;
    double start = s.elapsed();
    s.pause(EscAt);
    s.sendKey("esc");
    pressed = s.elapsed() - start;
    while (!s.waitForMark("EXIT 2 ", 0.05) && !s.pastLimit() && s.running())
      graphics |= !graphicsPicture(s.screendump()).empty();
    ended = s.elapsed() - start;
    if (s.waitForMark("EXIT 3 ", 30)) after = s.screendump();
  };
  const QemuResult r = runInQemu(options);
  ASSERT_TRUE(r.started) << r.log;
  ASSERT_FALSE(r.timedOut) << ::testing::PrintToString(r.marks) << r.log;
  ASSERT_EQ(r.commands.size(), 3u);
  std::printf("Esc at %.2f s ended the presentation at %.2f s; to its end it plays %.2f s\n", pressed, ended,
              host.seconds);
  EXPECT_TRUE(r.commands[1].finished);
  EXPECT_EQ(r.commands[1].exitCode, 1);
  EXPECT_LT(ended, pressed + 1.0) << "Esc did not end the wait";
  EXPECT_LT(ended, host.seconds - 0.5);
  EXPECT_FALSE(graphics) << "the animation after the wait was shown";
  EXPECT_EQ(r.commands[0].output, r.commands[2].output) << "memory or vectors not given back";
  EXPECT_EQ(after.width, 720u) << "not back in text mode";
}

}  // namespace

namespace {

// A presentation that asks for every sound whole: an 8 s tune at 22,222 Hz, nearly three
// times what the player loads of a sound otherwise, streams from the file under an
// animation and a wait. QEMU records all of it, the tune's own samples, and DOS has its
// memory and vectors back afterwards.
TEST(ShowOnQemuWholeSound, ATuneLongerThan64000BytesPlaysToItsEnd) {
  if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  constexpr uint8_t Tc22k = 211;
  constexpr int Seconds = 8;
  Bytes samples;
  for (int s = 0; s < Seconds; ++s) {
    Bytes second = squareWave(rateOf(Tc22k), 300.0 + 40.0 * s, 1.0);
    second.resize(size_t(rateOf(Tc22k)));
    samples.insert(samples.end(), second.begin(), second.end());
  }
  const Bytes tune = vocFile({vocSound(Tc22k, 0, samples), vocEnd()});
  const Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
  Bytes show = assemblePresentation(player, readBytes(CLIPSHOW_VOICE_DRIVER), 0, 0,
                                    {soundRecord(tune), animationRecord(fixtureFile("flicdt_Bball.fli"), 1),
                                     plainRecord(OpWaitSound)});
  show[player.size() + DriverImageLength + PresentationFlagsOffset] |= PresentationSoundsWhole;

  QemuOptions options;
  options.files = {{"SHOW.EXE", show}, {"MSTATE.EXE", readBytes(CLIPSHOW_MACHINE_STATE_IMAGE)}};
  options.commands = {"MSTATE.EXE", "SHOW.EXE", "MSTATE.EXE"};
  options.blaster = "A220 I5 D1 T6";
  options.runLimitSeconds = 60 + 2 * Seconds;
  const QemuResult r = runInQemu(options);
  ASSERT_TRUE(r.started) << r.log;
  ASSERT_FALSE(r.timedOut) << ::testing::PrintToString(r.marks) << r.log;
  ASSERT_EQ(r.commands.size(), 3u);
  EXPECT_TRUE(r.commands[1].finished);
  EXPECT_EQ(r.commands[1].exitCode, 1);
  EXPECT_EQ(r.commands[1].output, "");
  EXPECT_EQ(r.commands[0].output, r.commands[2].output) << "memory or vectors not given back";

  QemuWave wave = readQemuWave(r.wav);
  ASSERT_TRUE(wave.read) << "no WAV recorded";
  const std::vector<double> mono = monoOf(wave);
  const Match match = soundCorrelation(mono, wave.rate, samples, rateOf(Tc22k), 0);
  const double got = double(mono.size()) / wave.rate;
  std::printf("whole tune: correlation %.4f at lag %ld, %.3f s recorded for %d s of samples\n", match.correlation,
              match.lag, got, Seconds);
  EXPECT_GT(match.correlation, 0.9);
  // QEMU records while the card plays: the whole tune, not the 2.9 s of 64,000 bytes.
  EXPECT_NEAR(got, double(Seconds), 0.5);
}

}  // namespace
