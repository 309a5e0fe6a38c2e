// How long clipshow-build takes to write a presentation of about 49 MB of media, beside
// `cat` of the same files into one file followed by `sync` of that file: the same bytes
// read and written and brought to the disk, which is all a build must do.
//
//   build_bench [fixtures folder] [runs] [clipshow-build] [work folder]
//
// The media: 56 files, each every fixture file one after another (876,760 bytes), in a
// script of 56 animation rows. Each figure is the wall time of the programs run as a user
// runs them, taken `runs` times (default 7, at least 5), alternately, after a `sync` that
// leaves nothing of the last run to write; printed as least and middle value.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int MediaFiles = 56;

bool run(const std::vector<std::string>& args, const std::string& directory, const std::string& output = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (!output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<char> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;
  std::string builder = fs::absolute(argc > 3 ? argv[3] : CLIPSHOW_BUILD).string();
  fs::path work = argc > 4 ? fs::path(argv[4]) : fs::current_path();
  work = fs::absolute(work) / ("clipshow_build_bench_" + std::to_string(getpid()));

  std::vector<char> one;
  for (const char* kind : {"fli", "voc"}) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(fixtures) / kind))
      if (entry.path().filename() != "README.md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::vector<char> bytes = slurp(f);
      one.insert(one.end(), bytes.begin(), bytes.end());
    }
  }
  if (one.empty()) {
    std::fprintf(stderr, "no fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  fs::create_directories(work);
  std::vector<std::string> cat = {"cat"};
  std::string script;
  script += char(0);
  script += char(0);
  for (int i = 1; i <= MediaFiles; ++i) {
    std::string name = "M" + std::to_string(i) + ".FLI";
    std::ofstream(work / name, std::ios::binary).write(one.data(), std::streamsize(one.size()));
    cat.push_back(name);
    script += char(3);
    script += name;
    script += char(0);
    script += char(1);
    script += char(0);
  }
  script += char(0xFF);
  std::ofstream(work / "BIG.c&d", std::ios::binary) << script;
  std::string dir = work.string();

  std::vector<double> catTimes, buildTimes;
  bool ok = true;
  for (int r = 0; r < runs && ok; ++r) {
    run({"sync"}, dir);
    double start = bench::wallClock();
    ok = run(cat, dir, (work / "CAT.BIN").string()) && run({"sync", "CAT.BIN"}, dir);
    catTimes.push_back(bench::wallClock() - start);

    run({"sync"}, dir);
    start = bench::wallClock();
    ok = ok && run({builder, "BIG.c&d", "BIG.exe"}, dir);
    buildTimes.push_back(bench::wallClock() - start);
  }
  uintmax_t media = fs::file_size(work / "CAT.BIN");
  uintmax_t built = ok ? fs::file_size(work / "BIG.exe") : 0;
  fs::remove_all(work);
  if (!ok) {
    std::fprintf(stderr, "a run failed (%s)\n", builder.c_str());
    return 1;
  }
  bench::Figure c = bench::figureOf(catTimes), b = bench::figureOf(buildTimes);
  std::printf("%d media files, %ju bytes; presentation %ju bytes; %d runs: least / middle, ms\n", MediaFiles,
              media, built, runs);
  std::printf("cat + sync       %8.1f %8.1f\n", c.min * 1e3, c.median * 1e3);
  std::printf("clipshow-build   %8.1f %8.1f\n", b.min * 1e3, b.median * 1e3);
  std::printf("build / cat+sync %7.2fx %7.2fx   (target: at most 1.25x)\n", b.min / c.min,
              b.median / c.median);
  return 0;
}
