#include "platform/host/machine_voice.h"

#include <algorithm>
#include <cstring>

#include "formats/little_endian.h"
#include "formats/voc.h"
#include "platform/host/machine_clock.h"
#include "player/machine.h"

HostVoice hostVoice;

namespace {

constexpr uint8_t SilenceSample = 128;
// Time on the listener's side is counted in units of 1 / (rate * 1,000,000) s: a sample
// heard is a million of them, a sample played (256 - time constant) * rate, both whole.
constexpr uint64_t UnitsPerHeard = 1000000;
constexpr size_t PassesKept = 4;  // a loop's states settle by its third pass
// The driver's share for the program it interrupts: after WalkBudget block headers with no
// long output (LongOutputMicros or more) given to the card, and after a loop pass that
// played less than a long output, it plays a pause of PauseSamples at PauseTimeConstant.
constexpr uint8_t WalkBudget = 16;
constexpr uint64_t LongOutputMicros = 1000;
constexpr uint8_t PauseTimeConstant = 156;
constexpr uint32_t PauseSamples = 20;

enum StepKind : uint8_t { StepSamples, StepSilence, StepStatus };

// What the card is made to do next: samples from the data, a silence, or (taking no
// time) a new value of the status word.
struct Step {
  uint8_t kind;
  uint8_t timeConstant;
  uint16_t status;
  uint32_t from;
  uint32_t count;
};

// The driver's format state, all that a loop's body depends on besides the data.
struct Format {
  bool known;  // a continuation plays
  uint8_t timeConstant;
  bool extendedPending;
  uint8_t extendedConstant;
  uint8_t extendedPack;
  uint8_t extendedMode;
  bool operator==(const Format&) const = default;
};

// One walk of a loop's body, from the block after its repeat to its repeat end.
struct Pass {
  Format entry;
  uint8_t entryWalk;  // the walk's budget as the pass began
  Format exit;
  uint8_t exitWalk;
  bool heard;            // it gave the card something to do
  uint64_t heardMicros;  // of it, pauses not counted
  uint32_t endAt;
  uint64_t micros;
  bool hasStatus;
  uint16_t lastStatus;
  std::vector<Step> steps;
  // For passing over steps without stepping through them: each step's end in microseconds
  // from the pass's start, and the last status step at or before each (-1 for none).
  std::vector<uint64_t> ends;
  std::vector<int32_t> latestStatus;
};

// Where the driver stands in the data blocks it was handed.
struct Walker {
  const uint8_t* data;
  uint32_t length;
  uint32_t at;  // the next block header
  Format format;
  uint8_t walkLeft = WalkBudget;  // block headers the walk may read before a pause
  uint64_t passHeard;             // microseconds the loop's pass has played, pauses not counted
  bool pausePending;              // after a short pass, before the next
  bool repeatActive;
  bool repeatHeard;
  uint16_t repeatCount;
  uint32_t repeatAt;
  // The open loop's passes walked so far, one for each state it was entered in.
  std::vector<Pass> passes;
  bool recording;
  Pass recorded;
  int replaying;  // index into passes, or -1
  size_t replayNext;
};

// The sound as the listener hears it: the step playing and how far into it.
struct Voice {
  bool playing;
  Step step;
  uint64_t into;  // units into the step
  uint32_t rate;  // of the listener `into` is counted for
};

Walker walker;
Voice voice;

uint16_t wordAt(uint32_t at) { return loadU16(walker.data + at); }

uint64_t stepMicros(const Step& s) {
  return s.kind == StepStatus ? 0 : uint64_t(s.count) * (256 - s.timeConstant);
}

Step pauseStep() { return Step{StepSilence, PauseTimeConstant, 0, 0, PauseSamples}; }
uint64_t pauseMicros() { return stepMicros(pauseStep()); }

void setStatus(uint16_t value) {
  if (hostVoice.status) __atomic_store_n(hostVoice.status, value, __ATOMIC_RELAXED);
}

// A change the sound itself makes, which a replayed status word takes from its tape.
void setPlayedStatus(uint16_t value) {
  if (!hostVoice.statusReplayed) setStatus(value);
}

// ---------------------------------------------------------------------------------------
// The walk through the blocks, the driver's own, block type by block type.

void beginPass() {
  Walker& w = walker;
  w.passHeard = 0;
  for (size_t i = 0; i < w.passes.size(); ++i) {
    if (w.passes[i].entry == w.format && w.passes[i].entryWalk == w.walkLeft) {
      w.replaying = int(i);
      w.replayNext = 0;
      return;
    }
  }
  w.recording = w.passes.size() < PassesKept;
  w.recorded = Pass{};
  w.recorded.entry = w.format;
  w.recorded.entryWalk = w.walkLeft;
}

// A repeat end: back to the loop's start while it has passes left and gave the card
// something to do; a loop that gave nothing is left, since it would never end. Each pass
// starts with the walk's whole budget, and a short one is followed by a pause.
void repeatEnd() {
  Walker& w = walker;
  if (!w.repeatActive) return;
  if (w.recording) {
    w.recorded.exit = w.format;
    w.recorded.exitWalk = w.walkLeft;
    w.recorded.heardMicros = w.passHeard;
    w.recorded.heard = w.repeatHeard;
    w.recorded.endAt = w.at;
    w.passes.push_back(std::move(w.recorded));
    w.recording = false;
  }
  if (!w.repeatHeard || w.repeatCount == 0) {
    w.repeatActive = false;
    return;
  }
  if (w.repeatCount != 0xFFFF) --w.repeatCount;
  w.repeatHeard = false;
  w.at = w.repeatAt;
  w.walkLeft = WalkBudget;
  w.pausePending = w.passHeard < LongOutputMicros;
  beginPass();
}

bool samplesPlayable(uint32_t from, uint32_t count, Step& s) {
  walker.format.known = true;
  if (count == 0) return false;
  s = Step{StepSamples, walker.format.timeConstant, 0, from, count};
  return true;
}

enum WalkResult { WalkNothing, WalkStep, WalkEnded };

WalkResult walkBlock(Step& s) {
  Walker& w = walker;
  ++hostVoice.blocksWalked;
  // The end block, the loaded bytes' end or a block header they cut short ends the walk;
  // a block whose length reaches past the loaded bytes ends with them.
  VocBlock block;
  if (readVocBlock(w.data, w.length, w.at, block) != VocBlockFound) return WalkEnded;
  const uint8_t type = block.type;
  const uint32_t from = uint32_t(block.data);
  const uint32_t size = uint32_t(block.size);
  w.at = uint32_t(block.next);
  Format& f = w.format;
  switch (type) {
    case VocSound: {
      if (size < VocSoundFields) {
        f.known = false;
        return WalkNothing;
      }
      uint8_t timeConstant = w.data[from];
      uint8_t pack = w.data[from + 1];
      uint8_t mode = 0;
      if (f.extendedPending) {
        f.extendedPending = false;
        timeConstant = f.extendedConstant;
        pack = f.extendedPack;
        mode = f.extendedMode;
      }
      // Packed (ADPCM) and stereo data are not for this driver.
      if (pack != 0 || mode != 0) {
        f.known = false;
        return WalkNothing;
      }
      f.timeConstant = timeConstant;
      return samplesPlayable(from + VocSoundFields, size - VocSoundFields, s) ? WalkStep : WalkNothing;
    }
    case VocContinue:
      if (!f.known) return WalkNothing;
      return samplesPlayable(from, size, s) ? WalkStep : WalkNothing;
    case VocSilence:
      if (size < VocSilenceFields) return WalkNothing;
      s = Step{StepSilence, w.data[from + 2], 0, from, uint32_t(wordAt(from)) + 1};
      return WalkStep;
    case VocMarker: {
      if (size < VocMarkerFields) return WalkNothing;
      // A marker of 0 would read as the end of output while the voice still plays.
      const uint16_t value = wordAt(from);
      if (value == 0) return WalkNothing;
      s = Step{StepStatus, 0, value, from, 0};
      return WalkStep;
    }
    case VocRepeat:
      if (size < VocRepeatFields) return WalkNothing;
      w.repeatCount = wordAt(from);
      w.repeatAt = w.at;
      w.repeatActive = true;
      w.repeatHeard = false;
      w.passes.clear();  // a new loop takes the place of the one open
      beginPass();
      return WalkNothing;
    case VocRepeatEnd: repeatEnd(); return WalkNothing;
    case VocExtended:
      // The time constant's high byte is the 8-bit one.
      if (size < VocExtendedFields) return WalkNothing;
      f.extendedConstant = w.data[from + 1];
      f.extendedPack = w.data[from + 2];
      f.extendedMode = w.data[from + 3];
      f.extendedPending = true;
      return WalkNothing;
    case VocNewSound: {
      f.extendedPending = false;
      if (size < VocNewSoundFields) {
        f.known = false;
        return WalkNothing;
      }
      const uint32_t rate = loadU32(w.data + from);
      if (w.data[from + 4] != 8 || w.data[from + 5] != 1 || wordAt(from + 6) != 0 || rate == 0) {
        f.known = false;
        return WalkNothing;
      }
      f.timeConstant = vocTimeConstantOfRate(rate);
      return samplesPlayable(from + VocNewSoundFields, size - VocNewSoundFields, s) ? WalkStep : WalkNothing;
    }
    case VocText:
    default: return WalkNothing;  // stepped over by its length
  }
}

// The pass being replayed is over: its state, then its repeat end's decision.
void endReplayedPass() {
  Walker& w = walker;
  const Pass& pass = w.passes[size_t(w.replaying)];
  w.format = pass.exit;
  w.walkLeft = pass.exitWalk;
  w.passHeard = pass.heardMicros;
  w.repeatHeard = pass.heard;
  w.at = pass.endAt;
  w.replaying = -1;
  repeatEnd();
}

// Whole passes of a loop that is entered again in the state it leaves, passed over within
// `budget` units at `rate`; the status word as the last of them leaves it.
void skipPasses(uint64_t& budget, uint32_t rate) {
  Walker& w = walker;
  const Pass& pass = w.passes[size_t(w.replaying)];
  if (!(pass.exit == pass.entry) || pass.entryWalk != WalkBudget || !pass.heard) return;
  const uint64_t micros = pass.micros + (pass.heardMicros < LongOutputMicros ? pauseMicros() : 0);
  if (micros == 0) return;
  const unsigned __int128 passUnits = (unsigned __int128)micros * rate;
  unsigned __int128 passes = budget / passUnits;
  if (w.repeatCount != 0xFFFF && passes > w.repeatCount) passes = w.repeatCount;
  if (passes == 0) return;
  budget -= uint64_t(passes * passUnits);
  if (w.repeatCount != 0xFFFF) w.repeatCount = uint16_t(w.repeatCount - uint16_t(passes));
  if (pass.hasStatus) setPlayedStatus(pass.lastStatus);
}

// The steps of the pass being replayed that end within `budget` units at `rate`, passed
// over at once; the status word as the last of them leaves it.
void skipSteps(uint64_t& budget, uint32_t rate) {
  Walker& w = walker;
  const Pass& pass = w.passes[size_t(w.replaying)];
  const size_t from = w.replayNext;
  if (from >= pass.steps.size()) return;
  const uint64_t base = from == 0 ? 0 : pass.ends[from - 1];
  const uint64_t reach = base + budget / rate;
  const size_t to =
      size_t(std::upper_bound(pass.ends.begin() + long(from), pass.ends.end(), reach) - pass.ends.begin());
  if (to == from) return;
  budget -= (pass.ends[to - 1] - base) * rate;
  const int32_t status = pass.latestStatus[to - 1];
  if (status >= int32_t(from)) setPlayedStatus(pass.steps[size_t(status)].status);
  w.replayNext = to;
}

// A step walked in the pass being recorded.
void record(const Step& s) {
  Pass& p = walker.recorded;
  p.micros += stepMicros(s);
  if (s.kind == StepStatus) {
    p.hasStatus = true;
    p.lastStatus = s.status;
  }
  p.latestStatus.push_back(s.kind == StepStatus     ? int32_t(p.steps.size())
                           : p.latestStatus.empty() ? -1
                                                    : p.latestStatus.back());
  p.steps.push_back(s);
  p.ends.push_back(p.micros);
}

// The next step of the sound; false at its end. With a budget, whole passes of a loop and
// then steps of the pass that fit in it are passed over first.
bool nextStep(Step& s, uint64_t* budget, uint32_t rate) {
  Walker& w = walker;
  for (;;) {
    if (w.pausePending) {
      w.pausePending = false;
      s = pauseStep();
      return true;
    }
    if (w.replaying >= 0) {
      const Pass& pass = w.passes[size_t(w.replaying)];
      if (w.replayNext == 0 && budget) skipPasses(*budget, rate);
      if (budget) skipSteps(*budget, rate);
      if (w.replayNext < pass.steps.size()) {
        s = pass.steps[w.replayNext++];
        return true;
      }
      endReplayedPass();
      continue;
    }
    if (w.walkLeft == 0) {
      w.walkLeft = WalkBudget;
      s = pauseStep();
      if (w.recording) record(s);
      return true;
    }
    --w.walkLeft;
    const WalkResult result = walkBlock(s);
    if (result == WalkEnded) return false;
    if (result == WalkNothing) continue;
    if (s.kind != StepStatus) {
      w.repeatHeard = true;
      // The whole block counts, wherever the DMA page splits it on the card.
      const uint64_t micros = stepMicros(s);
      if (micros >= LongOutputMicros) w.walkLeft = WalkBudget;
      w.passHeard += micros;
    }
    if (w.recording) record(s);
    return true;
  }
}

// ---------------------------------------------------------------------------------------
// The sound in time.

void finish() {
  voice.playing = false;
  setPlayedStatus(0);
}

// On from the end of the step playing, with `over` units past it: to the step in which
// that time falls, passing over what it covers.
void moveOn(uint64_t over, uint32_t rate) {
  Step s;
  for (;;) {
    if (!nextStep(s, &over, rate)) {
      finish();
      return;
    }
    if (s.kind == StepStatus) {
      setPlayedStatus(s.status);
      continue;
    }
    const uint64_t span = stepMicros(s) * rate;
    if (over < span) {
      voice.step = s;
      voice.into = over;
      return;
    }
    over -= span;
  }
}

// `into` counted for `rate`, a listener's rate being what the caller says each time.
void listenAt(uint32_t rate) {
  if (voice.rate == rate) return;
  if (voice.rate != 0) voice.into = uint64_t((unsigned __int128)voice.into * rate / voice.rate);
  voice.rate = rate;
}

void lock() {
  if (hostVoice.lock) hostVoice.lock();
}

void unlock() {
  if (hostVoice.unlock) hostVoice.unlock();
}

void logCall(uint16_t function, uint32_t length = 0) {
  hostVoice.calls.push_back({function, hostNowNs(), length});
}

void stopOutput() {
  walker = Walker{};
  walker.replaying = -1;
  voice = Voice{};
  setStatus(0);
}

}  // namespace

void resetHostVoice() {
  hostVoice.initialiseResult = 0;
  hostVoice.initialised = false;
  hostVoice.terminated = false;
  hostVoice.status = nullptr;
  hostVoice.calls.clear();
  hostVoice.image.clear();
  hostVoice.tapeOn = false;
  hostVoice.tapeStarted = false;
  hostVoice.tapeRate = 0;
  hostVoice.tapeLength = 0;
  hostVoice.tapeSink = nullptr;
  hostVoice.statusReplayed = false;
  hostVoice.statusTape.clear();
  hostVoice.statusNext = 0;
  hostVoice.endsWhilePlaying = 0;
  hostVoice.lock = nullptr;
  hostVoice.unlock = nullptr;
  hostVoice.blocksWalked = 0;
  hostVoice.wholeSound.clear();
  walker = Walker{};
  walker.replaying = -1;
  voice = Voice{};
}

void hostVoiceFill(uint8_t* out, uint32_t count, uint32_t rate) {
  if (rate == 0) return;
  listenAt(rate);
  uint32_t done = 0;
  while (done < count) {
    if (!voice.playing) {
      std::memset(out + done, SilenceSample, count - done);
      return;
    }
    const Step& s = voice.step;
    const uint64_t period = uint64_t(256 - s.timeConstant) * rate;
    const uint64_t span = uint64_t(s.count) * period;
    // The samples heard that begin inside this step.
    uint64_t begin = (span - voice.into + UnitsPerHeard - 1) / UnitsPerHeard;
    uint32_t n = begin < count - done ? uint32_t(begin) : count - done;
    if (s.kind == StepSilence) {
      std::memset(out + done, SilenceSample, n);
    } else {
      const uint8_t* samples = walker.data + s.from;
      uint64_t t = voice.into;
      for (uint32_t i = 0; i < n; ++i, t += UnitsPerHeard) out[done + i] = samples[t / period];
    }
    done += n;
    voice.into += uint64_t(n) * UnitsPerHeard;
    if (voice.into >= span) moveOn(voice.into - span, rate);
  }
}

void hostVoiceSkip(uint64_t count, uint32_t rate) {
  if (rate == 0 || !voice.playing) return;
  listenAt(rate);
  // Beyond a few thousand years of it, the sound has ended or loops for ever anyway.
  const uint64_t most = UINT64_MAX / 2 / UnitsPerHeard;
  uint64_t units = (count < most ? count : most) * UnitsPerHeard;
  const uint64_t span = stepMicros(voice.step) * rate;
  if (units < span - voice.into) {
    voice.into += units;
    return;
  }
  moveOn(units - (span - voice.into), rate);
}

namespace {

// The tape's silence or sound, a piece at a time, to the sink or to nobody.
void tapeHear(uint64_t count, bool silent) {
  uint8_t heard[4096];
  if (!hostVoice.tapeSink) {
    if (!silent) hostVoiceSkip(count, hostVoice.tapeRate);
    return;
  }
  if (silent) std::memset(heard, SilenceSample, sizeof heard);
  while (count > 0) {
    const uint32_t n = count < sizeof heard ? uint32_t(count) : uint32_t(sizeof heard);
    if (!silent) hostVoiceFill(heard, n, hostVoice.tapeRate);
    hostVoice.tapeSink(heard, n);
    count -= n;
  }
}

// The rate of the first samples handed over, so that a single sound lands on the tape
// sample for sample when its rate is a whole number of hertz.
uint32_t tapeRateFor() {
  if (!voice.playing) return TapeDefaultRate;
  return 1000000 / (256 - voice.step.timeConstant);
}

void startTape() {
  hostVoice.tapeStarted = true;
  hostVoice.tapeRate = tapeRateFor();
  voice.rate = 0;  // the sound starts now, at no time into its first step
  listenAt(hostVoice.tapeRate);
  const uint64_t due = uint64_t((unsigned __int128)hostNowNs() * hostVoice.tapeRate / NanosecondsPerSecond);
  hostVoice.tapeLength = due;
  tapeHear(due, true);
}

void followTape(uint64_t nowNs) {
  if (!hostVoice.tapeOn) return;
  if (!hostVoice.tapeStarted) {
    if (!voice.playing) return;  // the tape takes its rate from the first sound
    startTape();
  }
  const uint64_t due = uint64_t((unsigned __int128)nowNs * hostVoice.tapeRate / NanosecondsPerSecond);
  if (due <= hostVoice.tapeLength) return;
  const uint64_t count = due - hostVoice.tapeLength;
  hostVoice.tapeLength = due;
  tapeHear(count, false);
}

}  // namespace

void hostVoiceFollow(uint64_t nowNs) {
  HostVoice& v = hostVoice;
  // Each replayed value at its own time, so that the sound is heard up to it first.
  for (; v.statusReplayed && v.statusNext < v.statusTape.size() && v.statusTape[v.statusNext].ns <= nowNs;
       ++v.statusNext) {
    const HostVoiceStatus& change = v.statusTape[v.statusNext];
    followTape(change.ns);
    if (change.value == 0 && voice.playing) ++v.endsWhilePlaying;
    setStatus(change.value);
  }
  followTape(nowNs);
}

void hostVoiceFinishTape(uint64_t nowNs) {
  if (!hostVoice.tapeOn) return;
  if (!hostVoice.tapeStarted) startTape();
  hostVoiceFollow(nowNs);
}

bool hostVoiceBusy() { return voice.playing; }

uint16_t driverCall(Block driverBlock, uint16_t function) {
  lock();
  logCall(function);
  uint16_t result = 0;
  switch (function) {
    case 3:
      if (blockValid(driverBlock) && driverBlock.size > DriverImageOffset)
        hostVoice.image.assign(driverBlock.bytes + DriverImageOffset, driverBlock.bytes + driverBlock.size);
      result = hostVoice.initialiseResult;
      hostVoice.initialised = result == 0;
      break;
    case 8: stopOutput(); break;
    case 9:
      stopOutput();
      hostVoice.terminated = true;
      hostVoice.initialised = false;
      hostVoice.status = nullptr;
      break;
    default:
      result = 0xFFFF;  // no such function
      break;
  }
  unlock();
  return result;
}

uint16_t driverCallStatus(Block driverBlock, volatile uint16_t* status) {
  (void)driverBlock;
  lock();
  logCall(5);
  hostVoice.status = status;
  unlock();
  return 0;
}

namespace {

// The data blocks at `data`, `length` bytes, start playing as the driver starts them.
void startVoice(uint16_t function, const uint8_t* data, uint32_t length) {
  // Whatever played until now was heard before this sound replaces it.
  hostVoiceFollow(hostNowNs());
  lock();
  logCall(function, length);
  const uint32_t rate = voice.rate;
  walker = Walker{};
  walker.replaying = -1;
  voice = Voice{};
  voice.rate = rate;
  if (hostVoice.initialised && data) {
    walker.data = data;
    walker.length = length;
    voice.playing = true;
    setStatus(VoicePlaying);
    // The step the sound begins with, any markers before it taken at once.
    Step s;
    for (;;) {
      if (!nextStep(s, nullptr, 0)) {
        finish();
        break;
      }
      if (s.kind != StepStatus) {
        voice.step = s;
        break;
      }
      setPlayedStatus(s.status);
    }
  }
  unlock();
  hostVoiceFollow(hostNowNs());
}

}  // namespace

uint16_t driverCallBuffer(Block driverBlock, Block buffer, uint16_t length) {
  (void)driverBlock;
  startVoice(6, blockValid(buffer) ? buffer.bytes : nullptr, length < buffer.size ? length : buffer.size);
  return 0;
}

void hostVoiceStartWhole(std::vector<uint8_t> data) {
  // The bytes playing now stay where they are until the new sound has replaced them.
  std::vector<uint8_t> before;
  lock();
  before.swap(hostVoice.wholeSound);
  hostVoice.wholeSound.swap(data);
  unlock();
  startVoice(WholeSoundCall, hostVoice.wholeSound.data(), uint32_t(hostVoice.wholeSound.size()));
}

void hostVoiceEndWhole() {
  lock();
  // Function 8 has stopped the walk first; a sound still walking keeps its bytes.
  if (!voice.playing) {
    walker = Walker{};
    walker.replaying = -1;
    hostVoice.wholeSound.clear();
  }
  unlock();
}
