#include "tests/player/ffmpeg_frames.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

// Runs argv with stdout and stderr dropped; the exit status, or -1 when it cannot start.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool ffmpegAvailable() { return run({"ffmpeg", "-version"}) == 0; }

FfmpegFrames ffmpegDecode(const std::string& path) {
  FfmpegFrames result;
  const char* dir = std::getenv("TMPDIR");
  std::string out = std::string(dir && *dir ? dir : "/tmp") + "/clipshow_ffmpeg_XXXXXX";
  int fd = mkstemp(out.data());
  if (fd < 0) {
    result.error = "cannot make a temporary file";
    return result;
  }
  close(fd);
  int status = run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, "-vsync", "passthrough", "-f",
                    "rawvideo", "-pix_fmt", "rgb24", out});
  std::ifstream in(out, std::ios::binary);
  result.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(out.c_str());
  if (status != 0)
    result.error = "ffmpeg failed on " + path + " (exit " + std::to_string(status) + ")";
  else if (result.rgb.size() % RgbFrameBytes != 0)
    result.error = "ffmpeg wrote a partial frame for " + path;
  return result;
}
