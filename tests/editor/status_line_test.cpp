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
#include "editor/media_warnings.h"
#include "editor/status_texts.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "files/files.h"
#include "kit/window.h"
#include "platform/terminal/console_hooks.h"
#include "player/fli.h"
#include "script/script_file.h"
#include "tests/support/editor_harness.h"

namespace {

// Ends the life of a status line without touching anything else: the cases below press it as the
// next key, and their tone lists hold no entry for it.
const Keys Ignored{std::vector<int>{0, 61}};  // F3: a key no command has

// Table, screen and recorded tones start afresh with EditorTest::SetUp, while the temporary
// directory comes from this class alone. Tests that loop over cases therefore call the base SetUp
// again between them: the editor is reset, but the files already written stay where they are.
class StatusLineTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Files are written and typed by relative name but looked up and removed under dir_, so both
    // have to mean the same folder.
    dir_ = useTempDirectory();
  }
  // Fills the editor's own table without going through a key, so nothing is drawn; a test that
  // compares the screen calls redrawVisibleRows afterwards. Both strings have to fit the row's
  // arrays, terminator included.
  static void setRow(int i, InstructionCode code, const std::string& name = "", const char* count = "") {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name.c_str());
    std::strcpy(r.repeatText, count);
  }
  // Wraps a check as if it were a key, so that press runs it between two real keys, while the line
  // is still up. The expected text is captured by value because the check runs long after this
  // call has returned.
  static Keys statusIs(const std::string& expected) {
    return Keys([expected] { EXPECT_EQ(status(), expected); });
  }
  // Returns a copy, since the cells themselves go on changing with the keys that follow.
  static std::vector<uint8_t> screenBytes() { return {textScreen.cells, textScreen.cells + TextScreenBytes}; }
  std::filesystem::path dir_;
};

// One command, the tones it sounds and the line that says what it did; the next key
// takes the line away and the screen is the one it would be without it.
TEST_F(StatusLineTest, EveryToneHasItsWords) {
  writeFile("GONG.VOC", playableSound());
  writeFile("ANN.FLI", playableAnimation());
  // These folders sit where a file is wanted. The typed name is put in capitals and given its
  // extension, so "dir" leads to DIR.exe and "folder" to FOLDER.c&d, and both writes must fail on
  // the folder in their way.
  std::filesystem::create_directory("DIR.exe");
  std::filesystem::create_directory("FOLDER.VOC");
  std::filesystem::create_directory("FOLDER.c&d");
  // The rows function fills the table after the reset. The tones are compared as a whole list, in
  // order, so one tone too many fails a case just as a missing one does.
  const struct Case {
    const char* what;
    std::function<void()> rows;
    std::vector<Keys> keys;
    std::vector<Tone> tones;
    std::string text;
    // Left empty where the command has finished and no line may remain. Otherwise just the start
    // is given, because the temporary folder can follow it in the text.
    std::string dialog = "";  // the start of the line of the dialog still open, if one is
  } cases[] = {
      {"refused character in a name",
       [] {},
       {CtrlG, "a*"},
       {{100, 100}},
       "El nombre no admite \"*\".",
       "Grabar el gui\xA2n en "},
      {"space in a name",
       [] {},
       {CtrlG, " "},
       {{100, 100}},
       "El nombre no admite espacios.",
       "Grabar el gui\xA2n en "},
      {"Backspace in an empty field",
       [] {},
       {CtrlG, Backspace},
       {{500, 50}},
       "No hay nada que borrar.",
       "Grabar el gui\xA2n en "},
      {"full name field",
       [] {},
       {CtrlG, "abcdefghi"},
       {{1000, 100}},
       "El nombre tiene 8 caracteres como m\xA0ximo.",
       "Grabar el gui\xA2n en "},
      {"refused character in a count",
       [] {},
       {Enter, 'a', End, Enter, "x"},
       {{100, 100}},
       "Veces: s\xA2lo cifras, un n\xA3mero de 1 a 255.",
       "Veces (de 1 a 255)"},
      {"count above 255",
       [] {},
       {Enter, 'a', End, Enter, "300", Enter},
       {{100, 100}},
       "Veces: 300 no vale; escriba un n\xA3mero de 1 a 255.",
       "Veces (de 1 a 255)"},
      {"count 0",
       [] {},
       {Enter, 'a', End, Enter, "0", Esc},
       {{100, 100}},
       "Veces: 0 no vale; escriba un n\xA3mero de 1 a 255.",
       "Veces (de 1 a 255)"},
      {"empty count",
       [] {},
       {Enter, 'a', End, Enter, Enter},
       {{100, 100}},
       "Veces: escriba un n\xA3mero de 1 a 255.",
       "Veces (de 1 a 255)"},
      {"full count field",
       [] {},
       {Enter, 'a', End, Enter, "1234"},
       {{1000, 100}},
       "Veces: 3 cifras como m\xA0ximo (de 1 a 255).",
       "Veces (de 1 a 255)"},
      {"saved",
       [] { setRow(0, InstructionCode::StopSound); },
       {CtrlG, "demo", Enter},
       {{300, 30}, {1000, 30}},
       "Gui\xA2n grabado en DEMO.c&d."},
      {"built",
       [] { setRow(0, InstructionCode::PlaySound, "GONG.VOC"); },
       {CtrlH, "demo", Enter},
       {{500, 50}, {800, 50}, {1100, 50}},
       "Presentaci\xA2n creada: DEMO.exe."},
      {"a row's file missing",
       [] {
         // Two readable rows come first, so the message has to name the third one: table index 2
         // is shown as "Fila 3", counted from 1.
         setRow(0, InstructionCode::PlaySound, "GONG.VOC");
         setRow(1, InstructionCode::PlayAnimation, "ANN.FLI", "2");
         setRow(2, InstructionCode::PlaySound, "gone.voc");
       },
       {CtrlH, "demo", Enter},
       {{600, 200}},
       "Fila 3: no se puede leer gone.voc (no existe)."},
      {"a row's file is a folder",
       [] { setRow(0, InstructionCode::PlaySound, "FOLDER.VOC"); },
       {CtrlH, "demo", Enter},
       {{600, 200}},
       "Fila 1: no se puede leer FOLDER.VOC (es una carpeta)."},
      {"output cannot be created",
       [] { setRow(0, InstructionCode::StopSound); },
       {CtrlH, "dir", Enter},
       {{600, 200}},
       "No se puede crear DIR.exe (es una carpeta)."},
      {"a save that cannot be written",
       [] { setRow(0, InstructionCode::StopSound); },
       {CtrlG, "folder", Enter},
       {{600, 200}},
       "No se pudo grabar FOLDER.c&d; nada cambi\xA2 en el disco."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The base class's SetUp, not this fixture's own, which would move to a new directory without
    // the sound, the animation and the folders made above.
    EditorTest::SetUp();
    c.rows();
    redrawVisibleRows();
    std::vector<Keys> keys = c.keys;
    // The order of the next entries matters: the text is checked and the screen copied while the
    // line is up, then a key takes it away, and after that both are looked at again.
    keys.push_back(statusIs(c.text));
    std::vector<uint8_t> shown;
    // Held by reference: the copy is made while press runs, and the last check of the same run
    // reads it.
    keys.push_back(Keys([&shown] { shown = screenBytes(); }));
    keys.push_back(Ignored);
    // Back to the open dialog's own line, or to none.
    keys.push_back(Keys([&c] {
      const std::string shown = status();
      if (c.dialog.empty())
        EXPECT_EQ(shown, "");
      else
        EXPECT_EQ(shown.substr(0, c.dialog.size()), c.dialog) << shown;
    }));
    // The line was never part of the screen: the key that takes it away changes no cell.
    keys.push_back(Keys([&shown] { EXPECT_EQ(screenBytes(), shown); }));
    // Up to here the keys and checks were just collected; this call runs them in order. The tones
    // are read after it, so they also cover the extra key.
    press(keys);
    EXPECT_EQ(tones(), c.tones);
  }
}

// While a dialog is open the status line says what it is for, and says it again after
// every key that had a line of its own; the dialog closed, the line goes.
TEST_F(StatusLineTest, AnOpenDialogSaysWhatItIsFor) {
  writeFile("ANN.FLI", playableAnimation());
  // Shared start of the lines that warn of unsaved changes; what follows depends on whether the
  // editor is being left or a script loaded.
  const std::string changed = "Hay cambios sin grabar: ";
  // Cases with an empty start expect no line at all: the dialog is open, but the table equals what
  // was last saved or loaded, so there is nothing to warn about. Putting a row in and deleting it
  // again counts as unchanged.
  const struct Case {
    const char* what;
    std::vector<Keys> open;
    // For CtrlG the line starts with "Grabar el gui\xA2n en " and ends with ": nombre sin .c&d, o
    // vac\xA1o para la lista."; the folder between them differs from run to run. An empty end
    // means that start is the whole line.
    std::string start, end;  // the line begins and ends so; a folder may come between
    std::vector<Keys> close;
    Keys refused = Ignored;  // a key the dialog refuses, with a line of its own where it has one
  } cases[] = {
      {"save name field",
       {CtrlG},
       "Grabar el gui\xA2n en ",
       ": nombre sin .c&d, o vac\xA1o para la lista.",
       {Esc, Esc},
       "*"},
      {"build name field",
       {CtrlH},
       "Hacer la presentaci\xA2n en ",
       ": nombre sin .exe, o vac\xA1o para la lista.",
       {Esc, Esc},
       " "},
      {"save file list",
       {CtrlG, Enter},
       "Grabar el gui\xA2n: elija el archivo que se reemplaza; ESC no graba nada.",
       "",
       {Esc}},
      {"build file list",
       {CtrlH, Enter},
       "Hacer la presentaci\xA2n: elija el archivo que se reemplaza; ESC no la hace.",
       "",
       {Esc}},
      {"count field",
       {Enter, 'a', End, Enter},
       "Veces (de 1 a 255): las cifras se a\xA4"
       "aden al final; Retroceso borra la \xA3ltima.",
       "",
       {"2", Enter},
       "x"},
      {"exit, a row changed",
       {Enter, 'p', Esc},
       changed + "S o ENTER sale sin grabarlos; N o ESC vuelve.",
       "",
       {'n'}},
      {"exit, a fade changed",
       {F2, Right, Esc, Esc},
       changed + "S o ENTER sale sin grabarlos; N o ESC vuelve.",
       "",
       {'n'}},
      {"load, a row changed",
       {Enter, 'p', CtrlC},
       changed + "el gui\xA2n que elija los reemplaza; ESC no carga nada.",
       "",
       {Esc}},
      {"exit, a row changed back", {Enter, 'p', Delete, Esc}, "", "", {'n'}},
      {"exit, changed and saved", {Enter, 'p', CtrlG, "demo", Enter, Esc}, "", "", {'n'}},
      {"load, changed and saved", {Enter, 'p', CtrlG, "demo", Enter, CtrlC}, "", "", {Esc}},
      {"exit, changed again and loaded",
       {Enter, 'p', CtrlG, "demo", Enter, Down, Enter, 'e', CtrlC, Down, Enter, Esc},
       "",
       "",
       {'n'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorTest::SetUp();
    // Makes a fresh check on each call, as it is queued twice: once for the newly opened dialog
    // and once after a refused key. The reference to the case holds because press runs inside the
    // same turn of the loop.
    const auto shows = [&c] {
      return Keys([&c] {
        const std::string shown = status();
        EXPECT_LE(shown.size(), 79u) << shown;
        EXPECT_EQ(shown.substr(0, c.start.size()), c.start) << shown;
        // Without this a short line could pass with its start and end overlapping.
        EXPECT_GE(shown.size(), c.start.size() + c.end.size()) << shown;
        if (c.end.empty()) {
          EXPECT_EQ(shown, c.start);
        } else if (shown.size() >= c.end.size()) {
          // The sizes are unsigned and the length check above does not stop the test, so the
          // condition of this branch keeps the subtraction from wrapping round and substr from
          // throwing on a line shorter than the expected end.
          EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end) << shown;
        }
      });
    };
    std::vector<Keys> keys = c.open;
    keys.push_back(shows());
    // A key the dialog refuses may have its own line; the next brings the dialog's back.
    keys.push_back(c.refused);
    // In cases that leave the refused key at its default this is the same key a second time, and
    // the dialog's line has to survive both.
    keys.push_back(Ignored);
    keys.push_back(shows());
    // The closing keys answer the dialog without leaving a message of their own, so an empty line
    // is expected straight after them.
    keys.insert(keys.end(), c.close.begin(), c.close.end());
    keys.push_back(statusIs(""));
    press(keys);
  }
}

TEST_F(StatusLineTest, LoadingSaysWhatItLoaded) {
  setRow(0, InstructionCode::StopSound);
  setRow(1, InstructionCode::WaitSound);
  ASSERT_TRUE(saveScriptFile("TWO.c&d", scriptTable, 0, 0));
  // Empties the table that was just saved, so the two rows reported below can only come from the
  // file.
  EditorTest::SetUp();
  press({CtrlC, Down, Enter, statusIs("Gui\xA2n TWO.c&d cargado: 2 filas."), Ignored, statusIs("")});
  EXPECT_EQ(tones(), (std::vector<Tone>{{100, 50}, {500, 50}}));

  // Cut inside the second entry's name: the first row loads, the file was damaged.
  std::ofstream("CUT.c&d", std::ios::binary) << std::string("\0\0\x05\x02GON", 7);
  EditorTest::SetUp();
  // CUT.c&d sorts before TWO.c&d, so one Down now reaches the damaged file and two reach the
  // other. A partial load sounds the failure tone although its first row is kept, and a single row
  // is worded "1 fila", not "filas".
  press({CtrlC, Down, Enter,
         statusIs("CUT.c&d est\xA0 da\xA4"
                  "ado: cargado hasta donde ten\xA1"
                  "a sentido (1 fila).")});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));

  // Gone between the list and the choice.
  EditorTest::SetUp();
  // The removal is queued after the list is open and the highlight has moved to TWO.c&d, but
  // before Enter. Any earlier and the list would not offer the file.
  press({CtrlC, Down, Down, Keys([&] { std::filesystem::remove(dir_ / "TWO.c&d"); }), Enter,
         statusIs("No se puede leer TWO.c&d (no existe); la tabla queda como estaba.")});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
}

// The name has 60 + 12 = 72 characters, and the words around it take 25 before and 13 after, 110
// in all. With 79 allowed, 41 are left for the name: three dots and its last 38 characters, 26 of
// them letters d and the rest "/missing.fli".
TEST_F(StatusLineTest, ALongNameIsCutFromTheLeftToFitTheLine) {
  const std::string folder = std::string(60, 'd');
  std::filesystem::create_directory(folder);
  const std::string name = folder + "/missing.fli";
  setRow(0, InstructionCode::PlayAnimation, name, "1");
  press({CtrlH, "x", Enter});
  const std::string shown = status();
  EXPECT_EQ(shown.size(), 79u) << shown;
  // With position 0, rfind can match only at the very start, which makes this a test of how the
  // line begins.
  EXPECT_EQ(shown.rfind("Fila 1: no se puede leer ...", 0), 0u) << shown;
  EXPECT_NE(shown.find("ddd/missing.fli (no existe)."), std::string::npos) << shown;
}

// Nine folders of nine letters, with their separators, already take 90 characters before the file
// name, so the path passes 79 wherever the temporary directory lies. The file's content plays no
// part, as its path alone is refused.
TEST_F(StatusLineTest, APathTooLongForARowIsSaid) {
  std::filesystem::path deep = dir_;
  for (int i = 0; i < 9; ++i) deep /= std::string(9, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "far.voc") << "x";
  // The first two keys lead from the table to the file list; each Down and Enter then goes one
  // folder deeper, and the last pair chooses the file.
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

// Having nothing to build is not treated as a failure: no tone sounds, neither the three of a
// finished build nor the 600 of an error, and no file is left behind.
TEST_F(StatusLineTest, AnEmptyTableIsNothingToBuildAndSaysSoWithoutATone) {
  press({CtrlH, "empty", Enter,
         statusIs("La tabla est\xA0 vac\xA1"
                  "a: no hay nada que compilar.")});
  EXPECT_TRUE(tones().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "EMPTY.exe"));
}

// A count a script file brought in is shown as it is and built clamped, with a warning.
TEST_F(StatusLineTest, CountsOutsideOneTo255FromAFileAreWarnedAbout) {
  const std::vector<uint8_t> animation = playableAnimation();
  writeFile("ANN.FLI", animation);
  // Separate from the editor's table, so that the odd counts reach it by loading, a way that does
  // not pass through the count field and its check of 1 to 255. Being static it would keep old
  // contents, hence the clearing.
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
  // The three rows play the same file, so their records are equally long and the same byte can be
  // read in each by adding one step. The counts 3, -1 and 300 must come out as 3, 0 and 255.
  const size_t step = 16 + animation.size();
  // Fatal on purpose: the indexes below would run past the end of a shorter file.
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
  // The return value is the number found, not the number stored, so a caller with a small array
  // can still state the right total.
  EXPECT_EQ(findRepeatWarnings(scriptTable, w, 0), 2);  // counted even where none is kept
}

// A file a row will not play as the user expects is said after the build, by row and
// file, in the editor's words; the line leaves out what follows where it has no room.
TEST_F(StatusLineTest, WrongMediaAreSaidByRowAndFile) {
  using Bytes = std::vector<uint8_t>;
  const Bytes fli = playableAnimation();
  // Just enough of a RIFF header to be recognised, padded with zeros. The file is called .VOC, so
  // it is the content and not the extension that has to give it away.
  Bytes wav = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  wav.resize(200, 0);
  Bytes flc = fli;
  // The type word at offset 4 is little-endian, 0xAF11 for FLI and 0xAF12 for FLC, so changing its
  // low byte is enough to turn one into the other.
  flc[4] = 0x12;
  const std::string note = "just text\n";
  const Bytes text(note.begin(), note.end());
  // 10 s at 11,111 Hz in one 8-bit block: the player loads 5.8 s of it.
  Bytes longSound = playableSound();
  {
    // The block length also counts the rate and codec bytes, hence the 2. The rate byte 166 means
    // 1,000,000 / (256 - 166) = 11,111 samples a second, so 111,110 samples last 10.0 s. The
    // length needs three bytes, as 111,112 does not fit in two.
    const uint32_t samples = 111110, length = samples + 2;
    // Keeps the 26-byte file header and drops the sound blocks; the new block is added behind it,
    // followed by the zero that ends a VOC.
    longSound.resize(26);
    for (uint8_t b :
         {uint8_t(1), uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(166), uint8_t(0)})
      longSound.push_back(b);
    longSound.resize(longSound.size() + samples, 0x90);
    longSound.push_back(0);
  }
  // One stereo block of the new format (rate, bits, channels, format, 4 reserved bytes).
  Bytes stereo = playableSound();
  {
    stereo.resize(26);
    // The 12 counts the fields between the length and the samples. The rate bytes 0x11 and 0x2B
    // make 11,025 Hz, and stereo takes two bytes for each moment, so 4410 bytes last 0.2 s, the
    // time named in the warning.
    const uint32_t length = 12 + 4410;
    for (uint8_t b : {uint8_t(9), uint8_t(length), uint8_t(length >> 8), uint8_t(0), uint8_t(0x11),
                      uint8_t(0x2B), uint8_t(0), uint8_t(0), uint8_t(8), uint8_t(2), uint8_t(0), uint8_t(0),
                      uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0)})
      stereo.push_back(b);
    stereo.resize(stereo.size() + 4410, 0x80);
    stereo.push_back(0);
  }
  // A second frame whose body is larger than the player holds.
  Bytes huge = fli;
  {
    Bytes frame(16 + 70000, 0);
    const uint32_t size = uint32_t(frame.size());
    for (int i = 0; i < 4; ++i) frame[i] = uint8_t(size >> (8 * i));
    frame[4] = uint8_t(FrameMagic);
    frame[5] = uint8_t(FrameMagic >> 8);
    // The new frame goes right behind the first one: 128 bytes of file header plus that frame's
    // size, read from its low two bytes. It thereby becomes frame 2, and the header's frame count
    // is raised to match.
    huge.insert(huge.begin() + 128 + (huge[128] | huge[129] << 8), frame.begin(), frame.end());
    huge[6] = 3;
  }
  Bytes small = fli;
  // Width and height are 16-bit little-endian words: 64 + 1 * 256 = 320 and 100 + 0 * 256 = 100.
  small[8] = 64, small[9] = 1, small[10] = 100, small[11] = 0;  // 320x100
  Bytes cut = fli;
  cut[6] = 5;  // five frames stated, two there
  // Long enough that the folder cannot be shown: with "...SIREN.VOC" the expected line is exactly
  // 79 characters, so there is no room for even one letter of it.
  const std::string folder(40, 's');
  std::filesystem::create_directory(folder);

  writeFile("GONG.VOC", playableSound());
  writeFile("ANN.FLI", fli);
  const struct Case {
    const char* what;
    std::string file;
    Bytes bytes;
    bool sound;
    const char* count;
    std::string text;
  } cases[] = {
      {"a WAV named .VOC", "SIREN.VOC", wav, true, "",
       "DEMO.exe creado, 1 aviso. Fila 2: SIREN.VOC es un WAV: use clipshow-convert."},
      {"an FLC named .FLI", "MOVIE.FLI", flc, false, "1",
       "DEMO.exe creado, 1 aviso. Fila 2: MOVIE.FLI es un FLC: use clipshow-convert."},
      {"a text named .FLI", "NOTES.FLI", text, false, "1",
       "DEMO.exe creado, 1 aviso. Fila 2: NOTES.FLI es un texto, no un FLI."},
      {"an FLI named .VOC", "ANIM.VOC", fli, true, "",
       "DEMO.exe creado, 1 aviso. Fila 2: ANIM.VOC es una animaci\xA2n FLI, no un VOC."},
      {"an empty file",
       "EMPTY.VOC",
       {},
       true,
       "",
       "DEMO.exe creado, 1 aviso. Fila 2: EMPTY.VOC est\xA0 vac\xA1o."},
      // What to do does not fit behind the seconds.
      {"a sound longer than the player loads", "LONG.VOC", longSound, true, "",
       "DEMO.exe creado, 1 aviso. Fila 2: LONG.VOC suena solo 5,8 s de sus 10,0 s."},
      {"stereo blocks, and so nothing heard", "STEREO.VOC", stereo, true, "",
       "DEMO.exe creado, 2 avisos. Fila 2: STEREO.VOC no se oyen 0,2 s en est\x82reo."},
      {"a frame the player cannot hold", "HUGE.FLI", huge, false, "1",
       "DEMO.exe creado, 1 aviso. Fila 2: HUGE.FLI su fotograma 2 pasa de 65.535 bytes."},
      {"another size", "SMALL.FLI", small, false, "1",
       "DEMO.exe creado, 1 aviso. Fila 2: SMALL.FLI mide 320x100, no 320x200."},
      {"fewer frames than stated", "CUT.FLI", cut, false, "1",
       "DEMO.exe creado, 1 aviso. Fila 2: CUT.FLI est\xA0 da\xA4"
       "ado en el fotograma 4 de 5."},
      {"a file's warning before its row's count", "NOTES.FLI", text, false, "-1",
       "DEMO.exe creado, 2 avisos. Fila 2: NOTES.FLI es un texto, no un FLI."},
      {"a count before a later row's file", "ANN.FLI", fli, false, "-1",
       "DEMO.exe creado, 2 avisos. Fila 2: Veces -1 no es de 1 a 255; se usa 0."},
      // The row's file is shortened from the left, its own name kept.
      {"a long path", folder + "/SIREN.VOC", wav, true, "",
       "DEMO.exe creado, 1 aviso. Fila 2: ...SIREN.VOC es un WAV: use clipshow-convert."},
      {"the clean case", "ANN.FLI", fli, false, "1", "Presentaci\xA2n creada: DEMO.exe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorTest::SetUp();
    writeFile(c.file, c.bytes);
    // A good sound in the first row makes the warning name row 2, which a fixed or zero-based
    // number would get wrong.
    setRow(0, InstructionCode::PlaySound, "GONG.VOC");
    setRow(1, c.sound ? InstructionCode::PlaySound : InstructionCode::PlayAnimation, c.file, c.count);
    // The extra row plays an animation as a sound, a second thing to warn about. Row 2's count
    // must still be the one named, since warnings of both kinds are taken in row order.
    if (std::string(c.what) == "a count before a later row's file")
      setRow(2, InstructionCode::PlaySound, "ANN.FLI");
    setRow(3, InstructionCode::WaitSound);
    redrawVisibleRows();
    press({CtrlH, "demo", Enter, statusIs(c.text), Ignored, statusIs("")});
    EXPECT_LE(c.text.size(), 79u);
    // A warning is no failure: the three tones of a build and the file are there.
    EXPECT_EQ(tones(), (std::vector<Tone>{{500, 50}, {800, 50}, {1100, 50}}));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "DEMO.exe"));
    // Without the removal, the next case would find this file and its check would pass even if
    // nothing had been built.
    std::filesystem::remove(dir_ / "DEMO.exe");
  }
}

// The editor's words for each warning, what follows from it apart.
TEST_F(StatusLineTest, EveryKindOfMediaWarningHasItsWords) {
  using Bytes = std::vector<uint8_t>;
  // A VOC of new-format blocks: rate, bits, channels, format, 4 reserved bytes, samples.
  auto newFormat = [](uint8_t bits, uint8_t channels, uint16_t format, uint32_t samples) {
    // The length is written in two bytes with the third fixed at 0, so 12 + samples must stay
    // below 65,536. The samples argument counts bytes, whatever their width: at 11,025 Hz, 4410
    // bytes of 16-bit mono and 2205 bytes of 4-bit ADPCM last 0.2 s and 0.4 s.
    Bytes block = {9,        uint8_t(12 + samples), uint8_t((12 + samples) >> 8), 0, 0x11, 0x2B, 0, 0, bits,
                   channels, uint8_t(format),       uint8_t(format >> 8),         0, 0,    0,    0};
    block.resize(block.size() + samples, 0x80);
    return block;
  };
  // Puts the given blocks between a good 26-byte header and the closing zero; an empty list gives
  // a well-formed VOC without any sound.
  auto voc = [](const std::vector<Bytes>& blocks) {
    Bytes file = playableSound();
    file.resize(26);
    for (const Bytes& b : blocks) file.insert(file.end(), b.begin(), b.end());
    file.push_back(0);
    return file;
  };
  Bytes oddHeader = playableSound();
  // Flips one bit inside the header and leaves the sound as it was, so the header is the one thing
  // to warn about.
  oddHeader[24] ^= 1;
  Bytes huge = playableAnimation();
  {
    // The frame is 70,016 bytes long, 0x11180, so its size needs a third byte; the fourth stays 0
    // from the fill.
    Bytes frame(16 + 70000, 0);
    frame[0] = uint8_t(frame.size()), frame[1] = uint8_t(frame.size() >> 8),
    frame[2] = uint8_t(frame.size() >> 16);
    frame[4] = uint8_t(FrameMagic), frame[5] = uint8_t(FrameMagic >> 8);
    huge.insert(huge.begin() + 128 + (huge[128] | huge[129] << 8), frame.begin(), frame.end());
    huge[6] = 3;
  }
  const struct Case {
    const char* what;
    Bytes bytes;
    bool sound;
    const char* words;
    const char* more;
    // Counts the warnings of the whole file, while the texts are those of the first. Stereo and
    // 16-bit blocks give two, as nothing at all is left to hear; ADPCM beside a mono 8-bit block
    // gives one.
    int count;
  } cases[] = {
      {"a header of another length", oddHeader, true, "su cabecera VOC no es la usual de 26 bytes", "", 1},
      {"stereo and 16-bit blocks", voc({newFormat(8, 2, 0, 4410), newFormat(16, 1, 4, 4410)}), true,
       "no se oyen 0,4 s en est\x82reo y 16 bits", "use clipshow-convert", 2},
      {"ADPCM beside 8-bit mono", voc({newFormat(8, 1, 0, 1000), newFormat(4, 1, 2, 2205)}), true,
       "no se oyen 0,4 s en ADPCM", "use clipshow-convert", 1},
      {"no sound blocks at all", voc({}), true, "no se oye: no tiene sonido de 8 bits mono", "", 1},
      {"a frame the player cannot hold", huge, false, "su fotograma 2 pasa de 65.535 bytes",
       "la animaci\xA2n se para ah\xA1", 1},
      {"a picture where an animation goes",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0},
       false,
       "es una imagen PNG",
       "use clipshow-convert",
       1},
      {"a program where a sound goes", {'M', 'Z', 0, 1, 2, 3}, true, "es un programa, no un VOC", "", 1},
      {"bytes of no kind", {0, 1, 2, 3, 0xFE}, false, "no es un FLI", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name without an extension serves every case, so the words can depend only on the
    // bytes and on the row's instruction.
    writeFile("FILE", c.bytes);
    static ScriptTable table;
    table = {};
    setRow(0, InstructionCode::WaitSound);
    table.rows[0] = scriptTable.rows[0];
    table.rows[1].used = 1;
    table.rows[1].code =
        static_cast<uint8_t>(c.sound ? InstructionCode::PlaySound : InstructionCode::PlayAnimation);
    std::strcpy(table.rows[1].fileName, "FILE");
    std::strcpy(table.rows[1].repeatText, c.sound ? "" : "1");
    int row = -1;
    // One size is passed for both buffers, so they have to be equally long.
    char what[80], more[80];
    EXPECT_EQ(mediaWarnings(table, &row, what, more, sizeof what), c.count);
    // The row comes back as a table index; adding 1 for the user is left to whoever builds the
    // line.
    EXPECT_EQ(row, 1);
    EXPECT_STREQ(what, c.words);
    EXPECT_STREQ(more, c.more);
  }
  // A file the build cannot read is its failure, not a warning.
  static ScriptTable gone;
  gone = {};
  gone.rows[0].used = 1;
  gone.rows[0].code = static_cast<uint8_t>(InstructionCode::PlaySound);
  std::strcpy(gone.rows[0].fileName, "GONE.VOC");
  int row = -1;
  char what[80] = "", more[80] = "";
  EXPECT_EQ(mediaWarnings(gone, &row, what, more, sizeof what), 0);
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
  // Going past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error code, which is what the editor has to report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Less than the 200,000 bytes of the sound, which was written before the limit applied. Only the
  // soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  press({CtrlH, "big", Enter});
  // Limit and signal are put back before the checks, so that neither a failure report nor a later
  // test writes under them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(status(), "No se pudo escribir BIG.exe entero (demasiado grande).");
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  // The part that was written must not stay behind as a broken program.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "BIG.exe"));
}

TEST(StatusTexts, AFileThatChangedWhileCopied) {
  static ScriptTable table;
  table = {};
  std::strcpy(table.rows[4].fileName, "GONG.VOC");
  // Calls the wording directly, with no editor and no build. Row index 4 has to appear as "Fila
  // 5".
  statusBuildFailed(BuildStatus::SourceChanged, "DEMO.exe", table, 4, 0, false);
  EXPECT_STREQ(currentStatusLine(), "Fila 5: GONG.VOC cambi\xA2 mientras se copiaba.");
  statusLine(nullptr);
}

// The two refusals name the file whole where it fits, else its end, and keep their words.
TEST(StatusTexts, ARefusedOutputAndAFileThatCannotBeReplacedFitTheLine) {
  // Both functions take just a path, so one loop can check them. The last case is the tight one:
  // its words take 23 + 39 characters, leaving 17 of the 79 for three dots and the last 14
  // characters of the name.
  const struct {
    void (*say)(const char*);
    const char* name;
    const char* expected;
  } cases[] = {
      {statusOutputIsScript, "/show/PRESENTA.exe",
       "PRESENTA.exe es el propio gui\xA2n; no se escribe encima."},
      {statusCannotReplace, "/show/PRESENTA.exe",
       "No se puede reemplazar PRESENTA.exe: su carpeta no admite archivos nuevos."},
      {statusCannotReplace, "/show/a-presentation-with-a-long-name.exe",
       "No se puede reemplazar ...-long-name.exe: su carpeta no admite archivos nuevos."},
  };
  for (const auto& c : cases) {
    c.say(c.name);
    EXPECT_STREQ(currentStatusLine(), c.expected);
    EXPECT_LE(std::strlen(currentStatusLine()), 79u) << currentStatusLine();
  }
  statusLine(nullptr);
}

}  // namespace
