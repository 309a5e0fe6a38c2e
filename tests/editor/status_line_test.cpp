// The status line: after every command that sounds a tone, what happened in words, gone
// at the next key; drawn by the terminal, never into the text screen.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "builder/build_presentation.h"
#include "builder/repeat_warnings.h"
#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/status_texts.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "kit/window.h"
#include "platform/terminal/console_hooks.h"
#include "script/script_file.h"
#include "tests/editor/editor_harness.h"

namespace {

const Keys Ignored{std::vector<int>{0, 61}};  // F3: a key no command has

class StatusLineTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
  }
  static void setRow(int i, InstructionCode code, const std::string& name = "", const char* count = "") {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name.c_str());
    std::strcpy(r.repeatText, count);
  }
  static Keys statusIs(const std::string& expected) {
    return Keys([expected] { EXPECT_EQ(status(), expected); });
  }
  static std::vector<uint8_t> screenBytes() { return {textScreen.cells, textScreen.cells + TextScreenBytes}; }
  std::filesystem::path dir_;
};

// One command, the tones it sounds and the line that says what it did; the next key
// takes the line away and the screen is the one it would be without it.
TEST_F(StatusLineTest, EveryToneHasItsWords) {
  writeFile("GONG.VOC", playableSound());
  writeFile("ANN.FLI", playableAnimation());
  std::filesystem::create_directory("DIR.exe");
  std::filesystem::create_directory("FOLDER.VOC");
  std::filesystem::create_directory("FOLDER.c&d");
  const struct Case {
    const char* what;
    std::function<void()> rows;
    std::vector<Keys> keys;
    std::vector<Tone> tones;
    std::string text;
  } cases[] = {
      {"refused character in a name", [] {}, {CtrlG, "a*"}, {{100, 100}}, "El nombre no admite \"*\"."},
      {"space in a name", [] {}, {CtrlG, " "}, {{100, 100}}, "El nombre no admite espacios."},
      {"Backspace in an empty field", [] {}, {CtrlG, Backspace}, {{500, 50}}, "No hay nada que borrar."},
      {"full name field", [] {}, {CtrlG, "abcdefghi"}, {{1000, 100}},
       "El nombre tiene 8 caracteres como m\xA0ximo."},
      {"refused character in a count", [] {}, {Enter, 'a', End, Enter, "x"}, {{100, 100}},
       "Veces: s\xA2lo cifras, un n\xA3mero de 1 a 255."},
      {"count above 255", [] {}, {Enter, 'a', End, Enter, "300", Enter}, {{100, 100}},
       "Veces: 300 no vale; escriba un n\xA3mero de 1 a 255."},
      {"count 0", [] {}, {Enter, 'a', End, Enter, "0", Esc}, {{100, 100}},
       "Veces: 0 no vale; escriba un n\xA3mero de 1 a 255."},
      {"empty count", [] {}, {Enter, 'a', End, Enter, Enter}, {{100, 100}},
       "Veces: escriba un n\xA3mero de 1 a 255."},
      {"full count field", [] {}, {Enter, 'a', End, Enter, "1234"}, {{1000, 100}},
       "Veces: 3 cifras como m\xA0ximo (de 1 a 255)."},
      {"saved", [] { setRow(0, InstructionCode::StopSound); }, {CtrlG, "demo", Enter}, {{300, 30}, {1000, 30}},
       "Gui\xA2n grabado en DEMO.c&d."},
      {"built", [] { setRow(0, InstructionCode::PlaySound, "GONG.VOC"); }, {CtrlH, "demo", Enter},
       {{500, 50}, {800, 50}, {1100, 50}}, "Presentaci\xA2n creada: DEMO.exe."},
      {"a row's file missing",
       [] {
         setRow(0, InstructionCode::PlaySound, "GONG.VOC");
         setRow(1, InstructionCode::PlayAnimation, "ANN.FLI", "2");
         setRow(2, InstructionCode::PlaySound, "gone.voc");
       },
       {CtrlH, "demo", Enter}, {{600, 200}}, "Fila 3: no se puede leer gone.voc (no existe)."},
      {"a row's file is a folder", [] { setRow(0, InstructionCode::PlaySound, "FOLDER.VOC"); },
       {CtrlH, "demo", Enter}, {{600, 200}}, "Fila 1: no se puede leer FOLDER.VOC (es una carpeta)."},
      {"output cannot be created", [] { setRow(0, InstructionCode::StopSound); }, {CtrlH, "dir", Enter},
       {{600, 200}}, "No se puede crear DIR.exe (es una carpeta)."},
      {"a save that cannot be written", [] { setRow(0, InstructionCode::StopSound); }, {CtrlG, "folder", Enter},
       {{600, 200}}, "No se pudo grabar FOLDER.c&d; nada cambi\xA2 en el disco."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorTest::SetUp();
    c.rows();
    redrawVisibleRows();
    std::vector<Keys> keys = c.keys;
    keys.push_back(statusIs(c.text));
    std::vector<uint8_t> shown;
    keys.push_back(Keys([&shown] { shown = screenBytes(); }));
    keys.push_back(Ignored);
    keys.push_back(statusIs(""));
    // The line was never part of the screen: the key that takes it away changes no cell.
    keys.push_back(Keys([&shown] { EXPECT_EQ(screenBytes(), shown); }));
    press(keys);
    EXPECT_EQ(tones(), c.tones);
  }
}

TEST_F(StatusLineTest, LoadingSaysWhatItLoaded) {
  setRow(0, InstructionCode::StopSound);
  setRow(1, InstructionCode::WaitSound);
  ASSERT_TRUE(saveScriptFile("TWO.c&d", scriptTable, 0, 0));
  EditorTest::SetUp();
  press({CtrlC, Down, Enter, statusIs("Gui\xA2n TWO.c&d cargado: 2 filas."), Ignored, statusIs("")});
  EXPECT_EQ(tones(), (std::vector<Tone>{{100, 50}, {500, 50}}));

  // Cut inside the second entry's name: the first row loads, the file was damaged.
  std::ofstream("CUT.c&d", std::ios::binary) << std::string("\0\0\x05\x02GON", 7);
  EditorTest::SetUp();
  press({CtrlC, Down, Enter,
         statusIs("CUT.c&d est\xA0 da\xA4""ado: cargado hasta donde ten\xA1""a sentido (1 fila).")});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));

  // Gone between the list and the choice.
  EditorTest::SetUp();
  press({CtrlC, Down, Down, Keys([&] { std::filesystem::remove(dir_ / "TWO.c&d"); }), Enter,
         statusIs("No se puede leer TWO.c&d (no existe); la tabla queda como estaba.")});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
}

TEST_F(StatusLineTest, ALongNameIsCutFromTheLeftToFitTheLine) {
  const std::string folder = std::string(60, 'd');
  std::filesystem::create_directory(folder);
  const std::string name = folder + "/missing.fli";
  setRow(0, InstructionCode::PlayAnimation, name, "1");
  press({CtrlH, "x", Enter});
  const std::string shown = status();
  EXPECT_EQ(shown.size(), 79u) << shown;
  EXPECT_EQ(shown.rfind("Fila 1: no se puede leer ...", 0), 0u) << shown;
  EXPECT_NE(shown.find("ddd/missing.fli (no existe)."), std::string::npos) << shown;
}

TEST_F(StatusLineTest, APathTooLongForARowIsSaid) {
  std::filesystem::path deep = dir_;
  for (int i = 0; i < 9; ++i) deep /= std::string(9, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "far.voc") << "x";
  std::vector<Keys> keys{Enter, Enter};
  for (int i = 0; i < 9; ++i) {
    keys.push_back(Down);
    keys.push_back(Enter);
  }
  keys.push_back(Down);
  keys.push_back(Enter);
  keys.push_back(statusIs("El camino del archivo no cabe en una fila (79 caracteres como m\xA0ximo)."));
  keys.push_back(Down);
  keys.push_back(statusIs(""));
  press(keys);
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
}

TEST_F(StatusLineTest, AnEmptyTableIsNothingToBuildAndSaysSoWithoutATone) {
  press({CtrlH, "empty", Enter, statusIs("La tabla est\xA0 vac\xA1""a: no hay nada que compilar.")});
  EXPECT_TRUE(tones().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "EMPTY.exe"));
}

// A count a script file brought in is shown as it is and built clamped, with a warning.
TEST_F(StatusLineTest, CountsOutsideOneTo255FromAFileAreWarnedAbout) {
  const std::vector<uint8_t> animation = playableAnimation();
  writeFile("ANN.FLI", animation);
  static ScriptTable table;
  table = {};
  for (int i = 0; i < 3; ++i) {
    table.rows[i].used = 1;
    table.rows[i].code = static_cast<uint8_t>(InstructionCode::PlayAnimation);
    std::strcpy(table.rows[i].fileName, "ANN.FLI");
  }
  std::strcpy(table.rows[0].repeatText, "3");
  std::strcpy(table.rows[1].repeatText, "-1");
  std::strcpy(table.rows[2].repeatText, "300");
  ASSERT_TRUE(saveScriptFile("ODD.c&d", table, 0, 0));
  press({CtrlC, Down, Enter});
  EXPECT_EQ(text(9, 55, 3), " -1");
  EXPECT_EQ(text(10, 55, 3), "300");
  press({CtrlH, "odd", Enter,
         statusIs("ODD.exe creado, 2 avisos. Fila 2: Veces -1 no es de 1 a 255; se usa 0.")});
  std::ifstream in(dir_ / "ODD.exe", std::ios::binary);
  const std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), {}};
  const size_t record = carriedImages.size + 16;
  const size_t step = 16 + animation.size();
  ASSERT_GE(f.size(), record + 3 * step);
  EXPECT_EQ(f[record + 5], 3);  // the repeat byte after op and length
  EXPECT_EQ(f[record + step + 5], 0);
  EXPECT_EQ(f[record + 2 * step + 5], 255);

  RepeatWarning w[4];
  ASSERT_EQ(findRepeatWarnings(scriptTable, w, 4), 2);
  EXPECT_EQ(w[0].row, 1);
  EXPECT_EQ(w[0].value, -1);
  EXPECT_EQ(w[0].used, 0);
  EXPECT_EQ(w[1].row, 2);
  EXPECT_EQ(w[1].used, 255);
  EXPECT_EQ(findRepeatWarnings(scriptTable, w, 0), 2);  // counted even where none is kept
}

TEST_F(StatusLineTest, AWriteRefusedHalfwayIsSaid) {
  EXPECT_STREQ(fileErrorText(ENOSPC), "disco lleno");
  EXPECT_STREQ(fileErrorText(ENOENT), "no existe");
  EXPECT_STREQ(fileErrorText(EACCES), "sin permiso");
  EXPECT_EQ(fileErrorText(0), nullptr);
  // The system refuses writes past a size, as a full disk refuses them past its end.
  std::ofstream("BIG.VOC") << std::string(200000, 'v');
  setRow(0, InstructionCode::PlaySound, "BIG.VOC");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  press({CtrlH, "big", Enter});
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(status(), "No se pudo escribir BIG.exe entero (demasiado grande).");
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BIG.exe"));
}

TEST(StatusTexts, AFileThatChangedWhileCopied) {
  static ScriptTable table;
  table = {};
  std::strcpy(table.rows[4].fileName, "GONG.VOC");
  statusBuildFailed(BuildStatus::SourceChanged, "DEMO.exe", table, 4, 0, false);
  EXPECT_STREQ(currentStatusLine(), "Fila 5: GONG.VOC cambi\xA2 mientras se copiaba.");
  statusLine(nullptr);
}

}  // namespace
