// One program run on a freshly switched-on emulated PC, from files put on its drive C, and
// everything the run showed: exit, output, display states, sound, faults.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/machine_voice.h"
#include "tests/pc/display_states.h"
#include "tests/pc/emulated_pc.h"

typedef std::vector<uint8_t> Bytes;

struct PcSetup {
  std::vector<std::pair<std::string, Bytes>> files;  // DOS name, contents
  std::string program;                               // one of the files, run as C:\NAME
  std::string tail;
  std::string blaster = "A220 I5 D1 T4";  // the environment's; empty for none
  std::string card = "A220 I5 D1 T4";     // where the card is; empty for none
  bool vga = true;
  std::vector<PcKey> keys;
  uint64_t instructionsPerSecond = PcDefaultInstructionsPerSecond;
  uint64_t limitSeconds = 300;  // of virtual time
  bool countEveryInstruction = false;
  bool dmaCountAsProgrammedAtEnd = false;  // QEMU's DMA controller rather than an 8237
  std::vector<std::string> keepFiles;    // files the program writes, read back after the run
  std::vector<uint16_t> watchedOffsets;  // code in the program's segment whose entries count
  bool keepProgramSegment = false;       // its 64 KiB as the program left them
  // Called on the switched-on machine before the program loads: a test's own hooks.
  std::function<void(EmulatedPc&)> prepare = nullptr;
};

struct PcOutcome {
  bool exited = false;
  int exitCode = -1;
  std::string output;  // CR LF as DOS wrote it
  std::vector<std::string> faults;
  std::vector<DisplayState> states;
  std::vector<PcSoundRun> sound;
  std::vector<uint16_t> dspCommands;
  uint64_t instructions = 0;
  std::vector<uint64_t> snapshotInstructions;  // beside `states`
  std::vector<uint64_t> retraceWaitStarts;
  std::vector<PcWatchedEntry> watchedEntries;  // each entry of a watched offset
  std::vector<uint16_t> driverCalls;           // BX of every far call to a segment's offset 0
  std::vector<ClockReading> clockReadings;     // every observation of time, in order
  std::vector<HostVoiceStatus> voiceStatus;    // the driver's status word as it changed
  uint64_t endNs = 0;
  uint32_t interrupts = 0;
  size_t blocksLeft = 0;  // memory blocks besides the program's own at the exit
  std::vector<Bytes> keptFiles;
  uint8_t mixerOutput = 0;        // the mixer's output register at the end
  bool vectorsAsAtStart = false;  // the whole interrupt vector table
  bool picMasksAsAtStart = false;
  Bytes programSegment;              // when kept
  uint32_t peakBlockParagraphs = 0;  // see EmulatedPc
  uint64_t driverInstructions = 0;
};

PcOutcome RunOnPc(const PcSetup& setup);

// Output with DOS's CR LF turned into the host's LF.
std::string HostLines(const std::string& dosOutput);

// Everything about a run that a failing test should show.
std::string Describe(const PcOutcome& run);
