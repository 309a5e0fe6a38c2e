// Any bytes as the VOC data blocks handed to the host voice. The first byte says how many
// of the rest are handed over as loaded; the rest are played by a run of listens and time
// passed over, at several listener rates, chosen from the data. Nothing may be read
// outside the bytes handed over; time passed over must leave the sound, and its status
// word, where listening through it would; the status word reads 0 exactly when the sound
// has ended; and each block header is read only a few times, however the loops go.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/host/machine_host.h"
#include "platform/host/machine_voice.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

constexpr uint32_t Rates[] = {4000, 11025, 22050, 44100, 1000000};
constexpr int Steps = 16;
constexpr uint32_t MostPerStep = 8192;

struct Listen {
  bool skip;
  uint32_t count;
  uint32_t rate;
};

// A small generator seeded by the data, for the run of listens.
struct Choices {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(state >> 33);
  }
};

volatile uint16_t status;

struct Heard {
  std::vector<uint8_t> samples;
  std::vector<uint16_t> statuses;
  std::vector<bool> busy;
};

UNGUIDED void note(Heard& heard) {
  heard.statuses.push_back(uint16_t(status));
  heard.busy.push_back(hostVoiceBusy());
  require(hostVoiceBusy() == (status != 0));
}

// The data played by `listens`, each skip made a listen when `listenThrough` is set.
Heard play(const uint8_t* blocks, size_t size, uint16_t handed, const std::vector<Listen>& listens,
           bool listenThrough) {
  Heard heard;
  resetHostMachine();
  // The data lies at the end of its block, so that a read past it is caught.
  Block buffer = allocBlock(uint16_t(size));
  require(blockValid(buffer));
  if (size) std::memcpy(buffer.bytes, blocks, size);
  status = 0;
  driverCall(Block{}, 3);
  driverCallStatus(Block{}, &status);
  driverCallBuffer(Block{}, buffer, handed);
  note(heard);
  std::vector<uint8_t> out(MostPerStep);
  for (const Listen& listen : listens) {
    if (listen.skip && !listenThrough) {
      hostVoiceSkip(listen.count, listen.rate);
    } else {
      hostVoiceFill(out.data(), listen.count, listen.rate);
      if (!listen.skip) heard.samples.insert(heard.samples.end(), out.begin(), out.begin() + listen.count);
    }
    note(heard);
  }
  require(hostVoice.blocksWalked <= 5 * (uint64_t(handed) / 4 + 2));
  driverCall(Block{}, 8);
  require(status == 0 && !hostVoiceBusy());
  freeBlock(buffer);
  return heard;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65000) return 0;
  const uint8_t* blocks = data + 1;
  const size_t length = size - 1;
  const uint16_t handed = uint16_t(data[0] == 0 ? length : length * data[0] / 255);
  Choices choices{0x9E3779B97F4A7C15ull ^ size};
  for (size_t i = 0; i < length && i < 64; ++i) choices.state = choices.state * 31 + blocks[i];
  std::vector<Listen> listens;
  for (int i = 0; i < Steps; ++i) {
    const uint32_t pick = choices.next();
    listens.push_back({(pick & 1) != 0, 1 + choices.next() % MostPerStep, Rates[(pick >> 1) % 5]});
  }
  const Heard skipped = play(blocks, length, handed, listens, false);
  const Heard through = play(blocks, length, handed, listens, true);
  require(skipped.samples == through.samples);
  require(skipped.statuses == through.statuses);
  require(skipped.busy == through.busy);
  return 0;
}
