// The fades of a whole presentation for every pair of fade bytes: the text screen faded
// away and back cleared at the start, the last picture faded away and the text screen's
// colours brought back at the end, and the video mode found at the start restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/host/machine_host.h"
#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"

namespace {

struct FadePair {
  uint8_t in;
  uint8_t out;
  uint8_t startMode;
};

void PrintTo(const FadePair& c, std::ostream* out) {
  *out << "in " << int(c.in) << ", out " << int(c.out) << ", mode " << int(c.startMode);
}

bool fades(uint8_t mode) { return mode == 1 || mode == 2; }

// Every component within one step of where a fade to white (1) or black (2) ends.
bool nearlyAt(const RetraceShot& shot, uint8_t fade) {
  uint8_t target = fade == 1 ? 63 : 0;
  return std::all_of(shot.dac, shot.dac + 768, [&](uint8_t c) { return std::abs(c - target) <= 1; });
}

class PresentationFades : public ::testing::TestWithParam<FadePair> {};

TEST_P(PresentationFades, RunAtTheStartAndTheEndAroundTheGraphics) {
  const FadePair& c = GetParam();
  Presentation p;
  p.fadeIn = c.in;
  p.fadeOut = c.out;
  p.records = {opRecord(OpEnd)};
  RunSetup setup;
  setup.startMode = c.startMode;
  PlayerRun run = runPresentation(build(p), setup);
  uint8_t reference[768];
  loadModePalette(c.startMode, reference);

  EXPECT_EQ(run.exitCode, 1);
  const size_t start = fades(c.in) ? 126 : 0;
  const size_t end = fades(c.out) ? 126 : 0;
  ASSERT_EQ(run.retraces.size(), start + end);
  EXPECT_EQ(run.textClears, 1u);
  EXPECT_EQ(run.dacBlockReads, (fades(c.in) || fades(c.out) ? 1u : 0u) + (fades(c.out) ? 1u : 0u))
      << "the reference is read at the start whenever either end fades";
  if (!fades(c.in) && !fades(c.out)) {
    EXPECT_EQ(run.dacDataWrites, 0u) << "the palette is never written";
  }
  for (size_t i = 0; i < start; ++i) ASSERT_EQ(run.retraces[i].mode, c.startMode) << "start retrace " << i;
  if (fades(c.in)) {
    EXPECT_TRUE(nearlyAt(run.retraces[62], c.in)) << "the text screen faded away";
  }
  for (size_t i = start; i < start + end / 2; ++i)
    ASSERT_EQ(run.retraces[i].mode, VideoModeGraphics) << "the end fade begins on the last picture";
  for (size_t i = start + end / 2; i < start + end; ++i) ASSERT_EQ(run.retraces[i].mode, c.startMode);
  if (fades(c.out)) {
    EXPECT_TRUE(nearlyAt(run.retraces[start + 62], c.out)) << "the picture faded away";
  }
  EXPECT_EQ(run.modeAtEnd, c.startMode);
  EXPECT_EQ(0, std::memcmp(hostMachine.dac, reference, 768)) << "the text screen's own colours";
}

std::vector<FadePair> pairs() {
  std::vector<FadePair> all;
  for (uint8_t in = 0; in < 3; ++in)
    for (uint8_t out = 0; out < 3; ++out) all.push_back({in, out, 3});
  all.push_back({1, 2, 7});  // a monochrome text mode comes back as it was
  all.push_back({7, 9, 3});  // other bytes fade nothing
  return all;
}

INSTANTIATE_TEST_SUITE_P(Pairs, PresentationFades, ::testing::ValuesIn(pairs()));

}  // namespace
