// clipshow-play on hostile files: a sound whose loop walks many empty blocks per sample
// ends its headless run at the limit at once; each run carries a generous timeout as a
// guard against a hang, not as a speed target.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "presentation/presentation.h"
#include "tests/player/presentation_builder.h"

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
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  return path;
}

struct Result {
  int code;  // -1 when it did not exit by itself
  std::string err;
  long maxRssKb;
};

// clipshow-play with `arguments` in a shell, killed if it outlives the guard.
Result play(const std::string& arguments) {
  Folder temp;
  std::string command = "exec timeout -s KILL " + std::to_string(HangGuardSeconds) + " " + CLIPSHOW_PLAY + " " +
                        arguments + " >/dev/null 2>" + temp.path + "/err";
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
  ASSERT_EQ(wav.size(), 44u + 2000000) << "two seconds at the sound's 1 MHz";
  EXPECT_EQ(wav.find_first_not_of(char(200), 44), std::string::npos) << "the one sample, over and over";
}

}  // namespace
