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


// The page of `file` on virtual time against clipshow-play --headless; the headless WAV's
// samples, counted.
uint64_t pageSoundsAsHeadless(const Bytes& file, const std::string& name, const ScratchDir& dir) {
  SCOPED_TRACE(name);
  fs::create_directories(dir.path / name);
  const std::string exe = dir / (name + "/SHOW.EXE"), page = dir / (name + "/show.html");
  writeBytes(exe, file);
  HeadlessRun native = playHeadless(exe, dir / name);
  EXPECT_EQ(native.exitCode, 1);
  std::string errors;
  EXPECT_EQ(writePage(exe, page, errors), 0) << errors;
  PageReport report = loadOnVirtualTime("file://" + page, dir / (name + "/profile"));
  std::printf("%s: %zu frames, %s samples (headless %llu), exit %s\n", name.c_str(), native.frames.size(),
              report.get("samples").c_str(), (unsigned long long)native.samples, report.get("exit").c_str());
  sameAsNative(report, native);
  return native.samples;
}

// 100,000 samples at 22,222 Hz (4.5 s) in two blocks under an animation played twice; and
// the same behind 20 MB of text blocks, more than the page's first memory holds, which the
// page must find room for as the native player does.
TEST(WholeSoundWebPage, ThePagesVoiceIsTheWavOfTheWholeSound) {
  if (!chromiumAvailable()) GTEST_SKIP() << "chromium is not installed (sudo apt-get install chromium)";
  ScratchDir dir;
  const Bytes samples = rampSamples(100000, 7);
  const Bytes blocks = vocSound(211, Bytes(samples.begin(), samples.begin() + 70000)) +
                       vocBlock(2, Bytes(samples.begin() + 70000, samples.end())) + vocEnd();
  const struct {
    const char* name;
    Bytes voc;
  } cases[] = {{"whole", vocFile({blocks})},
               {"behind_20_MB", vocFile({vocBlock(5, Bytes(16000000, 'x')), vocBlock(5, Bytes(4000000, 'y')), blocks})}};
  for (const auto& c : cases) {
    ASSERT_GT(c.voc.size(), 64000u);
    Presentation p;
    p.records = {soundRecord(c.voc), animationRecord(countingFli(6, 3), 2), opRecord(OpWaitSound)};
    Bytes file = build(p);
    file[TestImageLength + DriverImageLength + PresentationFlagsOffset] = PresentationSoundsWhole;
    // The whole sound is on the tape: its samples as the 22,222 Hz tape hears the card's
    // 22,222.2 (one in 100,000 passed over), where 64,000 bytes would stop at 63,968.
    EXPECT_GE(pageSoundsAsHeadless(file, c.name, dir), 99999u) << c.name;
  }
}

}  // namespace
