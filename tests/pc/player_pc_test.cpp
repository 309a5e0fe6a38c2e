// The DOS player image and the voice driver image on the emulated PC against the player
// core on the host machine, presentation by presentation: the same states of the display,
// each at the same nanosecond, the same output and exit code, and the driver sending
// exactly the samples of the VOC data.
//
// Times: on the PC every instruction takes time, while the host's virtual clock moves only
// when the player looks at it. So the host core runs on the PC's clock: each observation of
// time it makes (a retrace found, counter 0 latched or read, the time of day, a keyboard
// test) takes the PC's time at the same observation, and the voice status word changes
// when the PC's driver changed it. Both must make the same observations in the same order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/host/machine_keyboard.h"
#include "tests/pc/host_session.h"
#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"
#include "tests/support/presentation_files.h"
#include "tests/support/voc_sounds.h"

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
    {"SoundUnderAnimationThenWait",
     2,
     2,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 1}, {"wait", 0}},
     SoundCheck::Whole,
     0,
     true,
     ""},
    {"EmptyFrameAfterTheFirstTwice", 0, 1, {{"fli/flicdt_Bball.fli", 2}}, SoundCheck::None, 0, true, ""},
    {"LargeDeltasUnderASoundStopped",
     1,
     2,
     {{"voc/roadwarrior_PLANE1.VOC", 0}, {"fli/flicdt_warbeat.fli", 1}, {"stop", 0}},
     SoundCheck::Prefix,
     0,
     true,
     ""},
    {"OddChunkLengths", 0, 0, {{"fli/allegropas_intro.fli", 1}}, SoundCheck::None, 0, true, ""},
    {"DeltasFromLine200", 2, 0, {{"fli/flicdt_Pacman.fli", 1}}, SoundCheck::None, 0, true, ""},
    {"PaletteChangesMidAnimation", 0, 2, {{"fli/pillow_a.fli", 1}}, SoundCheck::None, 0, true, ""},
    {"TwoSoundsWaitedFor",
     0,
     2,
     {{"voc/roadwarrior_SIREN.VOC", 0}, {"wait", 0}, {"voc/allegro5_welcome.voc", 0}, {"wait", 0}},
     SoundCheck::Whole,
     0,
     true,
     ""},
    {"SoundWithoutTerminator",
     1,
     1,
     {{"voc/qb40_TEST1.VOC", 0}, {"wait", 0}},
     SoundCheck::Whole,
     0,
     true,
     ""},
    {"FlcRefusedEachTime",
     0,
     0,
     {{"fli/pillow_2422.flc", 2}},
     SoundCheck::None,
     0,
     true,
     "Not correct type of file\n"},
    {"EscWaitingEndsAtTheFirstAnimation",
     2,
     1,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 3}, {"fli/flicdt_Bball.fli", 1}},
     SoundCheck::None,
     KeyWordEsc,
     true,
     ""},
    {"OtherKeyWaitingSkipsOneAnimationRecord",
     0,
     2,
     {{"fli/animatorpro_ANN2.FLI", 2}, {"fli/flicdt_Bball.fli", 1}},
     SoundCheck::None,
     0x3920,
     true,
     ""},
    {"NoSoundCardPlaysSilently",
     2,
     2,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 1}, {"wait", 0}, {"stop", 0}},
     SoundCheck::None,
     0,
     true,
     "",
     false},
    {"NoVga",
     0,
     2,
     {{"voc/roadwarrior_OFFGRID.VOC", 0}, {"fli/animatorpro_ANN2.FLI", 1}},
     SoundCheck::None,
     0,
     false,
     "Necesitas un monitor VGA o MCGA. Lo Siento...\n"},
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
    if (n == "stop")
      records.push_back(plainRecord(3));
    else if (n == "wait")
      records.push_back(plainRecord(4));
    else if (n.rfind("voc/", 0) == 0) {
      sounds.push_back(readBytes(Fixtures / n));
      records.push_back(soundRecord(sounds.back()));
    } else {
      records.push_back(animationRecord(readBytes(Fixtures / n), repeat));
    }
  }
  return assemblePresentation(readBytes(CLIPSHOW_PLAYER_IMAGE), readBytes(CLIPSHOW_VOICE_DRIVER), c.fadeIn,
                              c.fadeOut, records);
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
  // The host core on the PC's clock: each observation of time takes the PC's time at the
  // same observation, and the voice status word changes when the PC's did.
  hostSetup.replay = true;
  hostSetup.clockReadings = dos.clockReadings;
  hostSetup.voiceStatus = dos.voiceStatus;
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
    ASSERT_TRUE(SamePicture(d[i], h[i]))
        << "picture " << i << " of " << h.size() << ": " << PictureDifference(d[i], h[i]);
  ASSERT_EQ(d.size(), h.size()) << "pictures: the DOS player showed " << d.size() << ", the host core "
                                << h.size();

  // Both made the same observations of time in the same order, so every state at a
  // retrace is the same picture at the same nanosecond.
  EXPECT_EQ(host.outOfStep, 0u) << "observations of time the PC did not make";
  EXPECT_EQ(host.readingsTaken, dos.clockReadings.size()) << "observations the host core did not make";
  EXPECT_EQ(host.voiceEndsWhilePlaying, 0u) << "sounds the PC's driver ended before the host's did";
  ASSERT_EQ(dos.states.size(), host.states.size()) << "states at retraces and at the exit";
  for (size_t i = 0; i < host.states.size(); ++i) {
    const DisplayState &a = dos.states[i], &b = host.states[i];
    ASSERT_EQ(a.atExit, b.atExit) << "state " << i;
    EXPECT_TRUE(SamePicture(a, b)) << "state " << i << ": " << PictureDifference(a, b);
    // The exit is no observation: the PC's clock runs on through the shut-down, the host's
    // stands at the last observation.
    if (a.atExit) continue;
    EXPECT_EQ(a.ns, b.ns) << "state " << i;
    EXPECT_EQ(a.retrace, b.retrace) << "state " << i;
  }
  std::printf(
      "%zu states alike, %zu distinct pictures, %zu observations of time, %zu voice status "
      "changes; exit at %.6f s on the PC, %.6f s on the host\n",
      host.states.size(), h.size(), dos.clockReadings.size(), dos.voiceStatus.size(),
      double(dos.states.back().ns) / 1e9, double(host.states.back().ns) / 1e9);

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
      if (c.keyWaiting != KeyWordEsc && c.vga) {
        EXPECT_TRUE(played.empty());
      }
      break;
    case SoundCheck::Whole:
      EXPECT_TRUE(played == expected) << "played " << played.size() << " samples of " << expected.size();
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
