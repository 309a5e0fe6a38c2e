// clipshow-script as a user runs it: a .c&d to text and back to the same bytes, through
// files and the standard streams, and every failure said with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
std::string textOf(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

ToolRun script(const std::vector<std::string>& args) {
  std::vector<std::string> all = {CLIPSHOW_SCRIPT};
  all.insert(all.end(), args.begin(), args.end());
  return runTool(all);
}

TEST(ClipshowScript, EverySeedScriptGoesToTextAndBackByteForByte) {
  ScratchDir dir;
  for (const auto& entry : fs::directory_iterator(CLIPSHOW_SCRIPT_SEEDS)) {
    SCOPED_TRACE(entry.path().filename().string());
    ToolRun r = script({"to-text", entry.path().string(), dir / "show.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "");
    r = script({"from-text", dir / "show.txt", dir / "show.c&d"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readBytes(dir / "show.c&d"), readBytes(entry.path()));
  }
}

TEST(ClipshowScript, StandardOutputAndInputStandForLeftOutOrDashNames) {
  ScratchDir dir;
  writeBytes(dir / "DEMO.c&d", bytesOf(std::string("\x01\x02\x02GONG.VOC\x00\x05\xFF", 14)));
  ToolRun r = script({"to-text", dir / "DEMO.c&d"});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.output.find("fade-in IN\nfade-out OUT\nsound GONG.VOC\nwait\n"), std::string::npos) << r.output;
  EXPECT_EQ(script({"to-text", dir / "DEMO.c&d", "-"}).output, r.output);
  writeBytes(dir / "demo.txt", bytesOf(r.output));
  ToolRun back = runTool({"sh", "-c", std::string(CLIPSHOW_SCRIPT) + " from-text - - < '" + (dir / "demo.txt") + "'"});
  ASSERT_EQ(back.exitCode, 0) << back.errors;
  EXPECT_EQ(bytesOf(back.output), readBytes(dir / "DEMO.c&d"));
}

// The options trailer behind the end byte: whole sounds is a line of its own, anything else
// there stays bytes, and every file comes back as it was.
TEST(ClipshowScript, WholeSoundsGoesToTextAndBackByteForByte) {
  ScratchDir dir;
  const std::string plain("\x00\x02\x02GONG.VOC\x00\x05\xFF", 14);
  const struct {
    const char* what;
    std::string bytes;
    bool wholeSounds;
  } cases[] = {
      {"no trailer", plain, false},
      {"the trailer", plain + "CLIPSHOW\x01", true},
      {"the trailer and a byte more", plain + "CLIPSHOW\x01\x01", false},
      {"a trailer cut short", plain + "CLIPSHO", false},
      {"a trailer of other bits", plain + "CLIPSHOW\x02", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(dir / "DEMO.c&d", bytesOf(c.bytes));
    ToolRun r = script({"to-text", dir / "DEMO.c&d", dir / "demo.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const std::string text = textOf(readBytes(dir / "demo.txt"));
    EXPECT_EQ(text.find("fade-out OUT\nwhole-sounds\nsound GONG.VOC\n") != std::string::npos, c.wholeSounds)
        << text;
    EXPECT_EQ(text.find("after-end") == std::string::npos, c.bytes.size() == plain.size() || c.wholeSounds);
    r = script({"from-text", dir / "demo.txt", dir / "BACK.c&d"});
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(readBytes(dir / "BACK.c&d"), bytesOf(c.bytes));
  }
}

TEST(ClipshowScript, FailuresNameTheLineOrTheFileAndWriteNothing) {
  ScratchDir dir;
  writeBytes(dir / "bad.txt", bytesOf("fade-in IN\n# two sounds\nsound A.VOC\nanimation B.FLI three\n"));
  writeBytes(dir / "old.c&d", bytesOf(std::string("\x00\x00\xFF", 3)));
  writeBytes(dir / "DEMO.c&d", bytesOf(std::string("\x00\x00\x04\xFF", 4)));
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"from-text", dir / "bad.txt", dir / "old.c&d"}, 1,
       "clipshow-script: " + (dir / "bad.txt") +
           ":4: expected the animation's count, a whole number from -999 to 9999, after its name\n"},
      {{"from-text", dir / "DEMO.c&d", dir / "old.c&d"}, 1,
       "clipshow-script: " + (dir / "DEMO.c&d") + " is not a text script (a .c&d? to-text shows one as text)\n"},
      {{"to-text", dir / "bad.txt", dir / "old.c&d"}, 1,
       "clipshow-script: " + (dir / "bad.txt") + " is a text script already: from-text makes its .c&d\n"},
      {{"to-text", dir / "none.c&d", dir / "old.c&d"}, 1,
       "clipshow-script: cannot read the script " + (dir / "none.c&d") + " (or it is larger than any script)\n"},
      {{"to-text", dir / "DEMO.c&d", dir / "DEMO.c&d"}, 1,
       "clipshow-script: " + (dir / "DEMO.c&d") + " is the script itself; nothing was written\n"},
      {{"from-text", dir / "bad.txt"}, 2,
       "usage: clipshow-script to-text SCRIPT.c&d [TEXT]\n       clipshow-script from-text TEXT SCRIPT.c&d\n"},
      {{"text", dir / "bad.txt", dir / "old.c&d"}, 2,
       "usage: clipshow-script to-text SCRIPT.c&d [TEXT]\n       clipshow-script from-text TEXT SCRIPT.c&d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ToolRun r = script(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.errors, c.message);
    EXPECT_EQ(textOf(readBytes(dir / "old.c&d")), std::string("\x00\x00\xFF", 3)) << "left as it was";
    EXPECT_EQ(textOf(readBytes(dir / "DEMO.c&d")), std::string("\x00\x00\x04\xFF", 4));
  }
}

TEST(ClipshowScript, HelpAndVersionGoToStandardOutput) {
  ToolRun r = script({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output.rfind("usage: clipshow-script to-text", 0), 0u) << r.output;
  EXPECT_EQ(r.errors, "");
  r = script({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "clipshow-script " CLIPSHOW_VERSION "\n");
}

}  // namespace
