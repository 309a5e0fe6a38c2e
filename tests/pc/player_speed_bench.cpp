// How fast the DOS player decodes on a 386: FDUMP.EXE (the player core's frame reading and
// decoding through the DOS machine layer) runs each fixture animation on the emulated PC.
// A frame's decoding is counted from the poll that saw its retrace to the release of its
// body (the entry of freeBlock, found in fdump.elf): the chunk walk and the chunks, not
// the frame's read from the file nor the wait.
//
// `--pc-pace NAME` plays that presentation on the emulated PC at 3 and 300 million
// instructions a second and lists when each picture appeared at each speed.
//
// `--feed-gaps` plays each fixture over a whole sound at 3 million instructions a second and
// gives the longest stretch between two top-ups of the sound's ring.
//
// `player_speed_bench --dosbox [PLAYER.EXE]` times instead a presentation of each fixture played twice in
// DOSBox at 3,000 cycles a millisecond (what `cycles=auto` gives a real-mode program) and at
// 300,000, in DOSBox's own time: CLOCK.EXE before and after each presentation reads the
// time of day to 1/256 of a tick, so DOSBox's start-up and the host's speed stay out of it.
// `--whole-tune` times the same presentations over a whole tune as well: a 60 s sine from
// ffmpeg made into a VOC at 22,222 Hz by clipshow-convert, played before the animation in a
// presentation that asks for every sound whole, so that it streams under it. `--runs N`
// (default 5); each figure least and median over the runs.
//
// Beside it, the floor worked out from the file itself: the bytes the frame writes to the
// screen moved as words (one instruction a word), 10 instructions a packet, 10 a line a
// line delta touches, 20 a chunk, 20 the frame, one a colour component sent to the DAC.
// The emulated PC counts exactly, so runs repeat to the instruction; the figures are still
// taken over 5 runs, min and median.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "player/fli.h"
#include "presentation/presentation.h"
#include "tests/pc/elf_symbols.h"
#include "tests/pc/pc_session.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

// A 386DX at 25 MHz spends 4 to 5 clocks on an average instruction of compiled code
// (register moves 2, memory operands 4 to 7, string steps 4 to 5 a byte, far calls and
// interrupts dozens): 4.5 clocks, 5.56 million instructions a second.
constexpr double ClockHertz = 25e6;
constexpr double ClocksPerInstruction = 4.5;
constexpr double InstructionsPerSecond = ClockHertz / ClocksPerInstruction;
constexpr int Runs = 5;

// What the floor counts of one frame.
struct FrameWork {
  uint64_t screenBytes = 0, packets = 0, deltaLines = 0, chunks = 0, components = 0;
  double Floor() const {
    return double(screenBytes) / 2 + 10.0 * double(packets) + 10.0 * double(deltaLines) +
           20.0 * double(chunks) + 20.0 + double(components);
  }
};

uint16_t Word(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Long(const Bytes& b, size_t at) { return uint32_t(Word(b, at)) | uint32_t(Word(b, at + 2)) << 16; }

// A chunk's data as the decoder reads it: bytes [at, end) of the body.
struct Span {
  const Bytes& body;
  size_t at, end;
  bool Take(uint8_t& v) {
    if (at >= end) return false;
    v = body[at++];
    return true;
  }
  size_t Left() const { return end - at; }
};

// Screen bytes a run of `count` from `position` writes, the screen's end clipping it.
uint64_t Written(uint32_t position, uint32_t count) {
  if (position >= 64000) return 0;
  return std::min<uint32_t>(count, 64000 - position);
}

void CountColours(Span d, FrameWork& w) {
  if (d.Left() < 2) return;
  uint16_t packets = Word(d.body, d.at);
  d.at += 2;
  uint32_t index = 0;
  for (uint16_t p = 0; p < packets; ++p) {
    uint8_t skip, count;
    if (!d.Take(skip) || !d.Take(count)) return;
    ++w.packets;
    index += skip;
    uint32_t colours = count == 0 ? 256 : count;
    for (uint32_t c = 0; c < colours; ++c) {
      if (index >= 256 || d.Left() < 3) return;
      w.components += 3;
      d.at += 3;
      ++index;
    }
  }
}

void CountLineDelta(Span d, FrameWork& w) {
  if (d.Left() < 4) return;
  uint32_t line = Word(d.body, d.at), lines = Word(d.body, d.at + 2);
  d.at += 4;
  for (; lines > 0 && line < 200; --lines, ++line) {
    uint32_t position = line * 320;
    uint8_t packets;
    if (!d.Take(packets)) return;
    ++w.deltaLines;
    for (uint8_t p = 0; p < packets; ++p) {
      uint8_t skip, count;
      if (!d.Take(skip) || !d.Take(count)) return;
      ++w.packets;
      position += skip;
      int n = int8_t(count);
      if (n >= 0) {
        uint32_t taken = std::min<size_t>(uint32_t(n), d.Left());
        w.screenBytes += Written(position, taken);
        d.at += taken;
        position += taken;
        if (taken < uint32_t(n)) return;
      } else {
        uint8_t value;
        if (!d.Take(value)) return;
        w.screenBytes += Written(position, uint32_t(-n));
        position += uint32_t(-n);
      }
    }
  }
}

void CountByteRun(Span d, FrameWork& w) {
  for (uint32_t line = 0; line < 200; ++line) {
    uint32_t position = line * 320;
    uint8_t packets;
    if (!d.Take(packets)) return;
    for (uint8_t p = 0; p < packets; ++p) {
      uint8_t count;
      if (!d.Take(count)) return;
      ++w.packets;
      int n = int8_t(count);
      if (n >= 0) {
        uint8_t value;
        if (!d.Take(value)) return;
        w.screenBytes += Written(position, uint32_t(n));
        position += uint32_t(n);
      } else {
        uint32_t taken = std::min<size_t>(uint32_t(-n), d.Left());
        w.screenBytes += Written(position, taken);
        d.at += taken;
        position += taken;
        if (taken < uint32_t(-n)) return;
      }
    }
  }
}

// The work of every frame the player decodes (those with a body), as the decoder walks
// the file: chunks clipped to the body, the walk ending where a chunk cannot be stepped over.
std::vector<FrameWork> FramesOf(const Bytes& fli) {
  std::vector<FrameWork> frames;
  if (fli.size() < 128) return frames;
  int frameCount = int16_t(Word(fli, 6));
  size_t at = 128;
  for (int f = 0; f < frameCount && at + 16 <= fli.size(); ++f) {
    uint32_t size = Long(fli, at);
    if (Word(fli, at + 4) != FrameMagic || size < 16) break;
    uint32_t bodySize = size - 16;
    int16_t chunks = int16_t(Word(fli, at + 6));
    if (bodySize > 0xFFFF || at + size > fli.size()) break;
    if (bodySize > 0) {
      Bytes body(fli.begin() + long(at) + 16, fli.begin() + long(at + size));
      FrameWork w;
      size_t c = 0;
      for (int16_t k = 0; k < chunks; ++k) {
        if (body.size() - c < 6) break;
        uint32_t chunkSize = Long(body, c);
        uint16_t type = Word(body, c + 4);
        if (chunkSize < 6) break;
        bool last = chunkSize >= body.size() - c;
        Span data{body, c + 6, last ? body.size() : c + chunkSize};
        ++w.chunks;
        switch (type) {
          case ChunkColourMap: CountColours(data, w); break;
          case ChunkLineDelta: CountLineDelta(data, w); break;
          case ChunkBlack: w.screenBytes += 64000; break;
          case ChunkByteRun: CountByteRun(data, w); break;
          case ChunkCopy: w.screenBytes += std::min<size_t>(data.Left(), 64000); break;
          default: break;
        }
        if (last) break;
        c += chunkSize;
      }
      frames.push_back(w);
    }
    at += size;
  }
  return frames;
}

struct Measured {
  std::vector<uint64_t> perFrame;
  std::string error;
};

Measured Measure(const Bytes& fli, uint16_t freeBlockAt) {
  Measured m;
  PcSetup setup;
  setup.files = {{"FDUMP.EXE", readBytes(CLIPSHOW_FRAME_DUMP_IMAGE)}, {"ANIM.FLI", fli}};
  setup.program = "FDUMP.EXE";
  setup.tail = "ANIM.FLI DUMP.BIN";
  setup.watchedOffsets = {freeBlockAt};
  PcOutcome run = RunOnPc(setup);
  if (!run.faults.empty() || run.exitCode != 0) {
    m.error = Describe(run);
    return m;
  }
  // Every release of a body ends a frame's decoding; the last poll of the input status
  // before it (the one that saw the retrace) began it.
  for (const PcWatchedEntry& entry : run.watchedEntries)
    if (entry.lastPoll > 0) m.perFrame.push_back(entry.instructions - entry.lastPoll);
  return m;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* const Fixtures[] = {"animatorpro_ANN2.FLI", "flicdt_Bball.fli",  "allegropas_intro.fli",
                                "flicdt_warbeat.fli",   "flicdt_Pacman.fli", "pillow_a.fli"};

// Seconds of each of `programs` in one DOSBox session at `cycles`; empty when the session
// failed.
std::vector<double> DosboxTimes(const fs::path& driveC, const std::vector<std::string>& programs, int cycles,
                                double& wallSeconds) {
  DosboxOptions options;
  options.driveC = driveC;
  options.timeLimitSeconds = 900;
  options.extraConfig = "[cpu]\ncycles=fixed " + std::to_string(cycles) + "\n";
  options.commands.push_back("CLOCK.EXE START");
  for (const std::string& program : programs) {
    options.commands.push_back(program);
    options.commands.push_back("CLOCK.EXE");
  }
  DosboxResult result = runInDosbox(options);
  wallSeconds = result.seconds;
  std::vector<double> seconds;
  if (!result.started || result.timedOut || !result.logErrors.empty() ||
      result.commands.size() != options.commands.size()) {
    std::printf("DOSBox at %d cycles failed%s\n%s\n", cycles, result.timedOut ? " (timed out)" : "",
                result.log.c_str());
    return seconds;
  }
  for (size_t p = 0; p < programs.size(); ++p) {
    const DosboxCommandResult& run = result.commands[2 * p + 1];
    // The player ends a presentation with code 1.
    if (run.exitCode != 1)
      std::printf("%s ended with %d: %s\n", programs[p].c_str(), run.exitCode, run.output.c_str());
    seconds.push_back(bench::clockSeconds(result.commands[2 * p].output, result.commands[2 * p + 2].output));
  }
  return seconds;
}

// The same presentations on the emulated PC at 3 and 300 million instructions a second: the
// display's changes with their times, for seeing where a slow machine falls behind.
int PcPace(const fs::path& fixtures, const char* name) {
  Bytes presentation = assemblePresentation(readBytes(CLIPSHOW_PLAYER_IMAGE), failingDriverImage(), 0, 0,
                                            {animationRecord(readBytes(fixtures / "fli" / name), 2)});
  std::vector<uint64_t> rates = {3000000, 300000000};
  std::vector<std::vector<DisplayState>> shown;
  for (uint64_t rate : rates) {
    PcSetup setup;
    setup.files = {{"DEMO.EXE", presentation}};
    setup.program = "DEMO.EXE";
    setup.card = "";
    setup.instructionsPerSecond = rate;
    PcOutcome run = RunOnPc(setup);
    if (!run.faults.empty()) {
      std::printf("failed: %s\n", Describe(run).c_str());
      return 1;
    }
    shown.push_back(DistinctStates(run.states));
    std::printf("%llu instructions a second: exit at %.3f s, %zu pictures\n", (unsigned long long)rate,
                double(run.endNs) / 1e9, shown.back().size());
  }
  std::printf("%8s %12s %12s %10s\n", "picture", "slow ms", "fast ms", "behind ms");
  for (size_t i = 0; i < shown[0].size() && i < shown[1].size(); ++i)
    std::printf("%8zu %12.2f %12.2f %10.2f\n", i, double(shown[0][i].ns) / 1e6, double(shown[1][i].ns) / 1e6,
                (double(shown[0][i].ns) - double(shown[1][i].ns)) / 1e6);
  return 0;
}

// How long the player goes without topping up a whole sound's ring: each fixture played once
// over a streamed tune on the emulated PC at 3 million instructions a second (about DOSBox's
// default 3,000 cycles a millisecond), the entries of feedWholeSound watched. The longest
// stretch between two of them, and what 22,222 Hz plays meanwhile, against the ring.
int FeedGaps(const fs::path& fixtures) {
  const uint32_t feedAt = SymbolValue(readBytes(CLIPSHOW_PLAYER_ELF), "_Z14feedWholeSoundv");
  if (feedAt == 0 || feedAt > 0xFFFF) {
    std::printf("no feedWholeSound in %s\n", CLIPSHOW_PLAYER_ELF);
    return 1;
  }
  constexpr uint8_t Tc22k = 211;
  Bytes samples(size_t(2 * 22222), 0x80);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t((i / 25) % 2 ? 0x20 : 0xE0);
  // The file header (never read), one sound block, the end.
  const uint32_t body = uint32_t(samples.size() + 2);
  Bytes tune(26 + 6 + samples.size() + 1, 0);
  const uint8_t block[6] = {1, uint8_t(body), uint8_t(body >> 8), uint8_t(body >> 16), Tc22k, 0};
  std::copy(std::begin(block), std::end(block), tune.begin() + 26);
  std::copy(samples.begin(), samples.end(), tune.begin() + 32);
  const Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
  constexpr double Rate = 3e6;
  std::printf("the longest stretch without a feed of the ring, at %.0f million instructions a second\n", Rate / 1e6);
  std::printf("%-22s %12s %12s %14s\n", "animation", "instr", "ms", "bytes at 22 kHz");
  for (const char* name : Fixtures) {
    Bytes show = assemblePresentation(player, readBytes(CLIPSHOW_VOICE_DRIVER), 0, 0,
                                      {TestRecord{1, tune, 0}, animationRecord(readBytes(fixtures / "fli" / name), 1),
                                       TestRecord{3, {}, 0}});
    show[player.size() + 5108 + 2] |= 1;  // every sound whole
    PcSetup setup;
    setup.files = {{"DEMO.EXE", show}};
    setup.program = "DEMO.EXE";
    setup.instructionsPerSecond = uint64_t(Rate);
    setup.watchedOffsets = {uint16_t(feedAt)};
    PcOutcome run = RunOnPc(setup);
    if (!run.faults.empty() || run.watchedEntries.size() < 2) {
      std::printf("%-22s failed: %s\n", name, Describe(run).c_str());
      continue;
    }
    uint64_t longest = 0;
    for (size_t i = 1; i < run.watchedEntries.size(); ++i)
      longest = std::max(longest, run.watchedEntries[i].instructions - run.watchedEntries[i - 1].instructions);
    const double ms = double(longest) / Rate * 1000;
    std::printf("%-22s %12llu %12.1f %14.0f\n", name, (unsigned long long)longest, ms, ms / 1000 * 1e6 / 45);
  }
  return 0;
}

struct DosboxPaceOptions {
  fs::path playerImage = CLIPSHOW_PLAYER_IMAGE;
  bool wholeTune = false;
  std::string convert;
  int runs = Runs;
};

// "least/median" of a figure, to `digits` places.
std::string Pair(const bench::Figure& f, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f/%.*f", digits, f.min, digits, f.median);
  return text;
}

int DosboxPace(const fs::path& fixtures, const DosboxPaceOptions& options) {
  if (findDosbox().empty()) {
    std::printf("dosbox is not installed (apt-get install dosbox)\n");
    return 1;
  }
  TempFolder folder;
  Bytes player = readBytes(options.playerImage);
  std::vector<std::string> names = {"(no records)"};
  std::vector<std::vector<TestRecord>> shows = {{}};
  for (const char* name : Fixtures) {
    shows.push_back({animationRecord(readBytes(fixtures / "fli" / name), 2)});
    names.push_back(name);
  }
  // Sets of programs: [0] each presentation alone (no sound card driver), [1] with --whole-tune
  // the same over the tune, started before the animation and streaming under it; the
  // presentation asks for every sound whole and ends with the tune still playing.
  std::vector<std::string> programs[2];
  for (size_t p = 0; p < shows.size(); ++p) {
    programs[0].push_back("P" + std::to_string(p) + ".EXE");
    writeBytes(folder.path / programs[0].back(), assemblePresentation(player, failingDriverImage(), 0, 0, shows[p]));
  }
  const int sets = options.wholeTune ? 2 : 1;
  if (options.wholeTune) {
    const fs::path voc = folder.path / "tune.voc";
    if (!bench::makeTune(options.convert, voc.string())) {
      std::printf("could not make the tune with %s and ffmpeg\n", options.convert.c_str());
      return 1;
    }
    const TestRecord tune = soundRecord(readBytes(voc));
    fs::remove(voc);
    const Bytes driver = readBytes(CLIPSHOW_VOICE_DRIVER);
    for (size_t p = 0; p < shows.size(); ++p) {
      std::vector<TestRecord> records = {tune};
      records.insert(records.end(), shows[p].begin(), shows[p].end());
      Bytes show = assemblePresentation(player, driver, 0, 0, records);
      show[player.size() + DriverImageLength + PresentationFlagsOffset] |= PresentationSoundsWhole;
      programs[1].push_back("T" + std::to_string(p) + ".EXE");
      writeBytes(folder.path / programs[1].back(), show);
    }
  }
  writeBytes(folder.path / "CLOCK.EXE", readBytes(CLIPSHOW_CLOCK_IMAGE));
  const int cycles[2] = {3000, 300000};
  const char* const setNames[2] = {"alone", "with the tune"};
  std::vector<std::vector<double>> times[2][2];  // [set][setting][presentation] over the runs
  for (int s = 0; s < sets; ++s)
    for (int c = 0; c < 2; ++c) times[s][c].resize(names.size());
  for (int r = 0; r < options.runs; ++r) {
    for (int s = 0; s < sets; ++s) {
      for (int c = 0; c < 2; ++c) {
        double wall = 0;
        std::vector<double> seconds = DosboxTimes(folder.path, programs[s], cycles[c], wall);
        if (seconds.size() != names.size()) return 1;
        std::fprintf(stderr, "run %d %s at %d cycles: %.1f s of wall time\n", r + 1, setNames[s], cycles[c], wall);
        for (size_t p = 0; p < names.size(); ++p) times[s][c][p].push_back(seconds[p]);
      }
    }
  }
  std::printf("a presentation of each animation played twice, in DOSBox's time, %d runs "
              "(least/median seconds; ratio: 3,000 cycles over 300,000, of the least and of the medians)\n",
              options.runs);
  if (options.wholeTune)
    std::printf("with the tune: a 60 s sine at 22,222 Hz, started before the animation and streamed under it\n");
  std::printf("\n%-22s", "animation");
  for (int s = 0; s < sets; ++s)
    std::printf(" | %-15s %15s %13s", (std::string(setNames[s]) + " 3,000").c_str(), "300,000", "ratio");
  std::printf("\n");
  for (size_t p = 0; p < names.size(); ++p) {
    std::printf("%-22s", names[p].c_str());
    for (int s = 0; s < sets; ++s) {
      bench::Figure slow = bench::figureOf(times[s][0][p]), fast = bench::figureOf(times[s][1][p]);
      bench::Figure ratio;
      ratio.min = fast.min > 0 ? slow.min / fast.min : 1.0;
      ratio.median = fast.median > 0 ? slow.median / fast.median : 1.0;
      std::printf(" | %-15s %15s %13s", Pair(slow, 3).c_str(), Pair(fast, 3).c_str(), Pair(ratio, 3).c_str());
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures = CLIPSHOW_FIXTURES;
  if (!fs::is_directory(fixtures / "fli")) {
    std::printf("no fixtures at %s\n", fixtures.c_str());
    return 0;
  }
  if (argc > 2 && std::strcmp(argv[1], "--pc-pace") == 0) return PcPace(fixtures, argv[2]);
  if (argc > 1 && std::strcmp(argv[1], "--feed-gaps") == 0) return FeedGaps(fixtures);
  // `--dosbox [--whole-tune] [--runs N] [--convert CLIPSHOW-CONVERT] [PLAYER.EXE]`: the
  // presentations made with that player image (by default the one built), for a figure
  // before and after a change; --whole-tune times them over a whole tune too.
  if (argc > 1 && std::strcmp(argv[1], "--dosbox") == 0) {
    DosboxPaceOptions options;
    options.convert = CLIPSHOW_CONVERT;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--whole-tune") == 0) options.wholeTune = true;
      else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) options.runs = std::max(1, std::atoi(argv[++i]));
      else if (std::strcmp(argv[i], "--convert") == 0 && i + 1 < argc) options.convert = argv[++i];
      else if (argv[i][0] != '-') options.playerImage = argv[i];
      else {
        std::printf("usage: %s --dosbox [--whole-tune] [--runs N] [--convert CLIPSHOW-CONVERT] [PLAYER.EXE]\n",
                    argv[0]);
        return 2;
      }
    }
    return DosboxPace(fixtures, options);
  }
  // `--frames NAME`: every frame of one fixture (or of the FLI file at that path), its
  // instructions beside its floor.
  if (argc > 2 && std::strcmp(argv[1], "--frames") == 0) {
    fs::path elf = fs::path(CLIPSHOW_FRAME_DUMP_IMAGE).replace_extension(".elf");
    Bytes fli = readBytes(fs::is_regular_file(argv[2]) ? fs::path(argv[2]) : fixtures / "fli" / argv[2]);
    std::vector<FrameWork> work = FramesOf(fli);
    Measured m = Measure(fli, uint16_t(SymbolValue(readBytes(elf), "_Z9freeBlock5Block")));
    std::printf("%6s %10s %10s %6s %8s %8s %6s %6s %6s\n", "frame", "instr", "floor", "ratio", "bytes",
                "packets", "lines", "chunks", "dac");
    for (size_t f = 0; f < work.size() && f < m.perFrame.size(); ++f) {
      const FrameWork& w = work[f];
      std::printf("%6zu %10llu %10.0f %6.2f %8llu %8llu %6llu %6llu %6llu\n", f,
                  (unsigned long long)m.perFrame[f], w.Floor(), double(m.perFrame[f]) / w.Floor(),
                  (unsigned long long)w.screenBytes, (unsigned long long)w.packets,
                  (unsigned long long)w.deltaLines, (unsigned long long)w.chunks,
                  (unsigned long long)w.components);
    }
    return 0;
  }
  fs::path elfPath = fs::path(CLIPSHOW_FRAME_DUMP_IMAGE).replace_extension(".elf");
  uint32_t freeBlockAt = SymbolValue(readBytes(elfPath), "_Z9freeBlock5Block");
  if (freeBlockAt == 0 || freeBlockAt > 0xFFFF) {
    std::printf("no freeBlock in %s\n", elfPath.c_str());
    return 1;
  }
  std::printf("386 at 25 MHz taken as %.2f million instructions a second (%.1f clocks each)\n",
              InstructionsPerSecond / 1e6, ClocksPerInstruction);
  std::printf("instructions a frame from the retrace to the body's release, %d runs (min/median)\n\n", Runs);
  std::printf("%-22s %6s %15s %9s %6s %17s %8s %6s %9s %8s %8s\n", "animation", "frames", "instr/frame",
              "floor", "ratio", "worst frame", "floor", "ratio", "max ratio", "386 fps", "file fps");
  for (const char* name : Fixtures) {
    Bytes fli = readBytes(fixtures / "fli" / name);
    std::vector<FrameWork> work = FramesOf(fli);
    std::vector<double> means;
    Measured m;
    for (int r = 0; r < Runs; ++r) {
      m = Measure(fli, uint16_t(freeBlockAt));
      if (!m.error.empty()) break;
      uint64_t total = 0;
      for (uint64_t n : m.perFrame) total += n;
      means.push_back(m.perFrame.empty() ? 0 : double(total) / double(m.perFrame.size()));
    }
    if (!m.error.empty()) {
      std::printf("%-22s failed: %s\n", name, m.error.c_str());
      continue;
    }
    if (m.perFrame.size() != work.size()) {
      std::printf("%-22s %zu frames decoded, %zu in the file\n", name, m.perFrame.size(), work.size());
      continue;
    }
    double floorTotal = 0, worstRatio = 0;
    size_t worst = 0;
    for (size_t f = 0; f < work.size(); ++f) {
      floorTotal += work[f].Floor();
      if (m.perFrame[f] > m.perFrame[worst]) worst = f;
      worstRatio = std::max(worstRatio, double(m.perFrame[f]) / work[f].Floor());
    }
    double floorMean = floorTotal / double(work.size());
    double minMean = *std::min_element(means.begin(), means.end());
    double medianMean = Median(means);
    int16_t speed = int16_t(fli[16] | fli[17] << 8);
    // The player waits speed x 65 clock units of 1/256 tick.
    double fileFps = speed > 0 ? 1193182.0 / 256.0 / (speed * 65.0) : 0;
    char mean[32];
    std::snprintf(mean, sizeof mean, "%.0f/%.0f", minMean, medianMean);
    std::printf("%-22s %6zu %15s %9.0f %6.2f %17llu %8.0f %6.2f %9.2f %8.1f %8.1f\n", name, work.size(), mean,
                floorMean, medianMean / floorMean, (unsigned long long)m.perFrame[worst], work[worst].Floor(),
                double(m.perFrame[worst]) / work[worst].Floor(), worstRatio,
                InstructionsPerSecond / medianMean, fileFps);
  }
  std::printf(
      "\nratio: instructions over the floor; worst frame: the frame of most instructions;\n"
      "max ratio: the highest ratio of any one frame\n");
  return 0;
}
