// The devices of the emulated PC behind their ports: VGA DAC and input status, counter 0 of
// the system timer, the two 8259 interrupt controllers, the 8237 DMA controller (channels
// 0 to 3) and the Sound Blaster DSP with its mixer.
#include <cstdio>
#include <cstring>

#include "platform/host/machine_host.h"
#include "tests/pc/emulated_pc.h"

namespace {

constexpr uint8_t ComponentMask = 0x3F;
constexpr size_t BiosKeyBufferKeys = 15;
constexpr uint8_t MixerOutput = 0x0E;
constexpr uint8_t MixerStereo = 0x02;

std::string Hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

uint64_t Periods(uint64_t ns) {
  return uint64_t((unsigned __int128)ns * PcTimerHertz / PcNanosecondsPerSecond);
}

// The DMA channel's page register port for each of channels 0 to 3.
int DmaChannelOfPage(uint16_t port) {
  switch (port) {
    case 0x87: return 0;
    case 0x83: return 1;
    case 0x81: return 2;
    case 0x82: return 3;
    default: return -1;
  }
}

// --- interrupt controllers ------------------------------------------------------------

void PicEoi(PcPic& pic, int level) {
  if (level < 0) {
    for (int i = 0; i < 8; ++i) {
      if (pic.inService & (1 << i)) {
        pic.inService = uint8_t(pic.inService & ~(1 << i));
        return;
      }
    }
    return;
  }
  pic.inService = uint8_t(pic.inService & ~(1 << level));
}

void PicCommand(EmulatedPc& pc, int which, uint8_t value) {
  PcPic& pic = pc.pic[which];
  if (value & 0x10) {  // ICW1
    pic.initStep = 2;
    pic.needIcw4 = value & 1;
    pic.mask = 0;
    pic.inService = 0;
    pic.readInService = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) pic.readInService = value & 0x01;
    return;
  }
  switch (value & 0xE0) {  // OCW2
    case 0x20: PicEoi(pic, -1); break;
    case 0x60: PicEoi(pic, value & 7); break;
    default: PcFault(pc, "a command to the interrupt controller the PC does not know: " + Hex(value, 2));
  }
}

void PicData(EmulatedPc& pc, int which, uint8_t value) {
  PcPic& pic = pc.pic[which];
  if (pic.initStep == 2) {
    pic.vectorBase = uint8_t(value & 0xF8);
    pic.initStep = 3;
  } else if (pic.initStep == 3) {
    pic.initStep = pic.needIcw4 ? 4 : 0;
  } else if (pic.initStep == 4) {
    pic.initStep = 0;
  } else {
    pic.mask = value;
  }
}

// --- DMA ------------------------------------------------------------------------------

// One byte from memory to the device on `channel`, or false when the channel gives none.
bool DmaFetch(EmulatedPc& pc, int channel, uint8_t& byte) {
  PcDma& d = pc.dma;
  if (d.masked[channel]) return false;
  if ((d.mode[channel] & 0x0C) != 0x08) {
    PcFault(pc, "DMA channel " + std::to_string(channel) + " is not set to read memory (mode " +
                    Hex(d.mode[channel], 2) + ")");
    return false;
  }
  uint32_t at = uint32_t(d.page[channel]) << 16 | d.address[channel];
  byte = pc.memory[at % PcMemoryBytes];
  bool down = d.mode[channel] & 0x20;
  uint16_t next = uint16_t(d.address[channel] + (down ? -1 : 1));
  bool last = d.count[channel] == 0;
  if (!last && ((!down && next == 0) || (down && next == 0xFFFF))) {
    // The page register does not count: the next byte would come from the start of the
    // same 64 KiB page.
    PcFault(pc, "a DMA transfer crosses a 64 KiB page at " + Hex(at, 5));
  }
  d.address[channel] = next;
  d.count[channel] = uint16_t(d.count[channel] - 1);
  if (last) {
    d.status = uint8_t(d.status | 1 << channel);
    if (d.mode[channel] & 0x10 || d.countAsProgrammedAtEnd) {
      d.address[channel] = d.baseAddress[channel];
      d.count[channel] = d.baseCount[channel];
    } else {
      d.masked[channel] = true;
    }
  }
  return true;
}

void DmaOut(EmulatedPc& pc, uint16_t port, uint8_t value) {
  PcDma& d = pc.dma;
  if (port < 8) {
    int channel = port / 2;
    bool isCount = port & 1;
    uint16_t& reg = isCount ? d.count[channel] : d.address[channel];
    uint16_t& base = isCount ? d.baseCount[channel] : d.baseAddress[channel];
    if (!d.flipFlop)
      reg = uint16_t((reg & 0xFF00) | value);
    else
      reg = uint16_t((reg & 0x00FF) | value << 8);
    base = reg;
    d.flipFlop = !d.flipFlop;
    return;
  }
  switch (port) {
    case 0x08: break;  // command: the PC's DMA has no options
    case 0x09: PcFault(pc, "a software DMA request"); break;
    case 0x0A: d.masked[value & 3] = value & 4; break;
    case 0x0B: d.mode[value & 3] = value; break;
    case 0x0C: d.flipFlop = false; break;
    case 0x0D:
      d.flipFlop = false;
      d.status = 0;
      for (bool& m : d.masked) m = true;
      break;
    case 0x0E:
      for (bool& m : d.masked) m = false;
      break;
    case 0x0F:
      for (int c = 0; c < 4; ++c) d.masked[c] = value & (1 << c);
      break;
  }
}

uint8_t DmaIn(EmulatedPc& pc, uint16_t port) {
  PcDma& d = pc.dma;
  if (port < 8) {
    int channel = port / 2;
    uint16_t reg = port & 1 ? d.count[channel] : d.address[channel];
    uint8_t v = d.flipFlop ? uint8_t(reg >> 8) : uint8_t(reg);
    d.flipFlop = !d.flipFlop;
    return v;
  }
  if (port == 0x08) {
    uint8_t s = d.status;
    d.status = 0;
    return s;
  }
  PcFault(pc, "a read of DMA port " + Hex(port, 2));
  return 0xFF;
}

// --- Sound Blaster --------------------------------------------------------------------

// The Sound Blaster Pro (DSP 3) brought the mixer; earlier cards play mono only.
bool HasMixer(const EmulatedPc& pc) { return pc.soundBlaster.versionMajor >= 3; }

int DspArguments(uint8_t command) {
  switch (command) {
    case 0x14:
    case 0x80:
    case 0x48: return 2;
    case 0x40:
    case 0x10: return 1;
    default: return 0;
  }
}

void DspStart(EmulatedPc& pc, bool silence, uint32_t samples) {
  PcDsp& s = pc.dsp;
  s.busy = true;
  s.busySilence = silence;
  s.paused = false;
  s.remaining = samples;
  s.periodNs = uint64_t(256 - s.timeConstant) * 1000;
  s.nextNs = PcNowNs(pc);
}

void DspExecute(EmulatedPc& pc) {
  PcDsp& s = pc.dsp;
  uint16_t length = uint16_t(s.arguments[0] | s.arguments[1] << 8);
  switch (s.command) {
    case 0x14:
      if (pc.onDmaOutput) {
        const int channel = pc.soundBlaster.dma;
        pc.onDmaOutput(pc, uint32_t(pc.dma.page[channel]) << 16 | pc.dma.address[channel],
                       uint32_t(pc.dma.count[channel]) + 1);
      }
      DspStart(pc, false, uint32_t(length) + 1);
      break;
    case 0x80: DspStart(pc, true, uint32_t(length) + 1); break;
    case 0x40: s.timeConstant = s.arguments[0]; break;
    case 0xD0: s.paused = true; break;
    case 0xD4: s.paused = false; break;
    case 0xD1: s.speaker = true; break;
    case 0xD3: s.speaker = false; break;
    case 0xD8: s.replies.push_back(s.speaker ? 0xFF : 0x00); break;
    case 0xF2:  // asks the card for its 8-bit interrupt, as drivers do to find its line
      s.irqLine = true;
      PcRaiseIrq(pc, pc.soundBlaster.irq);
      break;
    case 0xE1:
      s.replies.push_back(pc.soundBlaster.versionMajor);
      s.replies.push_back(pc.soundBlaster.versionMinor);
      break;
    default: PcFault(pc, "a DSP command the PC does not play: " + Hex(s.command, 2));
  }
}

void DspWrite(EmulatedPc& pc, uint8_t value) {
  PcDsp& s = pc.dsp;
  if (s.argumentsWanted > s.argumentsHave) {
    s.arguments[s.argumentsHave++] = value;
    if (s.argumentsHave == s.argumentsWanted) {
      s.argumentsWanted = s.argumentsHave = 0;
      DspExecute(pc);
    }
    return;
  }
  s.command = value;
  pc.dspCommands.push_back(value);
  s.argumentsWanted = DspArguments(value);
  s.argumentsHave = 0;
  if (s.argumentsWanted == 0) DspExecute(pc);
}

void DspReset(EmulatedPc& pc) {
  PcDsp& s = pc.dsp;
  s.busy = false;
  s.paused = false;
  s.argumentsWanted = s.argumentsHave = 0;
  s.replies.clear();
  s.replies.push_back(0xAA);
  s.irqLine = false;
  s.speaker = false;
}

void RecordSound(EmulatedPc& pc, bool silence, uint8_t sample) {
  PcDsp& s = pc.dsp;
  bool stereo = HasMixer(pc) && (s.mixer[MixerOutput] & MixerStereo);
  if (pc.sound.empty() || pc.sound.back().silence != silence ||
      pc.sound.back().timeConstant != s.timeConstant || pc.sound.back().stereo != stereo ||
      pc.sound.back().speaker != s.speaker) {
    PcSoundRun run;
    run.silence = silence;
    run.timeConstant = s.timeConstant;
    run.stereo = stereo;
    run.speaker = s.speaker;
    run.count = 0;
    run.startNs = s.nextNs;
    pc.sound.push_back(std::move(run));
  }
  PcSoundRun& run = pc.sound.back();
  ++run.count;
  if (!silence) run.samples.push_back(sample);
}

void DspAdvance(EmulatedPc& pc) {
  PcDsp& s = pc.dsp;
  uint64_t now = PcNowNs(pc);
  while (s.busy && !s.paused && s.nextNs <= now) {
    // The interrupt comes when the last sample's period is over.
    if (s.remaining == 0) {
      s.busy = false;
      s.irqLine = true;
      PcRaiseIrq(pc, pc.soundBlaster.irq);
      return;
    }
    uint8_t sample = 0x80;
    if (!s.busySilence && !DmaFetch(pc, pc.soundBlaster.dma, sample)) {
      PcFault(pc, "the DSP waits for DMA data on channel " + std::to_string(pc.soundBlaster.dma) +
                      " that never comes");
      s.busy = false;
      return;
    }
    RecordSound(pc, s.busySilence, sample);
    s.nextNs += s.periodNs;
    --s.remaining;
  }
}

// --- timer ----------------------------------------------------------------------------

void TimerControl(EmulatedPc& pc, uint8_t value) {
  // Counter 2, the speaker's: a divisor written low byte then high byte, in any mode.
  if ((value >> 6) == 2 && ((value >> 4) & 3) == 3) {
    pc.timer2HighNext = false;
    return;
  }
  if ((value >> 6) != 0) {
    PcFault(pc, "a program sets timer counter " + std::to_string(value >> 6));
    return;
  }
  PcTimer& t = pc.timer;
  uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    pc.clockReadings.push_back({ObserveCounterLatch, PcNowNs(pc)});
    t.latch = PcTimerCount(pc);
    t.latched = true;
    t.readHighNext = false;
    return;
  }
  t.access = access;
  t.mode = (value >> 1) & 7;
  if (t.mode >= 6) t.mode = uint8_t(t.mode - 4);
  t.latched = false;
  t.readHighNext = false;
  t.writeHighNext = false;
}

void TimerWrite(EmulatedPc& pc, uint8_t value) {
  // The tick rate stays 18.2 Hz only with a reload value of 65,536 (written as 0).
  if (value != 0) PcFault(pc, "counter 0 reloaded with " + Hex(value, 2) + ": the tick rate changes");
  PcTimer& t = pc.timer;
  if (t.access == 3) t.writeHighNext = !t.writeHighNext;
}

uint8_t TimerRead(EmulatedPc& pc) {
  PcTimer& t = pc.timer;
  if (!t.latched) pc.clockReadings.push_back({ObserveCounterRead, PcNowNs(pc)});
  uint16_t count = t.latched ? t.latch : PcTimerCount(pc);
  bool high = t.access == 2 || (t.access == 3 && t.readHighNext);
  if (t.access == 3) t.readHighNext = !t.readHighNext;
  if (t.latched && (t.access != 3 || high)) t.latched = false;
  return high ? uint8_t(count >> 8) : uint8_t(count);
}

// --- display --------------------------------------------------------------------------

uint8_t InputStatus(EmulatedPc& pc) {
  constexpr uint64_t PollLoopInstructions = 64;
  if (pc.retraceWaitStarts.empty() || pc.instructions - pc.lastPollInstructions > PollLoopInstructions)
    pc.retraceWaitStarts.push_back(pc.instructions);
  pc.lastPollInstructions = pc.instructions;
  uint64_t now = PcNowNs(pc);
  unsigned __int128 scaled = (unsigned __int128)now * PcRetraceHertz;
  uint64_t retrace = uint64_t(scaled / PcNanosecondsPerSecond);
  uint64_t into = uint64_t(scaled - (unsigned __int128)retrace * PcNanosecondsPerSecond);
  // Retrace 0 would be the instant of switching on; the first is 1/70 s later.
  bool inRetrace = retrace > 0 && into < PcRetraceNs * PcRetraceHertz;
  if (!inRetrace) return 0x00;
  pc.clockReadings.push_back({ObserveRetrace, now});
  if (retrace != pc.lastSnapshotRetrace) {
    pc.lastSnapshotRetrace = retrace;
    PcSnapshotNow(pc, false);
  }
  return 0x09;  // vertical retrace, display blanked
}

}  // namespace

void PcLoadModePalette(EmulatedPc& pc, uint8_t mode) { loadModePalette(mode, pc.dac); }

uint16_t PcTimerCount(const EmulatedPc& pc) {
  uint64_t p = Periods(PcNowNs(pc));
  if (pc.timer.mode == 2) return uint16_t(0x10000 - p % 0x10000);
  return uint16_t(0x10000 - 2 * (p % 0x8000));
}

uint32_t PcBiosTicks(const EmulatedPc& pc) {
  return uint32_t(Periods(PcNowNs(pc)) / 0x10000 % BiosTicksPerDay);
}

void PcSnapshotNow(EmulatedPc& pc, bool atExit) {
  PcSnapshot shot;
  uint64_t now = PcNowNs(pc);
  shot.retrace = uint64_t((unsigned __int128)now * PcRetraceHertz / PcNanosecondsPerSecond);
  shot.instructions = pc.instructions;
  shot.ns = now;
  shot.mode = pc.videoMode;
  std::memcpy(shot.dac, pc.dac, sizeof shot.dac);
  shot.atExit = atExit;
  shot.screen = -1;
  if (pc.videoMode == 0x13) {
    const uint8_t* screen = pc.memory + 0xA0000;
    if (pc.screens.empty() || std::memcmp(pc.screens.back().data(), screen, 64000) != 0)
      pc.screens.emplace_back(screen, screen + 64000);
    shot.screen = int32_t(pc.screens.size() - 1);
  }
  pc.snapshots.push_back(shot);
}

void PcDevicesReset(EmulatedPc& pc) {
  pc.pic[0] = PcPic{};
  pc.pic[0].vectorBase = 0x08;
  pc.pic[1] = PcPic{};
  pc.pic[1].mask = 0xFF;
  pc.pic[1].vectorBase = 0x70;
  pc.dma = PcDma{};
  pc.dsp = PcDsp{};
  // An earlier program left the mixer in stereo; mono output must clear it.
  pc.dsp.mixer[MixerOutput] = MixerStereo;
  pc.timer = PcTimer{};
}

void PcRaiseIrq(EmulatedPc& pc, uint8_t irq) {
  if (irq == 2) irq = 9;  // the AT's cascade: the bus's IRQ 2 arrives as IRQ 9
  if (irq < 8)
    pc.pic[0].requested = uint8_t(pc.pic[0].requested | 1 << irq);
  else
    pc.pic[1].requested = uint8_t(pc.pic[1].requested | 1 << (irq - 8));
}

int PcPendingInterrupt(EmulatedPc& pc, bool acknowledge) {
  PcPic& master = pc.pic[0];
  PcPic& slave = pc.pic[1];
  uint8_t slaveLines = uint8_t(slave.requested & ~slave.mask);
  uint8_t masterLines = uint8_t(master.requested & ~master.mask);
  if (slaveLines && !(master.mask & 0x04)) masterLines |= 0x04;
  for (int level = 0; level < 8; ++level) {
    if (master.inService & (1 << level)) return -1;  // fully nested: a higher one is running
    if (!(masterLines & (1 << level))) continue;
    if (level != 2 || !slaveLines) {
      if (acknowledge) {
        master.requested = uint8_t(master.requested & ~(1 << level));
        master.inService = uint8_t(master.inService | 1 << level);
      }
      return master.vectorBase + level;
    }
    for (int s = 0; s < 8; ++s) {
      if (slave.inService & (1 << s)) return -1;
      if (!(slaveLines & (1 << s))) continue;
      if (acknowledge) {
        slave.requested = uint8_t(slave.requested & ~(1 << s));
        slave.inService = uint8_t(slave.inService | 1 << s);
        master.inService = uint8_t(master.inService | 1 << 2);
      }
      return slave.vectorBase + s;
    }
  }
  return -1;
}

void PcKeyBufferToBios(EmulatedPc& pc) {
  // The BIOS data area's head and tail of its key buffer (words at 40:1Ah and 40:1Ch, the
  // buffer from 40:1Eh), which a program may read instead of asking the BIOS.
  uint16_t tail = uint16_t(0x1E + 2 * pc.keyBuffer.size());
  pc.memory[0x41A] = 0x1E;
  pc.memory[0x41B] = 0;
  pc.memory[0x41C] = uint8_t(tail);
  pc.memory[0x41D] = uint8_t(tail >> 8);
}

void PcDevicesAdvance(EmulatedPc& pc) {
  if (pc.dsp.busy) DspAdvance(pc);
  if (pc.nextKey < pc.keySchedule.size()) {
    uint64_t now = PcNowNs(pc);
    while (pc.nextKey < pc.keySchedule.size() && pc.keySchedule[pc.nextKey].atNs <= now) {
      if (pc.keyBuffer.size() < BiosKeyBufferKeys) pc.keyBuffer.push_back(pc.keySchedule[pc.nextKey].word);
      ++pc.nextKey;
    }
    PcKeyBufferToBios(pc);
  }
}

// Where a Sound Blaster could be: with none fitted, reads there find the open bus.
bool CardRange(uint16_t port) { return port >= 0x210 && port <= 0x28F; }

uint8_t PcPortIn(EmulatedPc& pc, uint16_t port) {
  if (!pc.soundBlaster.present && CardRange(port)) return 0xFF;
  uint16_t sb = pc.soundBlaster.base;
  if (port == sb + 0x0A) {
    if (pc.dsp.replies.empty()) return 0xFF;
    uint8_t v = pc.dsp.replies.front();
    pc.dsp.replies.pop_front();
    return v;
  }
  if (port == sb + 0x0C) return 0x7F;  // ready for a command
  if (port == sb + 0x0E) {
    pc.dsp.irqLine = false;  // reading acknowledges the 8-bit interrupt
    return uint8_t((pc.dsp.replies.empty() ? 0x00 : 0x80) | 0x7F);
  }
  if (port == sb + 0x05) return HasMixer(pc) ? pc.dsp.mixer[pc.dsp.mixerIndex] : 0xFF;
  if (port == sb + 0x06) return 0xFF;  // write only; programs read it to pass time
  if (port < 0x10) return DmaIn(pc, port);
  switch (port) {
    case 0x20: return pc.pic[0].readInService ? pc.pic[0].inService : pc.pic[0].requested;
    case 0x21: return pc.pic[0].mask;
    case 0xA0: return pc.pic[1].readInService ? pc.pic[1].inService : pc.pic[1].requested;
    case 0xA1: return pc.pic[1].mask;
    case 0x40: return TimerRead(pc);
    case 0x61: return pc.port61;
    case 0x3DA: return InputStatus(pc);
    case 0x3C9: {
      uint8_t v = pc.dac[pc.dacReadIndex * 3 + pc.dacReadComponent];
      if (++pc.dacReadComponent == 3) {
        pc.dacReadComponent = 0;
        ++pc.dacReadIndex;
      }
      return v;
    }
    default: break;
  }
  int channel = DmaChannelOfPage(port);
  if (channel >= 0) return pc.dma.page[channel];
  PcFault(pc, "a read of port " + Hex(port, 4) + ", which the PC does not have");
  return 0xFF;
}

void PcPortOut(EmulatedPc& pc, uint16_t port, uint8_t value) {
  if (!pc.soundBlaster.present && CardRange(port)) return;
  uint16_t sb = pc.soundBlaster.base;
  if (port == sb + 0x06) {
    if (value & 1) {
      pc.dsp.resetHigh = true;
      pc.dsp.resetSinceNs = PcNowNs(pc);
    } else if (pc.dsp.resetHigh) {
      pc.dsp.resetHigh = false;
      // The DSP resets only when the line was held for 3 us.
      if (PcNowNs(pc) - pc.dsp.resetSinceNs >= 3000) DspReset(pc);
    }
    return;
  }
  if (port == sb + 0x0C) {
    DspWrite(pc, value);
    return;
  }
  if (port == sb + 0x04) {
    pc.dsp.mixerIndex = value;
    return;
  }
  if (port == sb + 0x05) {
    if (HasMixer(pc)) pc.dsp.mixer[pc.dsp.mixerIndex] = value;
    return;
  }
  if (port < 0x10) {
    DmaOut(pc, port, value);
    return;
  }
  switch (port) {
    case 0x20: PicCommand(pc, 0, value); return;
    case 0x21: PicData(pc, 0, value); return;
    case 0xA0: PicCommand(pc, 1, value); return;
    case 0xA1: PicData(pc, 1, value); return;
    case 0x43: TimerControl(pc, value); return;
    case 0x40: TimerWrite(pc, value); return;
    case 0x42:
      pc.timer2Divisor = pc.timer2HighNext ? uint16_t((pc.timer2Divisor & 0x00FF) | value << 8)
                                           : uint16_t((pc.timer2Divisor & 0xFF00) | value);
      pc.timer2HighNext = !pc.timer2HighNext;
      return;
    case 0x61: {
      // The speaker sounds while counter 2's gate (bit 0) and its data line (bit 1) are on.
      const bool was = (pc.port61 & 3) == 3, now = (value & 3) == 3;
      pc.port61 = value;
      if (!was && now) pc.toneStartNs = PcNowNs(pc);
      if (was && !now) pc.tones.push_back({pc.timer2Divisor, pc.toneStartNs, PcNowNs(pc) - pc.toneStartNs});
      return;
    }
    case 0x80: return;   // the diagnostic port: an I/O delay and nothing else
    case 0x3C6: return;  // the DAC's pixel mask
    case 0x3C7:
      pc.dacReadIndex = value;
      pc.dacReadComponent = 0;
      return;
    case 0x3C8:
      pc.dacWriteIndex = value;
      pc.dacWriteComponent = 0;
      return;
    case 0x3C9:
      pc.dac[pc.dacWriteIndex * 3 + pc.dacWriteComponent] = value & ComponentMask;
      if (++pc.dacWriteComponent == 3) {
        pc.dacWriteComponent = 0;
        ++pc.dacWriteIndex;
      }
      return;
    default: break;
  }
  int channel = DmaChannelOfPage(port);
  if (channel >= 0) {
    pc.dma.page[channel] = value;
    return;
  }
  PcFault(pc, "a write of " + Hex(value, 2) + " to port " + Hex(port, 4) + ", which the PC does not have");
}
