// F1's help window and F5's preview, as key scripts.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "console/console.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "files/files.h"
#include "kit/window.h"
#include "tests/support/editor_harness.h"

namespace {

std::string screenText() {
  std::string all;
  for (int line = 0; line < ScreenLines; ++line) {
    for (int column = 0; column < ScreenColumns; ++column) all += static_cast<char>(screenChar(line, column));
    all += "\n";
  }
  return all;
}

std::vector<uint8_t> screenBytes() { return {textScreen.cells, textScreen.cells + TextScreenBytes}; }

class HelpWindowTest : public EditorTest {};

TEST_F(HelpWindowTest, ListsEveryKeyOfTheTableAndTheDialogs) {
  press({F1, Keys([] {
           EXPECT_EQ(openWindowCount(), 1);
           const std::string shown = screenText();
           EXPECT_NE(shown.find("\xC4 Ayuda \xC4"), std::string::npos) << shown;
           // The table's keys, then the menu's, the file list's, the fields' and the fades'.
           for (const char* key : {"Arriba Abajo  mover la fila marcada",
                                   "ENTER         instrucci\xA2n de la fila",
                                   "Insert        insertar una fila",
                                   "Supr          borrar la fila",
                                   "F1            esta ayuda",
                                   "F2            fades de inicio y fin",
                                   "F5            vista previa",
                                   "^G            grabar el gui\xA2n",
                                   "^C            cargar un gui\xA2n",
                                   "^H Retroceso  hacer el .exe",
                                   "ESC           salir del programa",
                                   "Inicio Fin    primera, \xA3ltima",
                                   "ENTER S A P E elegir",
                                   "ESC           dejar la fila como est\xA0",
                                   "RePag AvPag   una p\xA0gina",
                                   "una letra     saltar a esa inicial",
                                   "ENTER         abrir o elegir",
                                   "ESC           no elegir nada",
                                   "Retroceso     borrar la \xA3ltima",
                                   "ENTER ESC     terminar",
                                   "Veces         un n\xA3mero de 1 a 255",
                                   "Izq. Der.     NADA, IN u OUT",
                                   "ESC           cerrar",
                                   "S ENTER       s\xA1, salir",
                                   "N ESC         no, volver a la tabla",
                                   "Una tecla cierra la ayuda."})
             EXPECT_NE(shown.find(key), std::string::npos) << key;
           // In the window kit's style, within lines 1 to 24.
           EXPECT_EQ(text(1, 2, 1), "\xDA");
           EXPECT_EQ(text(24, 78, 1), "\xD9");
           EXPECT_EQ(attr(1, 2), 0x1F);
           EXPECT_EQ(attr(2, 4), 0x1E);    // a heading
           EXPECT_EQ(attr(3, 4), 0x1F);    // a key
           EXPECT_EQ(attr(3, 18), 0x17);   // what it does
           EXPECT_EQ(attr(10, 80), 0x08);  // the shadow
         })});
}

TEST_F(HelpWindowTest, AnyKeyClosesItAndDoesNothingElse) {
  fillRows(3);
  redrawVisibleRows();
  drawRowHighlight();
  const std::vector<uint8_t> before = screenBytes();
  const Keys keys[] = {Keys(Esc), Keys(Enter), Keys('x'), Keys(CtrlH), Down, Delete, F1, F5, F2};
  for (const Keys& key : keys) {
    press({F1, key});
    EXPECT_EQ(openWindowCount(), 0);
    EXPECT_EQ(screenBytes(), before);
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(usedRowCount(scriptTable), 3);
    EXPECT_TRUE(tones().empty());
  }
}

// The environment variables a preview looks at, put back after each test.
class PreviewTest : public EditorTest {
 public:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    std::filesystem::create_directory(dir_ / "tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    unsetenv("WAYLAND_DISPLAY");
    writeFile(dir_ / "GONG.VOC", playableSound());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    EditorTest::TearDown();
  }
  // A stand-in for clipshow-play on the PATH: keeps a copy of what it was given, says
  // `message` on its standard error and ends with `code`.
  void playerThatEnds(int code, const char* message = "") {
    std::filesystem::create_directory(dir_ / "bin");
    const std::filesystem::path player = dir_ / "bin" / "clipshow-play";
    std::ofstream(player) << "#!/bin/sh\ncp \"$1\" '" << (dir_ / "played.exe").string() << "'\n"
                          << "echo '" << message << "' >&2\nexit " << code << "\n";
    std::filesystem::permissions(player, std::filesystem::perms::owner_all);
    setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  static void setRow(int i, InstructionCode code, const char* name = "", const char* count = "") {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name);
    std::strcpy(r.repeatText, count);
  }
  bool played() const { return std::filesystem::exists(dir_ / "played.exe"); }
  bool temporaryLeft() const { return !std::filesystem::is_empty(dir_ / "tmp"); }
  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PreviewTest, PlaysTheTableAndComesBackAsItWas) {
  setRow(0, InstructionCode::PlaySound, "GONG.VOC");
  setRow(1, InstructionCode::WaitSound);
  redrawVisibleRows();
  drawRowHighlight();
  playerThatEnds(1);  // how every presentation ends
  const std::vector<uint8_t> before = screenBytes();
  press({F5, Keys([] { EXPECT_EQ(status(), ""); })});
  EXPECT_TRUE(played());
  EXPECT_FALSE(temporaryLeft());
  EXPECT_EQ(screenBytes(), before);
  EXPECT_TRUE(tones().empty());
  // The same bytes as Ctrl+H writes.
  press({CtrlH, "demo", Enter});
  std::ifstream a(dir_ / "played.exe", std::ios::binary), b(dir_ / "DEMO.exe", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
            std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(PreviewTest, EachWayItCannotPlayIsSaid) {
  const struct Case {
    const char* what;
    std::function<void(PreviewTest&)> setUp;
    std::string text;
    bool tone;
    bool ran;
  } cases[] = {
      {"empty table",
       [](PreviewTest& t) {
         t.playerThatEnds(1);
         scriptTable.rows[0] = {};
       },
       "La tabla est\xA0 vac\xA1"
       "a: no hay nada que mostrar.",
       false, false},
      {"a row's file missing",
       [](PreviewTest& t) {
         t.playerThatEnds(1);
         setRow(1, InstructionCode::PlaySound, "gone.voc");
       },
       "Fila 2: no se puede leer gone.voc (no existe).", true, false},
      {"no player", [](PreviewTest&) { setenv("PATH", "/nonexistent", 1); },
       "Vista previa: falta clipshow-play (ni junto al editor ni en el PATH).", true, false},
      {"no display",
       [](PreviewTest& t) {
         t.playerThatEnds(1);
         unsetenv("DISPLAY");
       },
       "Vista previa: no hay pantalla gr\xA0"
       "fica (ni DISPLAY ni WAYLAND_DISPLAY).",
       true, false},
      {"the player finds no display",
       [](PreviewTest& t) {
         t.playerThatEnds(2, "clipshow-play: cannot open a window: no display (use --headless)");
       },
       "Vista previa sin ventana: cannot open a window: no display (use --headless)", true, true},
      {"the player fails", [](PreviewTest& t) { t.playerThatEnds(4, "clipshow-play: cannot write frame"); },
       "Vista previa: clipshow-play termin\xA2 con el c\xA2"
       "digo 4: cannot write frame",
       true, true},
      {"a warning",
       [](PreviewTest& t) {
         t.playerThatEnds(1);
         writeFile(t.dir_ / "ANN.FLI", playableAnimation());
         setRow(1, InstructionCode::PlayAnimation, "ANN.FLI", "-1");
       },
       "Vista previa: 1 aviso. Fila 2: Veces -1 no es de 1 a 255; se usa 0.", false, true},
      {"a row's file is not what it plays",
       [](PreviewTest& t) {
         t.playerThatEnds(1);
         std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0x24, 0,   0,   0,
                                     'W', 'A', 'V', 'E', 'f',  'm', 't', ' '};
         wav.resize(200, 0);
         writeFile(t.dir_ / "SIREN.VOC", wav);
         setRow(1, InstructionCode::PlaySound, "SIREN.VOC");
       },
       "Vista previa: 1 aviso. Fila 2: SIREN.VOC es un WAV: use clipshow-convert.", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorTest::SetUp();
    std::filesystem::remove(dir_ / "played.exe");
    setenv("DISPLAY", ":99", 1);
    setRow(0, InstructionCode::PlaySound, "GONG.VOC");
    c.setUp(*this);
    press({F5, Keys([&] { EXPECT_EQ(status(), c.text); }), Down, Keys([] { EXPECT_EQ(status(), ""); })});
    const std::vector<Tone> expected = c.tone ? std::vector<Tone>{{600, 200}} : std::vector<Tone>{};
    EXPECT_EQ(tones(), expected);
    EXPECT_EQ(played(), c.ran);
    EXPECT_FALSE(temporaryLeft());
  }
}

}  // namespace
