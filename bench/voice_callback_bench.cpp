// The host voice as the window's audio device pulls it: 1,024 samples at 44.1 kHz a call,
// 23.2 ms of sound, for sounds made to cost the most work a sample (loops of empty blocks
// around one sample at 1 MHz, thousands of one-sample blocks, nested and state-changing
// loops, long silences). Prints, for each, the slowest call of the first 60 s of sound,
// min and median over 7 runs, beside the buffer's duration; and what an hour of each
// costs passed over without listening, as a headless run without --wav does. Times are
// the thread's CPU time, so that another program taking the core does not count.
//
//   voice_callback_bench
#include <algorithm>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine_host.h"
#include "platform/host/machine_voice.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t DeviceRate = 44100;
constexpr uint32_t CallSamples = 1024;
constexpr int Runs = 7;

Bytes block(uint8_t type, const Bytes& body) {
  Bytes b = {type, uint8_t(body.size()), uint8_t(body.size() >> 8), uint8_t(body.size() >> 16)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes times(const Bytes& b, int n) {
  Bytes all;
  for (int i = 0; i < n; ++i) all = all + b;
  return all;
}

struct Sound {
  const char* name;
  Bytes data;
};

std::vector<Sound> sounds() {
  const Bytes forever = {0xFF, 0xFF};
  return {
      {"loop: 15,000 empty blocks, 1 sample",
       block(6, forever) + times(block(5, {}), 15000) + block(1, {255, 0, 9}) + block(7, {}) + Bytes{0}},
      {"loop: 10,000 one-sample blocks",
       block(6, forever) + block(1, {255, 0, 1}) + times(block(2, {7}), 10000) + block(7, {}) + Bytes{0}},
      {"12,000 one-sample blocks, no loop", block(1, {255, 0, 1}) + times(block(2, {7}), 12000) + Bytes{0}},
      {"loop: 5,000 markers and 1-sample silences",
       block(6, forever) + times(block(4, {1, 0}) + block(3, {0, 0, 255}), 5000) + block(7, {}) + Bytes{0}},
      {"loop: state changing each pass",
       block(1, {255, 0, 1}) + block(6, forever) + block(2, {5}) + block(8, {0, 0xFF, 0, 0}) +
           block(1, {0, 0, 7}) + block(1, {255, 1, 9}) + times(block(5, {}), 8000) + block(7, {}) + Bytes{0}},
      {"nested loops, inner for ever", block(6, {3, 0}) + times(block(5, {}), 6000) + block(6, forever) +
                                           block(1, {255, 0, 4}) + block(7, {}) + block(7, {}) + Bytes{0}},
      {"long silences", times(block(3, {0xFF, 0xFF, 0}), 9000) + Bytes{0}},
  };
}

double cpuMs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const double bufferMs = 1000.0 * CallSamples / DeviceRate;
  std::printf("%-42s %16s %16s %20s\n", "sound", "slowest call min", "median (ms)", "hour passed over (ms)");
  for (const Sound& sound : sounds()) {
    std::vector<double> slowest, hours;
    for (int run = 0; run < Runs; ++run) {
      for (int pass = 0; pass < 2; ++pass) {
        resetHostMachine();
        Block buffer = allocBlock(uint16_t(sound.data.size()));
        std::memcpy(buffer.bytes, sound.data.data(), sound.data.size());
        volatile uint16_t status = 0;
        driverCall(Block{}, 3);
        driverCallStatus(Block{}, &status);
        driverCallBuffer(Block{}, buffer, uint16_t(sound.data.size()));
        if (pass == 0) {
          uint8_t out[CallSamples];
          double worst = 0;
          for (uint32_t call = 0; call < 60 * DeviceRate / CallSamples; ++call) {
            const double start = cpuMs();
            hostVoiceFill(out, CallSamples, DeviceRate);
            worst = std::max(worst, cpuMs() - start);
          }
          slowest.push_back(worst);
        } else {
          const double start = cpuMs();
          for (int second = 0; second < 3600; ++second) hostVoiceSkip(1000000, 1000000);
          hours.push_back(cpuMs() - start);
        }
        freeBlock(buffer);
      }
    }
    std::printf("%-42s %16.3f %16.3f %20.3f\n", sound.name, *std::min_element(slowest.begin(), slowest.end()),
                median(slowest), median(hours));
  }
  std::printf("a call's buffer lasts %.1f ms\n", bufferMs);
  return 0;
}
