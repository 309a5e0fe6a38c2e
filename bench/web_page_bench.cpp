// What the web page of a presentation (clipshow-play --html) costs in headless Chromium, in
// real time, from the page's own report:
//
//   web_page_bench [fixtures folder] [runs] [clipshow-play] [--js-dos]
//
// Two presentations built by clipshow-build, shaped like a user's: DEMO.EXE, the allegro5
// welcome sound and ANN2 three times over it; ANIM.EXE, ANN2 three times alone. Printed,
// each as least and middle value over `runs` browsers (default 7, at least 5): the first
// frame's lateness after the presentation's own time for it (its virtual clock), counted
// from the page's start (its first script runs: the first moment a page has, the criterion),
// from navigation, from the page's bytes received (responseEnd) and from its load event;
// where the page's start and the presentation's clock stand; the latest any frame was shown
// after its time on the headless timeline over the whole presentation; and the sound: when
// it joined the presentation's clock, how late it starts and how late it is at the end (the
// lag taken back in the tape's silence), the samples handed over whole or not (DEMO.EXE). Beside them, what no page can do better: a blank page's first script, from
// navigation. Each in a fresh browser, and in one whose sound already runs (its audio
// service started on a blank page first, as in a browser in use). And once: the page's
// bytes beyond the presentation's own. --js-dos puts the established
// way beside it: DOSBox in WebAssembly (npm's emulators package, GPL-2.0, installed by npm
// into this bench's own folder on first use) running the same DEMO.EXE, both pages served
// from 127.0.0.1; its first frame is the first whose pixels are ANN2's first picture.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>

#include "bench/bench_support.h"
#include "script/script_file.h"
#include "tests/support/local_server.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// DEMO.EXE and ANIM.EXE beside copies of their files in `dir`, built by clipshow-build.
bool buildDemo(const fs::path& dir, const std::string& fixtures) {
  fs::copy_file(fixtures + "/voc/allegro5_welcome.voc", dir / "WELCOME.VOC", fs::copy_options::overwrite_existing);
  fs::copy_file(fixtures + "/fli/animatorpro_ANN2.FLI", dir / "ANN2.FLI", fs::copy_options::overwrite_existing);
  ScriptTable table = {};
  auto row = [&](int i, InstructionCode code, const char* name, const char* count) {
    table.rows[i].used = 1;
    table.rows[i].code = static_cast<uint8_t>(code);
    std::snprintf(table.rows[i].fileName, FileNameSize, "%s", name);
    std::snprintf(table.rows[i].repeatText, RepeatTextSize, "%s", count);
  };
  row(0, InstructionCode::PlaySound, "WELCOME.VOC", "");
  row(1, InstructionCode::PlayAnimation, "ANN2.FLI", "3");
  row(2, InstructionCode::WaitSound, "", "");
  if (!saveScriptFile((dir / "DEMO.c&d").c_str(), table, 0, 0) ||
      !bench::runProgram({CLIPSHOW_BUILD, "DEMO.c&d", "DEMO.EXE"}, dir.string()))
    return false;
  table = {};
  row(0, InstructionCode::PlayAnimation, "ANN2.FLI", "3");
  return saveScriptFile((dir / "ANIM.c&d").c_str(), table, 0, 0) &&
         bench::runProgram({CLIPSHOW_BUILD, "ANIM.c&d", "ANIM.EXE"}, dir.string());
}

// A page with nothing but its report: when a page's first script runs at the soonest.
const char* const BlankPage = R"(<!doctype html><meta charset="utf-8"><title>blank</title><output id="report"></output>
<script>document.getElementById("report").dataset.pageStartMs = performance.now().toFixed(1);
document.getElementById("report").dataset.state = "ended";</script>
)";

std::string base64(const Bytes& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t g = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                 (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    text += digits[g >> 18 & 63];
    text += digits[g >> 12 & 63];
    text += i + 1 < bytes.size() ? digits[g >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? digits[g & 63] : '=';
  }
  return text;
}

// The white pixels of a headless frame, as "x,y" pairs of a JavaScript array.
std::string whitePixels(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return "";
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return "";
  std::string list;
  for (uint32_t i = 0; i < 64000; ++i)
    if (rgb[i * 3] > 200 && rgb[i * 3 + 1] > 200 && rgb[i * 3 + 2] > 200)
      list += (list.empty() ? "" : ",") + std::to_string(i % 320) + "," + std::to_string(i / 320);
  return list;
}

// A page that runs DEMO.EXE in the emulators package's DOSBox and reports, as our page does,
// when ANN2's first picture is on its screen and what it loaded.
std::string jsDosPage(const Bytes& exe, const std::string& white) {
  return R"(<!doctype html><meta charset="utf-8"><title>js-dos</title><output id="report"></output>
<script>document.getElementById("report").dataset.pageStartMs = performance.now().toFixed(1);</script>
<script src="node_modules/emulators/dist/emulators.js"></script>
<script>
(async () => {
  const report = document.getElementById("report");
  const raw = atob(")" + base64(exe) + R"("), exe = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) exe[i] = raw.charCodeAt(i);
  const white = [)" + white + R"(];
  emulators.pathPrefix = "node_modules/emulators/dist/";
  const conf = "[cpu]\ncycles=auto\n[autoexec]\nmount c .\nc:\nDEMO.EXE\n";
  const ci = await emulators.dosboxDirect([{ dosboxConf: conf, jsdosConf: { version: "8" } }, { path: "DEMO.EXE", contents: exe }]);
  ci.events().onFrame((rgb, rgba) => {
    const pixels = rgb || rgba, step = rgb ? 3 : 4, w = ci.width(), h = ci.height();
    if (!pixels || report.dataset.state || !w) return;
    let hits = 0;
    for (let k = 0; k < white.length; k += 2) {
      const at = (Math.floor(white[k + 1] * h / 200) * w + Math.floor(white[k] * w / 320)) * step;
      if (pixels[at] > 200 && pixels[at + 1] > 200 && pixels[at + 2] > 200) hits++;
    }
    if (hits * 2 < white.length * 0.9) return;
    const resources = performance.getEntriesByType("resource");
    Object.assign(report.dataset, { state: "ended", firstFrameMs: performance.now().toFixed(1),
      loaded: String(resources.reduce((n, e) => n + e.decodedBodySize, 0)) });
  });
})();
</script>
)";
}


// One number of the driver's JSON report.
double field(const std::string& json, const std::string& name) {
  size_t at = json.find("\"" + name + "\":\"");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + name.size() + 4);
}

// One text of the driver's JSON report.
std::string text(const std::string& json, const std::string& name) {
  size_t at = json.find("\"" + name + "\":\"");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool jsDos = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--js-dos")
      jsDos = true;
    else
      positional.push_back(argv[i]);
  }
  const std::string fixtures = positional.size() > 0 ? positional[0] : CLIPSHOW_FIXTURES;
  int runs = positional.size() > 1 ? std::atoi(positional[1].c_str()) : 7;
  if (runs < 5) runs = 5;
  const std::string play = positional.size() > 2 ? positional[2] : CLIPSHOW_PLAY;
  fs::path dir = fs::temp_directory_path() / ("clipshow-web-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string exe = (dir / "DEMO.EXE").string(), page = (dir / "demo.html").string(),
                    anim = (dir / "ANIM.EXE").string(), animPage = (dir / "anim.html").string();
  if (!fs::exists(fixtures + "/fli/animatorpro_ANN2.FLI") || !buildDemo(dir, fixtures)) {
    std::fprintf(stderr, "web_page_bench: DEMO.EXE could not be built from the fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  Bytes show = bench::fileBytes(exe);
  if (!bench::runProgram({play, "--html", page, exe}) || !bench::runProgram({play, "--html", animPage, anim})) {
    std::fprintf(stderr, "web_page_bench: %s --html failed\n", play.c_str());
    return 1;
  }
  uintmax_t pageBytes = fs::file_size(page);
  std::printf("DEMO.EXE %zu bytes; demo.html %ju bytes: %jd bytes beyond the presentation's own\n",
              show.size(), pageBytes, intmax_t(pageBytes) - intmax_t(show.size()));
  std::fflush(stdout);
  std::ofstream(dir / "blank.html") << BlankPage;

  // One run of the driver on `url`; its report as JSON.
  auto drive = [&](const std::string& url, bool warm, const std::string& profile, std::string& json) {
    const std::string out = (dir / "report.json").string();
    std::vector<std::string> args = {"node", CLIPSHOW_DRIVE_PAGE, url, (dir / profile).string(), "--timeout", "60000"};
    if (warm) args.push_back("--warm");
    if (!bench::runProgram(args, "", out)) return false;
    Bytes bytes = bench::fileBytes(out);
    json.assign(bytes.begin(), bytes.end());
    return true;
  };
  auto line = [&](const char* what, const std::vector<double>& values) {
    bench::Figure f = bench::figureOf(values);
    std::printf("  %-62s %8.1f %8.1f\n", what, f.min, f.median);
  };
  auto blank = [&](bool warm) {
    std::vector<double> first;
    for (int k = 0; k < runs; ++k) {
      std::string json;
      if (!drive("file://" + (dir / "blank.html").string(), warm, "blank" + std::to_string(warm) + std::to_string(k), json))
        return false;
      first.push_back(field(json, "pageStartMs"));
    }
    std::printf("%d runs, %s%68s least   median\n", runs, warm ? "its sound already up" : "a fresh browser", "");
    line("a blank page's first script, from navigation (no page sooner)", first);
    return true;
  };

  double lastFirst = 0, lastFromPage = 0;  // the medians of the last measure
  auto measure = [&](bool warm, const std::string& url, const char* where, const char* name, bool sounds) {
    std::vector<double> first, own, pageStart, fromPage, fromNavigation, fromReceived, fromLoad, clock, latest,
        joined, lag, lagEnd, reclaimed, whole, skipped;
    for (int k = 0; k < runs; ++k) {
      std::string json;
      if (!drive(url, warm, "profile-" + std::string(name).substr(0, 4) + std::to_string(warm) + std::to_string(k), json)) {
        std::fprintf(stderr, "web_page_bench: the page did not play to its end\n");
        return false;
      }
      const double shown = field(json, "firstFrameMs"), at = field(json, "firstFrameAt");
      first.push_back(shown);
      own.push_back(at);
      pageStart.push_back(field(json, "pageStartMs"));
      fromPage.push_back(shown - field(json, "pageStartMs") - at);
      fromNavigation.push_back(shown - at);
      fromReceived.push_back(shown - field(json, "receivedMs") - at);
      fromLoad.push_back(shown - field(json, "loadMs") - at);
      clock.push_back(field(json, "startMs"));
      latest.push_back(field(json, "latestFrameMs"));
      if (sounds) {
        joined.push_back(field(json, "soundJoinedMs") - field(json, "startMs"));
        lag.push_back(field(json, "soundLagMs"));
        lagEnd.push_back(field(json, "soundLagEndMs"));
        reclaimed.push_back(field(json, "reclaimedSamples"));
        // Whole: the tape as it is, or less silent samples only (their hash is the test's).
        whole.push_back(field(json, "reclaimedSamples") > 0
                            ? field(json, "heardSamples") + field(json, "reclaimedSamples") == field(json, "samples") &&
                                  field(json, "skippedSamples") == 0
                            : field(json, "heardSamples") == field(json, "samples") &&
                                  text(json, "heardHash") == text(json, "sampleHash"));
        skipped.push_back(field(json, "skippedSamples"));
      }
    }
    lastFirst = bench::figureOf(first).median;
    lastFromPage = bench::figureOf(fromPage).median + bench::figureOf(own).median;
    std::printf("%s, %d runs in headless Chromium, real time, %s, %s (ms)%*s least   median\n", name, runs,
                warm ? "its sound already up" : "a fresh browser", where, warm ? 1 : 5, "");
    line("first frame shown, from navigation", first);
    line("the presentation's own first-frame time", own);
    line("first frame shown after its own time, from the page's start (<= 14.3)", fromPage);
    line("  the page's start (its first script), from navigation", pageStart);
    line("  the presentation's clock starts, from navigation", clock);
    line("first frame shown after its own time, from navigation", fromNavigation);
    line("first frame shown after its own time, from responseEnd", fromReceived);
    line("first frame shown after its own time, from the load event", fromLoad);
    line("latest frame after its time, whole presentation (<= 14.3)", latest);
    if (!joined.empty()) {
      line("the sound joins the presentation's clock, after its start", joined);
      line("  the sound plays late by, at its start", lag);
      line("  the sound plays late by, at the end (taken back in silence)", lagEnd);
      line("  silent samples taken back", reclaimed);
      line("  the samples handed over are the whole tape, less silence (1 = yes)", whole);
      line("  samples skipped", skipped);
    }
    std::fflush(stdout);
    return true;
  };
  if (!blank(false) || !blank(true) ||
      !measure(false, "file://" + page, "from the disk", "DEMO.EXE", true) ||
      !measure(true, "file://" + page, "from the disk", "DEMO.EXE", true) ||
      !measure(false, "file://" + animPage, "from the disk", "ANIM.EXE", false) ||
      !measure(true, "file://" + animPage, "from the disk", "ANIM.EXE", false))
    return 1;
  if (jsDos) {
    const fs::path folder = CLIPSHOW_JS_DOS_FOLDER;
    fs::create_directories(folder);
    if (!fs::exists(folder / "node_modules/emulators/dist/emulators.js") &&
        !bench::runProgram({"npm", "install", "--no-audit", "--no-fund", "--prefix", folder.string(), "emulators@8.4.2"})) {
      std::fprintf(stderr, "web_page_bench: npm could not install emulators into %s\n", folder.c_str());
      return 1;
    }
    if (!bench::runProgram({play, "--headless", "--frames", (dir / "frames").string(), exe})) {
      // The player ends with 1, as on DOS; the frames are what matter.
    }
    std::string white = whitePixels((dir / "frames/000001.png").string());
    std::string html = jsDosPage(show, white);
    std::ofstream(folder / "jsdos.html") << html;
    fs::copy_file(page, folder / "demo.html", fs::copy_options::overwrite_existing);
    LocalServer server(folder.string());
    if (!measure(false, server.url("demo.html"), "from 127.0.0.1", "DEMO.EXE", true)) return 1;
    const double oursFirst = lastFirst, oursFromPage = lastFromPage;
    std::vector<double> first, fromPage, loaded;
    for (int k = 0; k < runs; ++k) {
      std::string json;
      if (!drive(server.url("jsdos.html"), false, "jsdos" + std::to_string(k), json)) {
        std::fprintf(stderr, "web_page_bench: js-dos showed no first frame\n");
        return 1;
      }
      first.push_back(field(json, "firstFrameMs"));
      fromPage.push_back(field(json, "firstFrameMs") - field(json, "pageStartMs"));
      loaded.push_back(field(json, "loaded") + double(html.size()) - double(show.size()));
    }
    bench::Figure f = bench::figureOf(first), p = bench::figureOf(fromPage), l = bench::figureOf(loaded);
    std::printf("js-dos (emulators 8.4.2, DOSBox in wasm), %d runs from 127.0.0.1, a fresh browser      least   median\n", runs);
    std::printf("  %-62s %8.0f %8.0f\n", "bytes loaded beyond the presentation's own", l.min, l.median);
    std::printf("  %-62s %8.1f %8.1f\n", "first frame shown, from navigation", f.min, f.median);
    std::printf("  %-62s %8.1f %8.1f\n", "first frame shown, from the page's start", p.min, p.median);
    std::printf("  %-62s %17.1f\n", "its median first frame over ours, from navigation", f.median / oursFirst);
    std::printf("  %-62s %17.1f\n", "  from the page's start", p.median / oursFromPage);
    if (!measure(true, server.url("demo.html"), "from 127.0.0.1", "DEMO.EXE", true)) return 1;
  }
  std::error_code ignored;
  if (!std::getenv("KEEP")) fs::remove_all(dir, ignored);
  return 0;
}
