// The web page of a presentation that asks for whole sounds: the voice samples the page
// hands to Web Audio are the headless WAV's, sample for sample, for a sound longer than the
// 64,000 bytes a presentation without the flag plays, and they hold all of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "presentation/presentation.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/run_tool.h"
#include "tests/web/web_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(WholeSoundWebPage, ThePagesVoiceIsTheWavOfTheWholeSound) {
  if (!chromiumAvailable()) GTEST_SKIP() << "chromium is not installed (sudo apt-get install chromium)";
  ScratchDir dir;
  // 100,000 samples at 22,222 Hz (4.5 s), in two blocks, under an animation played twice.
  const Bytes samples = rampSamples(100000, 7);
  const Bytes voc = vocFile({vocSound(211, Bytes(samples.begin(), samples.begin() + 70000)),
                             vocBlock(2, Bytes(samples.begin() + 70000, samples.end())), vocEnd()});
  ASSERT_GT(voc.size(), 64000u);
  Presentation p;
  p.records = {soundRecord(voc), animationRecord(countingFli(6, 3), 2), opRecord(OpWaitSound)};
  Bytes file = build(p);
  file[TestImageLength + DriverImageLength + PresentationFlagsOffset] = PresentationSoundsWhole;
  const std::string exe = dir / "SHOW.EXE", page = dir / "show.html";
  writeBytes(exe, file);

  HeadlessRun native = playHeadless(exe, dir.path);
  ASSERT_EQ(native.exitCode, 1);
  // The whole sound is on the tape: its samples as the 22,222 Hz tape hears the card's
  // 22,222.2 (one in 100,000 passed over), where 64,000 bytes would stop at 63,968.
  EXPECT_GE(native.samples, 99999u);
  std::string errors;
  ASSERT_EQ(writePage(exe, page, errors), 0) << errors;
  PageReport report = loadOnVirtualTime("file://" + page, dir / "profile");
  std::printf("whole sound: %zu frames, %s samples (headless %llu), exit %s\n", native.frames.size(),
              report.get("samples").c_str(), (unsigned long long)native.samples, report.get("exit").c_str());
  ASSERT_EQ(report.get("state"), "ended") << report.dom.substr(0, 2000);
  EXPECT_EQ(report.get("exit"), std::to_string(native.exitCode));
  EXPECT_EQ(report.get("output"), native.output);
  EXPECT_EQ(words(report.get("frames")), native.frames);
  EXPECT_EQ(report.get("samples"), std::to_string(native.samples));
  EXPECT_EQ(report.get("sample-hash"), native.sampleHash);
}

}  // namespace
