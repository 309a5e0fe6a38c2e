// CLIPSHOW.EXE in DOSBox never builds over one of its inputs: a script whose rows name
// files by their own names and by other spellings (lower case, ".\", a "..", a drive) is
// loaded, and each build whose output is one of those files is refused and leaves it as
// it was, while a build to a file of no row replaces it with a presentation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "script/script_file.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// xdotool's keys for a name typed into the build's dialog, then Enter.
std::vector<std::string> typed(const std::string& name) {
  std::vector<std::string> keys;
  for (char c : name) keys.push_back(c == '\\' ? "backslash" : std::string(1, c));
  keys.push_back("Return");
  return keys;
}

TEST(EditorInputsInDosbox, ABuildOverARowsFileByAnySpellingIsRefusedAndAnotherFileIsBuilt) {
  TempFolder folder;
  const fs::path show = folder.path;
  fs::copy_file(CLIPSHOW_DOS_EDITOR, show / "CLIPSHOW.EXE");
  fs::permissions(show / "CLIPSHOW.EXE", fs::perms::owner_write, fs::perm_options::add);
  fs::create_directory(show / "SUB");
  // Each file says what it is, so that a file written over is seen.
  const std::vector<fs::path> rowFiles = {"A.EXE", "B.EXE", "C.EXE", "SUB/D.EXE", "F.EXE"};
  for (const fs::path& file : rowFiles) std::ofstream(show / file) << "the row file " << file.string();
  std::ofstream(show / "E.EXE") << "an old output";

  // Row by row, each file by a spelling of its own; the build of each is refused by its row.
  struct Spelling {
    const char* row;     // as the row holds it
    const char* output;  // as the build's dialog is given it (".exe" is added)
  };
  const Spelling spellings[] = {
      {"a.exe", "A"},                // lower case
      {".\\B.EXE", "B"},             // the current directory named
      {"SUB\\..\\C.EXE", "C"},       // down and up again
      {"c:\\sub\\d.exe", "SUB\\D"},  // the drive, and a folder in both
      {"F.exe", "F"},                // the name itself, as the dialog spells it
  };
  static ScriptTable table;
  table = {};
  int row = 0;
  for (const Spelling& s : spellings) {
    table.rows[row].used = 1;
    table.rows[row].code = static_cast<uint8_t>(InstructionCode::PlaySound);
    std::snprintf(table.rows[row].fileName, FileNameSize, "%s", s.row);
    ++row;
  }
  ASSERT_TRUE(saveScriptFile((show / "SHOW.C&D").c_str(), table, 0, 0));

  KeySessionOptions options;
  options.driveC = show;
  options.commands = {"CLIPSHOW"};
  // The file list of C:\ holds SUB, then SHOW.C&D.
  options.keys = {"ctrl+c", "Down", "Return"};
  for (const Spelling& s : spellings) {
    options.keys.push_back("ctrl+h");
    for (const std::string& key : typed(s.output)) options.keys.push_back(key);
  }
  options.keys.push_back("ctrl+h");
  for (const std::string& key : typed("E")) options.keys.push_back(key);
  options.keys.push_back("Escape");
  options.keys.push_back("s");
  options.timeLimitSeconds = 240;
  const KeySessionResult run = keysInDosbox(options);
  if (!run.missingTool.empty()) GTEST_SKIP() << run.missingTool << " is not installed";
  ASSERT_EQ(keySessionFault(run, 1), "");
  EXPECT_EQ(run.commands[0].exitCode, 1) << "CLIPSHOW.EXE's exit";

  for (const fs::path& file : rowFiles) {
    const std::string now = bytesOf(show / file);
    EXPECT_TRUE(now == "the row file " + file.string())
        << file << " was written over: " << now.size() << " bytes";
  }
  // The one build that was not refused copied every row's file behind the carried images.
  const std::string built = bytesOf(show / "E.EXE");
  ASSERT_GT(built.size(), 2u);
  EXPECT_EQ(built.substr(0, 2), "MZ");
  for (const fs::path& file : rowFiles)
    EXPECT_NE(built.find("the row file " + file.string()), std::string::npos) << file;
  // No new file of a refused build is left behind (the session's batch file and records
  // apart).
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(show)) {
    const std::string name = entry.path().lexically_relative(show).string();
    if (name == "KEYS.BAT" || entry.path().extension() == ".TXT") continue;
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"A.EXE", "B.EXE", "C.EXE", "CLIPSHOW.EXE", "E.EXE", "F.EXE",
                                          "SHOW.C&D", "SUB", "SUB/D.EXE"}));
}

}  // namespace
