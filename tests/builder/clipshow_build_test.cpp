// clipshow-build as a batch user runs it: the same file as the editor's build, a clear
// message and a nonzero exit code on every failure.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "script/script_file.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string output;  // standard output and error together
};

Outcome run(const std::string& arguments) {
  Outcome r{-1, ""};
  FILE* pipe = popen((std::string(CLIPSHOW_BUILD) + " " + arguments + " 2>&1").c_str(), "r");
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<uint8_t> bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ClipshowBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "clipshow-cli-XXXXXX").string();
    dir_ = mkdtemp(t.data());
    // A real VOC of 3,000 bytes: the header, one sound block of 2,967 samples, the end.
    std::string voc = std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26) +
                      std::string("\x01\x99\x0B\x00\xA6\x00", 6) + std::string(2967, '\x90') + std::string(1, '\0');
    std::ofstream(dir_ / "GONG.VOC") << voc;
    ScriptTable table = {};
    auto row = [&](int i, InstructionCode code, const std::string& name, const char* count) {
      table.rows[i].used = 1;
      table.rows[i].code = static_cast<uint8_t>(code);
      std::snprintf(table.rows[i].fileName, FileNameSize, "%s", name.c_str());
      std::snprintf(table.rows[i].repeatText, RepeatTextSize, "%s", count);
    };
    row(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string(), "");
    row(1, InstructionCode::WaitSound, "", "");
    ASSERT_TRUE(saveScriptFile((dir_ / "SHOW.c&d").c_str(), table, 1, 2));
    row(2, InstructionCode::PlayAnimation, (dir_ / "GONE.FLI").string(), "2");
    ASSERT_TRUE(saveScriptFile((dir_ / "GONE.c&d").c_str(), table, 0, 0));
    ASSERT_TRUE(saveScriptFile((dir_ / "EMPTY.c&d").c_str(), ScriptTable{}, 0, 0));
    std::ofstream(dir_ / "CUT.c&d") << std::string("\x00\x00\x02/a", 5);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string q(const char* name) const { return "'" + (dir_ / name).string() + "'"; }
  fs::path dir_;
};

TEST_F(ClipshowBuild, WritesWhatTheEditorWrites) {
  const Outcome r = run(q("SHOW.c&d") + " " + q("SHOW.exe"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");

  ScriptTable table;
  uint8_t in, out;
  ASSERT_EQ(loadScriptFile((dir_ / "SHOW.c&d").c_str(), table, in, out), ScriptLoadStatus::Complete);
  ASSERT_EQ(writePresentation((dir_ / "EDITOR.exe").c_str(), table, in, out, carriedImages, {nullptr, nullptr}, nullptr),
            BuildStatus::Built);
  const std::vector<uint8_t> built = bytesOf(dir_ / "SHOW.exe");
  EXPECT_EQ(built, bytesOf(dir_ / "EDITOR.exe"));
  EXPECT_EQ(built.size(), carriedImages.size + 16 + 16 + 3000 + 16 + 1);
}

TEST_F(ClipshowBuild, EveryFailureSaysWhatAndExitsNonzero) {
  const struct {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "usage: clipshow-build [--strict] SCRIPT.c&d OUTPUT.exe"},
      {q("SHOW.c&d"), 2, "usage:"},
      {q("MISSING.c&d") + " " + q("X.exe"), 1, "cannot read the script"},
      {q("CUT.c&d") + " " + q("X.exe"), 1, "is damaged; nothing was built"},
      {q("EMPTY.c&d") + " " + q("X.exe"), 1, "has no instructions"},
      {q("GONE.c&d") + " " + q("X.exe"), 1, "GONE.FLI (row 3); nothing was built"},
      {q("SHOW.c&d") + " " + q("no/such/dir/X.exe"), 1, "cannot create"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "X.exe"));
  EXPECT_EQ(run("--help").status, 0);
}

}  // namespace
