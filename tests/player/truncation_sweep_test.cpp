// One presentation of real files cut at many lengths, every cut played to its end under
// the address and undefined-behaviour sanitizers: each run ends with exit code 1, without
// a hang, with every block released; with its sounds loaded, and played whole.
#include <gtest/gtest.h>

#include <set>

#include "presentation/presentation.h"
#include "tests/support/player_run.h"
#include "tests/support/presentation_builder.h"

namespace {

// The header's flags byte as `flags`.
void sweep(uint8_t flags) {
  Presentation p;
  p.fadeIn = 1;
  p.fadeOut = 2;
  p.records = {soundRecord(readFixture("voc/roadwarrior_SIREN.VOC")),
               animationRecord(readFixture("fli/animatorpro_ANN2.FLI"), 2),
               opRecord(OpWaitSound),
               soundRecord(readFixture("voc/qb40_TEST1.VOC")),
               animationRecord(readFixture("fli/flicdt_Bball.fli"), 1),
               opRecord(OpStopSound)};
  Bytes whole = build(p);
  whole[TestImageLength + DriverImageLength + PresentationFlagsOffset] = flags;

  // Lengths across the whole file, and each side of every boundary of the layout.
  std::set<size_t> cuts;
  for (size_t n = 0; n <= whole.size(); n += whole.size() / 300 + 1) cuts.insert(n);
  std::vector<size_t> edges = {
      28, 32, TestImageLength, TestImageLength + 5108, TestImageLength + 5110, FirstRecordOffset};
  size_t at = FirstRecordOffset;
  for (const Bytes& record : p.records) {
    edges.push_back(at + 1);
    edges.push_back(at + 5);
    edges.push_back(at + 16);
    edges.push_back(at + 16 + 26);
    edges.push_back(at + 16 + 128);
    at += record.size();
    edges.push_back(at);
  }
  for (size_t edge : edges)
    for (size_t n = edge > 2 ? edge - 2 : 0; n <= edge + 2 && n <= whole.size(); ++n) cuts.insert(n);

  for (size_t n : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(whole.size()));
    RunSetup setup;
    setup.limitSeconds = 120;
    PlayerRun run = runPresentation(Bytes(whole.begin(), whole.begin() + long(n)), setup);
    ASSERT_FALSE(run.limitReached);
    ASSERT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.blocksAtExit, 0u);
  }
}

TEST(TruncationSweep, EveryCutEndsWithExitCodeOne) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  sweep(0);
}

TEST(TruncationSweep, EveryCutOfAWholeSoundsPresentationEndsWithExitCodeOne) {
  if (fixturesFolder().empty()) GTEST_SKIP() << "needs the real files in CLIPSHOW_FIXTURES";
  sweep(PresentationSoundsWhole);
}

}  // namespace
