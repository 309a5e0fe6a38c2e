// clipshow-play --html pages played in headless Chromium: every frame the page shows is the
// headless PNG of that frame, the sound it hands to Web Audio is the headless WAV's, and
// the exit and the player's messages are the native ones, for every fixture presentation,
// an Esc, and damaged files; the page opened from the disk and from a local web server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "formats/fli.h"
#include "presentation/presentation.h"
#include "tests/support/local_server.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/run_tool.h"
#include "tests/web/web_support.h"
#include "tests/support/png_file.h"

namespace fs = std::filesystem;

namespace {


class WebPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!chromiumAvailable()) GTEST_SKIP() << "chromium is not installed (sudo apt-get install chromium)";
  }

  // The page of `file` played on virtual time against clipshow-play --headless.
  void playsAsHeadless(const Bytes& file, const std::string& name, const std::string& keys = "") {
    SCOPED_TRACE(name);
    fs::create_directories(dir.path / name);
    const std::string exe = dir / (name + "/SHOW.EXE"), page = dir / (name + "/show.html");
    writeBytes(exe, file);
    HeadlessRun native = playHeadless(exe, dir / name, keys);
    ASSERT_EQ(native.exitCode, 1);
    std::string errors;
    ASSERT_EQ(writePage(exe, page, errors), 0) << errors;
    PageReport report =
        loadOnVirtualTime("file://" + page + (keys.empty() ? "" : "#keys=" + keys), dir / (name + "/profile"));
    std::printf("%s: %zu frames, %s samples, exit %s, output \"%s\"\n", name.c_str(), native.frames.size(),
                report.get("samples").c_str(), report.get("exit").c_str(), report.get("output").c_str());
    sameAsNative(report, native);
  }


  // A presentation of made files: a sound, an animation played over, a second one.
  std::string madePresentation(const std::string& name) {
    Presentation p;
    p.fadeIn = 2;
    p.records = {soundRecord(vocFile({vocSound(166, rampSamples(6000)), vocEnd()})),
                 animationRecord(countingFli(6, 3), 2), opRecord(OpWaitSound)};
    fs::create_directories(dir.path / name);
    std::string exe = dir / (name + "/SHOW.EXE");
    writeBytes(exe, build(p));
    return exe;
  }

  ScratchDir dir;
};



TEST_F(WebPage, EveryFixturePresentationShowsAndSoundsAsHeadless) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  std::vector<std::string> flis, vocs;
  for (const auto& entry : fs::directory_iterator(fixturesFolder() + "/fli"))
    flis.push_back("fli/" + entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(fixturesFolder() + "/voc"))
    vocs.push_back("voc/" + entry.path().filename().string());
  std::sort(flis.begin(), flis.end());
  std::sort(vocs.begin(), vocs.end());
  ASSERT_FALSE(flis.empty());
  ASSERT_FALSE(vocs.empty());
  // Each animation after a sound, the fades taking turns, and every sound played once.
  size_t count = std::max(flis.size(), vocs.size());
  for (size_t k = 0; k < count; ++k) {
    Presentation p;
    p.fadeIn = uint8_t(k % 3);
    p.fadeOut = uint8_t((k + 1) % 3);
    p.records = {soundRecord(readFixture(vocs[k % vocs.size()])),
                 animationRecord(readFixture(flis[k % flis.size()]), 1), opRecord(OpWaitSound)};
    playsAsHeadless(build(p), fs::path(flis[k % flis.size()]).stem().string() + "_" +
                                  fs::path(vocs[k % vocs.size()]).stem().string());
  }
}

TEST_F(WebPage, EscEndsThePresentationAsNative) {
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(166, rampSamples(20000)), vocEnd()})),
               animationRecord(countingFli(10, 10), 3), animationRecord(countingFli(2, 0), 1)};
  playsAsHeadless(build(p), "esc", "500:esc");
}

// The player's damaged animations, each played three times before a sound (the script goes
// on), and a presentation cut short.
TEST_F(WebPage, DamagedPresentationsSayWhatTheNativePlayerSays) {
  Bytes damagedFrame = countingFli(3, 0);
  damagedFrame[128 + 30 + 4] = 0x12;  // the second frame's magic
  const struct {
    const char* name;
    Bytes fli;
  } cases[] = {{"flc_magic", fliHeader(0xAF12, 3, 0) + Bytes(200, 0)},
               {"shorter_than_a_header", Bytes(100, 0x11)},
               {"damaged_frame", damagedFrame}};
  for (const auto& c : cases) {
    Presentation p;
    p.records = {animationRecord(c.fli, 3), soundRecord(vocFile({vocSound(156, rampSamples(100))}))};
    playsAsHeadless(build(p), c.name);
  }
  Presentation p;
  p.records = {animationRecord(countingFli(5, 0), 1)};
  Bytes cut = build(p);
  cut.resize(cut.size() - 40);
  playsAsHeadless(cut, "cut");
}

TEST(HtmlOption, RefusesWhatItCannotWriteWithAReasonAndLeavesNothing) {
  ScratchDir dir;
  Presentation p;
  p.records = {animationRecord(countingFli(2, 0), 1)};
  const std::string exe = dir / "SHOW.EXE", bare = dir / "bare.exe", page = dir / "page.html",
                    alone = dir / "ALONE.FLI";
  writeBytes(exe, build(p));
  writeBytes(alone, countingFli(2, 0));
  const Bytes aloneBefore = readBytes(alone);
  writeBytes(bare, playerImage(4000));  // a player image without a payload
  Bytes before = readBytes(exe);
  struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--html", page, "--headless", exe}, 2, "goes with no other option"},
      {{"--html", page, "--keys", "100:esc", exe}, 2, "goes with no other option"},
      {{"--html", exe, exe}, 4, "is the presentation itself"},
      {{"--html", alone, alone}, 4, "is the file played itself"},
      {{"--html", page, bare}, 1, "is not a presentation"},
      {{"--html", dir / "no/such/folder/page.html", exe}, 4, "cannot write"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {CLIPSHOW_PLAY};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = runTool(args);
    EXPECT_EQ(run.exitCode, c.code) << c.says;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(page)) << c.says;
  }
  EXPECT_EQ(readBytes(exe), before);
  EXPECT_EQ(readBytes(alone), aloneBefore);
}

TEST_F(WebPage, TheSamePageFromALocalWebServer) {
  std::string exe = madePresentation("served");
  HeadlessRun native = playHeadless(exe, dir / "served");
  std::string errors;
  ASSERT_EQ(writePage(exe, dir / "served/show.html", errors), 0) << errors;
  LocalServer server(dir / "served");
  ASSERT_GT(server.pid, 0) << "python3 -m http.server did not start";
  sameAsNative(
      loadOnVirtualTime(server.url("show.html"), dir / "served/profile"),
      native);
}

TEST_F(WebPage, TheDropPagePlaysAFileChosenInItsInput) {
  std::string exe = madePresentation("dropped");
  HeadlessRun native = playHeadless(exe, dir / "dropped");
  // In real time, as a person's browser plays it.
  sameAsNative(driveInRealTime("file://" CLIPSHOW_DROP_PAGE, dir / "dropped/profile", {"--file", exe}), native);
}

TEST_F(WebPage, WhereTheBrowserWantsAGestureOneKeyStartsItAndThePageSaysSo) {
  std::string exe = madePresentation("gesture");
  HeadlessRun native = playHeadless(exe, dir / "gesture");
  std::string errors;
  ASSERT_EQ(writePage(exe, dir / "gesture/show.html", errors), 0) << errors;
  PageReport report =
      driveInRealTime("file://" + dir / "gesture/show.html", dir / "gesture/profile", {"--no-autoplay", "--gesture"});
  EXPECT_NE(report.get("asked").find("pulse una tecla"), std::string::npos) << report.dom;
  sameAsNative(report, native);
}

// Keys typed on the page reach the player as on DOS: a letter ends the animation playing, Esc
// the presentation. In real time, so what was shown before the key is a beginning of the
// native run's frames.
TEST_F(WebPage, KeysTypedOnThePageActAsOnDos) {
  Presentation p;
  p.records = {animationRecord(countingFli(10, 10), 5), animationRecord(countingFli(10, 10), 5)};
  fs::create_directories(dir.path / "typed");
  const std::string exe = dir / "typed/SHOW.EXE", page = dir / "typed/show.html";
  writeBytes(exe, build(p));
  HeadlessRun native = playHeadless(exe, dir / "typed");
  ASSERT_EQ(native.frames.size(), 100u);
  std::string errors;
  ASSERT_EQ(writePage(exe, page, errors), 0) << errors;
  auto frames = [](const std::vector<std::string>& all, size_t from, size_t to) {
    return std::vector<std::string>(all.begin() + long(from), all.begin() + long(to));
  };
  // Esc: the first animation's frames up to the key, and the end.
  PageReport esc = driveInRealTime("file://" + page, dir / "typed/profile-esc", {"--key-at-frame", "3", "Escape"});
  ASSERT_EQ(esc.get("state"), "ended") << esc.dom;
  EXPECT_EQ(esc.get("exit"), "1");
  std::vector<std::string> shown = words(esc.get("frames"));
  ASSERT_GE(shown.size(), 3u);
  ASSERT_LT(shown.size(), 50u);
  EXPECT_EQ(shown, frames(native.frames, 0, shown.size()));
  // A letter: the first animation's frames up to the key, then the whole second one.
  PageReport letter = driveInRealTime("file://" + page, dir / "typed/profile-x", {"--key-at-frame", "3", "x"});
  ASSERT_EQ(letter.get("state"), "ended") << letter.dom;
  EXPECT_EQ(letter.get("exit"), "1");
  shown = words(letter.get("frames"));
  ASSERT_GE(shown.size(), 53u);
  ASSERT_LT(shown.size(), 100u);
  size_t first = shown.size() - 50;
  EXPECT_EQ(frames(shown, 0, first), frames(native.frames, 0, first));
  EXPECT_EQ(frames(shown, first, shown.size()), frames(native.frames, 50, 100));
}

// The presentation starts without waiting for Web Audio; its sound joins when Web Audio runs.
// A sound first, its join held back (#sound-after): a little late, it is handed over whole
// and played that late; later than MostLateSoundS (150 ms), it starts where it stands then,
// what was handed over being the rest of the tape. In real time, in a browser whose sound
// already runs, so that only the hold decides.
TEST_F(WebPage, SoundThatJoinsLateIsTheTapeWholeOrItsRestFromWhereItStands) {
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(166, rampSamples(20000)), vocEnd()})),
               animationRecord(countingFli(4, 3), 2), opRecord(OpWaitSound)};
  fs::create_directories(dir.path / "late");
  const std::string exe = dir / "late/SHOW.EXE", page = dir / "late/show.html";
  writeBytes(exe, build(p));
  HeadlessRun native = playHeadless(exe, dir / "late");
  const Bytes wav = readBytes(dir / "late/sound.wav");
  ASSERT_GT(native.samples, 15000u);
  std::string errors;
  ASSERT_EQ(writePage(exe, page, errors), 0) << errors;
  const struct {
    int holdMs;
    bool whole;
  } cases[] = {{60, true}, {400, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holdMs);
    PageReport report = driveInRealTime("file://" + page + "#sound-after=" + std::to_string(c.holdMs),
                                        dir / ("late/profile" + std::to_string(c.holdMs)), {"--warm"});
    sameAsNative(report, native);
    const uint64_t heard = std::stoull("0" + report.get("heard-samples")),
                   skipped = std::stoull("0" + report.get("skipped-samples"));
    const double lag = std::atof(report.get("sound-lag-ms").c_str());
    EXPECT_EQ(heard + skipped + std::stoull("0" + report.get("reclaimed-samples")), native.samples);
    ASSERT_LE(skipped, native.samples);
    EXPECT_EQ(report.get("heard-hash"), hex8(fnv1a(wav.data() + 44 + skipped, size_t(native.samples - skipped))));
    if (c.whole) {
      EXPECT_EQ(skipped, 0u);
      EXPECT_GE(lag, c.holdMs - 1.0);
      EXPECT_LE(lag, 150.0);
    } else {
      EXPECT_GE(skipped, uint64_t(native.rate * c.holdMs / 1000));
      EXPECT_EQ(lag, 0.0);
    }
  }
}

// A late sound comes back to its own time at the tape's first silence: held 60 ms, a short
// sound then an animation, the tape silent after the sound. What is played is the tape less
// the lag's samples, all taken out of that silent run (any run of 128s shorter by that many
// is the same bytes), every sample of the sound kept; at the end the sound is on its time.
TEST_F(WebPage, ALateSoundTakesItsLagBackInTheTapesSilence) {
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(166, rampSamples(3000)), vocEnd()})),
               animationRecord(countingFli(10, 3), 2), opRecord(OpWaitSound)};
  fs::create_directories(dir.path / "silence");
  const std::string exe = dir / "silence/SHOW.EXE", page = dir / "silence/show.html";
  writeBytes(exe, build(p));
  HeadlessRun native = playHeadless(exe, dir / "silence");
  const Bytes wav = readBytes(dir / "silence/sound.wav");
  ASSERT_GT(native.samples, 6000u);
  std::string errors;
  ASSERT_EQ(writePage(exe, page, errors), 0) << errors;
  PageReport report = driveInRealTime("file://" + page + "#sound-after=60", dir / "silence/profile", {"--warm"});
  sameAsNative(report, native);
  const uint64_t heard = std::stoull("0" + report.get("heard-samples")),
                 skipped = std::stoull("0" + report.get("skipped-samples")),
                 reclaimed = std::stoull("0" + report.get("reclaimed-samples"));
  EXPECT_EQ(skipped, 0u);
  EXPECT_GE(std::atof(report.get("sound-lag-ms").c_str()), 59.0);
  // The whole lag taken back, less than a sample left.
  EXPECT_GE(reclaimed, uint64_t(native.rate * 0.059));
  EXPECT_LT(std::atof(report.get("sound-lag-end-ms").c_str()) * native.rate / 1000, 1.0);
  ASSERT_EQ(heard + reclaimed, native.samples);
  // The tape with `reclaimed` samples out of its first silent run long enough to give them.
  Bytes tape(wav.begin() + 44, wav.begin() + 44 + long(native.samples));
  size_t run = 0, end = 0;
  for (; end < tape.size(); ++end) {
    run = tape[end] == 128 ? run + 1 : 0;
    if (run == reclaimed) break;
  }
  ASSERT_LT(end, tape.size()) << "no silent run of " << reclaimed << " samples";
  ASSERT_GE(end + 1 - run, 3000u);  // after the whole sound
  tape.erase(tape.begin() + long(end + 1 - run), tape.begin() + long(end + 1));
  EXPECT_EQ(report.get("heard-hash"), hex8(fnv1a(tape.data(), tape.size())));
}

TEST_F(WebPage, TheCanvasShowsThePictureSharpAt4By3) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  // ANN2's first picture, shown over and over.
  Bytes ann2 = readFixture("fli/animatorpro_ANN2.FLI");
  uint32_t first = loadU32(ann2.data() + 128);
  Bytes still = fliHeader(FliMagic, 1, 20) + Bytes(ann2.begin() + 128, ann2.begin() + 128 + first) + frame({});
  Presentation p;
  p.records = {animationRecord(still, 100)};  // some 28 s, longer than any wait for the shot
  fs::create_directories(dir.path / "still");
  std::string exe = dir / "still/SHOW.EXE", page = dir / "still/show.html", shot = dir / "still/shot.png";
  writeBytes(exe, build(p));
  HeadlessRun native = playHeadless(exe, dir / "still");
  ASSERT_EQ(native.frames.size(), 100u);
  std::string errors;
  ASSERT_EQ(writePage(exe, page, errors), 0) << errors;
  PageReport report =
      driveInRealTime("file://" + page, dir / "still/profile", {"--screenshot", shot, "--at-frame", "1"});
  ASSERT_GE(report.get("frame-count"), "1") << report.dom;
  std::vector<uint8_t> screen, picture;
  uint32_t width = 0, height = 0, w = 0, h = 0;
  ASSERT_TRUE(readRgbPng(shot, screen, width, height));
  ASSERT_TRUE(readRgbPng(dir / "still/frames/000001.png", picture, w, h));
  // The 640x480 window holds the picture whole at 4:3: each VGA pixel a 2 x 2.4 block of
  // its own colour, sampled at the block's middle.
  ASSERT_EQ(width, 640u);
  ASSERT_EQ(height, 480u);
  size_t wrong = 0;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      uint32_t sx = x * 2 + 1, sy = uint32_t((y + 0.5) * 2.4);
      for (int c = 0; c < 3; ++c)
        if (screen[(sy * width + sx) * 3 + c] != picture[(y * 320 + x) * 3 + c]) ++wrong;
    }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
