/*
 * Runs a presentation through the player core on the host machine and gathers what it showed,
 * printed and called into one HostOutcome. RunOnHost puts the bytes in a temporary file, resets
 * the machine, sets hooks and limits, then starts the program. During the run the hooks reach the
 * outcome through the shared pointer `current`, so only one run can be under way at a time.
 */
#include "tests/pc/host_session.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_program.h"
#include "player/start_up.h"

namespace {

HostOutcome* current;

DisplayState StateNow(bool atExit) {
  DisplayState state;
  // As the emulated PC counts them: 1/70 s periods of time, whether polled or not. The
  // clock stands on a retrace's nanosecond rounded down, so the retrace reached counts.
  uint64_t periods = hostNowNs() * 70 / 1000000000;
  // The larger count wins: retrace 1 stands at 14,285,714 ns, which times 70 falls just short of a
  // second and gives 0 periods.
  state.retrace = periods > hostClock.retraces ? periods : hostClock.retraces;
  state.ns = hostNowNs();
  state.mode = hostMachine.mode;
  std::memcpy(state.dac.data(), hostMachine.dac, state.dac.size());
  if (hostMachine.mode == VideoModeGraphics)
    state.screen.assign(hostMachine.screen, hostMachine.screen + ScreenBytes);
  state.atExit = atExit;
  return state;
}

void OnRetrace() { current->states.push_back(StateNow(false)); }

// Exit code 3 alone could come from the player too, so the flag tells a run that was cut off.
void OnLimit() {
  current->limitReached = true;
  exitProgram(3);
}

}  // namespace

HostOutcome RunOnHost(const std::vector<uint8_t>& presentation, const HostSetup& setup) {
  HostOutcome outcome;
  char name[] = "/tmp/clipshow-host-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return outcome;
  ::close(fd);
  {
    // The stream's own block closes it, and so flushes the file, before the player opens it.
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(presentation.data()), std::streamsize(presentation.size()));
  }
  current = &outcome;
  resetHostMachine();
  hostMachine.hasVga = setup.vga;
  hostVoice.initialiseResult = setup.initialiseResult;
  hostMachine.retraceHook = OnRetrace;
  hostVoice.tapeOn = true;
  hostClock.advanceHook = hostVoiceFollow;
  hostClock.limitNs = setup.limitSeconds * 1000000000ull;
  hostClock.limitHook = OnLimit;
  for (const ScheduledKey& key : setup.keys) scheduleKey(key.atNs, key.word);
  if (setup.replay) {
    hostClock.replay.on = true;
    hostClock.replay.readings = setup.clockReadings;
    for (const HostVoiceStatus& change : setup.voiceStatus)
      hostClock.replay.deviceChanges.push_back(change.ns);
    hostVoice.statusReplayed = true;
    hostVoice.statusTape = setup.voiceStatus;
  }
  outcome.exitCode = hostRunProgram(StartPresentation, name);
  outcome.states.push_back(StateNow(true));
  outcome.endNs = hostNowNs();
  outcome.output = hostProgram.output;
  outcome.calls = hostVoice.calls;
  outcome.blocksAtExit = hostProgram.blocksAtExit;
  outcome.readingsTaken = hostClock.replay.next;
  outcome.outOfStep = hostClock.replay.outOfStep;
  outcome.voiceEndsWhilePlaying = hostVoice.endsWhilePlaying;
  // The hooks go before `current` is cleared, since OnRetrace and OnLimit write through it.
  hostMachine.retraceHook = nullptr;
  hostClock.advanceHook = nullptr;
  hostClock.replay.on = false;
  hostVoice.statusReplayed = false;
  current = nullptr;
  ::unlink(name);
  return outcome;
}
