// How fast clipshow-play's headless run plays presentations of the real files, beside the
// time they take to play: each FLI fixture after a sound, with both fades, played once
// without outputs and once writing every frame as PNG and the sound as WAV.
//
//   play_headless_bench [fixtures folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "play/headless.h"
#include "presentation/presentation.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void append(Bytes& out, const void* data, size_t size) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  out.insert(out.end(), from, from + size);
}

Bytes presentation(const Bytes& voc, const Bytes& fli) {
  Bytes out(64, 0);
  out[0] = 'M';
  out[1] = 'Z';
  storeU32(out.data() + imageLengthField, 64);
  out.resize(out.size() + DriverImageLength, 0);
  PresentationHeader header = makePresentationHeader(1, 2);
  append(out, &header, sizeof header);
  RecordHeader sound = makeRecordHeader(OpPlaySound, uint32_t(voc.size()), 0);
  append(out, &sound, sizeof sound);
  append(out, voc.data(), voc.size());
  RecordHeader animation = makeRecordHeader(OpPlayAnimation, uint32_t(fli.size()), 1);
  append(out, &animation, sizeof animation);
  append(out, fli.data(), fli.size());
  out.push_back(0);
  return out;
}

double run(const PlayOptions& options, uint64_t& presentationNs, uint32_t& frames) {
  auto start = Clock::now();
  playHeadless(options);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  presentationNs = hostNowNs();
  frames = hostDisplay.framesShown;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  Bytes voc = slurp(fixtures + "/voc/allegro5_welcome.voc");
  if (voc.empty()) {
    std::fprintf(stderr, "no fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  std::string folder = std::filesystem::temp_directory_path() / "clipshow_play_bench";
  std::filesystem::create_directories(folder);
  char heading[160];
  std::snprintf(heading, sizeof heading, "%-26s %7s %10s %9s %8s %12s\n", "file", "frames", "plays (s)",
                "bare (s)", "speed", "+PNG+WAV (s)");
  std::string table = heading;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures + "/fli")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + "/" + name + ".exe";
    Bytes file = presentation(voc, slurp(fixtures + "/fli/" + name));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
    PlayOptions options;
    options.headless = true;
    options.presentation = path;
    uint64_t ns;
    uint32_t frames;
    double bare = run(options, ns, frames);
    options.framesDir = folder + "/frames";
    options.wavPath = folder + "/sound.wav";
    double outputs = run(options, ns, frames);
    std::filesystem::remove_all(options.framesDir);
    char line[160];
    std::snprintf(line, sizeof line, "%-26s %7u %10.2f %9.3f %7.0fx %12.3f\n", name.c_str(), frames,
                  double(ns) / 1e9, bare, double(ns) / 1e9 / bare, outputs);
    table += line;
  }
  std::fputs(table.c_str(), stdout);
  std::filesystem::remove_all(folder);
  return 0;
}
