// How fast the player core decodes the real FLI files to the host machine's screen and
// DAC, beside ffmpeg decoding the same files and beside a floor worked out from each file.
//
//   fli_decode_bench [fixtures folder] [passes] [runs]
//
// Each file is decoded `passes` times over (default 50), every frame record from the file
// through ShowNextFrame, reopening the file for each pass as a playing does. Every figure
// is taken `runs` times (default 7, at least 5) and printed as its least and its middle
// value, in ms:
//   player  the thread's CPU time for the passes;
//   ffmpeg  ffmpeg's -benchmark utime for as many passes in one process (-stream_loop,
//           output to the null muxer, so no pixel conversion), start-up included;
//   floor   the same passes done as cheaply as they can be: the file opened and read
//           whole in one call, then for every packet of every chunk of every frame one
//           memcpy or memset of the bytes it puts on the screen or in the palette,
//           clipped to the screen as the player clips;
//   moves   the floor's memcpy/memset walk alone, on the file's bytes in memory;
//   reads   the player's own reads of the file (header, then each frame's header and
//           body, one call each) with nothing decoded, for what they cost apart.
// The ratios, from the medians of the same run: ffmpeg over player (the player is that
// many times faster) and player over floor (that many times the floor).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/little_endian.h"
#include "platform/host/machine_host.h"
#include "player/fli.h"

namespace {

// Decodes the file `passes` times; the frames shown, or -1 when it is not an FLI.
long decodeWithPlayer(const std::string& path, int passes) {
  long frames = 0;
  for (int pass = 0; pass < passes; ++pass) {
    DosHandle handle = dosOpen(path.c_str());
    if (handle < 0) return -1;
    FliHeader header;
    if (ReadFliHeader(handle, header) != AnimOk) {
      dosClose(handle);
      return -1;
    }
    while (ShowNextFrame(handle) == AnimOk) ++frames;
    dosClose(handle);
  }
  return frames;
}

// --- The floor ------------------------------------------------------------------------

constexpr uint32_t Screen = 64000;
uint8_t floorScreen[Screen];
uint8_t floorPalette[768];
volatile uint8_t floorSink;

void fill(uint32_t at, uint8_t value, uint32_t n) {
  if (at >= Screen) return;
  std::memset(floorScreen + at, value, n < Screen - at ? n : Screen - at);
}

void copy(uint32_t at, const uint8_t* from, uint32_t n) {
  if (at >= Screen) return;
  std::memcpy(floorScreen + at, from, n < Screen - at ? n : Screen - at);
}

// One chunk's packets over [p, end): the same reading of the data as the decoder's, every
// run of pixels moved by one call.
void lineDelta(const uint8_t* p, const uint8_t* end) {
  if (end - p < 4) return;
  uint32_t line = loadU16(p), lines = loadU16(p + 2);
  p += 4;
  for (; lines > 0 && line < 200; --lines, ++line) {
    uint32_t at = line * 320;
    if (p >= end) return;
    uint32_t packets = *p++;
    for (; packets > 0; --packets) {
      if (end - p < 2) return;
      at += p[0];
      int n = int8_t(p[1]);
      p += 2;
      if (n >= 0) {
        uint32_t have = uint32_t(end - p) < uint32_t(n) ? uint32_t(end - p) : uint32_t(n);
        copy(at, p, have);
        p += have;
        at += have;
        if (have < uint32_t(n)) return;
      } else {
        if (p >= end) return;
        fill(at, *p++, uint32_t(-n));
        at += uint32_t(-n);
      }
    }
  }
}

void byteRun(const uint8_t* p, const uint8_t* end) {
  for (uint32_t line = 0; line < 200; ++line) {
    uint32_t at = line * 320;
    if (p >= end) return;
    uint32_t packets = *p++;
    for (; packets > 0; --packets) {
      if (p >= end) return;
      int n = int8_t(*p++);
      if (n >= 0) {
        if (p >= end) return;
        fill(at, *p++, uint32_t(n));
        at += uint32_t(n);
      } else {
        uint32_t want = uint32_t(-n);
        uint32_t have = uint32_t(end - p) < want ? uint32_t(end - p) : want;
        copy(at, p, have);
        p += have;
        at += have;
        if (have < want) return;
      }
    }
  }
}

void colours(const uint8_t* p, const uint8_t* end) {
  if (end - p < 2) return;
  uint32_t packets = loadU16(p);
  p += 2;
  uint32_t index = 0;
  for (; packets > 0; --packets) {
    if (end - p < 2) return;
    index += p[0];
    uint32_t count = p[1] == 0 ? 256 : p[1];
    p += 2;
    if (index >= 256) return;
    uint32_t room = 256 - index, have = uint32_t(end - p) / 3;
    uint32_t n = count < room ? count : room;
    n = n < have ? n : have;
    std::memcpy(floorPalette + index * 3, p, n * 3);
    p += n * 3;
    index += n;
    if (n < count) return;
  }
}

void floorChunks(const uint8_t* body, uint32_t size, int chunks) {
  uint32_t at = 0;
  for (int c = 0; c < chunks; ++c) {
    if (size - at < 6) break;
    uint32_t chunkSize = loadU32(body + at);
    uint16_t type = loadU16(body + at + 4);
    if (chunkSize < 6) break;
    bool last = chunkSize >= size - at;
    const uint8_t* data = body + at + 6;
    const uint8_t* end = last ? body + size : body + at + chunkSize;
    switch (type) {
      case ChunkColourMap: colours(data, end); break;
      case ChunkLineDelta: lineDelta(data, end); break;
      case ChunkBlack: std::memset(floorScreen, 0, Screen); break;
      case ChunkByteRun: byteRun(data, end); break;
      case ChunkCopy: copy(0, data, uint32_t(end - data)); break;
      default: break;
    }
    if (last) break;
    at += chunkSize;
  }
}

// The reads the player makes, alone: the file header, then each frame's header and body.
long playerReads(const std::string& path, int passes) {
  static uint8_t body[65536];
  long frames = 0;
  for (int pass = 0; pass < passes; ++pass) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    uint8_t header[128];
    if (read(fd, header, sizeof header) != ssize_t(sizeof header) || loadU16(header + 4) != FliMagic) {
      close(fd);
      return -1;
    }
    for (;;) {
      uint8_t frame[16];
      if (read(fd, frame, 16) != 16 || loadU16(frame + 4) != FrameMagic) break;
      uint32_t size = loadU32(frame);
      if (size < 16 || size - 16 > 0xFFFF) break;
      uint32_t bodySize = size - 16;
      if (bodySize && read(fd, body, bodySize) != ssize_t(bodySize)) break;
      ++frames;
    }
    close(fd);
  }
  return frames;
}

// The walk alone, over the frame records held in memory.
struct Record {
  uint32_t at;
  uint32_t size;
  int chunks;
};

std::vector<Record> recordsOf(const std::vector<uint8_t>& file) {
  std::vector<Record> records;
  uint32_t at = 128;
  while (file.size() - at >= 16 && loadU16(file.data() + at + 4) == FrameMagic) {
    uint32_t size = loadU32(file.data() + at);
    if (size < 16 || size - 16 > 0xFFFF || size - 16 > file.size() - at - 16) break;
    records.push_back({at + 16, size - 16, int16_t(loadU16(file.data() + at + 6))});
    at += size;
  }
  return records;
}

void floorMoves(const std::vector<uint8_t>& file, const std::vector<Record>& records, int passes) {
  for (int pass = 0; pass < passes; ++pass)
    for (const Record& r : records) floorChunks(file.data() + r.at, r.size, r.chunks);
  floorSink = floorScreen[0];
}

// The floor: each pass reads the file whole, in one call, and walks it.
void floorWithRead(const std::string& path, std::vector<uint8_t>& into, const std::vector<Record>& records,
                   int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ssize_t got = read(fd, into.data(), into.size());
    close(fd);
    if (got != ssize_t(into.size())) return;
    for (const Record& r : records) floorChunks(into.data() + r.at, r.size, r.chunks);
  }
  floorSink = floorScreen[0];
}

std::vector<uint8_t> slurp(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(in);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : CLIPSHOW_FIXTURES;
  int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  int runs = argc > 3 ? std::max(5, std::atoi(argv[3])) : 7;
  std::vector<std::string> names = bench::fliFixtures(folder);
  if (names.empty()) {
    std::fprintf(stderr, "no FLI files in %s/fli\n", folder.c_str());
    return 1;
  }

  std::printf("%d passes over each file, each figure from %d runs: least / middle, ms\n", passes, runs);
  std::printf("%-21s %6s %15s %15s %15s %15s %15s %7s %7s %7s\n", "file", "frames", "player", "ffmpeg utime",
              "floor", "moves", "reads", "ffmpeg/", "player/", "frame");
  std::printf("%-21s %6s %15s %15s %15s %15s %15s %7s %7s %7s\n", "", "", "", "", "", "", "", "player",
              "floor", "us");
  for (const std::string& name : names) {
    std::string path = folder + "/fli/" + name;
    resetHostMachine();
    setVideoMode(VideoModeGraphics);
    if (decodeWithPlayer(path, 1) < 0) {  // and the file is in the cache
      std::printf("%-21s refused: not an FLI file\n", name.c_str());
      continue;
    }
    std::vector<uint8_t> file = slurp(path);
    std::vector<Record> records = recordsOf(file);
    std::vector<uint8_t> scratch(file.size());
    std::vector<double> player, ffmpeg, floor, moves, reads;
    long frames = 0;
    bool ffmpegRan = true;
    for (int run = 0; run < runs; ++run) {
      double start = bench::threadCpu();
      frames = decodeWithPlayer(path, passes);
      player.push_back(bench::threadCpu() - start);

      start = bench::threadCpu();
      floorWithRead(path, scratch, records, passes);
      floor.push_back(bench::threadCpu() - start);

      start = bench::threadCpu();
      playerReads(path, passes);
      reads.push_back(bench::threadCpu() - start);

      start = bench::threadCpu();
      floorMoves(file, records, passes);
      moves.push_back(bench::threadCpu() - start);

      bench::FfmpegRun f = bench::runFfmpeg(path, passes);
      ffmpegRan = ffmpegRan && f.ok;
      ffmpeg.push_back(f.utime);
    }
    bench::Figure p = bench::figureOf(player), f = bench::figureOf(ffmpeg), fl = bench::figureOf(floor),
                  m = bench::figureOf(moves), rd = bench::figureOf(reads);
    char ff[32] = "   did not run";
    if (ffmpegRan) std::snprintf(ff, sizeof ff, "%7.1f %7.1f", f.min * 1e3, f.median * 1e3);
    char ratio[16] = "      -";
    if (ffmpegRan) std::snprintf(ratio, sizeof ratio, "%6.2fx", f.median / p.median);
    std::printf("%-21s %6ld %7.2f %7.2f %15s %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7s %6.2fx %7.2f\n",
                name.c_str(), frames, p.min * 1e3, p.median * 1e3, ff, fl.min * 1e3, fl.median * 1e3,
                m.min * 1e3, m.median * 1e3, rd.min * 1e3, rd.median * 1e3, ratio, p.median / fl.median,
                p.median * 1e6 / double(frames));
  }
  std::printf("targets: ffmpeg/player at least 2, player/floor at most 1.5\n");
  return 0;
}
