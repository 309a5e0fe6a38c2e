// Ctrl+H against careless names: the editor's build refuses an output that is the script
// last saved or loaded, or a row's file, through any link, and a row's file that is no
// regular file, with the error tone and every file as it was.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/script_commands.h"
#include "editor/table_view.h"
#include "tests/editor/editor_harness.h"

namespace {

namespace fs = std::filesystem;

class BuildSafetyEditorTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
    currentScriptFile.clear();
  }
  static std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void setRow(int i, InstructionCode code, const std::string& name) {
    ScriptRow& r = scriptTable.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, name.c_str());
    std::strcpy(r.repeatText, code == InstructionCode::PlayAnimation ? "1" : "");
  }
  fs::path dir_;
};

TEST_F(BuildSafetyEditorTest, AnOutputThatIsTheScriptOrARowsFileIsRefused) {
  std::ofstream(dir_ / "DEMO.exe") << "a sound named like the output";
  setRow(0, InstructionCode::PlaySound, (dir_ / "DEMO.exe").string());
  press({CtrlH, "demo", Enter});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  EXPECT_EQ(bytesOf(dir_ / "DEMO.exe"), "a sound named like the output");

  // The script saved last, under a link the output's name follows.
  std::ofstream(dir_ / "GONG.VOC") << std::string(100, 'g');
  setRow(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  press({CtrlG, "show", Enter});
  ASSERT_EQ(currentScriptFile, "SHOW.c&d");
  const std::string script = bytesOf(dir_ / "SHOW.c&d");
  fs::create_symlink("SHOW.c&d", dir_ / "LINKED.exe");
  press({CtrlH, "linked", Enter});
  EXPECT_EQ(tones().back(), Tone(600, 200));
  EXPECT_EQ(bytesOf(dir_ / "SHOW.c&d"), script);
  EXPECT_TRUE(fs::is_symlink(dir_ / "LINKED.exe"));

  // Any other name builds.
  press({CtrlH, "other", Enter});
  EXPECT_EQ(tones().back(), Tone(1100, 50));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "OTHER.exe"));
}

TEST_F(BuildSafetyEditorTest, ARowsFileThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE.VOC").c_str(), 0644), 0);
  for (const std::string& file : {(dir_ / "PIPE.VOC").string(), std::string("/dev/zero")}) {
    setRow(0, InstructionCode::PlaySound, file);
    press({CtrlH, "demo", Enter});
    EXPECT_EQ(tones().back(), Tone(600, 200)) << file;
  }
  EXPECT_FALSE(fs::exists(dir_ / "DEMO.exe"));
}

}  // namespace
