// Ctrl+G and Ctrl+C as a user presses them.
#include <cstring>
#include <fstream>
#include <iterator>

#include "editor/table_view.h"
#include "kit/window.h"
#include "script/script_file.h"
#include "tests/support/editor_harness.h"

namespace {

class ScriptCommandsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
  }
  static std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void setRow(int i, InstructionCode code, const char* name, const char* count) {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name);
    std::strcpy(r.repeatText, count);
  }
  std::filesystem::path dir_;
};

TEST_F(ScriptCommandsTest, CtrlGWritesTheTypedNameInTheCurrentDirectory) {
  setRow(0, InstructionCode::PlaySound, "C:\\A.VOC", "");
  setRow(1, InstructionCode::PlayAnimation, "C:\\B.FLI", "3");
  setRow(2, InstructionCode::StopSound, "", "");
  fadeSettings.fadeIn = 1;
  press({CtrlG, "demo", Enter});
  EXPECT_EQ(fileBytes(dir_ / "DEMO.c&d"),
            (std::vector<uint8_t>{1,   0,   2,    'C', ':', '\\', 'A', '.', 'V', 'O', 'C', 0, 3,
                                  'C', ':', '\\', 'B', '.', 'F',  'L', 'I', 0,   3,   0,   4, 0xFF}));
  EXPECT_EQ(tones(), (std::vector<Tone>{{300, 30}, {1000, 30}}));
  EXPECT_EQ(openWindowCount(), 0);
  EXPECT_EQ(currentRow(), 0);
}

TEST_F(ScriptCommandsTest, CtrlGWithNoNameAndNoFileDoesNothing) {
  press({CtrlG, Enter, Esc});
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(tones().empty());
}

TEST_F(ScriptCommandsTest, AFailedSaveSoundsTheErrorToneAndKeepsWhatWasThere) {
  std::filesystem::create_directory(dir_ / "KEEP.c&d");  // no file can replace a directory
  std::ofstream(dir_ / "KEEP.c&d" / "inside") << "x";
  press({CtrlG, "keep", Enter});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "KEEP.c&d" / "inside"));
}

TEST_F(ScriptCommandsTest, CtrlCLoadsThroughTheFileListAndShowsTheRows) {
  for (int i = 0; i < 20; ++i)
    setRow(i, InstructionCode::PlayAnimation, ("/f/A" + std::to_string(i) + ".FLI").c_str(), "2");
  setRow(1, InstructionCode::Empty, "", "");
  setRow(2, InstructionCode::StopSound, "/f/OLD.VOC", "");
  fadeSettings.fadeOut = 2;
  press({CtrlG, "show", Enter});
  const ScriptTable saved = scriptTable;

  resetEditorState();
  fillRows(30);
  for (int i = 0; i < 16; ++i) press({Down});                                  // scrolled away from the top
  press({CtrlC, Keys([] { EXPECT_EQ(openWindowCount(), 1); }), Down, Enter});  // "..", SHOW.c&d
  EXPECT_EQ(tones().back(), Tone(500, 50));
  EXPECT_EQ(tones()[tones().size() - 2], Tone(100, 50));
  EXPECT_EQ(usedRowCount(scriptTable), 20);
  EXPECT_EQ(fadeSettings.fadeOut, 2);
  EXPECT_EQ(tableView.scrollOffset, 0);
  EXPECT_EQ(currentRow(), 0);
  EXPECT_STREQ(scriptTable.rows[19].fileName, saved.rows[19].fileName);
  EXPECT_STREQ(scriptTable.rows[2].fileName, "");  // a stop row's left-over name is not kept
  EXPECT_TRUE(scriptTable.rows[1].used);
  EXPECT_EQ(scriptTable.rows[1].code, 0);

  EXPECT_EQ(text(8, 21, 18), "Ejec. Animaci\xA2n   ");
  EXPECT_EQ(attrRun(8, 21, 18), 0x5F);
  EXPECT_EQ(text(8, 40, 12), "A0.FLI      ");
  EXPECT_EQ(text(9, 21, 18), std::string(18, ' '));
  EXPECT_EQ(text(10, 21, 18), "Parar Sonido      ");
  EXPECT_EQ(text(20, 40, 12), "A12.FLI     ");
  EXPECT_EQ(attrRun(20, 21, 18), 0x3F);
}

TEST_F(ScriptCommandsTest, CtrlCOfADamagedOrUnreadableFile) {
  fillRows(4);
  const ScriptTable before = scriptTable;
  // Larger than any script: refused whole, nothing changes.
  std::ofstream(dir_ / "big.c&d") << std::string(2 << 20, '\x04');
  press({CtrlC, Down, Enter});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  EXPECT_EQ(std::memcmp(&scriptTable, &before, sizeof before), 0);

  // Cut inside a name: the complete rows load, and the tone says the file was not whole.
  std::ofstream(dir_ / "cut.c&d") << std::string("\x00\x00\x04\x05\x02/a/b", 8);
  press({CtrlC, Down, Down, Enter});  // "..", big.c&d, cut.c&d
  EXPECT_EQ(usedRowCount(scriptTable), 2);
  EXPECT_EQ(scriptTable.rows[1].code, 5);
  EXPECT_EQ(tones().back(), Tone(600, 200));
  EXPECT_EQ(text(9, 21, 18), "Espera al Sonido  ");
  EXPECT_EQ(text(10, 21, 18), std::string(18, ' '));
}

TEST_F(ScriptCommandsTest, CtrlCWithNoFileChosenChangesNothing) {
  fillRows(3);
  press({CtrlC, Esc});
  EXPECT_EQ(usedRowCount(scriptTable), 3);
  EXPECT_TRUE(tones().empty());
}

}  // namespace
