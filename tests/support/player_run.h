// One run of the player on the host machine's virtual clock, and what it did: the exit
// code and output, the display at every retrace and frame, the driver calls and the sound.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_voice.h"
#include "tests/support/fli_builder.h"

struct RunSetup {
  std::vector<ScheduledKey> keys;
  bool vga = true;
  uint8_t startMode = 3;  // the video mode the player finds
  uint16_t initialiseResult = 0;
  uint32_t startTicks = 0;
  bool keepScreens = false;  // a copy of the screen at every frame
  uint64_t limitSeconds = 600;
  void (*frameHook)() = nullptr;  // besides the run's own recording
  bool walkWaits = false;         // the clock passes frame waits read by read, not straight
};

struct RetraceShot {
  uint64_t atNs;
  uint8_t mode;
  uint8_t dac[768];
};

struct FrameShot {
  uint64_t atNs;
  uint8_t firstPixel;
  std::vector<uint8_t> screen;  // when kept
  std::vector<uint8_t> dac;     // when the screen is kept
};

struct PlayerRun {
  int exitCode;
  bool limitReached;
  std::string output;
  std::vector<RetraceShot> retraces;
  std::vector<FrameShot> frames;
  std::vector<HostVoiceCall> calls;
  std::vector<uint8_t> image;  // the driver image as the driver found it
  std::vector<uint8_t> tape;
  uint32_t tapeRate;
  uint64_t endNs;
  uint8_t modeAtEnd;
  uint32_t textClears;
  uint32_t blocksAtExit;
  uint32_t keysRead;
  uint32_t dacBlockReads;
  uint32_t dacDataWrites;
  uint64_t tickReads;  // BIOS time-of-day calls
};

// The functions called, in order.
std::vector<uint16_t> functionsCalled(const PlayerRun& run);
uint64_t firstCallTime(const PlayerRun& run, uint16_t function, size_t nth = 0);

PlayerRun runFile(const std::string& path, const RunSetup& setup = {});
PlayerRun runPresentation(const Bytes& file, const RunSetup& setup = {});

constexpr uint64_t Ms = 1000000;
constexpr uint64_t RetraceNs = 1000000000 / 70;
