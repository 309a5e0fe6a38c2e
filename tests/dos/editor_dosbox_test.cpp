// CLIPSHOW.EXE in DOSBox, driven from the keyboard as a person would (xdotool on Xvfb): a
// sound, an animation played 3 times and a wait composed from real files in the mounted
// folder, the end fade set, the script saved with Ctrl+G and built with Ctrl+H, Esc and S
// to leave. The presentation built in DOS then runs in DOSBox to its end, and equals byte
// for byte what clipshow-build writes on the host from the script saved in DOS.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;

std::vector<uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int runHost(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(EditorInDosbox, ComposeSaveBuildLeaveThenThePresentationRunsAndEqualsTheHostBuild) {
  if (!fs::exists(Fixtures / "voc")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  TempFolder folder;
  const fs::path show = folder.path;
  fs::copy_file(Fixtures / "voc/roadwarrior_SIREN.VOC", show / "SIREN.VOC");
  fs::copy_file(Fixtures / "fli/animatorpro_ANN2.FLI", show / "ANN2.FLI");
  fs::copy_file(CLIPSHOW_DOS_EDITOR, show / "CLIPSHOW.EXE");
  for (const auto& entry : fs::directory_iterator(show))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);

  KeySessionOptions options;
  options.driveC = show;
  options.commands = {"CLIPSHOW", "SHOW"};
  // The file lists of C:\ hold the program's own files only: *.VOC is SIREN.VOC alone,
  // *.FLI ANN2.FLI alone.
  options.keys = {
      "Return", "s",      "Return",                           // Ejecutar Sonido, SIREN.VOC
      "Down",   "Return", "a",      "Return", "3", "Return",  // Ejecutar Animación, ANN2.FLI, 3 times
      "Down",   "Return", "e",                                // Esperar al Sonido
      "F2",     "Down",   "Right",  "Escape",                 // the end fade: IN
      "ctrl+g", "s",      "h",      "o",      "w", "Return",  // saved as SHOW.C&D
      "ctrl+h", "s",      "h",      "o",      "w", "Return",  // built as SHOW.EXE
      "Escape", "s"};
  options.timeLimitSeconds = 240;
  const KeySessionResult run = keysInDosbox(options);
  if (!run.missingTool.empty()) GTEST_SKIP() << run.missingTool << " is not installed";
  ASSERT_EQ(keySessionFault(run, 2), "");
  EXPECT_EQ(run.commands[0].exitCode, 1) << "CLIPSHOW.EXE's exit";
  // The presentation ran to its end, by itself, and ended as presentations do.
  EXPECT_TRUE(run.commands[1].finished);
  EXPECT_EQ(run.commands[1].exitCode, 1) << "SHOW.EXE's exit";
  EXPECT_EQ(run.commands[1].output, "");

  const std::vector<uint8_t> script = bytesOf(show / "SHOW.C&D");
  const std::vector<uint8_t> expectedScript = [] {
    // Files picked in the current directory are kept relative to it, as on the host.
    std::string s = std::string("\x00\x01\x02", 3) + "SIREN.VOC" + '\0' + '\x03' + "ANN2.FLI" + '\0' +
                    std::string("\x03\x00\x05\xFF", 4);
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  ASSERT_EQ(script, expectedScript);
  const std::vector<uint8_t> built = bytesOf(show / "SHOW.EXE");
  ASSERT_FALSE(built.empty());

  // The host's build of the script saved in DOS, drive C mounted on the folder as in DOSBox.
  std::string output;
  const fs::path hostBuilt = show / "HOST.EXE";
  const int code = runHost(std::string(CLIPSHOW_BUILD) + " --mount C=" + quoted(show) + " " +
                               quoted(show / "SHOW.C&D") + " " + quoted(hostBuilt),
                           &output);
  ASSERT_EQ(code, 0) << output;
  EXPECT_TRUE(bytesOf(hostBuilt) == built) << "the presentation built in DOS differs from the host's";
}

// A folder of 2,000 sounds is listed whole: End reaches the last by name and Enter
// puts it in the row, as the script saved then shows. Past the 4,681 names the list's
// block holds, the last kept by name is the end of the list.
TEST(EditorInDosbox, AFolderOfThousandsOfSoundsIsListedToTheLastItHolds) {
  const struct {
    int sounds;
    const char* last;
  } cases[] = {{2000, "S1999.VOC"}, {4700, "S4680.VOC"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sounds);
    TempFolder folder;
    const fs::path show = folder.path;
    fs::copy_file(CLIPSHOW_DOS_EDITOR, show / "CLIPSHOW.EXE");
    fs::permissions(show / "CLIPSHOW.EXE", fs::perms::owner_write, fs::perm_options::add);
    for (int i = 0; i < c.sounds; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "S%04d.VOC", i);
      std::ofstream(show / name) << "";
    }
    KeySessionOptions options;
    options.driveC = show;
    options.commands = {"CLIPSHOW"};
    options.keys = {"Return", "s", "End", "Return",                          // Ejecutar Sonido, the last sound
                    "ctrl+g", "s", "h", "o", "w", "Return", "Escape", "s"};  // saved as SHOW.C&D, left
    options.timeLimitSeconds = 120;
    const KeySessionResult run = keysInDosbox(options);
    if (!run.missingTool.empty()) GTEST_SKIP() << run.missingTool << " is not installed";
    ASSERT_EQ(keySessionFault(run, 1), "");
    const std::vector<uint8_t> script = bytesOf(show / "SHOW.C&D");
    const std::string text(script.begin(), script.end());
    // No fades, then the row: a sound and its name.
    EXPECT_EQ(text.substr(0, 3 + 10), std::string("\x00\x00\x02", 3) + c.last + '\0') << text;
  }
}

}  // namespace
