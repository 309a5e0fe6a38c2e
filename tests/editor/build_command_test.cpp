// Ctrl+H as a user presses it: the name, the progress window, the tones, the file.
#include <cstring>
#include <fstream>
#include <iterator>

#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/table_view.h"
#include "kit/window.h"
#include "platform/terminal/console_hooks.h"
#include "presentation/presentation.h"
#include "tests/editor/editor_harness.h"

namespace {

class BuildCommandTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
  }
  static std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void setRow(int i, InstructionCode code, const std::string& name = "", const char* count = "") {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name.c_str());
    std::strcpy(r.repeatText, count);
  }
  // The progress line as it stands now.
  static std::function<void()> progressShows(const char* expected) {
    return [expected] {
      EXPECT_EQ(text(14, 35, 15), expected);
      EXPECT_EQ(attrRun(14, 35, 15), 0x5E);
    };
  }
  std::filesystem::path dir_;
};

TEST_F(BuildCommandTest, CtrlHWritesTheTypedNameWithProgressAndTones) {
  std::ofstream(dir_ / "GONG.VOC") << std::string(1000, 'v');
  setRow(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  setRow(1, InstructionCode::StopSound);
  setRow(2, InstructionCode::WaitSound);
  fadeSettings.fadeOut = 2;
  const std::vector<uint8_t> table(textScreen.cells, textScreen.cells + TextScreenBytes);
  press({CtrlH, Keys([] {
           EXPECT_EQ(attrRun(15, 32, 20), 0x4F);  // the build kind of the name dialog
           EXPECT_EQ(attrRun(16, 33, 18), 0x4E);
         }),
         "demo", Enter});
  const std::vector<uint8_t> f = fileBytes(dir_ / "DEMO.exe");
  ASSERT_EQ(f.size(), carriedImages.size + 16 + 16 + 1000 + 16 + 16 + 1);
  EXPECT_TRUE(std::equal(carriedImages.bytes, carriedImages.bytes + carriedImages.size, f.begin()));
  EXPECT_EQ(f[carriedImages.size + 1], 2);  // fadeOut
  EXPECT_EQ(f[carriedImages.size + 16], OpPlaySound);
  EXPECT_EQ(tones(), (std::vector<Tone>{{500, 50}, {800, 50}, {1100, 50}}));
  EXPECT_EQ(openWindowCount(), 0);
  EXPECT_EQ(std::vector<uint8_t>(textScreen.cells, textScreen.cells + TextScreenBytes), table);
  // The console keeps the progress colours until a row is drawn again.
  EXPECT_EQ(consoleAttribute(), 0x5E);
}

TEST_F(BuildCommandTest, ProgressTextsForOneAndThreeRows) {
  setRow(0, InstructionCode::StopSound);
  // The window shows 0 while the file is written, then 100 between the second and third tone.
  hostHooks.tone = [](uint16_t hz, uint16_t) {
    if (hz == 1100) { EXPECT_EQ(EditorTest::text(14, 35, 15), "100% Compilado."); }
    if (hz == 500) { EXPECT_EQ(EditorTest::text(14, 35, 15), "  0% Compilado."); }
  };
  press({CtrlH, "one", Enter});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ONE.exe"));

  SetUp();
  setRow(0, InstructionCode::StopSound);
  setRow(1, InstructionCode::Empty);  // still counted and shown
  setRow(2, InstructionCode::WaitSound);
  hostHooks.tone = [](uint16_t hz, uint16_t) {
    if (hz == 500) { EXPECT_EQ(EditorTest::text(14, 35, 15), " 66% Compilado."); }
    if (hz == 1100) { EXPECT_EQ(EditorTest::text(14, 35, 15), "100% Compilado."); }
  };
  press({CtrlH, "three", Enter});
  EXPECT_EQ(fileBytes(dir_ / "THREE.exe").size(), carriedImages.size + 16 + 2 * 16 + 1);
}

TEST_F(BuildCommandTest, NothingToBuildOrNoName) {
  press({CtrlH, "empty", Enter});  // no used row: the name was asked, nothing happens
  EXPECT_FALSE(std::filesystem::exists(dir_ / "EMPTY.exe"));
  setRow(0, InstructionCode::StopSound);
  press({CtrlH, Enter, Esc});  // no name and nothing picked
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_TRUE(tones().empty());
  EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(BuildCommandTest, ABuildThatFailsSoundsTheErrorToneAndLeavesNoFile) {
  setRow(0, InstructionCode::PlayAnimation, (dir_ / "gone.fli").string(), "3");
  press({CtrlH, "gone", Enter});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(openWindowCount(), 0);

  std::filesystem::create_directory(dir_ / "DIR.exe");  // cannot be created
  press({CtrlH, "dir", Enter});
  EXPECT_EQ(tones().back(), Tone(600, 200));
}

TEST_F(BuildCommandTest, TheBackspaceKeyStartsTheBuildToo) {
  setRow(0, InstructionCode::WaitSound);
  press({Backspace, "bs", Enter});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "BS.exe"));
}

}  // namespace
