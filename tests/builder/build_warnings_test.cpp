// The build's warnings: every kind of wrong media in a row, named by row and file, as data
// for the editor and as clipshow-build's messages; --strict refuses to build them; a
// script of good media builds silently.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "builder/build_warnings.h"
#include "convert/fli_writer.h"
#include "player/fli.h"
#include "script/script_file.h"
#include "tests/builder/run_build.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t Tc11k = 166;

Bytes goodFli() {
  FliPicture p;
  p.pixels.assign(FliPixels, 7);
  p.palette.fill(20);
  FliPicture q = p;
  q.pixels[1000] = 9;
  return writeFli({p, q}, 5);
}

// An FLI whose header states `frames`, more than it holds.
Bytes fliStating(uint16_t frames) {
  Bytes file = goodFli();
  file[6] = uint8_t(frames);
  file[7] = uint8_t(frames >> 8);
  return file;
}

// An FLI whose second frame's body is larger than the player holds.
Bytes fliWithHugeFrame() {
  Bytes file = goodFli();
  Bytes huge(16 + 70000, 0);
  uint32_t size = uint32_t(huge.size());
  for (int i = 0; i < 4; ++i) huge[i] = uint8_t(size >> (8 * i));
  huge[4] = uint8_t(FrameMagic);
  huge[5] = uint8_t(FrameMagic >> 8);
  file.insert(file.begin() + 128 + (file[128] | file[129] << 8), huge.begin(), huge.end());
  file[6] = 3;
  return file;
}

class BuildWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "clipshow-warn-XXXXXX").string();
    dir = mkdtemp(t.data());
  }
  void TearDown() override { fs::remove_all(dir); }

  // A script of a sound row (or an animation row) of `bytes` named `name`, then a wait.
  std::string script(const std::string& name, const Bytes& bytes, bool sound) {
    putFile(dir / name, bytes);
    ScriptTable table = {};
    table.rows[0].used = 1;
    table.rows[0].code = uint8_t(sound ? InstructionCode::PlaySound : InstructionCode::PlayAnimation);
    std::snprintf(table.rows[0].fileName, FileNameSize, "%s", (dir / name).c_str());
    std::snprintf(table.rows[0].repeatText, RepeatTextSize, "%s", sound ? "" : "1");
    table.rows[1].used = 1;
    table.rows[1].code = uint8_t(InstructionCode::WaitSound);
    std::string path = (dir / "SHOW.c&d").string();
    EXPECT_TRUE(saveScriptFile(path.c_str(), table, 0, 0));
    last = table;
    return path;
  }

  fs::path dir;
  ScriptTable last;
};

TEST_F(BuildWarnings, EveryWrongMediumNamedByRowAndFile) {
  Bytes wav = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  wav.resize(200, 0);
  Bytes text = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'};
  Bytes flc = goodFli();
  flc[4] = 0x12;
  struct Case {
    const char* name;
    const char* file;
    Bytes bytes;
    bool sound;
    MediaProblem kind;
    const char* says;
  } cases[] = {
      {"a WAV named .VOC", "SIREN.VOC", wav, true, MediaProblem::NotVoc,
       "not a VOC sound but a WAV file: convert it with clipshow-convert"},
      {"an FLI named .voc", "ANIM.voc", goodFli(), true, MediaProblem::NotVoc,
       "not a VOC sound but an FLI animation"},
      {"a text file named .fli", "NOTES.fli", text, false, MediaProblem::NotFli,
       "not an FLI animation but a text file"},
      {"a VOC named .FLI", "GONG.FLI", toneFile(Tc11k, 500, 0.5), false, MediaProblem::NotFli, "a VOC sound"},
      {"an FLC", "MOVIE.FLC", flc, false, MediaProblem::Flc, "the player refuses it"},
      {"a sound longer than the player loads", "LONG.VOC", toneFile(Tc11k, 500, 10.0), true,
       MediaProblem::SoundCut, "5.8 s of its 10.0 s are heard"},
      {"stereo blocks", "STEREO.VOC", vocFile({vocNewFormat(11025, 8, 2, 0, Bytes(4000, 0x80)), vocEnd()}),
       true, MediaProblem::SoundBlocksSkipped, "stereo sound blocks"},
      {"16-bit blocks", "WIDE.VOC", vocFile({vocNewFormat(11025, 16, 1, 4, Bytes(4000, 0)), vocEnd()}), true,
       MediaProblem::SoundBlocksSkipped, "16-bit sound blocks"},
      {"ADPCM blocks", "PACKED.VOC", vocFile({vocSound(Tc11k, 1, Bytes(4000, 0x11)), vocEnd()}), true,
       MediaProblem::SoundBlocksSkipped, "ADPCM"},
      {"a frame the player cannot hold", "HUGE.FLI", fliWithHugeFrame(), false, MediaProblem::FrameTooLarge,
       "frame 2 is larger than the 65,535 bytes"},
      {"1,000 frames stated", "MANY.FLI", fliStating(1000), false, MediaProblem::DamagedFli,
       "of the 1000 it states"},
      // A count the player holds in a signed word: from 32,768 on, not one frame is shown.
      {"32,768 frames stated", "HUGE32K.FLI", fliStating(32768), false, MediaProblem::DamagedFli,
       "its header states 32768 frames, more than the 32,767 the player can count, so it shows none of them"},
      {"65,535 frames stated", "HUGE64K.FLI", fliStating(65535), false, MediaProblem::DamagedFli,
       "its header states 65535 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = script(c.file, c.bytes, c.sound);
    std::vector<RowWarning> warnings = presentationWarnings(last);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0].row, 0);
    EXPECT_EQ(warnings[0].file, (dir / c.file).string());
    EXPECT_EQ(warnings[0].kind, c.kind);
    EXPECT_NE(warnings[0].text.find(c.says), std::string::npos) << warnings[0].text;
    // clipshow-build warns and builds; with --strict it refuses and leaves nothing.
    std::string show = "'" + path + "' '" + (dir / "SHOW.exe").string() + "'";
    Outcome built = runBuild(show);
    EXPECT_EQ(built.status, 0) << built.output;
    std::string line = "clipshow-build: warning: row 1, " + (dir / c.file).string() + ": ";
    EXPECT_NE(built.output.find(line + warnings[0].text), std::string::npos) << built.output;
    EXPECT_TRUE(fs::exists(dir / "SHOW.exe"));
    fs::remove(dir / "SHOW.exe");
    Outcome strict = runBuild("--strict " + show);
    EXPECT_EQ(strict.status, 1) << strict.output;
    EXPECT_NE(strict.output.find("clipshow-build: error: row 1, "), std::string::npos) << strict.output;
    EXPECT_NE(strict.output.find("nothing was built (--strict)"), std::string::npos) << strict.output;
    EXPECT_FALSE(fs::exists(dir / "SHOW.exe"));
  }
}

TEST_F(BuildWarnings, GoodMediaBuildSilently) {
  for (bool sound : {true, false}) {
    SCOPED_TRACE(sound ? "a sound" : "an animation");
    std::string path =
        script(sound ? "GONG.VOC" : "ANN.FLI", sound ? toneFile(Tc11k, 500, 1.0) : goodFli(), sound);
    EXPECT_TRUE(presentationWarnings(last).empty());
    Outcome built = runBuild("--strict '" + path + "' '" + (dir / "SHOW.exe").string() + "'");
    EXPECT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(built.output, "");
    EXPECT_TRUE(fs::exists(dir / "SHOW.exe"));
  }
}

// Each file is read into the room the one before it left: a file cut short after a whole
// copy of itself, or a whole one after it, is judged by its own bytes alone.
TEST_F(BuildWarnings, EachRowsFileIsJudgedByItsOwnBytes) {
  const Bytes whole = goodFli();
  const Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
  for (const bool cutFirst : {false, true}) {
    SCOPED_TRACE(cutFirst ? "the cut file first" : "the whole file first");
    ScriptTable table = {};
    for (int i = 0; i < 3; ++i) {
      const bool isCut = (i == 1) != cutFirst;
      const std::string name = std::to_string(i) + (isCut ? "CUT.FLI" : "WHOLE.FLI");
      putFile(dir / name, isCut ? cut : whole);
      table.rows[i].used = 1;
      table.rows[i].code = uint8_t(InstructionCode::PlayAnimation);
      std::snprintf(table.rows[i].fileName, FileNameSize, "%s", (dir / name).c_str());
      std::snprintf(table.rows[i].repeatText, RepeatTextSize, "1");
    }
    std::vector<int> damaged;
    for (const RowWarning& w : presentationWarnings(table)) {
      EXPECT_EQ(w.kind, MediaProblem::DamagedFli) << rowWarningText(w);
      damaged.push_back(w.row);
    }
    EXPECT_EQ(damaged, cutFirst ? (std::vector<int>{0, 2}) : (std::vector<int>{1}));
  }
}

TEST_F(BuildWarnings, AMissingFileIsTheBuildsOwnFailure) {
  std::string path = script("GONG.VOC", toneFile(Tc11k, 500, 1.0), true);
  fs::remove(dir / "GONG.VOC");
  std::vector<RowWarning> warnings = presentationWarnings(last);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, MediaProblem::Unreadable);
  Outcome built = runBuild("'" + path + "' '" + (dir / "SHOW.exe").string() + "'");
  EXPECT_EQ(built.status, 1);
  EXPECT_EQ(built.output.find("warning"), std::string::npos) << built.output;
  EXPECT_NE(built.output.find("cannot read"), std::string::npos) << built.output;
}

}  // namespace
