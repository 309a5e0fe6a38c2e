// What the web page of a presentation (clipshow-play --html) costs in headless Chromium, in
// real time, from the page's own report:
//
//   web_page_bench [fixtures folder] [runs] [clipshow-play]
//
// DEMO.EXE is the allegro5 welcome sound and ANN2 three times. Printed, each as least and
// middle value over `runs` fresh browsers (default 7, at least 5): the first frame's time
// from the page's navigation beside the presentation's own time for it (its virtual clock),
// and the latest any frame was shown after its time on the headless timeline over the whole
// presentation; where the first frame's time goes (the load event, the player's start once
// the sound is ready and the wasm runs). Each in a fresh browser, and in one whose sound
// already runs (its audio service started on a blank page first, as in a browser in use).
// And once: the page's bytes beyond the presentation's own.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "presentation/presentation.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void append(Bytes& out, const void* data, size_t size) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  out.insert(out.end(), from, from + size);
}

void record(Bytes& out, uint8_t op, const Bytes& data, uint8_t passes) {
  RecordHeader header = makeRecordHeader(op, uint32_t(data.size()), passes);
  append(out, &header, sizeof header);
  append(out, data.data(), data.size());
}

// Blank player and driver images (the host plays the records), a sound, an animation
// played `passes` times, the wait for the sound.
Bytes demo(const Bytes& voc, const Bytes& fli, uint8_t passes) {
  Bytes out(64, 0);
  out[0] = 'M';
  out[1] = 'Z';
  storeU32(out.data() + imageLengthField, 64);
  out.resize(out.size() + DriverImageLength, 0);
  PresentationHeader header = makePresentationHeader(0, 0);
  append(out, &header, sizeof header);
  record(out, OpPlaySound, voc, 0);
  record(out, OpPlayAnimation, fli, passes);
  record(out, OpWaitSound, {}, 0);
  out.push_back(0);
  return out;
}

// One number of the driver's JSON report.
double field(const std::string& json, const std::string& name) {
  size_t at = json.find("\"" + name + "\":\"");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + name.size() + 4);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fixtures = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  if (runs < 5) runs = 5;
  const std::string play = argc > 3 ? argv[3] : CLIPSHOW_PLAY;
  Bytes voc = slurp(fixtures + "/voc/allegro5_welcome.voc"), fli = slurp(fixtures + "/fli/animatorpro_ANN2.FLI");
  if (voc.empty() || fli.empty()) {
    std::fprintf(stderr, "web_page_bench: no fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("clipshow-web-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string exe = (dir / "DEMO.EXE").string(), page = (dir / "demo.html").string();
  Bytes show = demo(voc, fli, 3);
  std::ofstream(exe, std::ios::binary).write(reinterpret_cast<const char*>(show.data()), long(show.size()));
  if (bench::runProgram({play, "--html", page, exe}) == false) {
    std::fprintf(stderr, "web_page_bench: %s --html failed\n", play.c_str());
    return 1;
  }
  uintmax_t pageBytes = fs::file_size(page);
  std::printf("DEMO.EXE %zu bytes; demo.html %ju bytes: %jd bytes beyond the presentation's own\n",
              show.size(), pageBytes, intmax_t(pageBytes) - intmax_t(show.size()));
  std::fflush(stdout);

  auto measure = [&](bool warm) {
    std::vector<double> first, own, beyond, latest, load, start, afterStart, afterLoad;
    for (int k = 0; k < runs; ++k) {
      const std::string out = (dir / "report.json").string(),
                        profile = (dir / ("profile" + std::to_string(warm) + std::to_string(k))).string();
      std::vector<std::string> args = {"node", CLIPSHOW_DRIVE_PAGE, "file://" + page, profile, "--timeout", "60000"};
      if (warm) args.push_back("--warm");
      if (!bench::runProgram(args, "", out)) {
        std::fprintf(stderr, "web_page_bench: the page did not play to its end\n");
        return false;
      }
      Bytes bytes = slurp(out);
      std::string json(bytes.begin(), bytes.end());
      first.push_back(field(json, "firstFrameMs"));
      own.push_back(field(json, "firstFrameAt"));
      beyond.push_back(field(json, "firstFrameMs") - field(json, "firstFrameAt"));
      latest.push_back(field(json, "latestFrameMs"));
      load.push_back(field(json, "loadMs"));
      start.push_back(field(json, "startMs"));
      afterLoad.push_back(field(json, "firstFrameMs") - field(json, "loadMs") - field(json, "firstFrameAt"));
      afterStart.push_back(field(json, "firstFrameMs") - field(json, "startMs") - field(json, "firstFrameAt"));
    }
    auto line = [&](const char* what, const std::vector<double>& values) {
      bench::Figure f = bench::figureOf(values);
      std::printf("  %-58s %8.1f %8.1f\n", what, f.min, f.median);
    };
    std::printf("%d runs in headless Chromium, real time, %s (ms)%*s least   median\n", runs,
                warm ? "its sound already up" : "a fresh browser", warm ? 4 : 8, "");
    line("first frame shown, from navigation", first);
    line("the presentation's own first-frame time", own);
    line("first frame shown after its own time (target <= 14.3)", beyond);
    line("  the page's load event, from navigation", load);
    line("  first frame after its own time, from the load event", afterLoad);
    line("  the player's start (sound ready, wasm running)", start);
    line("  first frame after its own time, from the player's start", afterStart);
    line("latest frame after its time, whole presentation (<= 14.3)", latest);
    std::fflush(stdout);
    return true;
  };
  if (!measure(false) || !measure(true)) return 1;
  std::error_code ignored;
  if (!std::getenv("KEEP")) fs::remove_all(dir, ignored);
  return 0;
}
