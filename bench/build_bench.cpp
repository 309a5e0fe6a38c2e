// How long clipshow-build takes to write a presentation of about 49 MB of media, beside
// `cat` of the same files into one file followed by `sync` of that file: the same bytes
// read and written and brought to the disk, which is all a build must do.
//
//   build_bench [fixtures folder] [runs] [clipshow-build] [work folder]
//
// Two sets of media, each in a script of animation rows:
//   mixed: 56 files, each every fixture file one after another (876,760 bytes);
//   real:  200 copies of one real FLI animation (flicdt_Pacman.fli, 245,593 bytes).
// Each figure is the wall time of the programs run as a user runs them, taken `runs`
// times (default 7, at least 5), the two alternately and each first every other time,
// after a `sync` that leaves nothing of the last run to write; printed as least and middle
// value. A run before the timed ones leaves both outputs in place, so that every timed
// run replaces a file as large as its own, on the same file system: cat truncates it,
// the build puts a new file in its place.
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

std::vector<char> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `count` files of `bytes` in `folder`, and the script BIG.c&d that plays each once; the
// command line of cat over them.
std::vector<std::string> writeMedia(const fs::path& folder, const std::vector<char>& bytes, int count) {
  fs::create_directories(folder);
  std::vector<std::string> cat = {"cat"};
  std::string script;
  script += char(0);
  script += char(0);
  for (int i = 1; i <= count; ++i) {
    std::string name = "M" + std::to_string(i) + ".FLI";
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    cat.push_back(name);
    script += char(3);
    script += name;
    script += char(0);
    script += char(1);
    script += char(0);
  }
  script += char(0xFF);
  std::ofstream(folder / "BIG.c&d", std::ios::binary) << script;
  return cat;
}

struct Timing {
  bool ok = true;
  bench::Figure cat, build;
};

Timing timeBoth(const std::string& dir, const std::vector<std::string>& cat, const std::string& builder,
                int runs) {
  Timing t;
  const std::string catOutput = dir + "/CAT.BIN";
  auto timeCat = [&] {
    bench::runProgram({"sync"}, dir);
    const double start = bench::wallClock();
    t.ok = t.ok && bench::runProgram(cat, dir, catOutput) && bench::runProgram({"sync", "CAT.BIN"}, dir);
    return bench::wallClock() - start;
  };
  auto timeBuild = [&] {
    bench::runProgram({"sync"}, dir);
    const double start = bench::wallClock();
    t.ok = t.ok && bench::runProgram({builder, "BIG.c&d", "BIG.exe"}, dir);
    return bench::wallClock() - start;
  };
  timeCat();
  timeBuild();
  std::vector<double> catTimes, buildTimes;
  for (int r = 0; r < runs && t.ok; ++r) {
    if (r % 2) buildTimes.push_back(timeBuild());
    catTimes.push_back(timeCat());
    if (r % 2 == 0) buildTimes.push_back(timeBuild());
  }
  t.cat = bench::figureOf(catTimes);
  t.build = bench::figureOf(buildTimes);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 7;
  std::string builder = fs::absolute(argc > 3 ? argv[3] : CLIPSHOW_BUILD).string();
  fs::path work = argc > 4 ? fs::path(argv[4]) : fs::current_path();
  work = fs::absolute(work) / ("clipshow_build_bench_" + std::to_string(getpid()));

  std::vector<char> mixed;
  for (const char* kind : {"fli", "voc"}) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(fixtures) / kind, error))
      if (entry.path().filename() != "README.md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::vector<char> bytes = slurp(f);
      mixed.insert(mixed.end(), bytes.begin(), bytes.end());
    }
  }
  const std::vector<char> real = slurp(fs::path(fixtures) / "fli" / "flicdt_Pacman.fli");
  if (mixed.empty() || real.empty()) {
    std::fprintf(stderr, "no fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  struct Set {
    const char* name;
    const std::vector<char>& bytes;
    int count;
  };
  const Set sets[] = {{"mixed", mixed, 56}, {"real", real, 200}};
  std::printf("%d runs each: least / middle, ms\n", runs);
  bool ok = true;
  for (const Set& set : sets) {
    const fs::path folder = work / set.name;
    const std::vector<std::string> cat = writeMedia(folder, set.bytes, set.count);
    const Timing t = timeBoth(folder.string(), cat, builder, runs);
    std::error_code error;
    const uintmax_t media = fs::file_size(folder / "CAT.BIN", error);
    const uintmax_t built = t.ok ? fs::file_size(folder / "BIG.exe", error) : 0;
    fs::remove_all(folder);
    if (!t.ok) {
      std::fprintf(stderr, "a run failed (%s)\n", builder.c_str());
      ok = false;
      break;
    }
    std::printf("%s: %d media files, %ju bytes; presentation %ju bytes\n", set.name, set.count, media, built);
    std::printf("  cat + sync       %8.1f %8.1f\n", t.cat.min * 1e3, t.cat.median * 1e3);
    std::printf("  clipshow-build   %8.1f %8.1f\n", t.build.min * 1e3, t.build.median * 1e3);
    std::printf("  build / cat+sync %7.2fx %7.2fx   (target: at most 1.25x)\n", t.build.min / t.cat.min,
                t.build.median / t.cat.median);
  }
  fs::remove_all(work);
  return ok ? 0 : 1;
}
