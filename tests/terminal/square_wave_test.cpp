/*
 * Checks the samples squareWave writes, mostly through wave(), which sizes the buffer with
 * squareWaveLength and verifies the returned count. The tests cover length, exact and fractional
 * periods, silence and a buffer shorter than the tone.
 */
#include "platform/terminal/speaker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int16_t A = 1000;

std::vector<int16_t> wave(uint16_t hz, uint16_t ms, int rate) {
  // The 8 extra elements hold a value that no sample can have, so a write past the end is noticed.
  std::vector<int16_t> out(squareWaveLength(ms, rate) + 8, 12345);
  size_t n = squareWave(hz, ms, rate, A, out.data(), out.size());
  EXPECT_EQ(n, squareWaveLength(ms, rate));
  for (size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 12345) << "written past the tone";
  out.resize(n);
  return out;
}

TEST(SquareWave, LengthIsRateTimesDuration) {
  struct Case {
    uint16_t ms;
    int rate;
    size_t samples;
  } cases[] = {{100, 48000, 4800}, {1, 44100, 44}, {0, 48000, 0}, {30, 22050, 661}, {65535, 48000, 3145680}};
  // Fractions are cut off: 30 ms at 22050 is 661.5 and gives 661. For 65535 ms the product before
  // dividing by 1000 is 3145680000, too large for a signed 32-bit int.
  for (const Case& c : cases) EXPECT_EQ(squareWaveLength(c.ms, c.rate), c.samples) << c.ms;
}

TEST(SquareWave, WholePeriodsAreExact) {
  std::vector<int16_t> s = wave(1000, 100, 48000);  // 48 samples a period
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], i % 48 < 24 ? A : -A) << i;
}

TEST(SquareWave, FractionalPeriodsDoNotDrift) {
  // 48000 / 440 is not whole: half-periods are 54 or 55 samples, and one second holds
  // exactly 440 periods.
  std::vector<int16_t> s = wave(440, 1000, 48000);
  ASSERT_EQ(s[0], A);
  // Starts at 1 because the first half-period is already high and no change of sign announces it.
  int rises = 1;
  size_t run = 1;
  for (size_t i = 1; i < s.size(); ++i) {
    ASSERT_TRUE(s[i] == A || s[i] == -A);
    if (s[i] != s[i - 1]) {
      EXPECT_TRUE(run == 54 || run == 55) << "half-period of " << run << " at " << i;
      // The increment below then counts the current sample as the first of the new half-period.
      run = 0;
      if (s[i] == A) ++rises;
    }
    ++run;
  }
  EXPECT_EQ(rises, 440);
}

TEST(SquareWave, SilenceForZeroAndForPitchesTheRateCannotCarry) {
  for (uint16_t hz : {0, 24001, 65535}) {
    std::vector<int16_t> s = wave(hz, 50, 48000);
    ASSERT_EQ(s.size(), 2400u);
    for (int16_t v : s) ASSERT_EQ(v, 0) << hz;
  }
  // Half the rate is the highest pitch: one sample up, one down.
  std::vector<int16_t> s = wave(24000, 1, 48000);
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], i % 2 == 0 ? A : -A);
}

TEST(SquareWave, ShortBufferTakesOnlyTheStart) {
  int16_t out[11];
  out[10] = 777;
  EXPECT_EQ(squareWave(1000, 100, 48000, A, out, 10), 10u);
  EXPECT_EQ(out[0], A);
  EXPECT_EQ(out[10], 777);
}

}  // namespace
