// What clipshow-play --headless costs in CPU time for presentations of the real files,
// beside ffmpeg decoding the same animations as often.
//
//   play_headless_bench [fixtures folder] [passes] [runs] [clipshow-play]
//
// For each FLI fixture, two presentations play it `passes` times over (default 50): the
// animation alone, and after a sound with both fades. Each is played headless by the
// clipshow-play given (default: the one of this build) as a user runs it, without outputs,
// and its CPU time (user and system) taken `runs` times (default 7, at least 5), printed
// as least and middle value in ms beside, from the same run: ffmpeg's -benchmark CPU time
// (utime + stime) for the same passes, and the player core decoding the same passes in
// this process (as fli_decode_bench does), which is what a play costs when it costs
// nothing for waiting. The ratios are of the medians; the target is at most 0.5 of ffmpeg.
// A second table gives one pass with every frame written as PNG and the sound as WAV,
// which is output, not waiting.
#include <spawn.h>
#include <sys/resource.h>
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
#include "platform/host/machine_host.h"
#include "player/fli.h"
#include "presentation/presentation.h"
#include "tests/support/quiet_spawn.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const void* data, size_t size) {
  const uint8_t* from = static_cast<const uint8_t*>(data);
  out.insert(out.end(), from, from + size);
}

// A presentation whose player and driver images are blanks: the host plays the records.
Bytes presentation(const Bytes* voc, const Bytes& fli, uint8_t passes) {
  Bytes out(64, 0);
  out[0] = 'M';
  out[1] = 'Z';
  storeU32(out.data() + imageLengthField, 64);
  out.resize(out.size() + DriverImageLength, 0);
  PresentationHeader header = makePresentationHeader(voc ? 1 : 0, voc ? 2 : 0);
  append(out, &header, sizeof header);
  if (voc) {
    RecordHeader sound = makeRecordHeader(OpPlaySound, uint32_t(voc->size()), 0);
    append(out, &sound, sizeof sound);
    append(out, voc->data(), voc->size());
  }
  RecordHeader animation = makeRecordHeader(OpPlayAnimation, uint32_t(fli.size()), passes);
  append(out, &animation, sizeof animation);
  append(out, fli.data(), fli.size());
  out.push_back(0);
  return out;
}

void save(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// The core decoding the file `passes` times, reopening it for each as a playing does.
void decode(const std::string& path, int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    DosHandle handle = dosOpen(path.c_str());
    if (handle < 0) return;
    FliHeader header;
    if (ReadFliHeader(handle, header) == AnimOk)
      while (ShowNextFrame(handle) == AnimOk) {
      }
    dosClose(handle);
  }
}

// The CPU time of one headless play, in seconds; negative when it did not run.
double playCpu(const std::string& player, const std::vector<std::string>& options, const fs::path& file) {
  std::vector<std::string> args = {player, "--headless"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file.string());
  const pid_t pid = spawnQuietly(args);
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // Every presentation ends with exit code 1, as the DOS player's does.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixtures = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  int passes = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 255) : 50;
  int runs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 7;
  std::string player = fs::absolute(argc > 4 ? argv[4] : CLIPSHOW_PLAY).string();
  Bytes voc = bench::fileBytes(fs::path(fixtures) / "voc/allegro5_welcome.voc");
  std::vector<std::string> names = bench::fliFixtures(fixtures);
  if (voc.empty() || names.empty()) {
    std::fprintf(stderr, "no fixtures in %s\n", fixtures.c_str());
    return 1;
  }
  fs::path folder = fs::temp_directory_path() / ("clipshow_play_bench_" + std::to_string(getpid()));
  fs::create_directories(folder);

  std::printf("%s\n%d passes of each animation, each figure from %d runs: least / middle, ms of CPU\n",
              player.c_str(), passes, runs);
  std::printf("%-21s %15s %15s %15s %15s %8s %8s %8s\n", "file", "alone", "sound, fades", "ffmpeg",
              "decoding", "alone/", "sound/", "alone -");
  std::printf("%-21s %15s %15s %15s %15s %8s %8s %8s\n", "", "", "", "", "alone", "ffmpeg", "ffmpeg",
              "decoding");
  std::string outputs;
  for (const std::string& name : names) {
    fs::path fliPath = fs::path(fixtures) / "fli" / name;
    Bytes fli = bench::fileBytes(fliPath);
    fs::path alone = folder / (name + ".alone.exe"), sound = folder / (name + ".sound.exe"),
             once = folder / (name + ".once.exe");
    save(alone, presentation(nullptr, fli, uint8_t(passes)));
    save(sound, presentation(&voc, fli, uint8_t(passes)));
    save(once, presentation(&voc, fli, 1));
    std::vector<double> aloneCpu, soundCpu, ffmpeg, outputCpu, decodeCpu;
    resetHostMachine();
    setVideoMode(VideoModeGraphics);
    decode(fliPath.string(), 1);
    bool ffmpegRan = true, played = true;
    fs::path frames = folder / "frames";
    for (int r = 0; r < runs; ++r) {
      aloneCpu.push_back(playCpu(player, {}, alone));
      soundCpu.push_back(playCpu(player, {}, sound));
      bench::FfmpegRun f = bench::runFfmpeg(fliPath.string(), passes);
      ffmpegRan = ffmpegRan && f.ok;
      ffmpeg.push_back(f.utime + f.stime);
      double start = bench::threadCpu();
      decode(fliPath.string(), passes);
      decodeCpu.push_back(bench::threadCpu() - start);
      fs::remove_all(frames);
      outputCpu.push_back(
          playCpu(player, {"--frames", frames.string(), "--wav", (folder / "sound.wav").string()}, once));
      played = played && aloneCpu.back() >= 0 && soundCpu.back() >= 0 && outputCpu.back() >= 0;
    }
    size_t written = 0;
    for (auto it = fs::directory_iterator(frames); it != fs::directory_iterator(); ++it) ++written;
    if (!played) {
      std::printf("%-21s clipshow-play did not run as it should\n", name.c_str());
      continue;
    }
    bench::Figure a = bench::figureOf(aloneCpu), s = bench::figureOf(soundCpu), f = bench::figureOf(ffmpeg),
                  o = bench::figureOf(outputCpu), d = bench::figureOf(decodeCpu);
    if (ffmpegRan)
      std::printf("%-21s %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.1f %7.2fx %7.2fx %6.1fms\n",
                  name.c_str(), a.min * 1e3, a.median * 1e3, s.min * 1e3, s.median * 1e3, f.min * 1e3,
                  f.median * 1e3, d.min * 1e3, d.median * 1e3, a.median / f.median, s.median / f.median,
                  (a.median - d.median) * 1e3);
    else
      std::printf("%-21s %7.1f %7.1f %7.1f %7.1f   ffmpeg refused it\n", name.c_str(), a.min * 1e3,
                  a.median * 1e3, s.min * 1e3, s.median * 1e3);
    char line[160];
    std::snprintf(line, sizeof line, "%-21s %7zu %7.1f %7.1f\n", name.c_str(), written, o.min * 1e3,
                  o.median * 1e3);
    outputs += line;
  }
  std::printf("\none pass after the sound, every frame as PNG and the sound as WAV\n%-21s %7s %15s\n%s",
              "file", "frames", "CPU, ms", outputs.c_str());
  fs::remove_all(folder);
  return 0;
}
