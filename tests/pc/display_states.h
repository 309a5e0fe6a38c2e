// What a display showed, as both machines report it: the mode, the DAC and, in mode 0x13,
// the screen, from a retrace on. The emulated PC takes one at the first poll of the input
// status port in each retrace, the host machine at each retrace it reaches; both take a
// last one at the program's exit.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DisplayState {
  uint64_t retrace;  // 1/70 s periods since the machine was switched on
  uint64_t ns;       // of virtual time
  uint8_t mode;
  std::array<uint8_t, 768> dac;
  std::vector<uint8_t> screen;  // empty in text modes
  bool atExit;
};

// Equal as pictures: mode, DAC and screen, whatever the time.
bool SamePicture(const DisplayState& a, const DisplayState& b);

// The states in order with each run of equal pictures kept once, at its first retrace.
std::vector<DisplayState> DistinctStates(const std::vector<DisplayState>& states);

// A short account of where two pictures differ, for failure messages.
std::string PictureDifference(const DisplayState& a, const DisplayState& b);
