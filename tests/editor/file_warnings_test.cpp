// The few media warnings CLIPSHOW.EXE has room for (editor/file_warnings.h), read from the
// files a few bytes at a time, against the host's own (editor/media_warnings.h): for each
// kind they keep, the same row and the same words; for the kinds they leave to the host,
// none.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "builder/build_warnings.h"
#include "editor/file_warnings.h"
#include "editor/media_warnings.h"
#include "editor/table_view.h"
#include "formats/fli.h"
#include "formats/little_endian.h"
#include "tests/support/editor_harness.h"
#include "tests/support/voc_sounds.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Said {
  int count = 0, row = -1;
  std::string what, more;
  bool operator==(const Said&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Said& s) {
  return out << s.count << " at row " << s.row << ": \"" << s.what << "\" / \"" << s.more << "\"";
}

Said said(int (*warnings)(const ScriptTable&, int*, char*, char*, size_t)) {
  Said s;
  char what[80], more[80];
  s.count = warnings(scriptTable, &s.row, what, more, sizeof what);
  if (s.count) {
    s.what = what;
    s.more = more;
  } else {
    s.row = -1;
  }
  return s;
}

Bytes samples(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7);
  return b;
}

Bytes withWord(Bytes bytes, size_t at, uint16_t value) {
  storeU16(bytes.data() + at, value);
  return bytes;
}

Bytes cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Where the second frame record begins: behind the header and the first.
size_t secondFrame() { return FliHeaderSize + loadU32(playableAnimation().data() + FliHeaderSize); }

const Bytes Wav = [] {
  Bytes b = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  b.resize(44, 0);
  return b;
}();

struct Case {
  const char* name;
  bool sound;
  Bytes bytes;
  bool kept;  // the host's one warning is of the kinds CLIPSHOW.EXE has; else it has none
};

class FileWarningsTest : public EditorTest {};

TEST_F(FileWarningsTest, TheKindsKeptAreSaidInTheHostsWordsAndTheOthersNotAtAll) {
  useTempDirectory();
  const Case cases[] = {
      {"a WAV in a sound row", true, Wav, true},
      {"8 s at 11,111 Hz", true, toneFile(166, 500, 8.0), true},
      {"a sound across a repeat and a silence",
       true,
       vocFile({vocSound(166, 0, samples(58000)), vocRepeat(2), vocSound(166, 0, samples(9000)), vocRepeatEnd(),
                vocSilence(30000, 166), vocEnd()}),
       true},
      {"continued blocks and an extended header",
       true,
       vocFile({vocExtended(0xA600, 0, 0), vocSound(0, 0, samples(30000)), vocContinuation(samples(50000)),
                vocEnd()}),
       true},
      {"new-format blocks", true, vocFile({vocNewFormat(22050, 8, 1, 0, samples(90000)), vocEnd()}), true},
      {"an FLC", false, withWord(playableAnimation(), 4, 0xAF12), true},
      {"an FLI cut short", false, cut(playableAnimation(), playableAnimation().size() - 100), true},
      {"an FLI whose second frame is not one", false, withWord(playableAnimation(), secondFrame() + 4, 0x1234),
       true},
      {"an FLI stating 40,000 frames", false, withWord(playableAnimation(), 6, 40000), true},
      {"a sound that fits", true, playableSound(), false},
      {"an animation that plays", false, playableAnimation(), false},
      {"an MP3 in a sound row", true, Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0}, false},
      {"a WAV in an animation row", false, Wav, false},
      {"a VOC header of another length", true, withWord(playableSound(), 20, 32), false},
      {"stereo blocks", true, vocFile({vocExtended(0xA600, 0, 1), vocSound(0, 0, samples(1000)), vocEnd()}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetEditorState();
    writeFile("PLAYS.VOC", playableSound());
    writeFile("FILE.DAT", c.bytes);
    // A row before it that plays as it is: the warning is the second row's.
    scriptTable.rows[0] = {};
    scriptTable.rows[0].used = 1;
    scriptTable.rows[0].code = uint8_t(InstructionCode::PlaySound);
    std::strcpy(scriptTable.rows[0].fileName, "PLAYS.VOC");
    scriptTable.rows[1] = scriptTable.rows[0];
    scriptTable.rows[1].code = uint8_t(c.sound ? InstructionCode::PlaySound : InstructionCode::PlayAnimation);
    std::strcpy(scriptTable.rows[1].fileName, "FILE.DAT");
    const Said host = said(mediaWarnings), dos = said(fileWarnings);
    if (c.kept) {
      EXPECT_EQ(host.count, 1) << host;
      EXPECT_EQ(dos, host);
      EXPECT_EQ(dos.row, 1);
    } else {
      EXPECT_EQ(dos, Said{}) << "host: " << host;
    }
  }
}

// A presentation of whole sounds plays each sound to its end: no warning that one is longer
// than the player loads, on either machine, and every other warning as before.
TEST_F(FileWarningsTest, WholeSoundsTakeAwayOnlyTheWarningOfASoundTooLong) {
  useTempDirectory();
  const Bytes longSound = toneFile(166, 500, 8.0);
  const Bytes stereo = vocFile({vocExtended(0xA600, 0, 1), vocSound(0, 0, samples(70000)), vocEnd()});
  const struct {
    const char* name;
    bool sound;
    Bytes bytes;
    uint8_t options;
    int hostCount, dosCount;  // the warnings each machine finds
  } cases[] = {
      {"8 s of sound", true, longSound, 0, 1, 1},
      {"8 s of sound, whole", true, longSound, ScriptSoundsWhole, 0, 0},
      {"8 s of sound, whole among other bits", true, longSound, 0x81, 0, 0},
      {"8 s of sound, other bits only", true, longSound, 0x80, 1, 1},
      {"a WAV, whole", true, Wav, ScriptSoundsWhole, 1, 1},
      {"an FLC, whole", false, withWord(playableAnimation(), 4, 0xAF12), ScriptSoundsWhole, 1, 1},
      // The host's alone: stereo blocks are not heard (and so nothing is), however much is played.
      {"stereo blocks past what the player loads, whole", true, stereo, ScriptSoundsWhole, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetEditorState();
    writeFile("FILE.DAT", c.bytes);
    scriptTable.rows[0].used = 1;
    scriptTable.rows[0].code = uint8_t(c.sound ? InstructionCode::PlaySound : InstructionCode::PlayAnimation);
    std::strcpy(scriptTable.rows[0].fileName, "FILE.DAT");
    std::strcpy(scriptTable.rows[0].repeatText, "1");
    scriptTable.options = c.options;
    const Said host = said(mediaWarnings), dos = said(fileWarnings);
    EXPECT_EQ(host.count, c.hostCount) << host;
    EXPECT_EQ(dos.count, c.dosCount) << dos;
    if (c.dosCount) {
      EXPECT_EQ(dos, host);
    }
    const std::vector<RowWarning> all = presentationWarnings(scriptTable);
    const auto cut = [](const RowWarning& w) { return w.kind == MediaProblem::SoundCut; };
    EXPECT_EQ(std::count_if(all.begin(), all.end(), cut),
              c.bytes == longSound && !(c.options & ScriptSoundsWhole) ? 1 : 0);
  }
}

}  // namespace
