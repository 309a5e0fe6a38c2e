// Any bytes as a presentation's header and records, behind the real player and driver
// images this build made: the whole player runs headless on the virtual clock, the sound
// on its tape, to its end or to a bounded presentation time. Nothing may be read or
// written outside what was allocated, every block must come back at the end, and the host
// voice may read each sound's block headers only a few times however its loops go.
//
// The header's bytes 2 and 3 choose a key and when it is pressed, so that keys reach
// animations and waits too; byte 2's low bit also asks for whole sounds, so both ways of
// playing a sound are fuzzed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_program.h"
#include "platform/host/machine_voice.h"
#include "player/start_up.h"
#include "presentation/presentation.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// Long enough for fades, frames and sounds to meet; the rest of a long run adds little
// but time.
constexpr uint64_t LimitNs = 5 * NanosecondsPerSecond;
constexpr uint8_t LimitExit = 3;

std::vector<uint8_t> readAll(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path, "rb");
  require(file != nullptr);
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(file);
  return bytes;
}

// The player image and the driver image, as a presentation begins.
const std::vector<uint8_t>& carried() {
  static std::vector<uint8_t> front = [] {
    std::vector<uint8_t> bytes = readAll(CLIPSHOW_PLAYER_IMAGE);
    std::vector<uint8_t> driver = readAll(CLIPSHOW_VOICE_DRIVER);
    require(driver.size() == DriverImageLength);
    bytes.insert(bytes.end(), driver.begin(), driver.end());
    return bytes;
  }();
  return front;
}

void atLimit() { exitProgram(LimitExit); }

UNGUIDED uint64_t voiceWorkAllowed() {
  uint64_t allowed = 0;
  for (const HostVoiceCall& call : hostVoice.calls)
    if (call.function == 6 || call.function == WholeSoundCall) allowed += 5 * (uint64_t(call.length) / 4 + 2);
  return allowed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& front = carried();
  const std::string path = fuzzFile(front.data(), front.size(), data, size);
  resetHostMachine();
  hostVoice.tapeOn = true;  // the sound moves on with the clock, heard by nobody
  hostClock.advanceHook = hostVoiceFollow;
  hostClock.limitNs = LimitNs;
  hostClock.limitHook = atLimit;
  if (size >= 5 && (data[2] | data[3]) != 0)
    scheduleKey(uint64_t((data[2] | data[3] << 8) % 5000) * 1000000,
                data[4] & 1 ? KeyWordEsc : uint16_t(0x1E61));

  const int code = hostRunProgram(StartPresentation, path.c_str());
  require(code == 1 || code == LimitExit);
  // The player gives back what it took on every way out but the limit's.
  require(code == LimitExit || hostProgram.blocksAtExit == 0);
  require(hostMachine.blocksInUse == 0 && hostMachine.heapFree == HostHeapDefault);
  require(hostVoice.blocksWalked <= voiceWorkAllowed());
  return 0;
}
