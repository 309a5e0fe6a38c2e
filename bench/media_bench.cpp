// How fast clipshow-convert and clipshow-play --video work, in seconds of media made a
// second of wall time: sounds of ffmpeg's sine and noise to VOC, ffmpeg's test videos to
// FLI, and a presentation of the real files exported as MP4. Each is run 5 times; the
// minimum and the median are printed.
//
//   media_bench [fixtures folder]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/little_endian.h"
#include "presentation/presentation.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int Runs = 5;

bool run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status);
}

Bytes slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void measure(const char* name, double mediaSeconds, const std::string& command) {
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    run(command);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  double median = times[Runs / 2];
  std::printf("%-36s %6.1f s of media: min %6.3f s, median %6.3f s: %7.1f s of media a second (median)\n",
              name, mediaSeconds, times.front(), median, mediaSeconds / median);
}

Bytes record(uint8_t op, const Bytes& data, uint8_t repeat) {
  Bytes r = {op};
  appendU32(r, uint32_t(data.size()));
  r.push_back(repeat);
  r.resize(16, 0);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path fixtures = argc > 1 ? fs::path(argv[1]) : fs::path(CLIPSHOW_FIXTURES);
  char pattern[] = "/tmp/clipshow-media-bench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  auto at = [&](const char* name) { return (dir / name).string(); };
  const std::string convert = CLIPSHOW_CONVERT, play = CLIPSHOW_PLAY;
  const std::string ffmpeg = "ffmpeg -v error -y ";
  if (!run(ffmpeg + "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 " + at("sine.wav")) ||
      !run(ffmpeg + "-f lavfi -i anoisesrc=sample_rate=48000:duration=30 " + at("noise.mp3")) ||
      !run(ffmpeg + "-f lavfi -i testsrc2=s=640x360:r=30:d=10 -c:v libx264 " + at("testsrc2.mp4")) ||
      !run(ffmpeg + "-f lavfi -i mandelbrot=s=320x200:r=10,trim=duration=10 " + at("mandelbrot.mkv"))) {
    std::fprintf(stderr, "media_bench: ffmpeg could not make the sources\n");
    return 1;
  }
  measure("WAV sine to VOC", 30, convert + " " + at("sine.wav") + " " + at("out.voc"));
  measure("MP3 noise to VOC at 22,222 Hz", 30,
          convert + " --rate 22222 " + at("noise.mp3") + " " + at("out.voc"));
  measure("MP4 testsrc2 640x360 30 fps to FLI", 10, convert + " " + at("testsrc2.mp4") + " " + at("out.fli"));
  measure("mandelbrot 320x200 10 fps to FLI", 10, convert + " " + at("mandelbrot.mkv") + " " + at("out.fli"));

  Bytes voc = slurp(fixtures / "voc" / "allegro5_welcome.voc");
  Bytes fli = slurp(fixtures / "fli" / "pillow_a.fli");
  if (voc.empty() || fli.empty()) {
    std::fprintf(stderr, "media_bench: no fixtures at %s; the export is not measured\n", fixtures.c_str());
  } else {
    // A stand-in player image: clipshow-play runs the host's own core.
    Bytes show(64, 0);
    show[0] = 'M';
    show[1] = 'Z';
    storeU32(show.data() + imageLengthField, 64);
    show.resize(show.size() + DriverImageLength, 0);
    Bytes header = {1, 2};
    header.resize(16, 0);
    show.insert(show.end(), header.begin(), header.end());
    for (const Bytes& r : {record(OpPlaySound, voc, 0), record(OpPlayAnimation, fli, 1)})
      show.insert(show.end(), r.begin(), r.end());
    show.push_back(0);
    std::ofstream(at("SHOW.EXE"), std::ios::binary)
        .write(reinterpret_cast<const char*>(show.data()), long(show.size()));
    run(play + " --headless --wav " + at("show.wav") + " " + at("SHOW.EXE"));
    Bytes wav = slurp(at("show.wav"));
    uint32_t rate = wav.size() > 44 ? uint32_t(wav[24] | wav[25] << 8 | wav[26] << 16) : 0;
    double seconds = rate ? double(wav.size() - 44) / rate : 0;
    measure("presentation to MP4 (960x720)", seconds,
            play + " --video " + at("show.mp4") + " " + at("SHOW.EXE"));
    measure("presentation to WebM (960x720)", seconds,
            play + " --video " + at("show.webm") + " " + at("SHOW.EXE"));
    measure("presentation to GIF (320x240)", seconds,
            play + " --video " + at("show.gif") + " --scale 1 " + at("SHOW.EXE"));
  }
  fs::remove_all(dir);
  return 0;
}
