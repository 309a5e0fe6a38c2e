// The voice driver on the host, with the contract of the one carried for DOS: initialise,
// take the status word's address, start output of VOC data blocks from memory in the
// background, stop, terminate. It plays 8-bit PCM (blocks 1 with pack 0, 2, 3 silence,
// 8 before 1, 9 with 8-bit mono), sets the status word to 0xFFFF while it plays, to a
// marker's value at block 4 and to 0 at the end; blocks it cannot play are stepped over by
// their length, and nothing past the bytes it was handed is read.
//
// Output is pulled at the listener's rate: by the audio device in a window, and headless
// by a tape that follows the virtual clock and becomes the WAV file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint16_t VoicePlaying = 0xFFFF;
constexpr uint32_t TapeDefaultRate = 22050;  // when no sound gives the tape its rate

struct HostVoiceCall {
  uint16_t function;
  uint64_t atNs;
  uint16_t length;  // bytes of data blocks handed over, for function 6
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

  // Headless: the samples the listener heard, from time 0, at tapeRate (the first sound's
  // rate). tapeOn makes the tape follow the clock, as it must for sounds to end without an
  // audio device; keepTape keeps what it heard.
  bool tapeOn;
  bool keepTape;
  bool tapeStarted;
  uint32_t tapeRate;
  uint64_t tapeLength;  // samples heard so far
  std::vector<uint8_t> tape;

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
};

extern HostVoice hostVoice;

void resetHostVoice();
// Fills `count` unsigned 8-bit samples at `rate` with what is playing, 128 for silence,
// moving the sound on by as much.
void hostVoiceFill(uint8_t* out, uint32_t count, uint32_t rate);
// Headless: the tape up to `nowNs`; the clock calls it as virtual time moves.
void hostVoiceFollow(uint64_t nowNs);
// Headless, at the end of a run: the tape up to `nowNs`, at the default rate if no sound
// ever played.
void hostVoiceFinishTape(uint64_t nowNs);
// Whether a sound is being played.
bool hostVoiceBusy();
