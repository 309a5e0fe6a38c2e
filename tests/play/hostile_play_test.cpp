// clipshow-play on hostile files and in hostile places: a sound whose loop walks many
// empty blocks per sample ends its headless run at the limit at once; an endless sound's
// WAV and video are written in bounded memory; a WAV or a video that cannot be written
// whole, or whose run is ended by a signal, leaves nothing behind; a presentation that is no regular file is
// refused before anything is read. Each run carries a generous timeout as a guard
// against a hang, not as a speed target.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <string>

#include "play/output_files.h"
#include "presentation/presentation.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/run_tool.h"

namespace {

namespace fs = std::filesystem;

constexpr int HangGuardSeconds = 120;

struct Folder {
  Folder() {
    char pattern[] = "/tmp/clipshow_hostile_XXXXXX";
    path = mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string written(const Bytes& bytes, const std::string& folder, const char* name) {
  std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return path;
}

struct Result {
  int code;  // -1 when it did not exit by itself
  std::string err;
  long maxRssKb;
};

// clipshow-play with `arguments` in a shell, after `before`, killed if it outlives the guard.
Result play(const std::string& arguments, const std::string& before = "") {
  Folder temp;
  std::string command = before + "exec timeout -s KILL " + std::to_string(HangGuardSeconds) + " " +
                        CLIPSHOW_PLAY + " " + arguments + " >/dev/null 2>" + temp.path + "/err";
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 137 || code == 124) code = -1;  // the guard struck
  return {code, slurp(temp.path + "/err"), usage.ru_maxrss};
}

Bytes u16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// A VOC that repeats for ever a loop of 15,000 empty blocks around one sample at 1 MHz.
Bytes spinVoc() {
  Bytes loop = vocBlock(6, u16(0xFFFF));
  for (int i = 0; i < 15000; ++i) loop.insert(loop.end(), {5, 0, 0, 0});
  Bytes sample = vocBlock(1, {255, 0, 200});
  loop.insert(loop.end(), sample.begin(), sample.end());
  Bytes end = vocBlock(7, {});
  loop.insert(loop.end(), end.begin(), end.end());
  return vocFile({loop, Bytes{0}});
}

TEST(HostilePlay, ALoopOfEmptyBlocksAroundOneSampleEndsAtTheLimit) {
  Folder folder;
  Presentation p;
  p.records = {soundRecord(spinVoc()), opRecord(OpWaitSound)};
  const std::string path = written(build(p), folder.path, "SPIN.EXE");
  for (const char* limit : {"1", "2", "3600"}) {
    Result r = play(std::string("--headless --limit ") + limit + " " + path);
    EXPECT_EQ(r.code, 3) << "--limit " << limit << ": " << r.err;
    EXPECT_NE(r.err.find("--limit"), std::string::npos) << r.err;
  }
  Result r = play("--headless --limit 2 --wav " + folder.path + "/spin.wav " + path);
  EXPECT_EQ(r.code, 3) << r.err;
  const std::string wav = slurp(folder.path + "/spin.wav");
  // The driver pauses in its walk of the empty blocks, 2 ms at 10 kHz every 16 of them,
  // and that is the first thing played, so the tape's rate; the one sample, 1 us long,
  // comes after 937 pauses.
  ASSERT_EQ(wav.size(), 44u + 20000) << "two seconds at the pause's 10 kHz";
  EXPECT_EQ(wav.find_first_not_of(char(128), 44), 44u + 18740);
  EXPECT_EQ(wav.find_first_not_of(char(128), 44 + 18741), std::string::npos);
}

// A VOC that plays one 4,096-sample tone at 1 MHz for ever.
Bytes endlessVoc() {
  Bytes samples(4096);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i);
  return vocFile({vocBlock(6, u16(0xFFFF)), vocSound(255, samples), vocBlock(7, {}), Bytes{0}});
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

uint32_t u32At(const std::string& bytes, size_t at) {
  return loadU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// Ten times the sound costs no more memory: the samples go to the file as they are heard.
TEST(HostilePlay, AnEndlessSoundsWavIsWrittenInBoundedMemory) {
  Folder folder;
  Presentation p;
  p.records = {soundRecord(endlessVoc()), opRecord(OpWaitSound)};
  const std::string path = written(build(p), folder.path, "ENDLESS.EXE");
  Result shortRun = play("--headless --limit 4 --wav " + folder.path + "/short.wav " + path);
  Result longRun = play("--headless --limit 40 --wav " + folder.path + "/long.wav " + path);
  EXPECT_EQ(shortRun.code, 3) << shortRun.err;
  EXPECT_EQ(longRun.code, 3) << longRun.err;
  const std::string wav = slurp(folder.path + "/long.wav");
  ASSERT_EQ(wav.size(), 44u + 40000000);
  EXPECT_EQ(u32At(wav, 4), 36u + 40000000);
  EXPECT_EQ(u32At(wav, 24), 1000000u);
  EXPECT_EQ(u32At(wav, 40), 40000000u);
  EXPECT_EQ(wav.compare(44 + 4096, 4096, wav, 44, 4096), 0) << "the tone, again and again";
  // Kept in memory, the 36 MB more would show.
  EXPECT_LT(longRun.maxRssKb - shortRun.maxRssKb, 8 * 1024)
      << shortRun.maxRssKb << " KiB, then " << longRun.maxRssKb;
  EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"ENDLESS.EXE", "long.wav", "short.wav"}));
}

// The writer stops at the most a WAV can say, with a header that says it.
TEST(HostilePlay, AWavStopsWholeAtItsMost) {
  EXPECT_EQ(36 + WavMostSamples, 0xFFFFFFFEull);
  Folder folder;
  const std::string path = folder.path + "/cut.wav";
  WavOutput wav;
  std::string why;
  ASSERT_TRUE(openWav(wav, path, why)) << why;
  wav.most = 1000;
  const Bytes samples(600, 7);
  appendWav(wav, samples.data(), 600);
  EXPECT_FALSE(wav.full);
  appendWav(wav, samples.data(), 600);
  EXPECT_TRUE(wav.full);
  appendWav(wav, samples.data(), 600);
  EXPECT_EQ(namesIn(folder.path).size(), 1u) << "only the new file, under a name of its own";
  ASSERT_TRUE(finishWav(wav, 22050, why)) << why;
  const std::string bytes = slurp(path);
  ASSERT_EQ(bytes.size(), 44u + 1000);
  EXPECT_EQ(u32At(bytes, 4), 36u + 1000);
  EXPECT_EQ(u32At(bytes, 40), 1000u);
  EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"cut.wav"});
}

// The same for a video: the sound goes to the encoder as it is heard, in step with the
// pictures, and the file lasts as long as the run.
TEST(HostilePlay, AnEndlessSoundsVideoIsWrittenInBoundedMemory) {
  Folder folder;
  Presentation p;
  p.records = {soundRecord(endlessVoc()), opRecord(OpWaitSound)};
  const std::string path = written(build(p), folder.path, "ENDLESS.EXE");
  const std::string video = "--headless --scale 1 --video " + folder.path;
  Result shortRun = play(video + "/short.mp4 --limit 4 " + path);
  Result longRun = play(video + "/long.mp4 --limit 40 " + path);
  EXPECT_EQ(shortRun.code, 3) << shortRun.err;
  EXPECT_EQ(longRun.code, 3) << longRun.err;
  std::printf("most memory: %ld KiB for 4 s, %ld KiB for 40 s\n", shortRun.maxRssKb, longRun.maxRssKb);
  // Kept in memory, the 36 MB more of samples would show, and more again resampled.
  EXPECT_LT(longRun.maxRssKb - shortRun.maxRssKb, 16 * 1024)
      << shortRun.maxRssKb << " KiB, then " << longRun.maxRssKb;
  EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"ENDLESS.EXE", "long.mp4", "short.mp4"}));
  if (!toolAvailable("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (sudo apt-get install ffmpeg)";
  ToolRun probe = runTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,nb_frames,duration",
                           "-of", "csv=p=0", folder.path + "/long.mp4"});
  EXPECT_EQ(probe.exitCode, 0) << probe.errors;
  // 40 s of pictures at 70 a second, and of sound (however many packets its encoder makes).
  EXPECT_EQ(probe.output.substr(0, probe.output.rfind(',') + 1), "video,40.000000,2800\naudio,40.000000,")
      << probe.output;
}

// A full disk (a small tmpfs), a file size limit and a signal: no WAV or video and no part
// of one is left, and an older file of that name stays as it was.
TEST(HostilePlay, AnOutputThatCannotBeWrittenWholeLeavesNothing) {
  Folder folder;
  Presentation p;
  p.records = {soundRecord(endlessVoc()), opRecord(OpWaitSound)};
  const std::string path = written(build(p), folder.path, "ENDLESS.EXE");
  struct Output {
    const char* option;
    const char* name;
    const char* limitToFill;  // presentation seconds that fill 64 KiB and more
    const char* fullDisk;     // the words that say so
    const char* fileBlocks;   // a file size limit it outgrows in 5 s (512-byte blocks)
  } outputs[] = {{"--wav", "old.wav", "2", "disk full", "2048"},
                 {"--video", "old.mp4", "10", "No space left on device", "16"}};
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.option);
    const std::string option = std::string("--headless ") + output.option + " ";

    const std::string small = folder.path + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0) {
      struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
      } unmount{small};
      written({1, 2, 3}, small, output.name);
      Result r = play(std::string("--limit ") + output.limitToFill + " " + option + small + "/" +
                      output.name + " " + path);
      EXPECT_EQ(r.code, 4) << r.err;
      EXPECT_NE(r.err.find(output.name), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(output.fullDisk), std::string::npos) << r.err;
      EXPECT_EQ(namesIn(small), std::vector<std::string>{output.name});
      EXPECT_EQ(slurp(small + "/" + output.name), std::string("\1\2\3"));
    } else {
      ADD_FAILURE() << "no small tmpfs for the full disk (" << std::strerror(errno) << "); needs root";
    }
    rmdir(small.c_str());

    // A file size limit, which the shell's ulimit gives the player.
    Folder limited;
    Result r = play("--limit 5 " + option + limited.path + "/" + output.name + " " + path,
                    std::string("ulimit -f ") + output.fileBlocks + "; ");
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_TRUE(namesIn(limited.path).empty()) << namesIn(limited.path).size() << " files left";

    // SIGTERM, SIGINT and SIGHUP while the file is being written.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      Folder quit;
      written({9}, quit.path, output.name);
      const std::string target = quit.path + "/" + output.name;
      pid_t child = fork();
      if (child == 0) {
        // The signal's default, whatever this test inherited: an ignored one stays ignored.
        ::signal(signal, SIG_DFL);
        execl(CLIPSHOW_PLAY, CLIPSHOW_PLAY, "--headless", "--limit", "100000", output.option, target.c_str(),
              path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      // Once the new file is there and has grown, the run is well under way.
      for (int wait = 0; wait < 10000 && namesIn(quit.path).size() < 2; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      kill(child, signal);
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal;
      EXPECT_EQ(namesIn(quit.path), std::vector<std::string>{output.name}) << "signal " << signal;
      EXPECT_EQ(slurp(target), std::string("\x09"));
    }
  }
}

// No output takes the place of the presentation being played, whatever the names say.
TEST(HostilePlay, NoOutputWritesOverThePresentation) {
  Folder folder;
  Presentation p;
  p.records = {soundRecord(endlessVoc()), animationRecord(countingFli(3, 0), 1)};
  const Bytes bytes = build(p);
  const std::string path = written(bytes, folder.path, "000002.png");
  Result r = play("--headless --limit 1 --wav " + path + " " + path);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("is the presentation itself"), std::string::npos) << r.err;
  ASSERT_EQ(symlink("000002.png", (folder.path + "/LINK.wav").c_str()), 0);
  r = play("--headless --limit 1 --wav " + folder.path + "/LINK.wav " + path);
  EXPECT_EQ(r.code, 2) << r.err;
  // A video named like the presentation, itself or through a link, takes its place no more.
  const std::string asVideo = folder.path + "/SHOW.mp4";
  ASSERT_EQ(rename(path.c_str(), asVideo.c_str()), 0);
  ASSERT_EQ(symlink("SHOW.mp4", (folder.path + "/LINK.mkv").c_str()), 0);
  for (const std::string& video : {asVideo, folder.path + "/LINK.mkv"}) {
    r = play("--headless --limit 1 --video " + video + " " + asVideo);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("the --video file " + video + " is the presentation itself"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(slurp(asVideo), std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(rename(asVideo.c_str(), path.c_str()), 0);
  // Frames into the presentation's own folder, where frame 2 has its name.
  r = play("--headless --limit 1 --frames " + folder.path + " " + path);
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("it is the presentation being played"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path), std::string(bytes.begin(), bytes.end()));
}

// An animation or a sound played on its own is as safe from the outputs as a presentation:
// neither a frame, the earlier frames' removal, the WAV nor the video takes its place.
TEST(HostilePlay, NoOutputWritesOverTheFilePlayedOnItsOwn) {
  Folder folder;
  const Bytes fli = countingFli(3, 0);
  const std::string path = written(fli, folder.path, "000002.png");
  for (const char* option : {"--wav", "--video"}) {
    Result r = play(std::string("--headless --limit 1 ") + option + " " + path + " " + path);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("is the file played itself"), std::string::npos) << r.err;
  }
  Result r = play("--headless --limit 1 --frames " + folder.path + " " + path);
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("it is the file being played"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(path), std::string(fli.begin(), fli.end()));
}

// A FIFO, a device, a folder or a socket as the presentation: refused at once, without
// waiting for a writer and without reading.
TEST(HostilePlay, APresentationThatIsNoRegularFileIsRefusedAtOnce) {
  Folder folder;
  const std::string fifo = folder.path + "/fifo.exe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), folder.path}) {
    Result r = play("--headless --wav " + folder.path + "/x.wav " + path);
    EXPECT_EQ(r.code, 1) << path << ": " << r.err;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
  }
  EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"fifo.exe"});
}

}  // namespace
