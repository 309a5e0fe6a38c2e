// How fast the player core decodes the real FLI files to the host machine's screen and
// DAC, beside ffmpeg decoding the same files in the same run.
//
//   fli_decode_bench [fixtures folder] [passes]
//
// Each file is decoded `passes` times over, every frame record from the file through
// ShowNextFrame, reopening the file for each pass as a playing does. ffmpeg decodes it as
// often in one process (-stream_loop, output to the null muxer, so no pixel conversion);
// its own -benchmark figure (rtime) leaves out its start-up, the wall time includes it.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine_host.h"
#include "player/fli.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decodes the file `passes` times; the frames shown, or -1 when it is not an FLI.
long decodeWithPlayer(const std::string& path, int passes) {
  long frames = 0;
  for (int pass = 0; pass < passes; ++pass) {
    DosHandle handle = dosOpen(path.c_str());
    if (handle < 0) return -1;
    FliHeader header;
    if (ReadFliHeader(handle, header) != AnimOk) {
      dosClose(handle);
      return -1;
    }
    while (ShowNextFrame(handle) == AnimOk) ++frames;
    dosClose(handle);
  }
  return frames;
}

struct FfmpegRun {
  bool ok = false;
  double wall = 0;   // seconds, process start to exit
  double rtime = 0;  // seconds, ffmpeg's own measure of its work
  long frames = 0;
};

FfmpegRun decodeWithFfmpeg(const std::string& path, int passes) {
  FfmpegRun result;
  char log[] = "/tmp/clipshow_bench_XXXXXX";
  int fd = mkstemp(log);
  if (fd < 0) return result;
  std::string loops = std::to_string(passes - 1);
  const char* argv[] = {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-benchmark",
                        "-stream_loop", loops.c_str(), "-i", path.c_str(),
                        "-f", "null", "-", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  Clock::time_point start = Clock::now();
  pid_t pid;
  int failed = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (!failed) waitpid(pid, &status, 0);
  result.wall = secondsSince(start);
  close(fd);
  FILE* in = std::fopen(log, "r");
  char line[512];
  while (in && std::fgets(line, sizeof line, in)) {
    if (const char* r = std::strstr(line, "rtime=")) result.rtime = std::atof(r + 6);
    if (const char* f = std::strstr(line, "frame=")) result.frames = std::atol(f + 6);
  }
  if (in) std::fclose(in);
  std::remove(log);
  result.ok = !failed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  std::string fli = folder + "/fli";
  std::vector<std::string> names;
  if (DIR* dir = opendir(fli.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::strcmp(entry->d_name, "README.md") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  if (names.empty()) {
    std::fprintf(stderr, "no FLI files in %s\n", fli.c_str());
    return 1;
  }
  std::sort(names.begin(), names.end());

  std::printf("%d passes over each file\n", passes);
  std::printf("%-22s %7s %10s %9s %12s %12s %8s %8s\n", "file", "frames", "player ms",
              "us/frame", "ffmpeg rtime", "ffmpeg wall", "ratio", "ratio");
  std::printf("%-22s %7s %10s %9s %12s %12s %8s %8s\n", "", "", "", "", "ms", "ms",
              "rtime", "wall");
  double playerTotal = 0, rtimeTotal = 0, wallTotal = 0;
  long framesTotal = 0;
  for (const std::string& name : names) {
    std::string path = fli + "/" + name;
    resetHostMachine();
    setVideoMode(VideoModeGraphics);
    decodeWithPlayer(path, 1);  // warm the file cache
    Clock::time_point start = Clock::now();
    long frames = decodeWithPlayer(path, passes);
    double player = secondsSince(start);
    if (frames < 0) {
      std::printf("%-22s refused: not an FLI file\n", name.c_str());
      continue;
    }
    FfmpegRun ffmpeg = decodeWithFfmpeg(path, passes);
    if (!ffmpeg.ok) {
      std::printf("%-22s %7ld %10.2f %9.2f   ffmpeg did not run\n", name.c_str(), frames,
                  player * 1e3, player * 1e6 / double(frames));
      continue;
    }
    std::printf("%-22s %7ld %10.2f %9.2f %12.2f %12.2f %7.1fx %7.1fx\n", name.c_str(), frames,
                player * 1e3, player * 1e6 / double(frames), ffmpeg.rtime * 1e3,
                ffmpeg.wall * 1e3, ffmpeg.rtime / player, ffmpeg.wall / player);
    playerTotal += player;
    rtimeTotal += ffmpeg.rtime;
    wallTotal += ffmpeg.wall;
    framesTotal += frames;
  }
  if (playerTotal > 0)
    std::printf("%-22s %7ld %10.2f %9.2f %12.2f %12.2f %7.1fx %7.1fx\n", "all", framesTotal,
                playerTotal * 1e3, playerTotal * 1e6 / double(framesTotal), rtimeTotal * 1e3,
                wallTotal * 1e3, rtimeTotal / playerTotal, wallTotal / playerTotal);
  std::printf("ratio: ffmpeg's time over the player core's; above 1 means the core is faster\n");
  return 0;
}
