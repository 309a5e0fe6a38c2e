/*
 * Compares recorded display states by mode, DAC palette and screen pixels, and puts their first
 * difference into words for a test's message. Thinning a run of states drops only repeats next to
 * each other, so a picture that comes back later is kept. The description follows the same order
 * as the comparison and stops at the first part that differs.
 */
#include "tests/pc/display_states.h"

#include <cstdio>

bool SamePicture(const DisplayState& a, const DisplayState& b) {
  return a.mode == b.mode && a.dac == b.dac && a.screen == b.screen;
}

std::vector<DisplayState> DistinctStates(const std::vector<DisplayState>& states) {
  std::vector<DisplayState> distinct;
  for (const DisplayState& s : states)
    if (distinct.empty() || !SamePicture(distinct.back(), s)) distinct.push_back(s);
  return distinct;
}

std::string PictureDifference(const DisplayState& a, const DisplayState& b) {
  char text[200];
  if (a.mode != b.mode) {
    std::snprintf(text, sizeof text, "mode %02Xh against %02Xh", a.mode, b.mode);
    return text;
  }
  for (size_t i = 0; i < a.dac.size(); ++i) {
    if (a.dac[i] != b.dac[i]) {
      std::snprintf(text, sizeof text, "DAC component %zu (colour %zu): %u against %u", i, i / 3, a.dac[i],
                    b.dac[i]);
      return text;
    }
  }
  if (a.screen.size() != b.screen.size()) return "one screen is missing";
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < a.screen.size(); ++i) {
    if (a.screen[i] != b.screen[i]) {
      if (differing++ == 0) first = i;
    }
  }
  if (differing == 0) return "the same picture";
  // Pixels lie in rows of 320, so index 1000 is x 40, y 3.
  std::snprintf(text, sizeof text, "%zu pixels differ, the first at x %zu y %zu: %u against %u", differing,
                first % 320, first / 320, a.screen[first], b.screen[first]);
  return text;
}
