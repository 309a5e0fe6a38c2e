// The voice driver image on the emulated PC, called by DRVPROBE.COM as the player calls it:
// for every fixture sound and for made ones with every block type, a cut, a stop, an
// endless loop, a replacement and a sound too long for one DMA page, the DSP is sent
// exactly the samples and silences of the VOC data at their time constants, in mono, on
// the card BLASTER names; the wait lasts as long as they do; terminating puts vectors and
// masks back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/pc/pc_session.h"
#include "tests/pc/voc_stream.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr size_t VocHeaderBytes = 26;
constexpr size_t LoadMax = 63974;  // what the player loads of a sound, less the header
constexpr uint8_t Tc22k = 211, Tc11k = 165, Tc10k = 156;

Bytes ToneFile(uint8_t tc, double frequency, double seconds) {
  return vocFile({vocSound(tc, 0, squareWave(rateOf(tc), frequency, seconds)), vocEnd()});
}

// Every block type: marker, text, a tone and its continuation, a silence, a packed block
// and its continuation, a repeat, an extended block for mono and one for stereo, 16-bit and
// stereo new-format data, 8-bit mono new-format data, the end and a block behind it.
Bytes EveryBlockFile() {
  Bytes noise = squareWave(rateOf(Tc10k), 3000, 0.05, 120);
  return vocFile(
      {vocMarker(4660), vocText("every block"), vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 500, 0.1)),
       vocContinuation(squareWave(rateOf(Tc10k), 500, 0.05)), vocSilence(2500, Tc10k),
       vocSound(Tc10k, 1, noise), vocContinuation(noise), vocRepeat(2),
       vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 800, 0.05)), vocRepeatEnd(),
       vocExtended(uint16_t(65536 - 256000000 / 8000), 0, 0), vocSound(0, 0, squareWave(8000, 1000, 0.05)),
       vocExtended(uint16_t(65536 - 256000000 / 16000), 0, 1), vocSound(0, 0, noise),
       vocNewFormat(11025, 16, 1, 4, noise), vocNewFormat(11025, 8, 2, 0, noise),
       vocNewFormat(16000, 8, 1, 0, squareWave(16000, 1200, 0.05)), vocEnd(), vocSound(Tc10k, 0, noise)});
}

Bytes Blocks(const Bytes& voc) { return Bytes(voc.begin() + VocHeaderBytes, voc.end()); }

uint64_t DurationNs(const std::vector<ExpectedRun>& runs) {
  uint64_t ns = 0;
  for (const ExpectedRun& run : runs) ns += uint64_t(run.count) * (256 - run.timeConstant) * 1000;
  return ns;
}

// The first `played` runs are a start of `whole`: equal but for the last, which may stop
// early.
bool IsStartOf(const std::vector<ExpectedRun>& played, const std::vector<ExpectedRun>& whole) {
  if (played.empty() || played.size() > whole.size()) return false;
  for (size_t i = 0; i + 1 < played.size(); ++i)
    if (!(played[i] == whole[i])) return false;
  const ExpectedRun& last = played.back();
  const ExpectedRun& against = whole[played.size() - 1];
  if (last.silence != against.silence || last.timeConstant != against.timeConstant ||
      last.count > against.count)
    return false;
  return std::equal(last.samples.begin(), last.samples.end(), against.samples.begin());
}

struct DriverSetup {
  std::vector<std::pair<std::string, Bytes>> sounds;
  std::string commands;
  std::string blaster = "A220 I5 D1 T4";
  const char* card = nullptr;  // where BLASTER says when null; "" for no card
  bool dmaCountAsProgrammedAtEnd = false;
  std::function<void(EmulatedPc&)> prepare = nullptr;  // the test's own hooks on the PC
};

PcOutcome RunProbe(const DriverSetup& d) {
  PcSetup setup;
  setup.files = {{"DRVPROBE.COM", fileBytes(CLIPSHOW_DRIVER_PROBE)},
                 {"VOICE.DRV", fileBytes(CLIPSHOW_VOICE_DRIVER)}};
  for (const auto& sound : d.sounds) setup.files.push_back(sound);
  setup.program = "DRVPROBE.COM";
  setup.tail = d.commands;
  setup.blaster = d.blaster;
  setup.card = d.card ? d.card : d.blaster;
  setup.limitSeconds = 60;
  setup.dmaCountAsProgrammedAtEnd = d.dmaCountAsProgrammedAtEnd;
  setup.prepare = d.prepare;
  return RunOnPc(setup);
}

void ExpectCleanEnd(const PcOutcome& run, const std::vector<std::string>& lines) {
  ASSERT_TRUE(run.faults.empty()) << Describe(run);
  ASSERT_TRUE(run.exited) << Describe(run);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines)
    if (line[0] == 'I') {
      EXPECT_EQ(line, "I 0") << run.output;
    }
  EXPECT_EQ(lines.back(), "Q vectors same masks same") << run.output;
  EXPECT_TRUE(run.picMasksAsAtStart);
  EXPECT_EQ(run.mixerOutput & 0x02, 0) << "the mixer left in stereo";
  for (const PcSoundRun& sound : run.sound) {
    EXPECT_FALSE(sound.stereo);
    EXPECT_TRUE(sound.speaker) << "played with the speaker off";
  }
}

TEST(DriverOnPc, EveryFixtureSoundExactly) {
  if (!fs::is_directory(Fixtures / "voc")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const std::pair<const char*, const char*> files[] = {{"allegro5_welcome.voc", "WELCOME.VOC"},
                                                       {"roadwarrior_SIREN.VOC", "SIREN.VOC"},
                                                       {"roadwarrior_OFFGRID.VOC", "OFFGRID.VOC"},
                                                       {"roadwarrior_PLANE1.VOC", "PLANE1.VOC"},
                                                       {"qb40_TEST1.VOC", "TEST1.VOC"}};
  for (const auto& [fixture, dosName] : files) {
    SCOPED_TRACE(fixture);
    Bytes voc = fileBytes(Fixtures / "voc" / fixture);
    PcOutcome run = RunProbe({{{dosName, voc}}, std::string("I S P") + dosName + " W Q"});
    std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(voc), LoadMax);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(PlayedRuns(run.sound) == expected)
        << PlayedRuns(run.sound).size() << " runs played, " << expected.size() << " expected";
    // The wait lasts as long as the samples, to the timer tick.
    ASSERT_GE(lines.size(), 5u);
    std::string wait = lines[3];
    ASSERT_EQ(wait.rfind("W ", 0), 0u) << run.output;
    double ticks = double(DurationNs(expected)) / 1e9 * 1193182.0 / 65536.0;
    EXPECT_NEAR(std::stod(wait.substr(2)), ticks, 1.01);
  }
}

struct MadeCase {
  const char* name;
  DriverSetup setup;
  const char* sound;  // the file whose data is compared
  size_t loaded;      // of its blocks handed over
  bool whole;         // else only a start of it plays
  int endless;        // times an endless loop is unrolled for the comparison
};

TEST(DriverOnPc, MadeSoundsCutsStopsLoopsAndCards) {
  const Bytes blocks = EveryBlockFile();
  const Bytes tone = ToneFile(Tc22k, 1000, 0.5);
  const Bytes longTone = ToneFile(Tc11k, 600, 3.0);
  const Bytes big = ToneFile(Tc22k, 900, 3.2);
  const Bytes forever = vocFile(
      {vocRepeat(0xFFFF), vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 700, 0.1)), vocRepeatEnd(), vocEnd()});
  const MadeCase cases[] = {
      {"every block type", {{{"BLOCKS.VOC", blocks}}, "I S PBLOCKS.VOC W Q"}, "BLOCKS.VOC", LoadMax, true, 1},
      {"cut at the loaded bytes",
       {{{"LONG.VOC", longTone}}, "I S L5006 PLONG.VOC W Q"},
       "LONG.VOC",
       5006,
       true,
       1},
      {"stopped", {{{"LONG.VOC", longTone}}, "I S PLONG.VOC T18 X T9 M Q"}, "LONG.VOC", LoadMax, false, 1},
      {"endless until stopped",
       {{{"FOREVER.VOC", forever}}, "I S PFOREVER.VOC T18 X T5 Q"},
       "FOREVER.VOC",
       LoadMax,
       false,
       100},
      {"longer than a DMA page allows",
       {{{"BIG.VOC", big}}, "I S PBIG.VOC W Q"},
       "BIG.VOC",
       LoadMax,
       true,
       1},
      {"stereo left on by an earlier program",
       {{{"TONE.VOC", tone}}, "O I S PTONE.VOC W Q"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
      {"registers kept", {{{"TONE.VOC", tone}}, "R I S R PTONE.VOC W Q"}, "TONE.VOC", LoadMax, true, 1},
      {"port 240h, IRQ 2 as 9, DMA 3",
       {{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", "A240 I2 D3 T4"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
      {"IRQ 7 on a Sound Blaster 16",
       {{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", "A220 I7 D1 H5 T6"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
      // Each block ends at the card's request, whatever the channel's count reads then.
      {"a DMA controller that reads the count as programmed after it (QEMU's)",
       {{{"BIG.VOC", big}}, "I S PBIG.VOC W Q", "A220 I5 D1 T6", nullptr, true},
       "BIG.VOC",
       LoadMax,
       true,
       1},
      {"every block type on that controller",
       {{{"BLOCKS.VOC", blocks}}, "I S PBLOCKS.VOC W Q", "A220 I5 D1 T6", nullptr, true},
       "BLOCKS.VOC",
       LoadMax,
       true,
       1},
      {"a Sound Blaster 1.0",
       {{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", "A220 I5 D1 T1"},
       "TONE.VOC",
       LoadMax,
       true,
       1},
  };
  for (const MadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    PcOutcome run = RunProbe(c.setup);
    std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    Bytes file;
    for (const auto& [name, bytes] : c.setup.sounds)
      if (name == c.sound) file = bytes;
    std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(file), c.loaded, c.endless);
    std::vector<ExpectedRun> played = PlayedRuns(run.sound);
    if (c.whole) {
      EXPECT_TRUE(played == expected) << played.size() << " runs played, " << expected.size() << " expected";
    } else {
      EXPECT_TRUE(IsStartOf(played, expected)) << played.size() << " runs played";
      EXPECT_LT(DurationNs(played), DurationNs(expected));
      for (const std::string& line : lines)
        if (line[0] == 'X' || line[0] == 'M') {
          EXPECT_EQ(line.substr(2), "0") << "the status after a stop";
        }
    }
    for (const std::string& line : lines)
      if (line[0] == 'R') {
        EXPECT_EQ(line, "R kept");
      }
  }
}

struct RefusalCase {
  const char* name;
  std::string blaster;
  const char* card;
  const char* initialised;  // the line function 3 gives
};

TEST(DriverOnPc, BlasterDecidesWhereTheCardIs) {
  const Bytes tone = ToneFile(Tc22k, 1000, 0.2);
  const RefusalCase cases[] = {
      // DMA 5 is a 16-bit channel: refused, nothing hooked, nothing played.
      {"a 16-bit DMA channel", "A220 I7 D5 H5 T6", "A220 I7 D1 H5 T6", "I 2"},
      // No card where BLASTER says: no DSP answers.
      {"no card at the port", "A240 I5 D1 T4", "", "I 1"},
      // Without BLASTER, the card at 220h is found on the interrupt it raises when asked,
      // and an SB16 on the channel its mixer names.
      {"no BLASTER", "", "A220 I7 D1 T4", "I 0"},
      {"no BLASTER, IRQ 5 (QEMU's card)", "", "A220 I5 D1 T6", "I 0"},
      {"no BLASTER, IRQ 2 and DMA 3", "", "A220 I2 D3 T6", "I 0"},
      {"no BLASTER, IRQ 10 and DMA 0", "", "A220 I10 D0 T6", "I 0"},
      {"BLASTER without I and D", "A220 T6", "A220 I5 D3 T6", "I 0"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    DriverSetup d{{{"TONE.VOC", tone}}, "I S PTONE.VOC W Q", c.blaster, c.card};
    PcOutcome run = RunProbe(d);
    ASSERT_TRUE(run.faults.empty()) << Describe(run);
    std::vector<std::string> lines = outputLines(run.output);
    ASSERT_FALSE(lines.empty()) << run.output;
    EXPECT_EQ(lines.front(), c.initialised);
    EXPECT_EQ(lines.back(), "Q vectors same masks same");
    EXPECT_TRUE(run.picMasksAsAtStart);
    if (std::string(c.initialised) == "I 0") {
      EXPECT_TRUE(PlayedRuns(run.sound) == ExpectedVocOutput(Blocks(tone), LoadMax));
    } else {
      EXPECT_TRUE(run.sound.empty()) << "played by a driver that refused";
    }
  }
}

// --- streamed voices (function 10) ---------------------------------------------------------
//
// The test plays the player's part itself. DRVPROBE's F command calls function 10 with
// ES:DI at a block of its memory; there the test lays the stream block and a ring, fills the
// ring as the player does before the call and tops it up between slices of emulated time by
// the player's rules: on time, late, or slow to honour restartAt. Every DMA transfer must
// lie in [base, filled) as they stood at its start, not pass the ring's end and be at most
// a quarter of the ring; every ring slot outside [base, filled) holds a poison byte, so a
// header or field the processor read from there would change what plays.

constexpr uint32_t NoOffset = 0xFFFFFFFF;
constexpr uint32_t StreamArena = 0x18020;  // DRVPROBE's block for the stream
constexpr uint8_t PauseTimeConstant = 156;
constexpr uint32_t PauseSamples = 20;
constexpr uint8_t Poison = 0xE5;  // ring bytes the ring does not hold

struct FeedPlan {
  uint16_t ringBytes = 16384;
  bool acrossPage = true;       // the ring straddles a 64 KiB physical page
  uint64_t everyNs = 1000000;   // the player tops the ring up this often
  uint32_t readBytes = 4096;    // the most one read brings
  uint64_t awayEveryNs = 0;     // and this often after the call
  uint64_t awayNs = 0;          // is away this long, as for a frame's decoding
  uint64_t restartDelayNs = 0;  // before it honours restartAt
};

class StreamFeeder {
 public:
  StreamFeeder(Bytes data, FeedPlan plan) : data_(std::move(data)), plan_(plan) {}

  void Attach(EmulatedPc& pc) {
    pc.onDriverCall = [this](EmulatedPc& p, uint16_t function) { DriverCall(p, function); };
    pc.beforeBlock = [this](EmulatedPc& p) { Slice(p); };
    pc.onDmaOutput = [this](EmulatedPc& p, uint32_t linear, uint32_t bytes) { Transfer(p, linear, bytes); };
  }

  std::vector<std::string> violations;  // the first few
  uint32_t underruns = 0;               // the streams' counts as each was stopped or ended
  uint32_t restarts = 0;                // restartAt honoured
  uint32_t transfers = 0;
  std::vector<uint64_t> startNs;  // each call of function 10

 private:
  uint32_t Get32(EmulatedPc& pc, uint32_t field) const {
    uint32_t v;
    std::memcpy(&v, pc.memory + block_ + field, 4);
    return v;
  }
  void Put32(EmulatedPc& pc, uint32_t field, uint32_t v) { std::memcpy(pc.memory + block_ + field, &v, 4); }
  uint32_t Mask() const { return plan_.ringBytes - 1u; }
  uint32_t Length() const { return uint32_t(data_.size()); }
  void Violation(const std::string& text) {
    if (violations.size() < 8) violations.push_back(text);
  }

  void DriverCall(EmulatedPc& pc, uint16_t function) {
    const PcRegisters r = PcReadRegisters(pc);
    driverSegment_ = r.cs;
    if (live_ && (function == 8 || function == 9 || function == 10)) {
      underruns += Get32(pc, 28) & 0xFFFF;
      live_ = false;
    }
    if (function != 10) return;
    startNs.push_back(PcNowNs(pc));
    block_ = PcLinear(r.es, r.di);
    // The ring in DRVPROBE's block behind the stream block, on a paragraph.
    const uint32_t from = (block_ + 32 + 15) & ~15u, page = (from + 0xFFFF) & ~0xFFFFu;
    if (plan_.acrossPage) {
      ring_ = page - plan_.ringBytes / 2u;
      if (ring_ < from) ring_ += 0x10000;
    } else {
      ring_ = from + plan_.ringBytes > page ? page : from;
    }
    if (ring_ + plan_.ringBytes > block_ + StreamArena) {
      Violation("no room for the ring");
      return;
    }
    std::memset(pc.memory + ring_, Poison, plan_.ringBytes);
    std::memset(pc.memory + block_, 0xA5, 32);  // the driver's fields are the driver's to set
    const uint16_t head[2] = {uint16_t(ring_ >> 4), plan_.ringBytes};
    std::memcpy(pc.memory + block_, head, 4);
    Put32(pc, 4, Length());
    // Filled before the call.
    const uint32_t first = std::min<uint32_t>(Length(), plan_.ringBytes);
    Write(pc, 0, first);
    Put32(pc, 8, 0);
    Put32(pc, 12, first);
    live_ = true;
    restartSeen_ = false;
    callNs_ = PcNowNs(pc);
    next_ = callNs_ + plan_.everyNs;
  }

  void Write(EmulatedPc& pc, uint32_t from, uint32_t to) {
    for (uint32_t x = from; x < to; ++x) pc.memory[ring_ + (x & Mask())] = data_[x];
  }

  void Slice(EmulatedPc& pc) {
    if (!live_) return;
    const uint64_t now = PcNowNs(pc);
    if (now < next_) return;
    // The player runs where its program runs: never inside the driver or its interrupt.
    const PcRegisters r = PcReadRegisters(pc);
    if (!(r.flags & 0x0200) || r.cs == driverSegment_) return;
    next_ = now + plan_.everyNs;
    if (plan_.awayEveryNs && (now - callNs_) % plan_.awayEveryNs < plan_.awayNs) return;
    Refill(pc, now);
  }

  // One top-up by the player's rules: a restart first, then what it may keep, then one read.
  void Refill(EmulatedPc& pc, uint64_t now) {
    const uint32_t restartAt = Get32(pc, 24);
    if (restartAt != NoOffset) {
      if (!restartSeen_) {
        restartSeen_ = true;
        restartSeenNs_ = now;
      }
      if (now - restartSeenNs_ < plan_.restartDelayNs) return;
      if (restartAt >= Length() || restartAt >= Get32(pc, 8))
        Violation("restartAt " + std::to_string(restartAt) + " is not an offset below base");
      std::memset(pc.memory + ring_, Poison, plan_.ringBytes);
      Put32(pc, 8, restartAt);
      Put32(pc, 12, restartAt);
      Put32(pc, 24, NoOffset);
      restartSeen_ = false;
      ++restarts;
    }
    const uint32_t need = Get32(pc, 16), loop = Get32(pc, 20);
    const uint32_t keep = loop != NoOffset && need - loop <= plan_.ringBytes / 2u ? loop : need;
    const uint32_t base = Get32(pc, 8), filled = Get32(pc, 12);
    const uint64_t upTo = std::min<uint64_t>(uint64_t(keep) + plan_.ringBytes, Length());
    if (upTo <= filled) return;
    const uint32_t n =
        uint32_t(std::min<uint64_t>({upTo - filled, plan_.readBytes, plan_.ringBytes - (filled & Mask())}));
    const uint32_t newFilled = filled + n;
    if (newFilled > plan_.ringBytes && newFilled - plan_.ringBytes > base)
      Put32(pc, 8, newFilled - plan_.ringBytes);
    Write(pc, filled, newFilled);
    Put32(pc, 12, newFilled);
  }

  // The offset ring slot `slot` holds, counted from base.
  uint32_t OffsetOf(EmulatedPc& pc, uint32_t slot) const {
    const uint32_t base = Get32(pc, 8);
    return base + ((slot - base) & Mask());
  }
  std::string Window(EmulatedPc& pc) const {
    return "[" + std::to_string(Get32(pc, 8)) + ", " + std::to_string(Get32(pc, 12)) + ")";
  }

  void Transfer(EmulatedPc& pc, uint32_t linear, uint32_t bytes) {
    if (!live_) return;
    ++transfers;
    if (linear < ring_ || linear + bytes > ring_ + plan_.ringBytes) {
      Violation("a transfer of " + std::to_string(bytes) + " bytes at ring byte " +
                std::to_string(int64_t(linear) - ring_) + ": outside the ring or across its end");
      return;
    }
    if (bytes > plan_.ringBytes / 4u) Violation("a transfer of " + std::to_string(bytes) + " bytes");
    const uint32_t x = OffsetOf(pc, linear - ring_);
    if (uint64_t(x) + bytes > Get32(pc, 12)) {
      Violation("a transfer of offsets " + std::to_string(x) + " to " + std::to_string(x + bytes) +
                " while the ring held " + Window(pc));
    } else if (!std::equal(pc.memory + linear, pc.memory + linear + bytes, data_.begin() + x)) {
      Violation("a transfer from offset " + std::to_string(x) + " of bytes that are not the sound's");
    }
  }

  Bytes data_;
  FeedPlan plan_;
  uint32_t block_ = 0, ring_ = 0;  // linear
  uint16_t driverSegment_ = 0;
  bool live_ = false, restartSeen_ = false;
  uint64_t callNs_ = 0, next_ = 0, restartSeenNs_ = 0;
};

PcOutcome StreamOnPc(StreamFeeder& feeder, const std::string& commands,
                     bool dmaCountAsProgrammedAtEnd = false) {
  DriverSetup d;
  d.commands = commands;
  d.dmaCountAsProgrammedAtEnd = dmaCountAsProgrammedAtEnd;
  d.prepare = [&feeder](EmulatedPc& pc) { feeder.Attach(pc); };
  return RunProbe(d);
}

// `played` is `expected` (or, unless `whole`, a start of it, the last pause perhaps cut
// short) with pauses, silences of 2 ms at 10 kHz, put anywhere between its samples. The
// pause samples, or -1 when it is not.
long PauseSamplesIn(const std::vector<ExpectedRun>& played, const std::vector<ExpectedRun>& expected,
                    bool whole = true) {
  long pauses = 0;
  size_t at = 0, used = 0;  // the expected run and how much of it has played
  for (const ExpectedRun& run : played) {
    const bool last = &run == &played.back();
    const bool pause = run.silence && run.timeConstant == PauseTimeConstant;
    if (pause && at < expected.size() && used == 0 && expected[at].silence &&
        expected[at].timeConstant == PauseTimeConstant && run.count >= expected[at].count) {
      // A silence of the sound's own at the pauses' rate, joined with pauses around it.
      const uint32_t extra = run.count - expected[at].count;
      if (extra % PauseSamples != 0) return -1;
      pauses += extra;
      ++at;
      continue;
    }
    if (pause) {
      if (run.count % PauseSamples != 0 && (whole || !last)) return -1;
      pauses += run.count;
      continue;
    }
    if (at >= expected.size()) return -1;
    const ExpectedRun& want = expected[at];
    if (run.silence != want.silence || run.timeConstant != want.timeConstant || run.count > want.count - used)
      return -1;
    if (!run.silence &&
        !std::equal(run.samples.begin(), run.samples.end(), want.samples.begin() + long(used)))
      return -1;
    used += run.count;
    if (used == want.count) {
      ++at;
      used = 0;
    }
  }
  if (whole && at != expected.size()) return -1;
  return pauses;
}

Bytes& operator+=(Bytes& a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes operator+(Bytes a, const Bytes& b) { return a += b; }

Bytes Ramp(size_t count, uint8_t from = 0) {
  Bytes samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(from + i * 7);
  return samples;
}

struct StreamCase {
  const char* name;
  Bytes voc;
  FeedPlan plan;
  bool underruns;                          // the feeding is such that some must come
  uint32_t restarts = 0;                   // at least
  bool dmaCountAsProgrammedAtEnd = false;  // QEMU's DMA controller
};

TEST(StreamOnPc, EveryBlockKindFromTheRingOnTimeLateAndRestarted) {
  constexpr uint8_t Tc1M = 255;
  const Bytes blocks = EveryBlockFile();
  const Bytes tone = squareWave(rateOf(Tc22k), 700, 0.2);  // 4,444 bytes
  // A loop of more than half a 4 KiB ring and less than half a 16 KiB one, with a marker
  // in it, and more than a ring's worth of samples behind it.
  const Bytes longLoop =
      vocFile({vocSound(Tc22k, 0, Ramp(900)), vocRepeat(3), vocSound(Tc22k, 0, tone), vocMarker(9),
               vocContinuation(Ramp(300, 5)), vocRepeatEnd(), vocSound(Tc11k, 0, Ramp(20000, 3)), vocEnd()});
  const Bytes oneMegahertz = vocFile({vocSound(Tc1M, 0, Ramp(30000)), vocRepeat(2),
                                      vocSound(Tc1M, 0, Ramp(3000, 1)), vocRepeatEnd(), vocEnd()});
  const Bytes whole = ToneFile(Tc22k, 1000, 4.0);  // 88,889 bytes: more than a sound loaded whole
  FeedPlan late;
  late.ringBytes = 512;
  late.everyNs = 2000000;
  late.readBytes = 128;
  late.awayEveryNs = 50000000;
  late.awayNs = 30000000;
  FeedPlan smallRing;
  smallRing.ringBytes = 4096;
  FeedPlan slowRestart = smallRing;
  slowRestart.restartDelayNs = 20000000;
  FeedPlan quick;
  quick.ringBytes = 8192;
  quick.everyNs = 200000;
  // Runs shorter than a millisecond and a quarter of the ring wait in a pause for more.
  FeedPlan slowAtSpeed;
  slowAtSpeed.ringBytes = 4096;
  slowAtSpeed.everyNs = 3000000;
  slowAtSpeed.readBytes = 700;
  FeedPlan withinPage;
  withinPage.acrossPage = false;
  const StreamCase cases[] = {
      {"every block kind, fed on time", blocks, {}, false},
      {"every block kind, a 512-byte ring fed late", blocks, late, true},
      {"the same on a DMA controller that reads the count as programmed after it (QEMU's)", blocks, late,
       true, 0, true},
      {"a loop longer than half the ring, read again from the file", longLoop, smallRing, true, 3},
      {"the same, restartAt honoured 20 ms late", longLoop, slowRestart, true, 3},
      {"the same loop staying in a 16 KiB ring", longLoop, {}, false},
      {"the same loop through a ring fed late", longLoop, late, true},
      {"a 1 MHz time constant", oneMegahertz, quick, false},
      {"a 1 MHz time constant, fed slower than it plays", oneMegahertz, slowAtSpeed, true},
      {"a sound longer than 64,000 bytes", whole, {}, false},
      {"a sound longer than 64,000 bytes, the ring within a page", whole, withinPage, false},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFeeder feeder(Blocks(c.voc), c.plan);
    const PcOutcome run = StreamOnPc(feeder, "I S F W Q", c.dmaCountAsProgrammedAtEnd);
    const std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "F 0");
    EXPECT_EQ(lines[3].rfind("W ", 0), 0u) << run.output;
    for (const std::string& v : feeder.violations) ADD_FAILURE() << v;
    EXPECT_GT(feeder.transfers, 0u);
    const std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(c.voc), c.voc.size());
    const std::vector<ExpectedRun> played = PlayedRuns(run.sound);
    const long pauses = PauseSamplesIn(played, expected);
    if (pauses < 0) {
      ADD_FAILURE() << "not the sound's samples: " << played.size() << " runs played, " << expected.size()
                    << " expected";
      continue;
    }
    EXPECT_EQ(uint64_t(pauses), uint64_t(feeder.underruns) * PauseSamples) << "pauses played uncounted";
    if (c.underruns) {
      EXPECT_GT(feeder.underruns, 0u);
    } else {
      EXPECT_TRUE(played == expected) << feeder.underruns << " underruns";
    }
    EXPECT_GE(feeder.restarts, c.restarts);
    if (c.restarts == 0 && !c.underruns) {
      EXPECT_EQ(feeder.restarts, 0u);
    }
  }
}

// A ring that is not a power of two, or too small for the driver: refused,
// nothing played, the block's fields left as they were.
TEST(StreamOnPc, ARingTheDriverCannotUseIsRefused) {
  for (uint16_t bytes : {uint16_t(24576), uint16_t(16), uint16_t(0)}) {
    SCOPED_TRACE(bytes);
    FeedPlan plan;
    plan.ringBytes = bytes;
    plan.acrossPage = false;
    StreamFeeder feeder(Blocks(ToneFile(Tc22k, 1000, 0.2)), plan);
    const PcOutcome run = StreamOnPc(feeder, "I S F W Q");
    const std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    ASSERT_EQ(lines.size(), 5u) << run.output;
    EXPECT_EQ(lines[2], "F 1");
    EXPECT_TRUE(run.sound.empty());
    EXPECT_EQ(feeder.underruns, 0xA5A5u) << "the driver's fields were written";
  }
}

TEST(StreamOnPc, StoppedMidStreamAndStartedAgain) {
  const Bytes voc = ToneFile(Tc11k, 600, 3.0);
  StreamFeeder feeder(Blocks(voc), {});
  const PcOutcome run = StreamOnPc(feeder, "I S F T9 X T3 F W Q");
  const std::vector<std::string> lines = outputLines(run.output);
  ExpectCleanEnd(run, lines);
  for (const std::string& v : feeder.violations) ADD_FAILURE() << v;
  ASSERT_EQ(lines.size(), 9u) << run.output;
  EXPECT_EQ(lines[2], "F 0");
  EXPECT_EQ(lines[4], "X 0") << "the status after a stop";
  EXPECT_EQ(lines[6], "F 0");
  EXPECT_EQ(feeder.startNs.size(), 2u);
  // One tone run: a start of the samples, then all of them again.
  const std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(voc), voc.size());
  const std::vector<ExpectedRun> played = PlayedRuns(run.sound);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_EQ(played.size(), 1u);
  const Bytes& all = expected[0].samples;
  const Bytes& heard = played[0].samples;
  ASSERT_GT(heard.size(), all.size());
  const size_t first = heard.size() - all.size();
  EXPECT_LT(first, all.size() / 2) << "the first stream was not stopped";
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + long(first), all.begin()));
  EXPECT_TRUE(std::equal(heard.begin() + long(first), heard.end(), all.begin()));
  EXPECT_EQ(feeder.underruns, 0u);
}

struct ShareCase {
  const char* name;
  Bytes voc;
  bool restarts = false;  // its loop is read again from the file
};

// The hostile loops of the voice share test, streamed through a 2 KiB ring, so that the
// loops of empty blocks are longer than half of it and come back from the file each pass.
TEST(StreamOnPc, HostileFilesLeaveTheProgramItsShare) {
  constexpr uint8_t Tc1M = 255;
  const Bytes tone = squareWave(rateOf(Tc10k), 700, 0.05);
  const Bytes text = vocBlock(5, {});
  Bytes ones = vocSound(Tc1M, 0, {1});
  for (int i = 0; i < 12000; ++i) ones += vocContinuation({uint8_t(i)});
  Bytes empties;
  for (int i = 0; i < 60; ++i)
    empties += text + vocMarker(0) + vocSound(Tc1M, 0, {}) + vocContinuation({}) + vocBlock(0x42, {});
  Bytes texts;
  for (int i = 0; i < 15000; ++i) texts += text;
  Bytes sixteen;
  for (int i = 0; i < 16; ++i) sixteen += vocSound(Tc1M, 0, {90});
  const ShareCase cases[] = {
      {"a loop for ever of 15,000 empty blocks around one sample",
       vocFile({vocRepeat(0xFFFF), texts, vocSound(Tc1M, 0, {200}), vocRepeatEnd(), vocEnd()})},
      {"a loop for ever of 300 empty blocks of every kind around a sample and a silence",
       vocFile({vocRepeat(0xFFFF), empties, vocSound(Tc1M, 0, {200}), vocSilence(2, Tc1M), vocRepeatEnd(),
                vocEnd()})},
      {"a loop for ever of 600 empty blocks around one sample, longer than the ring",
       vocFile({vocRepeat(0xFFFF), Bytes(texts.begin(), texts.begin() + 600 * 4), vocSound(Tc1M, 0, {200}),
                vocRepeatEnd(), vocEnd()}),
       true},
      {"a loop for ever of one sample",
       vocFile({vocRepeat(0xFFFF), vocSound(Tc1M, 0, {77}), vocRepeatEnd()})},
      {"a loop for ever of a one-sample silence and a marker",
       vocFile({vocRepeat(0xFFFF), vocSilence(1, Tc1M), vocMarker(5), vocRepeatEnd()})},
      {"a loop for ever of 16 one-sample blocks", vocFile({vocRepeat(0xFFFF), sixteen, vocRepeatEnd()})},
      {"15,000 empty blocks, then a tone", vocFile({texts, vocSound(Tc10k, 0, tone)})},
      {"12,000 one-sample blocks", vocFile({ones, vocEnd()})},
      {"a loop for ever of 600 empty blocks, left, then a tone",
       vocFile({vocRepeat(0xFFFF), Bytes(texts.begin(), texts.begin() + 600 * 4), vocRepeatEnd(),
                vocSound(Tc10k, 0, tone)})},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    FeedPlan plan;
    plan.ringBytes = 2048;
    StreamFeeder feeder(Blocks(c.voc), plan);
    const PcOutcome run = StreamOnPc(feeder, "I S C4 F C4 X Q");
    const std::vector<std::string> lines = outputLines(run.output);
    ExpectCleanEnd(run, lines);
    for (const std::string& v : feeder.violations) ADD_FAILURE() << v;
    ASSERT_EQ(lines.size(), 7u) << run.output;
    ASSERT_EQ(lines[2].rfind("C ", 0), 0u);
    EXPECT_EQ(lines[3], "F 0");
    ASSERT_EQ(lines[4].rfind("C ", 0), 0u);
    EXPECT_FALSE(run.sound.empty());
    const uint64_t alone = std::stoull(lines[2].substr(2)), playing = std::stoull(lines[4].substr(2));
    std::printf("%s: %llu turns alone, %llu streaming (%.1f%%), %u underruns, %u restarts\n", c.name,
                (unsigned long long)alone, (unsigned long long)playing,
                100.0 * double(playing) / double(alone), feeder.underruns, feeder.restarts);
    EXPECT_GT(playing * 2, alone) << "the program kept less than half the processor";
    if (c.restarts) {
      EXPECT_GT(feeder.restarts, 0u);
    }
    // What played is the sound, or a start of it, with pauses between.
    const std::vector<ExpectedRun> expected = ExpectedVocOutput(Blocks(c.voc), c.voc.size(), 100000);
    EXPECT_GE(PauseSamplesIn(PlayedRuns(run.sound), expected, false), 0);
  }
}

// With the ring kept full, a streamed sound gives the card exactly what the same sound
// loaded whole gives it: the same samples, silences and pauses at the same time constants,
// the status word through the same values, a wait as long; so the host's voice, which
// plays as function 6 does, stands for both.
TEST(StreamOnPc, RingKeptFullPlaysAsTheSoundLoadedWhole) {
  constexpr uint8_t Tc1M = 255;
  std::vector<std::pair<std::string, Bytes>> sounds = {
      {"BLOCKS.VOC", EveryBlockFile()},
      {"NESTED.VOC", vocFile({vocRepeat(3), vocSound(Tc10k, 0, Ramp(2000)), vocRepeat(1),
                              vocSound(Tc22k, 0, Ramp(9000, 50)), vocMarker(33), vocRepeatEnd(),
                              vocSound(Tc22k, 0, Ramp(400, 9)), vocRepeatEnd(), vocEnd()})},
      {"STATES.VOC",
       vocFile({vocSound(Tc10k, 0, Ramp(150, 3)), vocRepeat(4), vocContinuation(Ramp(2500, 1)),
                vocExtended(uint16_t(65536 - 256000000 / 8000), 0, 0), vocSound(Tc10k, 0, Ramp(1000, 2)),
                vocSound(Tc10k, 1, Ramp(150)), vocExtended(0xD200, 0, 0), vocRepeatEnd(), vocEnd()})},
      {"CUT.VOC",
       vocFile({vocSound(Tc10k, 0, Ramp(150))}) + Bytes{1, 0xFF, 0xFF, 0x00, Tc22k, 0} + Ramp(30000)},
      {"FAST.VOC",
       vocFile({vocRepeat(5), vocSound(Tc1M, 0, Ramp(7000)), vocSilence(3, Tc1M), vocRepeatEnd()})},
  };
  {
    Bytes texts;
    for (int i = 0; i < 15000; ++i) texts += vocBlock(5, {});
    sounds.push_back(
        {"EMPTIES.VOC", vocFile({texts, vocSound(Tc10k, 0, squareWave(rateOf(Tc10k), 700, 0.05))})});
  }
  if (fs::is_directory(Fixtures / "voc")) {
    for (const char* name : {"allegro5_welcome.voc", "roadwarrior_SIREN.VOC", "roadwarrior_OFFGRID.VOC",
                             "roadwarrior_PLANE1.VOC", "qb40_TEST1.VOC"})
      sounds.push_back(
          {std::string(name).substr(std::string(name).find('_') + 1), fileBytes(Fixtures / "voc" / name)});
  }
  FeedPlan full;
  full.everyNs = 20000;
  for (auto& [name, voc] : sounds) {
    SCOPED_TRACE(name);
    const std::string dosName = name.size() > 12 ? name.substr(0, 8) + ".VOC" : name;
    const PcOutcome whole = RunProbe({{{dosName, voc}}, "I S P" + dosName + " W Q"});
    Bytes blocks = Blocks(voc);
    if (blocks.size() > LoadMax) blocks.resize(LoadMax);
    StreamFeeder feeder(blocks, full);
    const PcOutcome streamed = StreamOnPc(feeder, "I S F W Q");
    const std::vector<std::string> wholeLines = outputLines(whole.output),
                                   lines = outputLines(streamed.output);
    ExpectCleanEnd(whole, wholeLines);
    ExpectCleanEnd(streamed, lines);
    for (const std::string& v : feeder.violations) ADD_FAILURE() << v;
    EXPECT_EQ(feeder.underruns, 0u);
    const std::vector<ExpectedRun> played = PlayedRuns(streamed.sound), wanted = PlayedRuns(whole.sound);
    ASSERT_FALSE(wanted.empty());
    EXPECT_TRUE(played == wanted) << played.size() << " runs streamed, " << wanted.size() << " loaded whole";
    std::vector<uint16_t> statuses, wholeStatuses;
    for (const HostVoiceStatus& change : streamed.voiceStatus) statuses.push_back(change.value);
    for (const HostVoiceStatus& change : whole.voiceStatus) wholeStatuses.push_back(change.value);
    EXPECT_EQ(statuses, wholeStatuses);
    ASSERT_EQ(lines.size(), 5u);
    ASSERT_EQ(wholeLines.size(), 5u);
    // The waits: the walk of a stream's blocks takes the driver a little longer between
    // the card's outputs.
    const double wait = std::stod(wholeLines[3].substr(2));
    EXPECT_NEAR(std::stod(lines[3].substr(2)), wait, 1.0 + wait / 20) << "the waits";
  }
}

}  // namespace
