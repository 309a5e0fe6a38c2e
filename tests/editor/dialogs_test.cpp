// The text field, the file name dialog and the exit question.
#include <cstring>
#include <fstream>

#include "console/console.h"
#include "editor/dialogs.h"
#include "kit/window.h"
#include "tests/support/editor_harness.h"

namespace {

using DialogsTest = EditorTest;

// Each case gives the keys, the text already in the field, the longest length allowed, and the
// text, result and tones expected. Letters come out in capitals. With a limit of 8, the ninth
// letter of "abcdefghi" is dropped with a 1000 Hz tone; the twelve refused characters sound 100 Hz
// each. Backspace sounds only when nothing is left to erase, and Esc returns KeyEsc but keeps the
// text typed so far.
TEST_F(DialogsTest, LineEntryAcceptsRefusesAndBeeps) {
  const struct {
    std::initializer_list<Keys> keys;
    const char* start;
    int max;
    const char* text;
    int result;
    std::vector<Tone> tones;
  } cases[] = {
      {{"demo", Enter}, "", 8, "DEMO", 0, {}},
      {{"abcdefghi", Enter}, "", 8, "ABCDEFGH", 0, {{1000, 100}}},
      {{".", " ", "*", ",", "/", ":", ";", "<", ">", "?", "@", "\"", "x", Enter},
       "",
       8,
       "X",
       0,
       std::vector<Tone>(12, Tone{100, 100})},
      {{Backspace, Enter}, "", 8, "", 0, {{500, 50}}},
      {{Backspace, Backspace, "Z", Esc}, "AB", 3, "Z", KeyEsc, {}},
      {{"-\\=1", Up, Enter}, "", 8, "-\\=1", 0, {}},
      {{"\x01", Enter}, "", 8, "\x01", 0, {}},
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::strcpy(buffer, c.start);
    // The keys must be waiting before the call, because lineEntry reads them until Enter or Esc.
    queue(c.keys);
    // The recorded tones pile up over the cases, so only those after this mark belong to the
    // current one.
    const int before = static_cast<int>(tones().size());
    EXPECT_EQ(lineEntry(buffer, 17, 37, c.max), c.result);
    EXPECT_STREQ(buffer, c.text);
    const std::vector<Tone> heard = tones();
    EXPECT_EQ(std::vector<Tone>(heard.begin() + before, heard.end()), c.tones) << c.text;
  }
}

TEST_F(DialogsTest, LineEntryShowsWhatIsTypedAndErasesWithBackspace) {
  char buffer[9] = "";
  // White on magenta makes the 0x5F that the typed letters are checked for below: the field takes
  // the console's current colours.
  consoleTextColour(15);
  consoleBackground(5);
  // A function among the keys runs when its turn comes, so these checks see the field between two
  // keystrokes.
  queue({"ab", Keys([] {
           EXPECT_EQ(text(17, 37, 2), "AB");
           EXPECT_EQ(attr(17, 37), 0x5F);
           EXPECT_EQ(textScreen.cursorColumn, 38);  // 1-based 39
           EXPECT_EQ(textScreen.cursorLine, 16);
         }),
         Backspace, Keys([] { EXPECT_EQ(text(17, 37, 2), "A "); }), Enter});
  lineEntry(buffer, 17, 37, 8);
}

TEST_F(DialogsTest, NameDialogLooksAsItShould) {
  const struct {
    NameDialogKind kind;
    uint8_t window, label;
  } kinds[] = {{NameDialogKind::Save, 0x5F, 0x53}, {NameDialogKind::Build, 0x4F, 0x4E}};
  for (const auto& k : kinds) {
    // The checks hold k by reference, which is sound because fileNameDialog uses up the queue
    // within the same pass of the loop.
    queue({Keys([&] {
             EXPECT_EQ(attrRun(15, 32, 20), k.window);  // border, kit row 14
             EXPECT_EQ(text(16, 33, 18), "Archivo (sin ext.)");
             EXPECT_EQ(attrRun(16, 33, 18), k.label);
             EXPECT_EQ(attrRun(19, 34, 20), 0x08);  // shadow below
             EXPECT_TRUE(cursorVisible());
           }),
           "x", Keys([&] { EXPECT_EQ(attr(17, 37), (k.window & 0xF0) | 0x0F); }), Enter});
    consoleTextColour(15);
    // The name is put in capitals but the extension stays in small letters, and the kind of dialog
    // decides which extension is added.
    EXPECT_EQ(fileNameDialog(k.kind), k.kind == NameDialogKind::Save ? "X.c&d" : "X.exe");
    EXPECT_EQ(openWindowCount(), 0);
    EXPECT_FALSE(cursorVisible());
  }
}

// Esc after a typed name still returns that name. With the field empty, Esc and Enter both lead to
// the file list, where Down steps from ".." to old.c&d; a picked file comes back as its full path,
// in its own letter case. Leaving the list with Esc gives an empty name.
TEST_F(DialogsTest, NameDialogEscKeepsTheNameAndAnEmptyNameOpensTheFileList) {
  const std::filesystem::path dir = useTempDirectory();
  std::ofstream(dir / "old.c&d") << "x";
  queue({"demo", Esc});
  EXPECT_EQ(fileNameDialog(NameDialogKind::Save), "DEMO.c&d");
  queue({Esc, Down, Enter});
  EXPECT_EQ(fileNameDialog(NameDialogKind::Save), (dir / "old.c&d").string());
  queue({Enter, Esc});
  EXPECT_EQ(fileNameDialog(NameDialogKind::Build), "");
}

TEST_F(DialogsTest, ExitQuestionLooksAsItShould) {
  // The question text is in code page 437, where A8 is the inverted question mark and A0 is the
  // accented a. Its 18 characters start at column 32, which puts the S at column 49, or 48 in the
  // cursor's 0-based count.
  press({Esc, Keys([] {
           EXPECT_EQ(text(18, 32, 19), "SALIR DEL PROGRAMA!");
           EXPECT_EQ(attrRun(18, 32, 19), 0x5F);
           EXPECT_EQ(text(19, 32, 19), std::string(19, ' '));
           EXPECT_EQ(text(20, 32, 18), " \xA8 Est\xA0 seguro ? S");
           EXPECT_EQ(attrRun(20, 32, 17), 0x5B);
           EXPECT_EQ(attr(20, 49), 0x5E);
           EXPECT_EQ(textScreen.cursorLine, 19);
           EXPECT_EQ(textScreen.cursorColumn, 48);  // on the yellow S
           EXPECT_TRUE(cursorVisible());
           EXPECT_EQ(attrRun(22, 33, 21), 0x08);
         }),
         'N'});
}

TEST_F(DialogsTest, ExitQuestionAnswers) {
  const std::vector<uint8_t> before(textScreen.cells, textScreen.cells + TextScreenBytes);
  // The 'x' and Down before each answer must be ignored: the question stays open until a real
  // answer comes, and then the screen is restored byte for byte.
  for (Keys answer : {Keys('N'), Keys('n'), Keys(Esc)}) {
    const RunResult r = press({Esc, 'x', Down, answer});
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(std::vector<uint8_t>(textScreen.cells, textScreen.cells + TextScreenBytes), before);
    EXPECT_FALSE(cursorVisible());
    EXPECT_EQ(openWindowCount(), 0);
  }
  // Enter counts as yes, because S is the answer already shown.
  for (Keys answer : {Keys(Enter), Keys('s'), Keys('S')}) {
    // The previous answer ended the editor and blanked the screen, so each one needs a fresh
    // start.
    SetUp();
    const RunResult r = press({Esc, answer});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(text(1, 1, 80), std::string(80, ' '));
    EXPECT_EQ(attrRun(1, 1, 80), 0x07);
    EXPECT_EQ(attrRun(25, 1, 80), 0x07);
  }
}

}  // namespace
