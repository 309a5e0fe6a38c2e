// The voice driver on the host, with the contract of the one carried for DOS: initialise,
// take the status word's address, start output of VOC data blocks from memory in the
// background, stop, terminate. It reads the blocks exactly as driver/voice_driver.s does
// and plays what that driver sends the card: 8-bit mono PCM (block 1 unpacked, 2 after a
// playable block, 8 for mono before 1, 9 with 8-bit mono), silences (3), markers (4, a
// value other than 0 into the status word), repeats (6 to 7, count + 1 times, FFFFh for
// ever, a later 6 taking the place of an open one), each sample lasting 256 - time
// constant microseconds. Stereo, packed and 16-bit data are stepped over, as are texts
// and unknown blocks; nothing past the bytes it was handed is read. Its pauses too, the
// 2 ms silences at 10 kHz with which that driver leaves the program it interrupts its
// share of the processor: after 16 block headers with no output of 1 ms or more, and after
// a loop pass that played less than 1 ms (each pass starting with the whole 16).
//
// Output is pulled at the listener's rate: by the audio device in a window, and headless
// by a tape that follows the virtual clock and becomes the WAV file. The work is in
// proportion to the samples pulled and to the data's size: a repeat's body is walked once
// for each state it is entered in (at most a few) and then replayed, and time passed over
// without listening skips whole passes of a loop at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t VoicePlaying = 0xFFFF;
constexpr uint32_t TapeDefaultRate = 22050;  // when no sound gives the tape its rate

// The call a whole sound is logged as: the DOS machine's streaming function.
constexpr uint16_t WholeSoundCall = 10;

struct HostVoiceCall {
  uint16_t function;
  uint64_t atNs;
  uint32_t length;  // bytes of data blocks handed over, for function 6 and a whole sound
};

// The status word as another machine's driver left it, from `ns` on.
struct HostVoiceStatus {
  uint64_t ns;
  uint16_t value;
};

struct HostVoice {
  uint16_t initialiseResult;  // what function 3 returns; tests make it fail
  bool initialised;
  bool terminated;
  volatile uint16_t* status;
  std::vector<HostVoiceCall> calls;  // every call, in order
  std::vector<uint8_t> image;        // the driver image found in the block at function 3

  // Headless: the tape follows the clock from time 0 at tapeRate (the rate of the first
  // sound's first samples), as it must for sounds to end without an audio device. What it
  // hears goes to tapeSink a piece at a time; without a sink it is not even made.
  bool tapeOn;
  bool tapeStarted;
  uint32_t tapeRate;
  uint64_t tapeLength;  // samples heard so far
  void (*tapeSink)(const uint8_t* samples, uint32_t count);

  // A replayed run: the status word follows another machine's, taking each value as the
  // clock reaches its time, instead of changing as the sound reaches its end or a marker;
  // the calls' own changes stay.
  bool statusReplayed;
  std::vector<HostVoiceStatus> statusTape;
  size_t statusNext;
  uint32_t endsWhilePlaying;  // replayed ends that came while this voice still had samples

  // Around every change the player makes, for an audio device pulling from its own thread.
  void (*lock)();
  void (*unlock)();

  // Block headers read since the reset, for tests of the work a sound costs.
  uint64_t blocksWalked;

  // A whole sound's data blocks, read from the file at its start.
  std::vector<uint8_t> wholeSound;
};

extern HostVoice hostVoice;

void resetHostVoice();
// Fills `count` unsigned 8-bit samples at `rate` with what is playing, 128 for silence,
// moving the sound on by as much.
void hostVoiceFill(uint8_t* out, uint32_t count, uint32_t rate);
// Moves the sound on by `count` samples at `rate` without making them.
void hostVoiceSkip(uint64_t count, uint32_t rate);
// Headless: the tape up to `nowNs`; the clock calls it as virtual time moves.
void hostVoiceFollow(uint64_t nowNs);
// Headless, at the end of a run: the tape up to `nowNs`, at the default rate if no sound
// ever played.
void hostVoiceFinishTape(uint64_t nowNs);
// Whether a sound is being played.
bool hostVoiceBusy();
// A whole sound's data blocks become the voice's and start playing, as function 6 starts a
// buffer; the end of one after function 8 gives its bytes back.
void hostVoiceStartWhole(std::vector<uint8_t> data);
void hostVoiceEndWhole();
