#include "platform/host/machine_voice.h"

#include "platform/host/machine_clock.h"
#include "player/machine.h"

HostVoice hostVoice;

namespace {

constexpr uint8_t SilenceSample = 128;
constexpr uint32_t HighestRate = 1000000;

enum VocBlock : uint8_t {
  VocEnd = 0,
  VocSound = 1,
  VocContinue = 2,
  VocSilence = 3,
  VocMarker = 4,
  VocText = 5,
  VocRepeat = 6,
  VocRepeatEnd = 7,
  VocExtended = 8,
  VocNewSound = 9,
};

// Where the player stands in the data blocks it was handed.
struct VocCursor {
  const uint8_t* data;
  uint32_t length;
  uint32_t next;  // the next block header
  bool playing;
  uint8_t sample;  // the one being heard
  uint32_t rate;   // of the samples being heard
  uint32_t phase;  // how far into `sample`, in units of 1 / listener's rate

  // The samples of the current block, or a run of silence.
  uint32_t at;
  uint32_t end;
  bool stereo;
  uint32_t silence;

  // What a continuation block plays like.
  bool haveFormat;
  uint32_t formatRate;
  bool formatStereo;
  // An extended block's format, for the sound block after it.
  bool extended;
  uint32_t extendedRate;
  uint8_t extendedPack;
  bool extendedStereo;
  // A repeat: the blocks from loopStart are played again loopLeft more times.
  bool looping;
  bool loopForever;
  uint16_t loopLeft;
  uint32_t loopStart;
  bool loopSounded;  // a loop without samples must not spin for ever
};

VocCursor cursor;

uint32_t rateOf(uint8_t timeConstant) { return HighestRate / (256 - uint32_t(timeConstant)); }

uint32_t clampRate(uint32_t rate) { return rate == 0 ? 1 : rate > HighestRate ? HighestRate : rate; }

uint16_t word(uint32_t at) { return uint16_t(cursor.data[at] | cursor.data[at + 1] << 8); }

void setStatus(uint16_t value) {
  if (hostVoice.status) __atomic_store_n(hostVoice.status, value, __ATOMIC_RELAXED);
}

// A change the sound itself makes, which a replayed status word takes from its tape.
void setPlayedStatus(uint16_t value) {
  if (!hostVoice.statusReplayed) setStatus(value);
}

void finish() {
  cursor.playing = false;
  cursor.sample = SilenceSample;
  setPlayedStatus(0);
}

void startSamples(uint32_t from, uint32_t to, uint32_t rate, bool stereo) {
  cursor.at = from;
  cursor.end = to;
  cursor.rate = clampRate(rate);
  cursor.stereo = stereo;
  cursor.silence = 0;
  cursor.loopSounded = true;
}

// Reads block headers until one gives samples to hear; false at the end of the data.
bool nextSamples() {
  VocCursor& c = cursor;
  for (;;) {
    uint32_t here = c.next;
    if (here >= c.length || c.data[here] == VocEnd) return false;
    if (c.length - here < 4) return false;  // a header cut off by the end of the data
    uint8_t type = c.data[here];
    uint32_t size = uint32_t(c.data[here + 1]) | uint32_t(c.data[here + 2]) << 8 |
                    uint32_t(c.data[here + 3]) << 16;
    uint32_t from = here + 4;
    // A block reaching past the data is played as far as the data goes.
    uint32_t stated = from + size;
    uint32_t to = size > c.length - from ? c.length : stated;
    uint32_t have = to - from;
    c.next = size > c.length - from ? c.length : stated;
    switch (type) {
      case VocSound: {
        if (have < 2) break;
        uint32_t rate = rateOf(c.data[from]);
        uint8_t pack = c.data[from + 1];
        bool stereo = false;
        if (c.extended) {
          rate = c.extendedRate;
          pack = c.extendedPack;
          stereo = c.extendedStereo;
          c.extended = false;
        }
        c.haveFormat = pack == 0;  // packed samples cannot be played, nor their continuations
        if (!c.haveFormat) break;
        c.formatRate = rate;
        c.formatStereo = stereo;
        if (have == 2) break;
        startSamples(from + 2, to, rate, stereo);
        return true;
      }
      case VocContinue:
        if (!c.haveFormat || have == 0) break;
        startSamples(from, to, c.formatRate, c.formatStereo);
        return true;
      case VocSilence:
        if (have < 3) break;
        startSamples(from, from, rateOf(c.data[from + 2]), false);
        c.silence = uint32_t(word(from)) + 1;
        return true;
      case VocMarker:
        if (have >= 2) setPlayedStatus(word(from));
        break;
      case VocRepeat:
        if (have < 2) break;
        c.looping = true;
        c.loopForever = word(from) == 0xFFFF;
        c.loopLeft = word(from);
        c.loopStart = c.next;
        c.loopSounded = false;
        break;
      case VocRepeatEnd:
        if (!c.looping) break;
        if (c.loopSounded && (c.loopForever || c.loopLeft > 0)) {
          if (!c.loopForever) --c.loopLeft;
          c.next = c.loopStart;
          c.loopSounded = false;
        } else {
          c.looping = false;
        }
        break;
      case VocExtended: {
        if (have < 4) break;
        uint32_t divisor = 65536 - uint32_t(word(from));
        c.extendedStereo = c.data[from + 3] == 1;
        c.extendedRate = 256000000 / divisor / (c.extendedStereo ? 2 : 1);
        c.extendedPack = c.data[from + 2];
        c.extended = true;
        break;
      }
      case VocNewSound: {
        if (have < 12) break;
        uint32_t rate = uint32_t(word(from)) | uint32_t(word(from + 2)) << 16;
        uint8_t bits = c.data[from + 4];
        uint8_t channels = c.data[from + 5];
        uint16_t codec = word(from + 6);
        c.haveFormat = bits == 8 && channels == 1 && codec == 0 && rate != 0;
        if (!c.haveFormat) break;
        c.formatRate = rate;
        c.formatStereo = false;
        if (have == 12) break;
        startSamples(from + 12, to, rate, false);
        return true;
      }
      case VocText:
      default:
        break;  // stepped over by its length
    }
  }
}

// Moves on to the next sample; false at the end of the sound.
bool nextSample() {
  VocCursor& c = cursor;
  for (;;) {
    if (c.silence > 0) {
      --c.silence;
      c.sample = SilenceSample;
      return true;
    }
    if (c.at < c.end) {
      if (c.stereo && c.end - c.at >= 2) {
        c.sample = uint8_t((c.data[c.at] + c.data[c.at + 1]) / 2);
        c.at += 2;
      } else {
        c.sample = c.data[c.at++];
      }
      return true;
    }
    if (!nextSamples()) return false;
  }
}

void lock() {
  if (hostVoice.lock) hostVoice.lock();
}

void unlock() {
  if (hostVoice.unlock) hostVoice.unlock();
}

void logCall(uint16_t function, uint16_t length = 0) {
  hostVoice.calls.push_back({function, hostNowNs(), length});
}

void stopOutput() {
  cursor = VocCursor{};
  cursor.sample = SilenceSample;
  setStatus(0);
}

// The rate of the first samples handed over, so that a single sound lands on the tape
// sample for sample.
uint32_t tapeRateFor() { return cursor.playing ? cursor.rate : TapeDefaultRate; }

void startTape() {
  hostVoice.tapeStarted = true;
  hostVoice.tapeRate = tapeRateFor();
  uint64_t now = hostNowNs();
  uint64_t due = uint64_t((unsigned __int128)now * hostVoice.tapeRate / NanosecondsPerSecond);
  if (hostVoice.keepTape) hostVoice.tape.assign(due, SilenceSample);
  hostVoice.tapeLength = due;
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
  hostVoice.keepTape = true;
  hostVoice.tapeStarted = false;
  hostVoice.tapeRate = 0;
  hostVoice.tapeLength = 0;
  hostVoice.tape.clear();
  hostVoice.statusReplayed = false;
  hostVoice.statusTape.clear();
  hostVoice.statusNext = 0;
  hostVoice.endsWhilePlaying = 0;
  hostVoice.lock = nullptr;
  hostVoice.unlock = nullptr;
  cursor = VocCursor{};
  cursor.sample = SilenceSample;
}

void hostVoiceFill(uint8_t* out, uint32_t count, uint32_t rate) {
  VocCursor& c = cursor;
  for (uint32_t i = 0; i < count; ++i) {
    if (!c.playing) {
      out[i] = SilenceSample;
      continue;
    }
    out[i] = c.sample;
    c.phase += c.rate;
    while (c.playing && c.phase >= rate) {
      c.phase -= rate;
      if (!nextSample()) finish();
    }
  }
}

namespace {

void followTape(uint64_t nowNs) {
  if (!hostVoice.tapeOn) return;
  if (!hostVoice.tapeStarted) {
    if (!cursor.playing) return;  // the tape takes its rate from the first sound
    startTape();
  }
  uint64_t due = uint64_t((unsigned __int128)nowNs * hostVoice.tapeRate / NanosecondsPerSecond);
  if (due <= hostVoice.tapeLength) return;
  uint64_t count = due - hostVoice.tapeLength;
  hostVoice.tapeLength = due;
  std::vector<uint8_t>& tape = hostVoice.tape;
  if (hostVoice.keepTape) {
    size_t from = tape.size();
    tape.resize(from + count);
    hostVoiceFill(tape.data() + from, uint32_t(count), hostVoice.tapeRate);
    return;
  }
  uint8_t heard[4096];  // and forgotten
  for (; count > 0; count -= count < sizeof heard ? count : sizeof heard)
    hostVoiceFill(heard, uint32_t(count < sizeof heard ? count : sizeof heard), hostVoice.tapeRate);
}

}  // namespace

void hostVoiceFollow(uint64_t nowNs) {
  HostVoice& v = hostVoice;
  // Each replayed value at its own time, so that the sound is heard up to it first.
  for (; v.statusReplayed && v.statusNext < v.statusTape.size() && v.statusTape[v.statusNext].ns <= nowNs;
       ++v.statusNext) {
    const HostVoiceStatus& change = v.statusTape[v.statusNext];
    followTape(change.ns);
    if (change.value == 0 && cursor.playing) ++v.endsWhilePlaying;
    setStatus(change.value);
  }
  followTape(nowNs);
}

void hostVoiceFinishTape(uint64_t nowNs) {
  if (!hostVoice.tapeOn) return;
  if (!hostVoice.tapeStarted) startTape();
  hostVoiceFollow(nowNs);
}

bool hostVoiceBusy() { return cursor.playing; }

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
    case 8:
      stopOutput();
      break;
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

uint16_t driverCallBuffer(Block driverBlock, Block buffer, uint16_t length) {
  (void)driverBlock;
  // Whatever played until now was heard before this sound replaces it.
  hostVoiceFollow(hostNowNs());
  lock();
  logCall(6, length);
  cursor = VocCursor{};
  cursor.sample = SilenceSample;
  if (hostVoice.initialised && blockValid(buffer)) {
    cursor.data = buffer.bytes;
    cursor.length = length < buffer.size ? length : buffer.size;
    cursor.playing = true;
    setStatus(VoicePlaying);
    if (!nextSample()) finish();
  }
  unlock();
  hostVoiceFollow(hostNowNs());
  return 0;
}
