// F4's whole sounds as a user sets, saves, loads and builds them: the status line says
// which, the script keeps them behind its end byte, a new script has none, and the build's
// line says them once.
#include <cstring>
#include <fstream>
#include <iterator>

#include "editor/rows.h"
#include "editor/script_commands.h"
#include "editor/table_view.h"
#include "kit/window.h"
#include "script/script_file.h"
#include "tests/support/editor_harness.h"
#include "tests/support/voc_sounds.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Keys Ignored{std::vector<int>{0, 61}};  // F3: a key no command has

class WholeSoundsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
  }
  static Bytes fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void setRow(int i, InstructionCode code, const char* name, const char* count = "") {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name);
    std::strcpy(r.repeatText, count);
  }
  static Keys statusIs(const std::string& expected) {
    return Keys([expected] { EXPECT_EQ(status(), expected); });
  }
  static Bytes screenBytes() { return {textScreen.cells, textScreen.cells + TextScreenBytes}; }
  static bool whole() { return scriptTable.options & ScriptSoundsWhole; }
  std::filesystem::path dir_;
};

TEST_F(WholeSoundsTest, F4TurnsThemOnAndOffAndOnlyTheStatusLineShowsIt) {
  fillRows(3);
  redrawVisibleRows();
  drawRowHighlight();
  const Bytes before = screenBytes();
  scriptTable.options = 0x80;  // a bit of some later editor's, kept as it is
  press({F4, statusIs("Sonidos enteros: s\xA1."), Keys([] {
           EXPECT_TRUE(whole());
           EXPECT_TRUE(unsavedChanges());
         }),
         Ignored, statusIs(""), F4, statusIs("Sonidos enteros: no.")});
  EXPECT_FALSE(whole());
  EXPECT_EQ(scriptTable.options, 0x80);
  EXPECT_EQ(screenBytes(), before);
  EXPECT_TRUE(tones().empty());
  EXPECT_EQ(openWindowCount(), 0);
  EXPECT_EQ(usedRowCount(scriptTable), 3);
  EXPECT_EQ(currentRow(), 0);
}

TEST_F(WholeSoundsTest, TheScriptKeepsThemBehindItsEndByteAndANewScriptHasNone) {
  setRow(0, InstructionCode::StopSound, "");
  press({F4, CtrlG, "entero", Enter});
  EXPECT_FALSE(unsavedChanges());
  const Bytes saved = fileBytes(dir_ / "ENTERO.c&d");
  EXPECT_EQ(saved, (Bytes{0, 0, 4, 0xFF, 'C', 'L', 'I', 'P', 'S', 'H', 'O', 'W', 1}));
  press({F4, CtrlG, "simple", Enter});
  EXPECT_EQ(fileBytes(dir_ / "SIMPLE.c&d"), (Bytes{0, 0, 4, 0xFF}));

  // The file list: "..", ENTERO.c&d, SIMPLE.c&d.
  press({F4, CtrlC, Down, Down, Enter});
  EXPECT_FALSE(whole()) << "a script without them";
  press({CtrlC, Down, Enter});
  EXPECT_TRUE(whole());
  EXPECT_FALSE(unsavedChanges());
  EXPECT_EQ(usedRowCount(scriptTable), 1);
  EXPECT_EQ(tones().back(), Tone(500, 50));
  resetEditorState();
  EXPECT_EQ(scriptTable.options, 0);
}

TEST_F(WholeSoundsTest, TheBuildSaysThemOnceAndNoSoundIsTooLong) {
  writeFile("GONG.VOC", playableSound());
  writeFile("LONG.VOC", toneFile(166, 500, 10.0));
  Bytes wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  wav.resize(44, 0);
  writeFile("SIREN.VOC", wav);
  const struct {
    const char* what;
    const char* file;
    bool whole;
    std::string text;
  } cases[] = {
      {"a sound that plays as it is", "GONG.VOC", true, "DEMO.exe creado, sonidos enteros."},
      {"a sound longer than the player loads", "LONG.VOC", true, "DEMO.exe creado, sonidos enteros."},
      {"a sound longer than the player loads, cut", "LONG.VOC", false,
       "DEMO.exe creado, 1 aviso. Fila 1: LONG.VOC suena solo 5,8 s de sus 10,0 s."},
      {"a WAV", "SIREN.VOC", true,
       // What to do does not fit behind it.
       "DEMO.exe creado, sonidos enteros, 1 aviso. Fila 1: SIREN.VOC es un WAV."},
      {"a sound without them", "GONG.VOC", false, "Presentaci\xA2n creada: DEMO.exe."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditorTest::SetUp();
    setRow(0, InstructionCode::PlaySound, c.file);
    setRow(1, InstructionCode::WaitSound, "");
    scriptTable.options = c.whole ? ScriptSoundsWhole : 0;
    press({CtrlH, "demo", Enter, statusIs(c.text), Ignored, statusIs("")});
    EXPECT_LE(c.text.size(), 79u);
    EXPECT_EQ(tones(), (std::vector<Tone>{{500, 50}, {800, 50}, {1100, 50}}));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "DEMO.exe"));
    std::filesystem::remove(dir_ / "DEMO.exe");
  }
}

TEST_F(WholeSoundsTest, TheHelpNamesF4) {
  press({F1, Keys([] {
           std::string shown;
           for (int line = 0; line < ScreenLines; ++line)
             for (int column = 0; column < ScreenColumns; ++column) shown += char(screenChar(line, column));
           EXPECT_NE(shown.find("F4            sonidos enteros s\xA1/no"), std::string::npos);
         }),
         Esc});
  EXPECT_EQ(openWindowCount(), 0);
}

}  // namespace
