// Enter on a row: the command menu, the file list and the count field.
#include <cstring>
#include <fstream>
#include <iterator>

#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/instruction_entry.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "kit/window.h"
#include "presentation/presentation.h"
#include "script/script_file.h"
#include "tests/support/editor_harness.h"

namespace {

class InstructionEntryTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
    for (const char* name : {"GONG.VOC", "intro.fli"}) std::ofstream(dir_ / name) << "x";
  }
  const ScriptRow& row(int i) const { return scriptTable.rows[i]; }
  std::filesystem::path dir_;
};

TEST_F(InstructionEntryTest, MenuLooksAsItShould) {
  press({Enter});  // the menu waits for a key
  EXPECT_EQ(openWindowCount(), 1);
  EXPECT_EQ(attrRun(10, 30, 23), 0x29);  // top border, kit row 9
  EXPECT_EQ(text(10, 30, 1), "\xDA");
  EXPECT_EQ(attrRun(11, 31, 21), 0x70);  // the bar over the whole interior
  EXPECT_EQ(text(11, 32, 15), "Ejecutar Sonido");
  EXPECT_EQ(text(12, 32, 18), "Ejecutar Animaci\xA2n");
  EXPECT_EQ(attr(12, 31), 0x29);
  EXPECT_EQ(attrRun(12, 32, 9), 0x2F);
  EXPECT_EQ(attr(12, 41), 0x2E);  // the first capital A
  EXPECT_EQ(attrRun(12, 42, 8), 0x2F);
  EXPECT_EQ(attr(14, 32), 0x2E);         // E of "Esperar al Sonido"
  EXPECT_EQ(attr(11, 53), 0x08);         // shadow right of the window
  EXPECT_EQ(attrRun(16, 32, 23), 0x08);  // and below it
  EXPECT_FALSE(cursorVisible());
}

TEST_F(InstructionEntryTest, MenuKeys) {
  const struct {
    std::initializer_list<Keys> keys;
    int code;
  } cases[] = {
      {{Enter}, 2},
      {{Down, Enter}, 3},
      {{Up, Enter}, 5},
      {{End, Enter}, 5},
      {{End, Home, Enter}, 2},
      {{Down, Down, Down, Down, Enter}, 2},
      {{'p'}, 4},
      {{'E'}, 5},
      {{'a'}, 3},
      {{'s'}, 2},
      {{Esc}, -1},
  };
  for (const auto& c : cases) {
    queue(c.keys);
    EXPECT_EQ(commandMenu(), c.code);
    EXPECT_EQ(openWindowCount(), 0);
  }
}

TEST_F(InstructionEntryTest, EscInTheMenuChangesNothing) {
  const std::vector<uint8_t> before(textScreen.cells, textScreen.cells + TextScreenBytes);
  press({Enter, Esc});
  EXPECT_EQ(std::vector<uint8_t>(textScreen.cells, textScreen.cells + TextScreenBytes), before);
  EXPECT_FALSE(row(0).used);
}

TEST_F(InstructionEntryTest, StopAndWaitNeedNoFile) {
  press({Enter, 'p', Down, Enter, 'e'});
  EXPECT_EQ(row(0).code, 4);
  EXPECT_EQ(row(1).code, 5);
  EXPECT_EQ(usedRowCount(scriptTable), 2);
  EXPECT_EQ(text(8, 21, 18), "Parar Sonido      ");
  EXPECT_EQ(text(9, 21, 18), "Espera al Sonido  ");
}

TEST_F(InstructionEntryTest, SoundFromTheFileList) {
  press({Enter, Enter, Down, Enter});  // "..", then GONG.VOC
  EXPECT_TRUE(row(0).used);
  EXPECT_EQ(row(0).code, 2);
  EXPECT_STREQ(row(0).fileName, "GONG.VOC");  // inside the current directory: relative
  EXPECT_EQ(text(8, 21, 18), "Ejec. Sonido      ");
  EXPECT_EQ(text(8, 40, 12), "GONG.VOC    ");
  press({Down});
  EXPECT_EQ(currentRow(), 1);
}

TEST_F(InstructionEntryTest, EscInTheFileListLeavesTheRowUnused) {
  press({Enter, Enter, Esc});
  EXPECT_FALSE(row(0).used);
  EXPECT_EQ(row(0).code, 0);
  press({Down});
  EXPECT_EQ(currentRow(), 0);
}

TEST_F(InstructionEntryTest, EscInTheFileListEmptiesAUsedRowInsideAndKeepsTheBlock) {
  fillRows(3);
  press({Down, Enter, Enter, Esc});
  EXPECT_TRUE(row(1).used);
  EXPECT_EQ(row(1).code, 0);
  EXPECT_TRUE(row(2).used);
  EXPECT_EQ(usedRowCount(scriptTable), 3);
  press({Enter, 'p'});
  EXPECT_EQ(usedRowCount(scriptTable), 3);
  EXPECT_EQ(row(1).code, 4);
}

// Esc in the file list of a sound or an animation, on a used row with a file and a count
// (rows after it used too) and on the first unused row.
TEST_F(InstructionEntryTest, ChoosingNothingEmptiesAUsedRowAndLeavesAnUnusedOne) {
  const struct {
    const char* what;
    int row;
    char menuKey;
  } cases[] = {
      {"sound on a used row", 1, 's'},
      {"animation on a used row", 1, 'a'},
      {"sound on the first unused row", 3, 's'},
      {"animation on the first unused row", 3, 'a'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditorTest::SetUp();
    fillRows(3);
    for (int i = 0; i < 3; ++i) {
      scriptTable.rows[i].code = static_cast<uint8_t>(InstructionCode::PlayAnimation);
      std::strcpy(scriptTable.rows[i].fileName, "intro.fli");
      std::strcpy(scriptTable.rows[i].repeatText, "13");
    }
    redrawVisibleRows();
    std::vector<Keys> keys;
    for (int i = 0; i < c.row; ++i) keys.push_back(Down);
    press(keys);
    const ScriptTable before = scriptTable;
    const std::vector<uint8_t> screen(textScreen.cells, textScreen.cells + TextScreenBytes);
    press({Enter, c.menuKey, Esc});
    const int line = 8 + c.row;
    if (c.row < 3) {
      EXPECT_TRUE(row(c.row).used);
      EXPECT_EQ(row(c.row).code, 0);
      EXPECT_STREQ(row(c.row).fileName, "");
      EXPECT_STREQ(row(c.row).repeatText, "");
      // Drawn as an empty row: nothing left of the animation on screen.
      EXPECT_EQ(text(line, 21, 18), std::string(18, ' '));
      EXPECT_EQ(attrRun(line, 21, 18), 0x5F);
      EXPECT_EQ(text(line, 40, 12), std::string(12, ' '));
      EXPECT_EQ(text(line, 55, 3), "   ");
      EXPECT_EQ(usedRowCount(scriptTable), 3);
      EXPECT_STREQ(row(2).fileName, "intro.fli");
    } else {
      EXPECT_EQ(std::memcmp(&scriptTable, &before, sizeof before), 0);
      EXPECT_EQ(std::vector<uint8_t>(textScreen.cells, textScreen.cells + TextScreenBytes), screen);
    }
    EXPECT_TRUE(tones().empty());
    EXPECT_EQ(openWindowCount(), 0);
  }
}

// The whole of a script with a row emptied by choosing nothing is saved, loaded back and
// built: the empty row is saved as such and builds to nothing.
TEST_F(InstructionEntryTest, ARowEmptiedByChoosingNothingKeepsTheRowsAfterItInTheFiles) {
  writeFile("GONG.VOC", playableSound());
  writeFile("ANN.FLI", playableAnimation());
  const char* names[4] = {"GONG.VOC", "ANN.FLI", "GONG.VOC", ""};
  const InstructionCode codes[4] = {InstructionCode::PlaySound, InstructionCode::PlayAnimation,
                                    InstructionCode::PlaySound, InstructionCode::WaitSound};
  for (int i = 0; i < 4; ++i) {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(codes[i]);
    std::strcpy(r.fileName, names[i]);
    std::strcpy(r.repeatText, i == 1 ? "3" : "");
  }
  redrawVisibleRows();
  press({Down, Enter, 'a', Esc, CtrlG, "rb3", Enter, CtrlH, "rb3", Enter});

  ScriptTable loaded;
  uint8_t fadeIn = 9, fadeOut = 9;
  ASSERT_EQ(loadScriptFile("RB3.c&d", loaded, fadeIn, fadeOut), ScriptLoadStatus::Complete);
  EXPECT_EQ(usedRowCount(loaded), 4);
  EXPECT_EQ(loaded.rows[1].code, 0);
  EXPECT_EQ(loaded.rows[2].code, 2);
  EXPECT_STREQ(loaded.rows[2].fileName, "GONG.VOC");
  EXPECT_EQ(loaded.rows[3].code, 5);

  // Sound, sound, wait: the empty row gives no record.
  std::ifstream in("RB3.exe", std::ios::binary);
  const std::vector<uint8_t> built{std::istreambuf_iterator<char>(in), {}};
  const size_t sound = playableSound().size();
  ASSERT_EQ(built.size(), carriedImages.size + 16 + 2 * (16 + sound) + 16 + 1);
  const size_t records = carriedImages.size + 16;
  EXPECT_EQ(built[records], OpPlaySound);
  EXPECT_EQ(built[records + 16 + sound], OpPlaySound);
  EXPECT_EQ(built[records + 2 * (16 + sound)], OpWaitSound);
}

TEST_F(InstructionEntryTest, AnimationCount) {
  // The player counts in one byte and zero times is no animation: 1 to 255, digits only.
  // A refused character or a count outside sounds the low tone and the field stays open.
  const Tone refusal{100, 100};
  const struct {
    std::initializer_list<Keys> typed;
    const char* stored;
    std::vector<Tone> tones;
  } cases[] = {
      {{"7", Enter}, "7", {}},
      {{"1", Enter}, "1", {}},
      {{"255", Enter}, "255", {}},
      {{"007", Enter}, "007", {}},
      {{"9", Esc}, "9", {}},  // Esc ends the field like Enter
      {{"0", Enter, Backspace, "5", Enter}, "5", {refusal}},
      {{"000", Enter, Backspace, Backspace, Backspace, "2", Enter}, "2", {refusal}},
      {{"256", Enter, Backspace, Enter}, "25", {refusal}},
      {{"300", Enter, Backspace, Backspace, Backspace, "3", Enter}, "3", {refusal}},
      {{"999", Esc, Backspace, Esc}, "99", {refusal}},
      {{Enter, "4", Enter}, "4", {refusal}},
      {{Esc, "4", Esc}, "4", {refusal}},
      {{"-1", Enter}, "1", {refusal}},
      {{"+5", Enter}, "5", {refusal}},
      {{"12a", Enter}, "12", {refusal}},
      {{" 8.", Enter}, "8", {refusal, refusal}},
  };
  for (const auto& c : cases) {
    EditorTest::SetUp();
    std::vector<Keys> keys{Enter, 'a', Down, Enter};  // "..", "intro.fli"
    keys.push_back(Keys([this] {
      EXPECT_STREQ(row(0).fileName, "intro.fli");
      EXPECT_TRUE(cursorVisible());
    }));
    keys.insert(keys.end(), c.typed);
    press(keys);
    EXPECT_STREQ(row(0).repeatText, c.stored);
    EXPECT_EQ(tones(), c.tones) << c.stored;
    EXPECT_FALSE(cursorVisible());
    EXPECT_EQ(openWindowCount(), 0);
  }
}

TEST_F(InstructionEntryTest, ACountLoadedFromAFileStartsTheFieldAndMustBeMended) {
  fillRows(1);
  ScriptRow& r = scriptTable.rows[0];
  r.code = static_cast<uint8_t>(InstructionCode::PlayAnimation);
  std::strcpy(r.repeatText, "-1");
  press({Enter, 'a', Down, Enter, Keys([] { EXPECT_EQ(text(8, 55, 3), "-1 "); }), Enter, Backspace, Backspace,
         "40", Enter});
  EXPECT_STREQ(row(0).repeatText, "40");
  EXPECT_EQ(tones(), (std::vector<Tone>{{100, 100}}));
}

TEST_F(InstructionEntryTest, CountFieldTakesThreeCharacters) {
  press({Enter, 'a', Down, Enter, "1234", Enter});
  EXPECT_STREQ(row(0).repeatText, "123");
  EXPECT_EQ(text(8, 55, 3), "123");
  EXPECT_EQ(tones(), (std::vector<Tone>{{1000, 100}}));
}

TEST_F(InstructionEntryTest, AnotherAnimationStartsWithTheOldCount) {
  press({Enter, 'a', Down, Enter, "12", Enter});
  press({Enter, 'a', Down, Enter,
         Keys([] { EXPECT_EQ(text(8, 55, 3), "12 "); }),  // shown left-aligned while edited
         Backspace, Enter});
  EXPECT_STREQ(row(0).repeatText, "1");
  EXPECT_EQ(text(8, 55, 3), "  1");
}

TEST_F(InstructionEntryTest, AnimationChangedToStopKeepsItsName) {
  press({Enter, 'a', Down, Enter, "3", Enter, Enter, 'p'});
  EXPECT_EQ(row(0).code, 4);
  EXPECT_STREQ(row(0).fileName, "intro.fli");
  EXPECT_EQ(text(8, 40, 12), "intro.fli   ");
  press({Down});  // drawn in the normal colours: the count is gone
  EXPECT_EQ(text(8, 55, 3), "   ");
}

TEST_F(InstructionEntryTest, PathsInsideTheCurrentDirectoryAreKeptRelativeOthersWhole) {
  const std::string here = dir_.string(), parent = dir_.parent_path().string();
  // A sibling whose full path is one too long while "../name" still fits.
  const std::string nearName(79 - parent.size(), 'n');
  const struct {
    std::string picked, stored;
  } cases[] = {
      {here + "/GONG.VOC", "GONG.VOC"},
      {here + "/snd/deep.voc", "snd/deep.voc"},
      {here + "/" + std::string(70, 'd') + "/x.voc", std::string(70, 'd') + "/x.voc"},
      {"/a/b.voc", "/a/b.voc"},
      {parent + "/other/x.voc", parent + "/other/x.voc"},
      {parent + "/" + nearName, "../" + nearName},
      // Would read as DOS paths (a folder "a", a drive "c:"), so they stay whole.
      {here + "/a\\b.voc", here + "/a\\b.voc"},
      {here + "/c:x.voc", here + "/c:x.voc"},
      // Nothing fits: a cut path would name another file.
      {here + "/" + std::string(90, 'e') + ".voc", ""},
      {parent + "/" + std::string(80, 's') + ".voc", ""},
  };
  ASSERT_GT(parent.size(), 2u);
  for (const auto& c : cases) EXPECT_EQ(pathForRow(c.picked), c.stored) << c.picked;
}

TEST_F(InstructionEntryTest, AFileWhosePathDoesNotFitIsRefused) {
  // Nine levels below the current directory: neither the full nor the relative path fits.
  std::filesystem::path deep = dir_;
  for (int i = 0; i < 9; ++i) deep /= std::string(9, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "far.voc") << "x";
  ASSERT_GE((deep / "far.voc").string().size(), static_cast<size_t>(FileNameSize));
  fillRows(1);
  scriptTable.rows[0].code = static_cast<uint8_t>(InstructionCode::WaitSound);

  std::vector<Keys> keys{Enter, Enter};  // the sound's file list on dir_
  for (int i = 0; i < 9; ++i) {
    keys.push_back(Down);  // past ".."
    keys.push_back(Enter);
  }
  keys.push_back(Down);
  keys.push_back(Enter);  // far.voc
  press(keys);
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  EXPECT_TRUE(row(0).used);
  EXPECT_EQ(row(0).code, 5);
  EXPECT_EQ(row(0).fileName, std::string());
  EXPECT_EQ(text(8, 21, 18), "Espera al Sonido  ");
}

}  // namespace
