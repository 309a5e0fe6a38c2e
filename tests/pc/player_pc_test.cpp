// The DOS player image and the voice driver image on the emulated PC against the player
// core on the host machine, presentation by presentation: the same pictures in the same
// order, at the same retraces until the first animation frame and never earlier after it,
// the same output and exit code, and the driver sending exactly the samples of the VOC data.
//
// Times: the host's virtual clock moves only when the player polls it, so decoding a frame
// takes it no time; on the PC every instruction takes time. The animation's deadlines are
// measured from the clock read after frame 1 has been decoded, so from there on the DOS
// pictures come later by the DOS decoding time (and more where a 386 cannot keep up with
// the file's speed). What must hold is that the DOS player is never early, and that what
// lags stays lagged: a picture may come at most one retrace less late than the one before
// it (the phase of the 70 Hz retraces against the player's clock units).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/host/machine_keyboard.h"
#include "tests/dos/presentation_files.h"
#include "tests/driver/voc_sounds.h"
#include "tests/pc/host_session.h"
#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;

enum class SoundCheck { None, Whole, Prefix };

struct Case {
  const char* name;
  uint8_t fadeIn, fadeOut;
  std::vector<std::pair<const char*, uint8_t>> records;  // "fli/..." with repeats, "voc/...", "stop", "wait"
  SoundCheck sound;
  uint16_t keyWaiting;  // a key in the buffer from the start, 0 for none
  bool vga;
  const char* output;
  bool soundCard = true;  // else none where BLASTER says, and the host's driver refuses too
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

// Presentations of the real files: fades of every kind, the animations' special cases
// (an empty frame after frame 1, odd chunk lengths, large deltas, deltas starting at line
// 200, palette changes mid-animation), sounds of block types 1 and 9 and one without a
// terminator, a sound cut by a stop record, the wrong file type, Esc or another key
// waiting, no VGA.
const Case Cases[] = {
    {"SoundUnderAnimationThenWait", 2, 2,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 1}, {"wait", 0}},
     SoundCheck::Whole, 0, true, ""},
    {"EmptyFrameAfterTheFirstTwice", 0, 1, {{"fli/flicdt_Bball.fli", 2}}, SoundCheck::None, 0,
     true, ""},
    {"LargeDeltasUnderASoundStopped", 1, 2,
     {{"voc/roadwarrior_PLANE1.VOC", 0}, {"fli/flicdt_warbeat.fli", 1}, {"stop", 0}},
     SoundCheck::Prefix, 0, true, ""},
    {"OddChunkLengths", 0, 0, {{"fli/allegropas_intro.fli", 1}}, SoundCheck::None, 0, true, ""},
    {"DeltasFromLine200", 2, 0, {{"fli/flicdt_Pacman.fli", 1}}, SoundCheck::None, 0, true, ""},
    {"PaletteChangesMidAnimation", 0, 2, {{"fli/pillow_a.fli", 1}}, SoundCheck::None, 0, true,
     ""},
    {"TwoSoundsWaitedFor", 0, 2,
     {{"voc/roadwarrior_SIREN.VOC", 0}, {"wait", 0}, {"voc/allegro5_welcome.voc", 0}, {"wait", 0}},
     SoundCheck::Whole, 0, true, ""},
    {"SoundWithoutTerminator", 1, 1, {{"voc/qb40_TEST1.VOC", 0}, {"wait", 0}}, SoundCheck::Whole,
     0, true, ""},
    {"FlcRefusedEachTime", 0, 0, {{"fli/pillow_2422.flc", 2}}, SoundCheck::None, 0, true,
     "Not correct type of file\n"},
    {"EscWaitingEndsAtTheFirstAnimation", 2, 1,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 3}, {"fli/flicdt_Bball.fli", 1}},
     SoundCheck::None, KeyWordEsc, true, ""},
    {"OtherKeyWaitingSkipsOneAnimationRecord", 0, 2,
     {{"fli/animatorpro_ANN2.FLI", 2}, {"fli/flicdt_Bball.fli", 1}}, SoundCheck::None, 0x3920,
     true, ""},
    {"NoSoundCardPlaysSilently", 2, 2,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 1}, {"wait", 0}, {"stop", 0}},
     SoundCheck::None, 0, true, "", false},
    {"NoVga", 0, 2, {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 1}},
     SoundCheck::None, 0, false, "Necesitas un monitor VGA o MCGA. Lo Siento...\n"},
};

class PlayerOnPc : public testing::TestWithParam<Case> {};

// The time constant the card is given for a file's first sound block: stored in a type 1
// block, 256 - 1,000,000 / rate (whole numbers) for the rate of a type 9 block.
uint8_t FirstTimeConstant(const Bytes& voc) {
  size_t at = 26;
  while (at + 4 <= voc.size() && voc[at] != 0) {
    uint32_t length = voc[at + 1] | voc[at + 2] << 8 | voc[at + 3] << 16;
    if (voc[at] == 1 && at + 5 < voc.size()) return voc[at + 4];
    if (voc[at] == 9 && at + 8 <= voc.size()) {
      uint32_t rate = voc[at + 4] | voc[at + 5] << 8 | voc[at + 6] << 16 | uint32_t(voc[at + 7]) << 24;
      return rate ? NewFormatTimeConstant(rate) : 0;
    }
    at += 4 + length;
  }
  return 0;
}

Bytes Presentation(const Case& c, std::vector<Bytes>& sounds) {
  std::vector<TestRecord> records;
  for (const auto& [name, repeat] : c.records) {
    std::string n = name;
    if (n == "stop") records.push_back(plainRecord(3));
    else if (n == "wait") records.push_back(plainRecord(4));
    else if (n.rfind("voc/", 0) == 0) {
      sounds.push_back(readBytes(Fixtures / n));
      records.push_back(soundRecord(sounds.back()));
    } else {
      records.push_back(animationRecord(readBytes(Fixtures / n), repeat));
    }
  }
  return assemblePresentation(readBytes(CLIPSHOW_PLAYER_IMAGE), readBytes(CLIPSHOW_VOICE_DRIVER),
                              c.fadeIn, c.fadeOut, records);
}

TEST_P(PlayerOnPc, SameAsTheHostCore) {
  const Case& c = GetParam();
  if (!fs::is_directory(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  std::vector<Bytes> sounds;
  Bytes file = Presentation(c, sounds);

  PcSetup pcSetup;
  pcSetup.files = {{"DEMO.EXE", file}};
  pcSetup.program = "DEMO.EXE";
  pcSetup.vga = c.vga;
  if (!c.soundCard) pcSetup.card = "";
  HostSetup hostSetup;
  hostSetup.vga = c.vga;
  hostSetup.initialiseResult = c.soundCard ? 0 : 1;
  if (c.keyWaiting) {
    pcSetup.keys.push_back({0, c.keyWaiting});
    hostSetup.keys.push_back({0, c.keyWaiting});
  }
  PcOutcome dos = RunOnPc(pcSetup);
  HostOutcome host = RunOnHost(file, hostSetup);

  ASSERT_TRUE(dos.faults.empty()) << Describe(dos);
  ASSERT_TRUE(dos.exited) << Describe(dos);
  EXPECT_EQ(dos.exitCode, 1);
  EXPECT_EQ(dos.exitCode, host.exitCode);
  EXPECT_EQ(HostLines(dos.output), host.output);
  EXPECT_EQ(host.output, c.output);
  // The player releases the same blocks itself (a driver that refused keeps its block until
  // DOS takes it back); DOS gets back every vector; the driver leaves the PIC as it was.
  EXPECT_EQ(dos.blocksLeft, host.blocksAtExit);
  EXPECT_LE(dos.blocksLeft, c.soundCard ? 0u : 1u);
  EXPECT_TRUE(dos.vectorsAsAtStart);
  EXPECT_TRUE(dos.picMasksAsAtStart);

  // The five driver calls, in the same order.
  std::vector<uint16_t> hostCalls;
  for (const HostVoiceCall& call : host.calls) hostCalls.push_back(call.function);
  EXPECT_EQ(dos.driverCalls, hostCalls);

  std::vector<DisplayState> d = DistinctStates(dos.states), h = DistinctStates(host.states);
  ASSERT_FALSE(h.empty());
  size_t common = std::min(d.size(), h.size());
  for (size_t i = 0; i < common; ++i)
    ASSERT_TRUE(SamePicture(d[i], h[i])) << "picture " << i << " of " << h.size() << ": "
                                         << PictureDifference(d[i], h[i]);
  ASSERT_EQ(d.size(), h.size()) << "pictures: the DOS player showed " << d.size()
                                << ", the host core " << h.size();

  size_t firstFrame = 0;
  while (firstFrame < h.size() && h[firstFrame].mode != 0x13) ++firstFrame;
  long long lag = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    long long now = (long long)d[i].retrace - (long long)h[i].retrace;
    if (i <= firstFrame) {
      EXPECT_EQ(now, 0) << "picture " << i << " came at retrace " << d[i].retrace
                        << " on DOS and " << h[i].retrace << " on the host";
    }
    EXPECT_GE(now, 0) << "picture " << i << " came early on DOS";
    EXPECT_GE(now, lag - 1) << "picture " << i << " caught up " << lag - now << " retraces";
    lag = now;
  }
  std::printf("%zu pictures alike; the DOS player ends %lld retraces after the host core (%.2f s "
              "against %.2f s of virtual time)\n",
              h.size(), lag, double(dos.endNs) / 1e9, double(host.endNs) / 1e9);

  // The sound: 8-bit mono, at the time constant of the data, the samples of the blocks.
  Bytes played;
  for (const PcSoundRun& run : dos.sound) {
    EXPECT_FALSE(run.stereo) << "the mixer was left in stereo";
    if (!run.silence) played.insert(played.end(), run.samples.begin(), run.samples.end());
  }
  EXPECT_EQ(dos.mixerOutput & 0x02, 0);
  Bytes expected;
  for (const Bytes& voc : sounds) {
    VocSamples samples = vocSamples(voc);
    expected.insert(expected.end(), samples.samples.begin(), samples.samples.end());
  }
  switch (c.sound) {
    case SoundCheck::None:
      if (c.keyWaiting != KeyWordEsc && c.vga) EXPECT_TRUE(played.empty());
      break;
    case SoundCheck::Whole:
      EXPECT_TRUE(played == expected) << "played " << played.size() << " samples of "
                                      << expected.size();
      break;
    case SoundCheck::Prefix:
      ASSERT_FALSE(played.empty());
      ASSERT_LT(played.size(), expected.size());
      EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
      break;
  }
  if (c.sound != SoundCheck::None) {
    uint8_t firstConstant = FirstTimeConstant(sounds[0]);
    bool found = false;
    for (const PcSoundRun& run : dos.sound)
      if (!run.silence && !found) {
        EXPECT_EQ(run.timeConstant, firstConstant);
        found = true;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayerOnPc, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
