// An emulated PC for tests: a 386 in real mode (Unicorn) with 1 MiB of memory, DOS and BIOS
// services as high-level calls, and the devices the player and the voice driver touch: the
// VGA DAC and input status ports, counter 0 of the system timer, the BIOS tick count, the
// keyboard buffer, the two interrupt controllers, the 8237 DMA controller and a Sound
// Blaster DSP that records what it is made to play.
//
// Time is the count of instructions run at a fixed rate, so a run repeats exactly. The
// display begins a retrace every 1/70 s; at the first poll of the input status port that
// sees a retrace, the screen and DAC are recorded. Anything the PC does not know (a DOS
// function, a port, an instruction) ends the run with a fault rather than a guess.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/machine_clock.h"

struct uc_struct;

constexpr uint32_t PcMemoryBytes = 1 << 20;
constexpr uint64_t PcNanosecondsPerSecond = 1000000000;
constexpr uint64_t PcTimerHertz = 1193182;
constexpr uint64_t PcRetraceHertz = 70;
// Vertical sync of the 400-line modes: 2 of 449 lines at 31.47 kHz.
constexpr uint64_t PcRetraceNs = 63600;
// A 386 at 25 MHz averages 4 to 5 clocks an instruction on compiled code.
constexpr uint64_t PcDefaultInstructionsPerSecond = 5500000;
// Memory DOS hands out holds whatever was there before; a fixed pattern makes a program
// that relies on it fail the same way every run.
constexpr uint8_t PcFreeMemoryPattern = 0xF6;
// Where the program's PSP goes, right behind its environment.
constexpr uint16_t PcProgramPspSegment = 0x0901;
// The voice driver image's length, for telling its code from the program's.
constexpr uint32_t PcDriverImageBytes = 5108;

// What the display showed from one retrace on: the mode, the DAC and, in mode 0x13, the
// screen (an index into EmulatedPc::screens, shared while it does not change).
struct PcSnapshot {
  uint64_t retrace;  // index of the 1/70 s period it was taken in
  uint64_t instructions;
  uint64_t ns;
  uint8_t mode;
  uint8_t dac[768];
  int32_t screen;  // -1 in text modes
  bool atExit;     // the state left at the program's exit, not at a retrace
};

// One piece of sound the DSP played: samples fetched by DMA, or a silence of `count`
// sample periods. Pieces of the same kind and time constant that follow each other are
// joined.
struct PcSoundRun {
  bool silence;
  uint8_t timeConstant;
  bool stereo;   // the mixer's stereo bit while it played
  bool speaker;  // switched on (cards before the Sound Blaster 16 are silent without it)
  uint32_t count;
  std::vector<uint8_t> samples;  // empty for silence
  uint64_t startNs;
};

// An entry of watched code: the instructions run before it, and those run up to the last
// poll of the input status port before it.
struct PcWatchedEntry {
  uint16_t offset;
  uint64_t instructions;
  uint64_t lastPoll;
};

struct PcKey {
  uint64_t atNs;
  uint16_t word;  // scan code high, character low
};

struct PcSoundBlaster {
  bool present = true;
  uint16_t base = 0x220;
  uint8_t irq = 5;
  uint8_t dma = 1;
  uint8_t versionMajor = 3, versionMinor = 2;
};

struct PcDma {
  uint16_t address[4], count[4];
  uint16_t baseAddress[4], baseCount[4];
  uint8_t page[4];
  uint8_t mode[4];
  bool masked[4] = {true, true, true, true};
  bool flipFlop = false;
  uint8_t status = 0;  // terminal counts reached, low four bits
  // A controller that reads the programmed count again after a single transfer, as
  // QEMU's does, where an 8237 reads FFFFh.
  bool countAsProgrammedAtEnd = false;
};

struct PcPic {
  uint8_t mask = 0xB8;  // the BIOS leaves timer, keyboard, cascade, serial ports open
  uint8_t requested = 0;
  uint8_t inService = 0;
  bool readInService = false;
  uint8_t vectorBase = 0x08;
  int initStep = 0;  // initialisation word still expected: 0 none, 2 to 4
  bool needIcw4 = false;
};

struct PcDsp {
  // Reset sequence and replies.
  bool resetHigh = false;
  uint64_t resetSinceNs = 0;
  std::deque<uint8_t> replies;
  // The command being collected and its argument bytes.
  uint8_t command = 0;
  int argumentsWanted = 0;
  uint8_t arguments[3];
  int argumentsHave = 0;
  uint8_t timeConstant = 0;
  bool speaker = false;
  // Output in progress: samples or silence, `remaining` sample periods to go, the next
  // one due at `nextNs`.
  bool busy = false;
  bool busySilence = false;
  bool paused = false;
  uint32_t remaining = 0;
  uint64_t nextNs = 0;
  uint64_t periodNs = 0;
  bool irqLine = false;
  uint8_t mixerIndex = 0;
  uint8_t mixer[256] = {};
};

struct PcTimer {
  uint8_t mode = 3;    // counter 0: the BIOS programs mode 3
  uint8_t access = 3;  // low then high byte
  bool latched = false;
  uint16_t latch = 0;
  bool readHighNext = false;
  bool writeHighNext = false;
};

struct PcFile {
  int fd = -1;
  std::string dosName;
};

// A tone of the PC speaker: timer counter 2's divisor while port 61h had the gate and the
// speaker data bits on, and for how long.
struct PcTone {
  uint16_t divisor;
  uint64_t startNs, ns;
};

// The colour text screen at B800h and the BIOS cursor when the program asked for a key.
struct PcTextScreen {
  std::vector<uint8_t> cells;  // 4,000 bytes
  uint8_t row, column;
  uint16_t cursorShape;  // start line high, end line low
};

// One find first/next search: the DOS names it found, the next to hand over.
struct PcSearch {
  struct Found {
    std::string name;
    uint8_t attribute;
    uint32_t size;
  };
  std::vector<Found> found;
  size_t next = 0;
};

struct PcBlock {
  uint16_t segment;
  uint16_t paragraphs;
};

struct PcRegisters {
  uint16_t ax, bx, cx, dx, si, di, bp, sp, ds, es, ss, cs, ip, flags;
};

// One emulated machine, ready to load one program.
struct EmulatedPc {
  uc_struct* uc = nullptr;
  uint8_t* memory = nullptr;  // the 1 MiB, shared with Unicorn

  uint64_t instructionsPerSecond = PcDefaultInstructionsPerSecond;
  uint64_t instructions = 0;
  uint64_t instructionLimit = 0;  // 0: none

  // Counting by a code hook on every instruction instead of by blocks (slow; a check of
  // the block counts).
  bool countEveryInstruction = false;
  // Instructions of each block seen, by its address; size and bytes tell when other code
  // has come to the same address.
  struct BlockCount {
    uint32_t size;
    uint64_t hash;
    uint32_t instructions;
  };
  std::unordered_map<uint64_t, BlockCount> blockCounts;

  // DOS.
  std::filesystem::path driveC;  // what C:\ holds
  std::string environment;       // NAME=value strings, NUL separated
  uint16_t pspSegment = 0;
  std::vector<PcBlock> blocks;  // allocated, the program's own first
  // The most paragraphs that blocks besides the program's own held at once, their headers
  // included: the memory a program takes beyond its image.
  uint32_t peakBlockParagraphs = 0;
  uint16_t memoryTop = 0xA000;
  PcFile files[20];
  std::string currentDirectory;  // of drive C, without the drive and the first backslash
  uint32_t dta = 0;              // linear; the PSP's 80h until the program sets its own
  std::vector<PcSearch> searches;
  // What the disk takes before it is full: writes beyond it are cut short, as DOS cuts them.
  uint64_t diskFreeBytes = UINT64_MAX;
  // A write-protected disk: every change to it is a critical error, which DOS puts to the
  // program's int 24h handler.
  bool writeProtected = false;
  unsigned uniqueNames = 0;
  // Keys handed over only when the program waits for one, as the editor's key scripts give
  // them (DOS 07h bytes); each wait records the text screen first. The run stops at a wait
  // once they are used up.
  bool keysOnDemand = false;
  std::deque<uint8_t> demandKeys;
  std::vector<PcTextScreen> keyWaitScreens;
  bool keysUsedUp = false;
  uint8_t extendedScanPending = 0;
  bool haveScanPending = false;

  // BIOS and devices.
  uint8_t videoMode = 3;
  bool hasVga = true;
  uint8_t dac[768];
  uint8_t dacWriteIndex = 0, dacWriteComponent = 0, dacReadIndex = 0, dacReadComponent = 0;
  PcTimer timer;
  uint16_t timer2Divisor = 0;
  bool timer2HighNext = false;
  uint8_t port61 = 0;
  uint64_t toneStartNs = 0;
  std::vector<PcTone> tones;
  PcPic pic[2];
  PcDma dma;
  PcDsp dsp;
  PcSoundBlaster soundBlaster;
  std::deque<uint16_t> keyBuffer;
  std::vector<PcKey> keySchedule;
  size_t nextKey = 0;

  // The run.
  bool exited = false;
  int exitCode = -1;
  std::vector<std::string> faults;
  std::string output;  // standard output, as DOS got it
  std::vector<PcSnapshot> snapshots;
  std::vector<std::vector<uint8_t>> screens;
  uint64_t lastSnapshotRetrace = UINT64_MAX;
  std::vector<PcSoundRun> sound;
  std::vector<uint16_t> dspCommands;  // every command byte the DSP took
  uint32_t irqsDelivered = 0;
  // The instruction count at the first poll of each wait for a retrace (a poll more than
  // a loop's length after the one before), for measuring the work between retraces.
  std::vector<uint64_t> retraceWaitStarts;
  // Far calls to offset 0 of a segment, the way the player calls the voice driver: BX (the
  // function) and the time of each.
  std::vector<std::pair<uint16_t, uint64_t>> segmentEntries;
  // The code at the first such call (the voice driver's, for the player), and the
  // instructions run in its image from then on: the driver's share of the processor.
  uint32_t driverCodeAt = 0;
  uint64_t driverInstructions = 0;
  uint64_t lastPollInstructions = 0;
  // Offsets in the program's own segment (the PSP's: tiny-model images run there) whose
  // entry is recorded, for benchmarks that time a stretch of code.
  std::vector<uint16_t> watchedOffsets;
  std::vector<PcWatchedEntry> watchedEntries;

  // Every observation of time the program made, in order, in the form the host machine's
  // replayed clock takes: polls of the input status port that saw a retrace, counter 0
  // latched or read, the BIOS time of day, keyboard status tests.
  std::vector<ClockReading> clockReadings;
  // The voice driver's status word, found from the driver's function 5 (ES:DI), and each
  // value it took, seen at the start of the next block.
  uint32_t statusWordAt = 0;  // 0: not yet known
  uint16_t statusWordSeen = 0;
  std::vector<std::pair<uint64_t, uint16_t>> statusChanges;

  // For a test that plays a part of the machine itself (the program that feeds a streamed
  // voice its ring): `beforeBlock` runs before each block the processor runs, and the
  // processor sees what it changed; `onDriverCall` at each far call to offset 0 of a
  // segment, with BX, before the called code runs; `onDmaOutput` as the DSP starts an 8-bit
  // DMA output, with the channel's linear address and bytes.
  std::function<void(EmulatedPc&)> beforeBlock;
  std::function<void(EmulatedPc&, uint16_t function)> onDriverCall;
  std::function<void(EmulatedPc&, uint32_t linear, uint32_t bytes)> onDmaOutput;

  // Between the hooks and the run loop: a stop is asked for at the next block.
  bool stopRequested = false;
  int softwareVector = -1;  // an int to a vector the program owns, for the loop to take
};

// A machine switched on: BIOS vectors and data area, text mode 3 with its palette, drive C
// at `driveC`, BLASTER in the environment (none when empty) and a Sound Blaster where
// `card` says in the same notation (none when empty: its ports are open bus).
bool PcStart(EmulatedPc& pc, const std::filesystem::path& driveC, const std::string& blaster,
             const std::string& card);
void PcStop(EmulatedPc& pc);

// The header fields of an MZ image as the loader used them.
struct MzLayout {
  uint32_t imageOffset;  // header bytes
  uint32_t imageBytes;   // what the size fields describe, less the header
  uint16_t minExtra, maxExtra;
  uint16_t ss, sp, cs, ip;  // relative to the load segment
};
bool ReadMzLayout(const std::vector<uint8_t>& file, MzLayout& layout, std::string& error);

// Loads `dosPath` (a file under drive C, e.g. "C:\\DEMO.EXE") as DOS would for `tail`
// and leaves the registers at its entry. False with a fault when it cannot.
bool PcLoadProgram(EmulatedPc& pc, const std::string& dosPath, const std::string& tail);

// Runs until the program exits, a fault occurs or the instruction limit is reached.
void PcRun(EmulatedPc& pc);

uint64_t PcNowNs(const EmulatedPc& pc);
uint32_t PcLinear(uint16_t segment, uint16_t offset);
void PcFault(EmulatedPc& pc, const std::string& text);
PcRegisters PcReadRegisters(EmulatedPc& pc);
void PcWriteRegisters(EmulatedPc& pc, const PcRegisters& regs);

// Devices (pc_devices.cpp).
void PcDevicesReset(EmulatedPc& pc);
uint8_t PcPortIn(EmulatedPc& pc, uint16_t port);
void PcPortOut(EmulatedPc& pc, uint16_t port, uint8_t value);
// Moves the devices on to the present: the DSP's output and its interrupt, due keys.
void PcDevicesAdvance(EmulatedPc& pc);
// The key buffer's head and tail in the BIOS data area, after keys came or went.
void PcKeyBufferToBios(EmulatedPc& pc);
// The vector of the interrupt the PICs would deliver now, or -1; acknowledging takes it.
int PcPendingInterrupt(EmulatedPc& pc, bool acknowledge);
void PcRaiseIrq(EmulatedPc& pc, uint8_t irq);
uint16_t PcTimerCount(const EmulatedPc& pc);
uint32_t PcBiosTicks(const EmulatedPc& pc);
void PcSnapshotNow(EmulatedPc& pc, bool atExit);
// The palette the BIOS loads with a mode (the one the host machine's BIOS loads).
void PcLoadModePalette(EmulatedPc& pc, uint8_t mode);

// Services (pc_services.cpp): a software interrupt; false when unhandled (a fault).
bool PcSoftwareInterrupt(EmulatedPc& pc, uint32_t vector);
// The address of the BIOS's own routine for a vector.
constexpr uint16_t PcBiosSegment = 0xF000;
inline uint16_t PcBiosVectorOffset(uint8_t vector) { return uint16_t(0x0100 + vector * 4); }
