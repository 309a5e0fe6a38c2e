#include "tests/support/player_run.h"

#include <cstring>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_program.h"
#include "player/start_up.h"

namespace {

PlayerRun* current;
bool keepScreens;
void (*extraFrameHook)();

void onRetrace() {
  RetraceShot shot;
  shot.atNs = hostNowNs();
  shot.mode = hostMachine.mode;
  std::memcpy(shot.dac, hostMachine.dac, 768);
  current->retraces.push_back(shot);
}

void onFrame() {
  FrameShot shot;
  shot.atNs = hostNowNs();
  shot.firstPixel = hostMachine.screen[0];
  if (keepScreens) {
    shot.screen.assign(hostMachine.screen, hostMachine.screen + ScreenBytes);
    shot.dac.assign(hostMachine.dac, hostMachine.dac + 768);
  }
  current->frames.push_back(std::move(shot));
  if (extraFrameHook) extraFrameHook();
}

void onTape(const uint8_t* samples, uint32_t count) {
  current->tape.insert(current->tape.end(), samples, samples + count);
}

void onLimit() {
  current->limitReached = true;
  exitProgram(3);
}

}  // namespace

std::vector<uint16_t> functionsCalled(const PlayerRun& run) {
  std::vector<uint16_t> functions;
  for (const HostVoiceCall& call : run.calls) functions.push_back(call.function);
  return functions;
}

uint64_t firstCallTime(const PlayerRun& run, uint16_t function, size_t nth) {
  for (const HostVoiceCall& call : run.calls)
    if (call.function == function && nth-- == 0) return call.atNs;
  return UINT64_MAX;
}

PlayerRun runFile(const std::string& path, const RunSetup& setup) {
  PlayerRun run{};
  current = &run;
  keepScreens = setup.keepScreens;
  extraFrameHook = setup.frameHook;
  resetHostMachine();
  hostMachine.hasVga = setup.vga;
  if (setup.startMode != hostMachine.mode) setVideoMode(setup.startMode);
  hostMachine.retraceHook = onRetrace;
  hostDisplay.frameHook = onFrame;
  hostVoice.initialiseResult = setup.initialiseResult;
  hostVoice.tapeOn = true;
  hostVoice.tapeSink = onTape;
  hostClock.startTicks = setup.startTicks;
  hostClock.skipWaits = !setup.walkWaits;
  hostClock.advanceHook = hostVoiceFollow;
  hostClock.limitNs = setup.limitSeconds * 1000000000ull;
  hostClock.limitHook = onLimit;
  for (const ScheduledKey& key : setup.keys) scheduleKey(key.atNs, key.word);

  run.exitCode = hostRunProgram(StartPresentation, path.c_str());
  run.endNs = hostNowNs();
  hostVoiceFinishTape(run.endNs);
  run.output = hostProgram.output;
  run.calls = hostVoice.calls;
  run.image = hostVoice.image;
  run.tapeRate = hostVoice.tapeRate;
  run.modeAtEnd = hostMachine.mode;
  run.textClears = hostDisplay.textClears;
  run.blocksAtExit = hostProgram.blocksAtExit;
  run.keysRead = hostKeyboard.keysRead;
  run.dacBlockReads = hostMachine.dacBlockReads;
  run.dacDataWrites = hostMachine.dacDataWrites;
  run.tickReads = hostClock.tickReads;
  hostMachine.retraceHook = nullptr;
  hostDisplay.frameHook = nullptr;
  current = nullptr;
  return run;
}

PlayerRun runPresentation(const Bytes& file, const RunSetup& setup) {
  TempFile temp(file);
  return runFile(temp.path, setup);
}
