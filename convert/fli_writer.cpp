#include "convert/fli_writer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "formats/fli.h"
#include "formats/little_endian.h"

namespace {

// What a packet may say: a delta's literal up to 127 bytes and run up to 128; a byte run's
// run up to 127 and literal up to 128; a line holds at most 255 packets.
constexpr int DeltaLiteralMax = 127, DeltaRunMax = 128, RunRunMax = 127, RunLiteralMax = 128,
              PacketsMax = 255;

typedef std::vector<uint8_t> Bytes;

// Costs are counted in 1/1024 byte: a packet costs its bytes and a weight more. The
// player's time goes by packets as much as by bytes: the smallest packing still takes,
// of encodings of one size, the one of fewest packets; the quick one gives up 8 bytes to
// save a packet.
constexpr int ByteCost = 1024;

int packetWeight(FliPacking packing) { return packing == FliPacking::Smallest ? 1 : 8 * ByteCost; }

Bytes chunk(uint16_t type, const Bytes& data) {
  Bytes c;
  appendU32(c, uint32_t(data.size() + ChunkHeaderSize));
  appendU16(c, type);
  c.insert(c.end(), data.begin(), data.end());
  return c;
}

// Packets of changed entries: skip, count (0 for 256), colours.
Bytes colourData(const std::array<uint8_t, 768>* from, const std::array<uint8_t, 768>& to) {
  Bytes data;
  appendU16(data, 0);
  uint16_t packets = 0;
  int index = 0, last = 0;
  auto same = [&](int i) {
    return from && std::equal(to.begin() + 3 * i, to.begin() + 3 * i + 3, from->begin() + 3 * i);
  };
  while (index < 256) {
    if (same(index)) {
      ++index;
      continue;
    }
    int end = index;
    while (end < 256 && !same(end)) ++end;
    data.push_back(uint8_t(index - last));
    data.push_back(uint8_t(end - index));  // 256 is written as 0
    data.insert(data.end(), to.begin() + 3 * index, to.begin() + 3 * end);
    ++packets;
    last = index = end;
  }
  storeU16(data.data(), packets);
  return packets ? data : Bytes();
}

// The least of `value(j)` for j in a window that moves down a line from its end: each
// step a new smallest j comes in and those past the window's far end leave. It keeps, in
// order of j, only the values that are less than every value of a smaller j, so the least
// is the last kept, and of equal values the smallest j wins, as a search from j up would.
struct WindowMinimum {
  int j[FliWidth + 2], value[FliWidth + 2];
  int front = FliWidth + 1, back = FliWidth + 1;  // kept: front..back-1
  void clear() { front = back = FliWidth + 1; }
  void add(int at, int v) {
    while (front < back && value[front] >= v) ++front;
    --front;
    j[front] = at, value[front] = v;
  }
  // The least of those at most `last`, and its j.
  int least(int last, int& at) {
    while (j[back - 1] > last) --back;
    at = j[back - 1];
    return value[back - 1];
  }
};

// The shortest byte-run packets of one line: cost[x] is the bytes it takes to write
// pixels x..319.
bool byteRunLine(const uint8_t* line, int packetWeight, Bytes& out) {
  // A run's cost is the least cost after it; a literal's adds a byte a pixel, so its
  // window holds cost[j] + j bytes.
  int cost[FliWidth + 1], step[FliWidth + 1];
  cost[FliWidth] = 0;
  WindowMinimum runs, literals;
  for (int x = int(FliWidth) - 1; x >= 0; --x) {
    if (x + 1 == int(FliWidth) || line[x + 1] != line[x]) runs.clear();
    runs.add(x + 1, cost[x + 1]);
    literals.add(x + 1, cost[x + 1] + (x + 1) * ByteCost);
    int j;
    cost[x] = 2 * ByteCost + packetWeight + runs.least(x + RunRunMax, j);
    step[x] = j - x;
    int literal = (1 - x) * ByteCost + packetWeight + literals.least(x + RunLiteralMax, j);
    if (literal < cost[x]) cost[x] = literal, step[x] = x - j;
  }
  Bytes packets;
  int count = 0;
  for (int x = 0; x < int(FliWidth); ++count) {
    int n = step[x];
    if (n > 0) {
      packets.push_back(uint8_t(n));
      packets.push_back(line[x]);
      x += n;
    } else {
      packets.push_back(uint8_t(int8_t(n)));
      packets.insert(packets.end(), line + x, line - n + x);
      x -= n;
    }
  }
  if (count > PacketsMax) return false;
  out.push_back(uint8_t(count));
  out.insert(out.end(), packets.begin(), packets.end());
  return true;
}

bool byteRunData(const uint8_t* pixels, int packetWeight, Bytes& data) {
  for (uint32_t y = 0; y < FliHeight; ++y)
    if (!byteRunLine(pixels + y * FliWidth, packetWeight, data)) return false;
  return true;
}

// The shortest delta packets of one line, given which pixels changed; false when the line
// is unchanged. A packet starts at the first changed pixel after a skip (starting earlier
// never saves a byte); a skip longer than 255 takes empty packets to extend it.
bool deltaLine(const uint8_t* from, const uint8_t* to, int packetWeight, Bytes& out) {
  int firstChanged[FliWidth + 1];
  firstChanged[FliWidth] = FliWidth;
  for (int x = int(FliWidth) - 1; x >= 0; --x) firstChanged[x] = from[x] != to[x] ? x : firstChanged[x + 1];
  if (firstChanged[0] == int(FliWidth)) return false;
  int cost[FliWidth + 1], step[FliWidth + 1];
  cost[FliWidth] = 0;
  WindowMinimum runs, literals;  // as in byteRunLine
  for (int x = int(FliWidth) - 1; x >= 0; --x) {
    if (x + 1 == int(FliWidth) || to[x + 1] != to[x]) runs.clear();
    runs.add(x + 1, cost[x + 1]);
    literals.add(x + 1, cost[x + 1] + (x + 1) * ByteCost);
    int p = firstChanged[x];
    if (p == int(FliWidth)) {
      cost[x] = 0;
      step[x] = 0;
      continue;
    }
    if (p > x) {
      int skip = p - x;
      int extenders = skip > 255 ? (skip - 1) / 255 : 0;
      cost[x] = cost[p] + (2 * ByteCost + packetWeight) * extenders;
      step[x] = 0;
      continue;
    }
    int j;
    cost[x] = 3 * ByteCost + packetWeight + runs.least(x + DeltaRunMax, j);
    step[x] = x - j;
    int literal = (2 - x) * ByteCost + packetWeight + literals.least(x + DeltaLiteralMax, j);
    if (literal < cost[x]) cost[x] = literal, step[x] = j - x;
  }
  Bytes packets;
  int count = 0;
  int x = 0;
  while (x < int(FliWidth)) {
    int p = firstChanged[x];
    if (p == int(FliWidth)) break;
    int skip = p - x;
    while (skip > 255) {
      packets.push_back(255);
      packets.push_back(0);
      ++count;
      skip -= 255;
    }
    int n = step[p];
    packets.push_back(uint8_t(skip));
    if (n > 0) {
      packets.push_back(uint8_t(n));
      packets.insert(packets.end(), to + p, to + p + n);
      x = p + n;
    } else {
      packets.push_back(uint8_t(int8_t(n)));
      packets.push_back(to[p]);
      x = p - n;
    }
    ++count;
  }
  if (count > PacketsMax) {
    // Never seen in a 320-pixel line, but the count is a byte: say the changed span whole.
    packets.clear();
    count = 0;
    int first = firstChanged[0], last = int(FliWidth) - 1;
    while (from[last] == to[last]) --last;
    int skip = first;
    for (int at = first; at <= last; at += DeltaLiteralMax, skip = 0, ++count) {
      int n = std::min(DeltaLiteralMax, last + 1 - at);
      packets.push_back(uint8_t(skip));
      packets.push_back(uint8_t(n));
      packets.insert(packets.end(), to + at, to + at + n);
    }
  }
  out.push_back(uint8_t(count));
  out.insert(out.end(), packets.begin(), packets.end());
  return true;
}

// Empty when nothing changed.
Bytes deltaData(const uint8_t* from, const uint8_t* to, int packetWeight) {
  int first = -1, last = -1;
  for (uint32_t y = 0; y < FliHeight; ++y)
    if (!std::equal(from + y * FliWidth, from + (y + 1) * FliWidth, to + y * FliWidth)) {
      if (first < 0) first = int(y);
      last = int(y);
    }
  Bytes data;
  if (first < 0) return data;
  appendU16(data, uint32_t(first));
  appendU16(data, uint32_t(last - first + 1));
  for (int y = first; y <= last; ++y)
    if (!deltaLine(from + y * FliWidth, to + y * FliWidth, packetWeight, data)) data.push_back(0);
  return data;
}

}  // namespace

std::vector<uint8_t> fliFrameRecord(const FliPicture* from, const FliPicture& to, FliPacking packing) {
  const int weight = packetWeight(packing);
  std::vector<Bytes> chunks;
  Bytes colours = colourData(from ? &from->palette : nullptr, to.palette);
  if (!colours.empty()) chunks.push_back(chunk(ChunkColourMap, colours));
  const uint8_t* pixels = to.pixels.data();
  bool black = std::all_of(to.pixels.begin(), to.pixels.end(), [](uint8_t p) { return p == 0; });
  if (from && from->pixels == to.pixels) {
    // nothing to draw
  } else if (black) {
    chunks.push_back(chunk(ChunkBlack, {}));
  } else {
    Bytes best(pixels, pixels + FliPixels);
    uint16_t type = ChunkCopy;
    Bytes run;
    if (byteRunData(pixels, weight, run) && run.size() <= best.size()) best.swap(run), type = ChunkByteRun;
    if (from) {
      Bytes delta = deltaData(from->pixels.data(), pixels, weight);
      if (delta.size() < best.size()) best.swap(delta), type = ChunkLineDelta;
    }
    chunks.push_back(chunk(type, best));
  }
  Bytes frame;
  appendU32(frame, 0);
  appendU16(frame, FrameMagic);
  appendU16(frame, uint32_t(chunks.size()));
  frame.resize(FrameHeaderSize, 0);
  for (const Bytes& c : chunks) frame.insert(frame.end(), c.begin(), c.end());
  storeU32(frame.data() + 0, uint32_t(frame.size()));
  return frame;
}

namespace {

constexpr size_t BatchPictures = 32;

// Each record depends only on its picture and the one before: they are made side by side.
void encodeBatch(const FliPicture* previous, const std::vector<FliPicture>& pictures, size_t count,
                 FliPacking packing, std::vector<Bytes>& records) {
  records.resize(count);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t i; (i = next++) < count;)
      records[i] = fliFrameRecord(i ? &pictures[i - 1] : previous, pictures[i], packing);
  };
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads && t < count; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
}

}  // namespace

FliStream::FliStream(FliSink sink, uint16_t pictures, uint16_t speed, FliPacking packing, uint16_t holdFrames)
    : sink(sink), packing(packing), holdFrames(pictures ? holdFrames : 0), header(FliHeaderSize, 0) {
  storeU16(header.data() + FliMagicField, FliMagic);
  storeU16(header.data() + FliFramesField, uint32_t(pictures + this->holdFrames));
  storeU16(header.data() + FliWidthField, FliWidth);
  storeU16(header.data() + FliHeightField, FliHeight);
  header[FliDepthField] = 8;
  storeU16(header.data() + FliSpeedField, speed);
}

FliStream::~FliStream() {
  if (encoder.joinable()) encoder.join();
}

bool FliStream::append(const Bytes& bytes) {
  if (failed) return false;
  if (written + bytes.size() > FliMostBytes) {
    tooLarge = failed = true;
    return false;
  }
  if (!sink.append(bytes.data(), bytes.size(), sink.context)) failed = true;
  if (written) largestRecord = std::max(largestRecord, bytes.size());
  written += bytes.size();
  return !failed;
}

bool FliStream::collect() {
  if (encoder.joinable()) encoder.join();
  for (size_t i = 0; i < encoding.count; ++i)
    if (!append(encoding.records[i])) return false;
  encoding.count = 0;
  return !failed;
}

bool FliStream::startBatch() {
  // The batch before is written while this one is made.
  if (!collect()) return false;
  bool after = added > filling.count;
  if (after) filling.before = last;
  last = filling.pictures[filling.count - 1];
  std::swap(filling, encoding);
  filling.count = 0;
  Batch& job = encoding;
  FliPacking how = packing;
  encoder = std::thread([&job, how, after]() {
    encodeBatch(after ? &job.before : nullptr, job.pictures, job.count, how, job.records);
  });
  return true;
}

bool FliStream::add(const FliPicture& picture) {
  if (failed) return false;
  if (!started) {
    started = true;
    if (!append(header)) return false;
    first = picture;
  }
  if (filling.pictures.size() <= filling.count) filling.pictures.resize(filling.count + 1);
  filling.pictures[filling.count++] = picture;
  ++added;
  return filling.count < BatchPictures || startBatch();
}

bool FliStream::finish() {
  if (!started && !append(header)) return false;
  if (filling.count && !startBatch()) return false;
  if (!collect()) return false;
  if (added) {
    const Bytes hold = fliFrameRecord(&last, last, packing);
    for (uint16_t i = 0; i < holdFrames; ++i)
      if (!append(hold)) return false;
    if (!append(fliFrameRecord(&last, first, packing))) return false;
  }
  storeU32(header.data() + 0, uint32_t(written));
  if (!sink.rewrite(header.data(), header.size(), sink.context)) failed = true;
  return !failed;
}

std::vector<uint8_t> writeFli(const std::vector<FliPicture>& pictures, uint16_t speed, FliPacking packing,
                              uint16_t holdFrames) {
  Bytes file;
  FliSink sink{[](const uint8_t* bytes, size_t size, void* context) {
                 Bytes& f = *static_cast<Bytes*>(context);
                 f.insert(f.end(), bytes, bytes + size);
                 return true;
               },
               [](const uint8_t* bytes, size_t size, void* context) {
                 std::copy(bytes, bytes + size, static_cast<Bytes*>(context)->begin());
                 return true;
               },
               &file};
  FliStream stream(sink, uint16_t(pictures.size()), speed, packing, holdFrames);
  for (const FliPicture& p : pictures) stream.add(p);
  stream.finish();
  return file;
}
