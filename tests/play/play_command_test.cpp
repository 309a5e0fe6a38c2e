// clipshow-play as a user runs it: its help, its refusals, and headless runs whose PNG
// frames, WAV sound and keys are checked against the player run in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/png_file.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a presentation in memory, writes it into a temporary folder, runs the program
// on it through play() and checks the exit code, the two captured streams and the files it made.
// Code 2 is a refused command line or a window with no display, and 3 is a run stopped at its
// limit. Code 1 ends a presentation that played as well as a file that could not be used, so tests
// that expect it mostly look at messages or frames too. One test runs the same bytes in-process to
// get its expected pictures and sound.
struct Result {
  int code;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns its folder and deletes it with everything inside at the end of the scope. Pass it by
// reference: a copy would delete the folder while the first is still in use.
struct Folder {
  Folder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/clipshow_play_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

// `launcher` goes before the program: an environment to run it in, or a display server.
Result play(const std::string& arguments, const std::string& launcher = "") {
  Folder temp;
  // The shell splits this line, so arguments may hold several words and a launcher must end in a
  // space. The redirections cover the launcher too, so its messages land in the same two files.
  std::string command = launcher + std::string(CLIPSHOW_PLAY) + " " + arguments + " >" + temp.path +
                        "/out 2>" + temp.path + "/err";
  int status = std::system(command.c_str());
  // Both files are read while the result is being built, before temp goes out of scope and removes
  // them. A shell that did not exit normally gives -1, which no test expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(temp.path + "/out"), slurp(temp.path + "/err")};
}

std::string written(const Bytes& bytes, const std::string& folder, const char* name) {
  std::string path = folder + "/" + name;
  // The unnamed stream closes at the end of this statement, so the file is complete on disk before
  // a program is started on it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return path;
}


TEST(PlayCommand, HelpSaysItAll) {
  Result r = play("--help");
  EXPECT_EQ(r.code, 0);
  for (const char* word :
       {"--headless", "--frames", "--wav", "--keys", "--limit", "--scale", "000001.png", "Exit code"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

TEST(PlayCommand, VersionAndHelpGoToStandardOutput) {
  Result r = play("--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "clipshow-play " CLIPSHOW_VERSION "\n");
  EXPECT_EQ(r.err, "");
  r = play("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.rfind("Usage: clipshow-play", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(PlayCommand, BadCommandLinesAreRefusedWithAReason) {
  const char* lines[] = {"",
                         "--frobnicate x.exe",
                         "--headless --keys 100 x.exe",
                         "--headless --keys 10:f1 x.exe",
                         "--frames /tmp x.exe",
                         "--headless --scale 2 x.exe",
                         "--headless --limit 0 x.exe",
                         "--headless a.exe b.exe"};
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Result r = play(line);
    EXPECT_EQ(r.code, 2);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(r.err.rfind("clipshow-play: ", 0), 0u) << r.err;
  }
}

TEST(PlayCommand, FilesThatAreNoPresentationEndWithAClearMessage) {
  Folder folder;
  Bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
  Bytes bare = playerImage(4000);  // a player image run without a payload
  Bytes wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Bytes flc = countingFli(2, 0);
  flc[4] = 0x12;  // Animator Pro's later magic number
  struct {
    std::string path;
    const char* says;
  } cases[] = {{folder.path + "/missing.exe", "cannot open"},
               {written(text, folder.path, "text.exe"), "not a DOS executable"},
               {written(bare, folder.path, "bare.exe"), "is not a presentation"},
               {written(wav, folder.path, "siren.voc"), "siren.voc is a WAV file, not a presentation: convert it "
                                                        "with clipshow-convert"},
               {written(flc, folder.path, "clip.fli"), "clip.fli is an FLC animation, which the player refuses"}};
  for (const auto& c : cases) {
    Result r = play("--headless " + c.path);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(PlayCommand, FramesAndSoundOfAFixturePresentation) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  Folder folder;
  Presentation p;
  p.fadeIn = 1;
  p.fadeOut = 2;
  Bytes voc = readFixture("voc/allegro5_welcome.voc");
  p.records = {soundRecord(voc), animationRecord(readFixture("fli/animatorpro_ANN2.FLI"), 2),
               opRecord(OpWaitSound)};
  Bytes file = build(p);
  std::string path = written(file, folder.path, "DEMO.EXE");
  Result r = play("--headless --frames " + folder.path + "/frames --wav " + folder.path + "/out.wav " + path);
  EXPECT_EQ(r.code, 1) << r.err;

  RunSetup setup;
  setup.keepScreens = true;
  PlayerRun run = runPresentation(file, setup);
  ASSERT_EQ(run.frames.size(), 38u) << "19 frames, twice";
  size_t count = std::distance(fs::directory_iterator(folder.path + "/frames"), fs::directory_iterator());
  EXPECT_EQ(count, run.frames.size());
  for (size_t k = 0; k < run.frames.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06zu.png", k + 1);
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(readRgbPng(folder.path + "/frames" + name, rgb, width, height)) << name;
    ASSERT_EQ(width, 320u);
    ASSERT_EQ(height, 200u);
    const FrameShot& f = run.frames[k];
    for (size_t i = 0; i < 64000; ++i)
      for (int c = 0; c < 3; ++c) {
        uint8_t v = f.dac[f.screen[i] * 3 + c];
        ASSERT_EQ(rgb[i * 3 + c], uint8_t(v << 2 | v >> 4)) << name << " pixel " << i;
      }
  }

  std::string wav = slurp(folder.path + "/out.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  auto u32At = [&](size_t at) { return loadU32(reinterpret_cast<const uint8_t*>(wav.data()) + at); };
  EXPECT_EQ(u32At(24), 22222u) << "the sound's own rate";
  EXPECT_EQ(loadU16(reinterpret_cast<const uint8_t*>(wav.data()) + 34), 8);
  EXPECT_EQ(u32At(40), run.tape.size());
  EXPECT_EQ(wav.substr(44, run.tape.size()), std::string(run.tape.begin(), run.tape.end()));
  std::string samples(voc.begin() + 32, voc.end() - 1);  // the one sound block's samples
  EXPECT_NE(wav.find(samples), std::string::npos);
}

// The names of a folder's files, in order.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A sound or an animation given on its own, by a name that says nothing of its kind, plays
// as the one-row presentation a show makes of it: an animation once; a sound played, then
// waited for. Its frames and its sound are those of the presentation, file for file.
void expectPlaysAsOneRow(const Bytes& media, bool sound, const char* name) {
  SCOPED_TRACE(name);
  Folder folder;
  Presentation p;
  if (sound)
    p.records = {soundRecord(media), opRecord(OpWaitSound)};
  else
    p.records = {animationRecord(media, 1)};
  const std::string show = written(build(p), folder.path, "SHOW.EXE");
  const std::string file = written(media, folder.path, name);
  const std::string outputs = " --wav " + folder.path + "/";
  Result shown = play("--headless --frames " + folder.path + "/show" + outputs + "show.wav " + show);
  Result alone = play("--headless --frames " + folder.path + "/alone" + outputs + "alone.wav " + file);
  EXPECT_EQ(shown.code, 1) << shown.err;
  EXPECT_EQ(alone.code, 1) << alone.err;
  EXPECT_EQ(alone.out, shown.out);
  const std::vector<std::string> frames = namesIn(folder.path + "/show");
  EXPECT_EQ(namesIn(folder.path + "/alone"), frames);
  EXPECT_EQ(frames.empty(), sound);
  for (const std::string& frame : frames)
    ASSERT_EQ(slurp(folder.path + "/alone/" + frame), slurp(folder.path + "/show/" + frame)) << frame;
  const std::string wav = slurp(folder.path + "/show.wav");
  EXPECT_GT(wav.size(), 44u);
  EXPECT_EQ(slurp(folder.path + "/alone.wav"), wav);
}

// A tune of `seconds` at the rate of `timeConstant`: notes of a scale, half a second each,
// never the silent 128, so that where the sound begins and ends on a tape is plain.
Bytes tune(uint8_t timeConstant, double seconds) {
  const double rate = 1e6 / (256 - timeConstant);
  Bytes samples(size_t(seconds * rate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double hz = 220 * std::pow(2.0, double(i / size_t(rate / 2) % 12) / 12);
    const long v = 128 + std::lround(90 * std::sin(2 * M_PI * hz * double(i) / rate));
    samples[i] = uint8_t(v == 128 ? 129 : v);
  }
  return samples;
}

// The samples a tape holds from where the sound starts, and that only silence follows them:
// sample i of the tape is the sample playing at its moment, the card's rate being
// 1,000,000 / (256 - time constant) and the tape's that in whole hertz.
void expectTapeHolds(const std::string& wav, const Bytes& samples, uint8_t timeConstant, const char* what) {
  SCOPED_TRACE(what);
  ASSERT_GT(wav.size(), 44u);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(wav.data());
  const uint32_t rate = loadU32(bytes + 24);
  ASSERT_EQ(rate, 1000000u / (256 - timeConstant));
  const size_t length = loadU32(bytes + 40);
  ASSERT_EQ(length + (length & 1), wav.size() - 44) << "the data and its pad byte";
  const uint8_t* tape = bytes + 44;
  size_t start = 0;
  while (start < length && tape[start] == 128) ++start;
  const uint64_t period = uint64_t(256 - timeConstant) * rate;  // in millionths of a tape sample
  const size_t heard = size_t((uint64_t(samples.size()) * period + 999999) / 1000000);
  ASSERT_GE(length - start, heard) << "the tape ends inside the sound";
  size_t wrong = 0;
  for (size_t i = 0; i < heard; ++i) wrong += tape[start + i] != samples[size_t(uint64_t(i) * 1000000 / period)];
  EXPECT_EQ(wrong, 0u) << "of " << heard << " samples heard";
  size_t after = 0;
  for (size_t i = start + heard; i < length; ++i) after += tape[i] != 128;
  EXPECT_EQ(after, 0u) << "samples after the sound's " << heard;
}

// A presentation whose header asks for whole sounds: the headless WAV holds a tune of a
// minute (at 22,222 Hz, the card's fastest, and at 10,000 Hz, which the tape takes sample
// for sample) whole under animations and a wait, in three blocks; the frames are those of
// the same presentation without the flag, whose WAV holds the first 64,000 bytes of the
// file as it always did. The VOC on its own is heard whole too, without a word of its length.
TEST(PlayCommand, AWholeSoundsPresentationPlaysEverySampleHeadless) {
  for (const uint8_t timeConstant : {uint8_t(211), uint8_t(156)}) {
    SCOPED_TRACE(int(timeConstant));
    Folder folder;
    const Bytes samples = tune(timeConstant, 60);
    const size_t third = samples.size() / 3;
    const Bytes voc = vocFile({vocSound(timeConstant, Bytes(samples.begin(), samples.begin() + third)),
                               vocBlock(2, Bytes(samples.begin() + third, samples.begin() + 2 * third)),
                               vocBlock(2, Bytes(samples.begin() + 2 * third, samples.end())), vocEnd()});
    Presentation p;
    p.records = {soundRecord(voc), animationRecord(countingFli(10, 5), 3), opRecord(OpWaitSound)};
    Bytes plain = build(p), whole = plain;
    whole[TestImageLength + DriverImageLength + PresentationFlagsOffset] = PresentationSoundsWhole;
    const std::string dir = folder.path + "/";
    Result r = play("--headless --frames " + dir + "whole --wav " + dir + "whole.wav " +
                    written(whole, folder.path, "WHOLE.EXE"));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    expectTapeHolds(slurp(dir + "whole.wav"), samples, timeConstant, "whole");

    r = play("--headless --frames " + dir + "plain --wav " + dir + "plain.wav " +
             written(plain, folder.path, "PLAIN.EXE"));
    EXPECT_EQ(r.code, 1) << r.err;
    // The first 64,000 bytes of the file: its header, the first block's header and fields.
    expectTapeHolds(slurp(dir + "plain.wav"), Bytes(samples.begin(), samples.begin() + (64000 - 26 - 6)),
                    timeConstant, "plain");
    PlayerRun run = runPresentation(plain);
    EXPECT_TRUE(slurp(dir + "plain.wav").substr(44, run.tape.size()) == std::string(run.tape.begin(), run.tape.end()));

    const std::vector<std::string> frames = namesIn(dir + "whole");
    EXPECT_EQ(frames.size(), 30u) << "10 frames, three times";
    EXPECT_EQ(namesIn(dir + "plain"), frames);
    for (const std::string& frame : frames)
      ASSERT_EQ(slurp(dir + "whole/" + frame), slurp(dir + "plain/" + frame)) << frame;

    r = play("--headless --wav " + dir + "alone.wav " + written(voc, folder.path, "LONG.VOC"));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "") << "a long sound on its own is heard whole: nothing to warn of";
    expectTapeHolds(slurp(dir + "alone.wav"), samples, timeConstant, "alone");
  }
}

TEST(PlayCommand, AnAnimationOrASoundOnItsOwnPlaysAsTheOneRowOfAShow) {
  expectPlaysAsOneRow(countingFli(6, 3), false, "clip.bin");
  expectPlaysAsOneRow(vocFile({vocSound(156, rampSamples(3000)), vocEnd()}), true, "sound.fli");
}

TEST(PlayCommand, FixtureFilesOnTheirOwnPlayAsTheOneRowOfAShow) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  expectPlaysAsOneRow(readFixture("fli/flicdt_Pacman.fli"), false, "pacman.fli");
  expectPlaysAsOneRow(readFixture("voc/allegro5_welcome.voc"), true, "welcome.voc");
}

// The player counts frames in a signed word: from 32,768 on, not one frame is shown, and
// that is said, of the file on its own and of a presentation's record.
TEST(PlayCommand, AnAnimationThatStatesTooManyFramesIsNamed) {
  Folder folder;
  for (uint16_t stated : {uint16_t(32768), uint16_t(40000), uint16_t(65535)}) {
    SCOPED_TRACE(stated);
    Bytes fli = countingFli(3, 0);
    fli[6] = uint8_t(stated);
    fli[7] = uint8_t(stated >> 8);
    Presentation p;
    p.records = {opRecord(OpStopSound), animationRecord(fli, 1)};
    const std::string says = "its header states " + std::to_string(stated) + " frames, more than the 32,767";
    struct {
      std::string path;
      std::string subject;
    } cases[] = {{written(fli, folder.path, "MANY.FLI"), "MANY.FLI: its header"},
                 {written(build(p), folder.path, "MANY.EXE"), "MANY.EXE: record 2, an animation: its header"}};
    for (const auto& c : cases) {
      Result r = play("--headless --frames " + folder.path + "/f " + c.path);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(c.subject), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      EXPECT_TRUE(namesIn(folder.path + "/f").empty()) << "no frame is shown";
    }
  }
  // 32,767 is a count the player takes as it is: nothing to say.
  Bytes fli = countingFli(3, 0);
  fli[6] = 0xFF;
  fli[7] = 0x7F;
  Result r = play("--headless " + written(fli, folder.path, "MOST.FLI"));
  EXPECT_EQ(r.err.find("more than the 32,767"), std::string::npos) << r.err;
}

// A folder used before holds this run's frames and nothing of the earlier run's; the
// user's own files beside them stay.
TEST(PlayCommand, FramesIntoAFolderUsedBeforeReplaceTheEarlierRunsFrames) {
  Folder folder;
  Presentation longer, shorter;
  longer.records = {animationRecord(countingFli(5, 0), 1)};
  shorter.records = {animationRecord(countingFli(2, 0), 1)};
  const std::string frames = folder.path + "/frames";
  fs::create_directories(frames + "/0000009.png");  // a folder of that name is no frame
  std::ofstream(frames + "/notes.txt") << "mine";
  std::ofstream(frames + "/cover.png") << "mine";
  std::ofstream(frames + "/01.png") << "mine";
  Result first = play("--headless --frames " + frames + " " + written(build(longer), folder.path, "LONG.EXE"));
  EXPECT_EQ(first.code, 1) << first.err;
  const std::string firstOne = slurp(frames + "/000001.png");
  Result second = play("--headless --frames " + frames + " " + written(build(shorter), folder.path, "SHORT.EXE"));
  EXPECT_EQ(second.code, 1) << second.err;
  EXPECT_EQ(namesIn(frames), (std::vector<std::string>{"0000009.png", "000001.png", "000002.png", "01.png",
                                                      "cover.png", "notes.txt"}));
  EXPECT_EQ(slurp(frames + "/notes.txt"), "mine");
  EXPECT_EQ(slurp(frames + "/000001.png"), firstOne) << "the same first frame, written again";
}

TEST(PlayCommand, KeysArePressedAtTheirTimes) {
  Folder folder;
  Presentation p;
  p.records = {animationRecord(countingFli(10, 10), 3), animationRecord(countingFli(2, 0), 1)};
  std::string path = written(build(p), folder.path, "KEYS.EXE");
  // At speed 10 a frame lasts about 139 ms, so frames start near 0, 139, 279 and 418 ms, and a key
  // at 500 ms falls within the fourth.
  Result r = play("--headless --keys 500:esc --frames " + folder.path + "/f " + path);
  EXPECT_EQ(r.code, 1);
  size_t count = std::distance(fs::directory_iterator(folder.path + "/f"), fs::directory_iterator());
  EXPECT_EQ(count, 4u) << "Esc at 500 ms stops the first animation and ends the presentation";
  // A new folder keeps the first run's frames out of this count. An ordinary key ends only the
  // animation being shown, where Esc ended the whole run.
  r = play("--headless --keys 500:x,510:y --frames " + folder.path + "/g " + path);
  EXPECT_EQ(r.code, 1);
  count = std::distance(fs::directory_iterator(folder.path + "/g"), fs::directory_iterator());
  EXPECT_EQ(count, 4u + 1)
      << "x stops the first animation; y, pressed while the second draws its first frame, stops it after that";
}

TEST(PlayCommand, APathLongerThanDosAllowsStillPlays) {
  Folder folder;
  // The two nested names add 162 characters with their slashes, while each stays short enough for
  // the file system.
  std::string deep = folder.path + "/" + std::string(100, 'd') + "/" + std::string(60, 'e');
  fs::create_directories(deep);
  Presentation p;
  p.records = {animationRecord(countingFli(3, 0), 1)};
  std::string path = written(build(p), deep, "LONG.EXE");
  ASSERT_GT(path.size(), 127u);
  Result r = play("--headless --frames " + folder.path + "/f " + path);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path + "/f"), fs::directory_iterator()), 3);
}

TEST(PlayCommand, ACutPresentationIsNamedAndPlaysUpToTheCut) {
  Folder folder;
  Presentation p;
  p.records = {animationRecord(countingFli(5, 0), 1)};
  Bytes file = build(p);
  file.resize(file.size() - 40);
  Result r = play("--headless " + written(file, folder.path, "CUT.EXE"));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
  // The player's own words go to standard output, and the program's message about the file to
  // standard error.
  EXPECT_EQ(r.out, "File too short\n");
}

TEST(PlayCommand, SoundsEndOnTheVirtualClockWithoutAWavFileToo) {
  Folder folder;
  Presentation p;
  // Rate byte 156 means 1,000,000 / (256 - 156) = 10,000 samples a second, so 30,000 samples last
  // 3 seconds. The limits of 10 and 2 seconds lie on either side of that.
  p.records = {soundRecord(vocFile({vocSound(156, rampSamples(30000))})), opRecord(OpWaitSound)};
  std::string path = written(build(p), folder.path, "WAIT.EXE");
  Result r = play("--headless --limit 10 " + path);
  EXPECT_EQ(r.code, 1) << "the wait ends with the 3-second sound: " << r.err;
  r = play("--headless --limit 2 " + path);
  EXPECT_EQ(r.code, 3) << "and not before";
}

TEST(PlayCommand, EscEndsTheWaitForASound) {
  Folder folder;
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(156, rampSamples(30000))})), opRecord(OpWaitSound),
               animationRecord(countingFli(2, 0), 1)};
  std::string path = written(build(p), folder.path, "WAITESC.EXE");
  Result r = play("--headless --limit 2 --keys 500:esc --frames " + folder.path + "/f " + path);
  EXPECT_EQ(r.code, 1) << "Esc at 500 ms ends the 3-second wait and the presentation: " << r.err;
  EXPECT_FALSE(fs::exists(folder.path + "/f/000001.png")) << "the animation after the wait played";
  r = play("--headless --limit 2 --keys 500:x " + path);
  EXPECT_EQ(r.code, 3) << "another key leaves the wait as it was";
}

TEST(PlayCommand, ARunThatWouldNeverEndIsStoppedAtTheLimit) {
  Folder folder;
  Presentation p;
  // Block 6 opens a loop, with the count 0xFFFF for endless, and block 7 closes it; the 100
  // samples between them last 10 ms a round.
  Bytes endless = vocBlock(6, {0xFF, 0xFF}) + vocSound(156, rampSamples(100)) + vocBlock(7, {});
  p.records = {soundRecord(vocFile({endless})), opRecord(OpWaitSound)};
  Result r = play("--headless --limit 2 " + written(build(p), folder.path, "LOOP.EXE"));
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("--limit"), std::string::npos) << r.err;
}

constexpr char NoDisplay[] = "clipshow-play: cannot open a window: no display (use --headless)\n";
// Clears the variables a desktop session would set, so the outcome does not depend on where the
// tests run. The trailing space lets a test append assignments, which env then applies itself.
constexpr char WithoutDisplay[] = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";

// A presentation that says on standard output when it plays: the player reports the cut.
std::string cutPresentation(const Folder& folder) {
  Presentation p;
  p.records = {animationRecord(countingFli(5, 0), 1)};
  Bytes file = build(p);
  file.resize(file.size() - 40);
  return written(file, folder.path, "CUT.EXE");
}

TEST(PlayCommand, AWindowWithoutADisplayIsRefusedBeforeAnythingPlays) {
  Folder folder;
  const std::string path = cutPresentation(folder);
  // No display at all, one that is not there, and SDL's drivers that draw for nobody.
  const char* environments[] = {"", "DISPLAY=:4097 ", "SDL_VIDEODRIVER=offscreen ",
                                "DISPLAY=:4097 SDL_VIDEODRIVER=dummy "};
  for (const char* environment : environments) {
    SCOPED_TRACE(environment);
    Result r = play(path, WithoutDisplay + std::string(environment));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(NoDisplay), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cut short"), std::string::npos) << "said before the file is looked at: " << r.err;
    EXPECT_EQ(r.out, "") << "nothing played";
  }
  // Headless, a missing file ends with 1; the 2 here shows that the display is checked before the
  // file is opened.
  Result r = play(folder.path + "/missing.exe", WithoutDisplay);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(NoDisplay), std::string::npos) << r.err;
}

TEST(PlayCommand, HeadlessNeedsNoDisplay) {
  Folder folder;
  const std::string path = cutPresentation(folder);
  // The offscreen driver is refused for a window but makes no difference to a headless run.
  for (const char* environment : {"", "SDL_VIDEODRIVER=offscreen "}) {
    SCOPED_TRACE(environment);
    Result r = play("--headless " + path, WithoutDisplay + std::string(environment));
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "File too short\n");
  }
}

TEST(PlayCommand, AWindowOnAVirtualDisplayPlays) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs xvfb-run (apt-get install xvfb)";
  Folder folder;
  // xvfb-run's own files go in the test's folder, away from other tests' cleaning of /tmp.
  const std::string launcher =
      "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy TMPDIR=" + folder.path +
      " xvfb-run -a ";
  // The -a option picks a free display number, so runs side by side do not collide, and the dummy
  // audio driver needs no sound card.
  Result r = play(cutPresentation(folder), launcher);
  // 5 is xvfb-run's own failure to clean up after a run under load, never clipshow-play's.
  if (r.code == 5) r = play(cutPresentation(folder), launcher);
  // xvfb-run passes on the exit code of the program it ran, so this is the player's own.
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "File too short\n");
}

// Without a sound card the window plays silently and says so in one line of its own: none
// of the audio libraries' lines of their search for a card. Only a machine without a sound
// device shows it; with one, nothing at all is said.
TEST(PlayCommand, AWindowWithoutASoundDeviceSaysSoInOneLine) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs xvfb-run (apt-get install xvfb)";
  Folder folder;
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(156, rampSamples(300))})), opRecord(OpWaitSound),
               animationRecord(countingFli(2, 0), 1)};
  const std::string path = written(build(p), folder.path, "SOUND.EXE");
  for (const char* driver : {"-u SDL_AUDIODRIVER ", "SDL_AUDIODRIVER=alsa "}) {
    SCOPED_TRACE(driver);
    const std::string launcher =
        "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + std::string(driver) + "TMPDIR=" + folder.path + " xvfb-run -a ";
    Result r = play(path, launcher);
    if (r.code == 5) r = play(path, launcher);  // xvfb-run's own failure under load
    EXPECT_EQ(r.code, 1) << r.err;
    if (!r.err.empty()) {
      EXPECT_EQ(r.err.rfind("clipshow-play: no sound device (", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
  }
}

}  // namespace
