// What the benchmarks share: repeated figures as their least and middle values, the CPU
// time of this thread, ffmpeg decoding a file as a reference, and the FLI fixtures.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Figure {
  double min = 0;
  double median = 0;
};

inline Figure figureOf(std::vector<double> runs) {
  Figure f;
  if (runs.empty()) return f;
  std::sort(runs.begin(), runs.end());
  f.min = runs.front();
  size_t n = runs.size();
  f.median = n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
  return f;
}

inline double seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs `args` (found on PATH) in `directory` (empty: this one) with its standard output
// into `output` (empty: /dev/null) and waits; whether it exited 0.
inline bool runProgram(const std::vector<std::string>& args, const std::string& directory = "",
                       const std::string& output = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// User and system time of the calling thread: what ffmpeg's utime is to ffmpeg, and a
// little more (the system time of reading the files).
inline double threadCpu() { return seconds(CLOCK_THREAD_CPUTIME_ID); }
inline double wallClock() { return seconds(CLOCK_MONOTONIC); }

// A whole file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FfmpegRun {
  bool ok = false;
  double utime = 0;  // seconds of user time, as ffmpeg -benchmark reports it
  double stime = 0;  // and of system time
  double rtime = 0;  // its own wall time of the work, start-up left out
  long frames = 0;
};

// ffmpeg decoding the file `passes` times in one process (-stream_loop), to the null
// muxer, so that no pixel conversion is counted.
inline FfmpegRun runFfmpeg(const std::string& path, int passes) {
  FfmpegRun result;
  char log[] = "/tmp/clipshow_bench_XXXXXX";
  int fd = mkstemp(log);
  if (fd < 0) return result;
  std::string loops = std::to_string(passes - 1);
  const char* argv[] = {"ffmpeg",      "-hide_banner", "-nostdin",   "-nostats", "-benchmark", "-stream_loop",
                        loops.c_str(), "-i",           path.c_str(), "-f",       "null",       "-",
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  pid_t pid;
  int failed = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (!failed) waitpid(pid, &status, 0);
  close(fd);
  FILE* in = std::fopen(log, "r");
  char line[512];
  while (in && std::fgets(line, sizeof line, in)) {
    if (const char* u = std::strstr(line, "utime=")) result.utime = std::atof(u + 6);
    if (const char* s = std::strstr(line, "stime=")) result.stime = std::atof(s + 6);
    if (const char* r = std::strstr(line, "rtime=")) result.rtime = std::atof(r + 6);
    if (const char* f = std::strstr(line, "frame=")) result.frames = std::atol(f + 6);
  }
  if (in) std::fclose(in);
  std::remove(log);
  result.ok = !failed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// The whole tune the DOSBox benches stream under their animations: a 60 s sine made by
// ffmpeg, made into a VOC at 22,222 Hz by `convert` (a clipshow-convert) at `voc`.
// Whether it was made.
inline bool makeTune(const std::string& convert, const std::string& voc) {
  const std::string wave = voc + ".wav";
  bool made = runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-t", "60", wave}) &&
              runProgram({convert, "--rate", "22222", wave, voc});
  std::remove(wave.c_str());
  return made;
}

// Seconds from one output of CLOCK.EXE to another: the time of day in 1/256 of a tick,
// 1,193,182 / 65,536 ticks a second, over midnight.
inline double clockSeconds(const std::string& before, const std::string& after) {
  constexpr double UnitsPerSecond = 256.0 * 1193182.0 / 65536.0;
  const uint32_t from = uint32_t(std::strtoul(before.c_str(), nullptr, 10));
  const uint32_t to = uint32_t(std::strtoul(after.c_str(), nullptr, 10));
  const uint32_t day = 0x1800B0u << 8;
  return double((to + day - from) % day) / UnitsPerSecond;
}

// The files of the fixtures' fli folder, in name order.
inline std::vector<std::string> fliFixtures(const std::string& folder) {
  std::vector<std::string> names;
  std::string fli = folder + "/fli";
  if (DIR* dir = opendir(fli.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::strcmp(entry->d_name, "README.md") != 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bench
