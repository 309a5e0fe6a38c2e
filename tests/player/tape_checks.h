// What the headless tape of a run holds, for the sound tests of the player.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tests/support/player_run.h"

// The tape's sample at `ns` of the run's time.
inline size_t tapeIndex(const PlayerRun& run, uint64_t ns) { return size_t(ns * run.tapeRate / 1000000000ull); }

// Whether the tape holds `samples` from `at`.
inline ::testing::AssertionResult heardAt(const PlayerRun& run, const Bytes& samples, size_t at) {
  if (run.tape.size() < at + samples.size())
    return ::testing::AssertionFailure() << "the tape ends at " << run.tape.size();
  auto differs = std::mismatch(samples.begin(), samples.end(), run.tape.begin() + long(at));
  if (differs.first != samples.end())
    return ::testing::AssertionFailure() << "sample " << differs.first - samples.begin() << " differs";
  return ::testing::AssertionSuccess();
}

// Whether nothing but silence is heard from `at` to the tape's end.
inline bool silentFrom(const PlayerRun& run, size_t at) {
  return std::all_of(run.tape.begin() + long(std::min(at, run.tape.size())), run.tape.end(),
                     [](uint8_t s) { return s == 128; });
}
