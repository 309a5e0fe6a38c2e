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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "presentation/presentation.h"
#include "tests/pc/elf_symbols.h"
#include "tests/pc/host_session.h"
#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"
#include "tests/support/presentation_files.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr size_t VocHeaderBytes = 26;
constexpr size_t LoadMax = 63974;  // what the player loads of a sound without the flag, less the header
constexpr uint8_t Tc22k = 211, Tc11k = 165, Tc10k = 156, Tc1M = 255;

Bytes Ramp(size_t count, uint8_t from) {
  Bytes samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(from + i * 7);
  return samples;
}

Bytes Blocks(const Bytes& voc) {
  return Bytes(voc.begin() + long(std::min(voc.size(), VocHeaderBytes)), voc.end());
}

// The whole blocks of a VOC file up to its terminator, for chaining files into one sound.
Bytes WholeBlocks(const Bytes& voc) {
  size_t at = VocHeaderBytes;
  while (at + 4 <= voc.size() && voc[at] != 0) {
    size_t next = at + 4 + (voc[at + 1] | voc[at + 2] << 8 | size_t(voc[at + 3]) << 16);
    if (next > voc.size()) break;
    at = next;
  }
  return Bytes(voc.begin() + long(VocHeaderBytes), voc.begin() + long(std::max(at, VocHeaderBytes)));
}

// Sounds longer than the 64,000 bytes loaded without the flag. "made/tune": 4 s of one
// block at 22,222 Hz. "made/blocks": every kind of block (markers, a text, a continuation,
// a silence, a loop longer than half the streaming ring and one shorter, a new-format
// block, samples at 1 MHz, an extended block). "made/fixtures": the fixtures' sounds one
// after the other.
Bytes MadeSound(const std::string& name) {
  if (name == "made/tune")
    return vocFile({vocSound(Tc22k, 0, squareWave(rateOf(Tc22k), 440, 4.0)), vocEnd()});
  if (name == "made/blocks")
    return vocFile({vocMarker(7), vocText("whole"), vocSound(Tc22k, 0, squareWave(rateOf(Tc22k), 300, 0.5)),
                    vocContinuation(Ramp(3000, 1)), vocSilence(2000, Tc11k), vocRepeat(2),
                    vocSound(Tc11k, 0, Ramp(10000, 2)), vocMarker(3), vocRepeatEnd(), vocRepeat(3),
                    vocSound(Tc22k, 0, squareWave(rateOf(Tc22k), 900, 0.13)), vocRepeatEnd(),
                    vocNewFormat(22050, 8, 1, 0, squareWave(22050, 600, 1.1)), vocSound(Tc1M, 0, Ramp(3000, 5)),
                    vocExtended(uint16_t(65536 - 256000000 / 8000), 0, 0), vocSound(0, 0, Ramp(4000, 9)),
                    vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 250, 1.5)), vocMarker(9), vocEnd()});
  Bytes chained = Bytes(VocHeaderBytes, 0);
  for (const char* fixture : {"allegro5_welcome.voc", "roadwarrior_SIREN.VOC", "roadwarrior_OFFGRID.VOC",
                              "roadwarrior_PLANE1.VOC", "qb40_TEST1.VOC"}) {
    Bytes blocks = WholeBlocks(readBytes(Fixtures / "voc" / fixture));
    chained.insert(chained.end(), blocks.begin(), blocks.end());
  }
  chained.push_back(0);
  return chained;
}

// Whole: the samples of every sound; Prefix: a start of them; Exact: every run of samples
// and silences of every sound, at its time constant, with nothing between (no pause for
// want of bytes); Replaced: a start of the first sound, then all of the second.
enum class SoundCheck { None, Whole, Prefix, Exact, Replaced };

struct Case {
  const char* name;
  uint8_t fadeIn, fadeOut;
  std::vector<std::pair<const char*, uint8_t>> records;  // "fli/..." with repeats, "voc/...", "stop", "wait"
  SoundCheck sound;
  uint16_t keyWaiting;  // a key in the buffer from the start, 0 for none
  bool vga;
  const char* output;
  bool soundCard = true;  // else none where BLASTER says, and the host's driver refuses too
  bool whole = false;     // the presentation asks for every sound whole
  uint64_t keyAtNs = 0;   // when keyWaiting comes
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
    // Without the flag a sound longer than 64,000 bytes is cut there, as it always was.
    {"LongSoundCutWithoutTheFlag", 0, 0, {{"made/blocks", 0}, {"wait", 0}}, SoundCheck::Exact, 0, true, ""},
    // Whole sounds, streamed through the ring under animations, fades and waits.
    {"WholeLongSoundWaitedFor", 0, 0, {{"made/blocks", 0}, {"wait", 0}}, SoundCheck::Exact, 0, true, "", true, true},
    {"WholeTuneUnderAnimationsThenWait",
     2,
     2,
     {{"made/tune", 0}, {"fli/animatorpro_ANN2.FLI", 2}, {"fli/flicdt_Bball.fli", 1}, {"wait", 0}},
     SoundCheck::Exact,
     0,
     true,
     "",
     true,
     true},
    {"WholeEveryBlockKindUnderAnAnimation",
     0,
     1,
     {{"made/blocks", 0}, {"fli/animatorpro_ANN2.FLI", 2}, {"wait", 0}},
     SoundCheck::Exact,
     0,
     true,
     "",
     true,
     true},
    {"WholeFixtureSoundsChained",
     1,
     2,
     {{"made/fixtures", 0}, {"fli/flicdt_warbeat.fli", 1}, {"wait", 0}},
     SoundCheck::Exact,
     0,
     true,
     "",
     true,
     true},
    {"WholeShortSoundsWaitedFor",
     0,
     0,
     {{"voc/roadwarrior_SIREN.VOC", 0}, {"wait", 0}, {"voc/roadwarrior_OFFGRID.VOC", 0}, {"wait", 0}},
     SoundCheck::Exact,
     0,
     true,
     "",
     true,
     true},
    {"WholeStoppedMidStream",
     0,
     2,
     {{"made/tune", 0}, {"fli/animatorpro_ANN2.FLI", 1}, {"stop", 0}, {"fli/flicdt_Bball.fli", 1}},
     SoundCheck::Prefix,
     0,
     true,
     "",
     true,
     true},
    {"WholeReplacedMidStream",
     0,
     0,
     {{"made/blocks", 0}, {"fli/animatorpro_ANN2.FLI", 1}, {"made/tune", 0}, {"fli/flicdt_Bball.fli", 1}, {"wait", 0}},
     SoundCheck::Replaced,
     0,
     true,
     "",
     true,
     true},
    // Esc in an animation, the keyboard test there being an observation of both machines.
    {"WholeEscMidStream",
     0,
     2,
     {{"made/tune", 0}, {"fli/animatorpro_ANN2.FLI", 3}, {"wait", 0}, {"fli/flicdt_Bball.fli", 1}},
     SoundCheck::Prefix,
     KeyWordEsc,
     true,
     "",
     true,
     true,
     1000000000},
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
    else if (n.rfind("voc/", 0) == 0 || n.rfind("made/", 0) == 0) {
      sounds.push_back(n[0] == 'm' ? MadeSound(n) : readBytes(Fixtures / n));
      records.push_back(soundRecord(sounds.back()));
    } else {
      records.push_back(animationRecord(readBytes(Fixtures / n), repeat));
    }
  }
  const Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
  Bytes file = assemblePresentation(player, readBytes(CLIPSHOW_VOICE_DRIVER), c.fadeIn, c.fadeOut, records);
  if (c.whole) file[player.size() + DriverImageLength + PresentationFlagsOffset] |= PresentationSoundsWhole;
  return file;
}

// Runs of samples and silences one after the other, joined as the PC's record joins them.
void AppendRuns(std::vector<ExpectedRun>& to, const std::vector<ExpectedRun>& runs) {
  for (const ExpectedRun& run : runs) {
    if (!to.empty() && to.back().silence == run.silence && to.back().timeConstant == run.timeConstant) {
      to.back().count += run.count;
      to.back().samples.insert(to.back().samples.end(), run.samples.begin(), run.samples.end());
    } else {
      to.push_back(run);
    }
  }
}

// The PC's record, a microsecond to a value.
Bytes HeardOnPc(const std::vector<PcSoundRun>& runs) {
  Bytes heard;
  for (const PcSoundRun& run : runs) {
    const size_t period = 256 - run.timeConstant;
    if (run.silence)
      heard.insert(heard.end(), size_t(run.count) * period, 0x80);
    else
      for (uint8_t sample : run.samples) heard.insert(heard.end(), period, sample);
  }
  return heard;
}

// The host voice given a whole sound's data blocks, heard at 1 MHz for `samples`
// microseconds; whether it was still playing after them.
Bytes HeardOnHost(const Bytes& blocks, size_t samples, bool& stillPlaying) {
  resetHostMachine();
  volatile uint16_t status = 0;
  driverCall(Block{}, 3);
  driverCallStatus(Block{}, &status);
  hostVoiceStartWhole(blocks);
  Bytes heard(samples);
  for (size_t at = 0; at < samples;) {
    const uint32_t piece = uint32_t(std::min<size_t>(samples - at, 65536));
    hostVoiceFill(heard.data() + at, piece, 1000000);
    at += piece;
  }
  stillPlaying = hostVoiceBusy();
  driverCall(Block{}, 8);
  endWholeSound();
  return heard;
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
    pcSetup.keys.push_back({c.keyAtNs, c.keyWaiting});
    hostSetup.keys.push_back({c.keyAtNs, c.keyWaiting});
  }
  pcSetup.keepProgramSegment = true;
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
  // A sound replaced: the stop's 0 comes between two observations, where the host's clock
  // stands at the first, so the host has the next sound playing by then.
  EXPECT_EQ(host.voiceEndsWhilePlaying, c.sound == SoundCheck::Replaced ? 1u : 0u)
      << "sounds the PC's driver ended before the host's did";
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
  std::vector<ExpectedRun> expectedRuns;
  for (const Bytes& voc : sounds) AppendRuns(expectedRuns, ExpectedVocOutput(Blocks(voc), c.whole ? SIZE_MAX : LoadMax));
  switch (c.sound) {
    case SoundCheck::Exact:
      EXPECT_TRUE(PlayedRuns(dos.sound) == expectedRuns)
          << PlayedRuns(dos.sound).size() << " runs played, " << expectedRuns.size() << " expected";
      break;
    case SoundCheck::Replaced: {
      ASSERT_EQ(sounds.size(), 2u);
      Bytes first, second;
      for (const ExpectedRun& run : ExpectedVocOutput(Blocks(sounds[0]), SIZE_MAX))
        first.insert(first.end(), run.samples.begin(), run.samples.end());
      for (const ExpectedRun& run : ExpectedVocOutput(Blocks(sounds[1]), SIZE_MAX))
        second.insert(second.end(), run.samples.begin(), run.samples.end());
      ASSERT_GT(played.size(), second.size());
      const size_t cut = played.size() - second.size();
      EXPECT_TRUE(std::equal(second.begin(), second.end(), played.begin() + long(cut)));
      EXPECT_GT(cut, 0u);
      EXPECT_LT(cut, first.size());
      EXPECT_TRUE(std::equal(played.begin(), played.begin() + long(cut), first.begin()));
      break;
    }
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

  // The memory beyond the player's image at its most, and the driver's share of the
  // processor, for every presentation.
  std::printf("blocks beside the player: %u bytes at most; the driver ran %.2f%% of the instructions\n",
              dos.peakBlockParagraphs * 16, 100.0 * double(dos.driverInstructions) / double(dos.instructions));
  if (!c.whole || !c.soundCard) return;
  // While a whole sound streams, the presentation keeps most of the processor.
  EXPECT_LT(dos.driverInstructions * 2, dos.instructions);
  // The stream block as the player left it: no pause for want of bytes in the last sound.
  const uint32_t streamAt = SymbolValue(readBytes(CLIPSHOW_PLAYER_ELF), "WholeSound");
  ASSERT_NE(streamAt, 0u) << "no WholeSound in the player's symbols";
  ASSERT_EQ(dos.programSegment.size(), 0x10000u);
  const uint16_t underruns = uint16_t(dos.programSegment[streamAt + 28] | dos.programSegment[streamAt + 29] << 8);
  const uint16_t ringBytes = uint16_t(dos.programSegment[streamAt + 2] | dos.programSegment[streamAt + 3] << 8);
  std::printf("ring of %u bytes, %u underruns\n", ringBytes, underruns);
  if (c.sound == SoundCheck::Exact) {
    EXPECT_EQ(underruns, 0u);
    // One sound: the host voice given it whole plays what the card played, microsecond for
    // microsecond, and ends with it.
    if (sounds.size() == 1) {
      const Bytes onPc = HeardOnPc(dos.sound);
      bool stillPlaying = false;
      const Bytes onHost = HeardOnHost(Blocks(sounds[0]), onPc.size(), stillPlaying);
      EXPECT_FALSE(stillPlaying) << "the host voice had more to play";
      EXPECT_TRUE(onHost == onPc) << "first difference at microsecond "
                                  << std::mismatch(onHost.begin(), onHost.end(), onPc.begin()).first - onHost.begin()
                                  << " of " << onPc.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayerOnPc, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

namespace {

// Memory for the driver but not for a 16 KiB ring: the long sound is passed over in silence,
// as a sound that cannot be loaded is, and the short one after it, whose ring is small,
// plays whole.
TEST(WholeSoundOnPc, NoMemoryForTheRingPassesThatSoundOverSilently) {
  if (!fs::is_directory(Fixtures / "voc")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const Bytes offgrid = readBytes(Fixtures / "voc/roadwarrior_OFFGRID.VOC");
  const Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
  Bytes file = assemblePresentation(
      player, readBytes(CLIPSHOW_VOICE_DRIVER), 0, 0,
      {soundRecord(MadeSound("made/tune")), plainRecord(4), soundRecord(offgrid), plainRecord(4)});
  file[player.size() + DriverImageLength + PresentationFlagsOffset] |= PresentationSoundsWhole;
  const uint32_t programParagraphs = SymbolValue(readBytes(CLIPSHOW_PLAYER_ELF), "ProgramParagraphs");
  ASSERT_NE(programParagraphs, 0u);
  PcSetup setup;
  setup.files = {{"DEMO.EXE", file}};
  setup.program = "DEMO.EXE";
  // The player's block, the driver's (5,124 bytes and a header) and 9,600 bytes more.
  setup.prepare = [&](EmulatedPc& pc) {
    pc.memoryTop = uint16_t(PcProgramPspSegment + programParagraphs + 1 + 321 + 1 + 600);
  };
  const PcOutcome dos = RunOnPc(setup);
  ASSERT_TRUE(dos.faults.empty()) << Describe(dos);
  ASSERT_TRUE(dos.exited) << Describe(dos);
  EXPECT_EQ(dos.exitCode, 1);
  EXPECT_EQ(dos.blocksLeft, 0u);
  EXPECT_TRUE(dos.vectorsAsAtStart);
  // The tune never started (its record still stops what came before); OFFGRID did.
  EXPECT_EQ(dos.driverCalls, (std::vector<uint16_t>{3, 5, 8, 10, 8, 9}));
  EXPECT_TRUE(PlayedRuns(dos.sound) == ExpectedVocOutput(Blocks(offgrid), SIZE_MAX));
}

}  // namespace
