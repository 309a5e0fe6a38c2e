// Whether an animation that changes most of the screen keeps its pace at 70 frames a
// second in DOSBox at 3,000 cycles a millisecond (what `cycles=auto` gives a real-mode
// program) as it does at 300,000: the source is made by ffmpeg (a busy generated video),
// made into an FLI at --speed 1 by clipshow-convert and into a presentation by
// clipshow-build, and each playing is timed in DOSBox's own time by CLOCK.EXE before and
// after it, so DOSBox's start-up and the host's speed stay out of it. The same animation is
// then played with a whole tune streaming under it: a 60 s sine from ffmpeg made into a VOC
// at 22,222 Hz by clipshow-convert, in a presentation that asks for every sound whole.
//
//   dosbox_pace_bench [--build CLIPSHOW-BUILD] [--runs N] [--source LAVFI] [--seconds S]
//
// --build gives another clipshow-build (the presentation's player image is the one it
// carries), for a figure before and after a change; --source an ffmpeg lavfi source
// (default mandelbrot at 320x200, 70 frames a second). Prints the least and the median
// playing time at each setting over N runs (default 3) and their ratio, for the animation
// alone and with the tune.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "presentation/presentation.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

// Seconds of the presentation's playing in one DOSBox session at `cycles`; negative when
// the session failed.
double PlayingSeconds(const fs::path& driveC, const std::string& program, int cycles) {
  DosboxOptions options;
  options.driveC = driveC;
  options.timeLimitSeconds = 300;
  options.extraConfig = "[cpu]\ncycles=fixed " + std::to_string(cycles) + "\n";
  options.commands = {"CLOCK.EXE START", program, "CLOCK.EXE"};
  DosboxResult result = runInDosbox(options);
  if (!result.started || result.timedOut || !result.logErrors.empty() || result.commands.size() != 3) {
    std::fprintf(stderr, "DOSBox at %d cycles failed%s\n%s\n", cycles, result.timedOut ? " (timed out)" : "",
                 result.log.c_str());
    return -1;
  }
  // The player ends a presentation with code 1.
  if (result.commands[1].exitCode != 1)
    std::fprintf(stderr, "%s ended with %d: %s\n", program.c_str(), result.commands[1].exitCode,
                 result.commands[1].output.c_str());
  return bench::clockSeconds(result.commands[0].output, result.commands[2].output);
}

}  // namespace

int main(int argc, char** argv) {
  std::string builder = CLIPSHOW_BUILD;
  std::string source = "mandelbrot=size=320x200:rate=70";
  int runs = 3;
  std::string seconds = "3";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--build") == 0) builder = fs::absolute(argv[i + 1]).string();
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--source") == 0) source = argv[i + 1];
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--build CLIPSHOW-BUILD] [--runs N] [--source LAVFI] [--seconds S]\n",
                   argv[0]);
      return 2;
    }
  }
  if (findDosbox().empty()) {
    std::fprintf(stderr, "dosbox is not installed (apt-get install dosbox)\n");
    return 1;
  }
  TempFolder folder;
  const fs::path video = folder.path / "busy.mkv", fli = folder.path / "BUSY.FLI";
  if (!bench::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", source, "-t", seconds, "-c:v", "ffv1",
            video.string()}) ||
      !bench::runProgram({CLIPSHOW_CONVERT, "--speed", "1", video.string(), fli.string()})) {
    std::fprintf(stderr, "could not make the animation from %s\n", source.c_str());
    return 1;
  }
  fs::remove(video);
  // The script: no fades, one animation row played once.
  std::string script = {0, 0, 3};
  script += "BUSY.FLI";
  script += {0, 1, 0, char(0xFF)};
  writeText(folder.path / "BUSY.c&d", script);
  if (!bench::runProgram({builder, (folder.path / "BUSY.c&d").string(), (folder.path / "BUSY.EXE").string()})) {
    std::fprintf(stderr, "%s could not build the presentation\n", builder.c_str());
    return 1;
  }
  // The same animation over a whole tune: the sound row first, the flag set in the built
  // presentation's header (the byte after the fades).
  if (!bench::makeTune(CLIPSHOW_CONVERT, (folder.path / "TUNE.VOC").string())) {
    std::fprintf(stderr, "could not make the tune\n");
    return 1;
  }
  std::string tuneScript = {0, 0, 2};
  tuneScript += "TUNE.VOC";
  tuneScript += {0, 3};
  tuneScript += "BUSY.FLI";
  tuneScript += {0, 1, 0, char(0xFF)};
  writeText(folder.path / "TUNE.c&d", tuneScript);
  if (!bench::runProgram({builder, (folder.path / "TUNE.c&d").string(), (folder.path / "TUNE.EXE").string()})) {
    std::fprintf(stderr, "%s could not build the presentation with the tune\n", builder.c_str());
    return 1;
  }
  Bytes withTune = readBytes(folder.path / "TUNE.EXE");
  const size_t payload = withTune.size() >= 32 ? size_t(withTune[28] | withTune[29] << 8 | withTune[30] << 16 |
                                                         uint32_t(withTune[31]) << 24)
                                               : withTune.size();
  const size_t flags = payload + DriverImageLength + PresentationFlagsOffset;
  if (flags >= withTune.size()) {
    std::fprintf(stderr, "TUNE.EXE holds no presentation header\n");
    return 1;
  }
  withTune[flags] |= PresentationSoundsWhole;
  writeBytes(folder.path / "TUNE.EXE", withTune);

  writeBytes(folder.path / "CLOCK.EXE", readBytes(CLIPSHOW_CLOCK_IMAGE));
  Bytes animation = readBytes(fli);
  int frames = animation.size() >= 8 ? int16_t(animation[6] | animation[7] << 8) : 0;
  // A delay comes before every frame but the first, so N frames ask for N - 1 delays.
  std::printf("%s, %s s: %d frames at 1/70 s (%.3f s asked), %zu bytes; %s\n", source.c_str(), seconds.c_str(),
              frames, frames > 0 ? (frames - 1) / 70.0 : 0.0, animation.size(), builder.c_str());
  std::printf("playing time in DOSBox's time over %d runs (least / median, s)\n", runs);

  const int cycles[2] = {3000, 300000};
  const char* const programs[2] = {"BUSY.EXE", "TUNE.EXE"};
  const char* const cases[2] = {"the animation alone", "with a whole tune"};
  for (int p = 0; p < 2; ++p) {
    std::vector<double> times[2];
    for (int r = 0; r < runs; ++r) {
      for (int c = 0; c < 2; ++c) {
        double s = PlayingSeconds(folder.path, programs[p], cycles[c]);
        if (s < 0) return 1;
        times[c].push_back(s);
        std::fprintf(stderr, "%s, run %d at %d cycles: %.3f s\n", cases[p], r + 1, cycles[c], s);
      }
    }
    bench::Figure slow = bench::figureOf(times[0]), fast = bench::figureOf(times[1]);
    std::printf("%s\n", cases[p]);
    std::printf("3,000 cycles    %8.3f %8.3f\n", slow.min, slow.median);
    std::printf("300,000 cycles  %8.3f %8.3f\n", fast.min, fast.median);
    std::printf("ratio 3,000 / 300,000: %.3f (least), %.3f (median)\n", slow.min / fast.min,
                slow.median / fast.median);
  }
  return 0;
}
