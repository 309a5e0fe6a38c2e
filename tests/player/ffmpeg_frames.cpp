#include "tests/player/ffmpeg_frames.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "tests/support/quiet_spawn.h"

namespace {

// Runs argv with stdout and stderr dropped; the exit status, or -1 when it cannot start.
int run(std::vector<std::string> args) {
  const pid_t pid = spawnQuietly(std::move(args));
  if (pid < 0) return -1;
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
