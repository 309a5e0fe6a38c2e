// F5 in CLIPSHOW.EXE in DOSBox, driven from the keyboard (xdotool on Xvfb) and seen through
// DOSBox's own screenshots (Ctrl+F5): the table of a sound and an animation previewed, the
// presentation built in the folder TEMP names and shown in graphics mode, Esc ending it,
// the table and a file list back pixel for pixel and the file gone; and, with MSTATE.EXE carried as the
// player, the memory DOS has for a preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/png_file.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;

std::vector<uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture readPng(const fs::path& path) {
  Picture p;
  uint32_t width = 0, height = 0;
  if (!readRgbPng(path, p.rgb, width, height)) return {};
  p.width = int(width);
  p.height = int(height);
  return p;
}

// DOSBox's screenshots in the order it took them: it names each after the program that
// had the screen, so the preview's has the made-up name of its file.
std::vector<fs::path> screenshots(const fs::path& folder) {
  std::vector<fs::path> found;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".png") found.push_back(entry.path());
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
  return found;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

void makeWritable(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
}

TEST(EditorPreviewInDosbox, F5ShowsThePresentationInGraphicsModeAndEscBringsTheTableBack) {
  if (!fs::exists(Fixtures / "voc")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  TempFolder folder, shots;
  const fs::path show = folder.path;
  fs::copy_file(Fixtures / "voc/roadwarrior_SIREN.VOC", show / "SIREN.VOC");
  fs::copy_file(Fixtures / "fli/animatorpro_ANN2.FLI", show / "ANN2.FLI");
  fs::copy_file(CLIPSHOW_DOS_EDITOR, show / "CLIPSHOW.EXE");
  makeWritable(show);
  fs::create_directory(show / "TMP");

  KeySessionOptions options;
  options.driveC = show;
  options.setup = {"SET TEMP=C:\\TMP"};
  options.commands = {"CLIPSHOW"};
  options.captures = shots.path;
  options.keys = {
      // The file lists of C:\ begin with TMP/; a letter moves to the next entry it begins.
      "Return", "s",      "s",      "Return",                           // Ejecutar Sonido, SIREN.VOC
      "Down",   "Return", "a",      "a",      "Return", "9", "Return",  // Ejecutar Animación, ANN2.FLI, 9 times
      "Down",   "Return", "s",      "ctrl+F5",                          // row 3's file list
      "Escape", "ctrl+F5",                                              // the table
      "F5",     "wait:3", "ctrl+F5",                                    // the preview
      "Escape", "wait:2", "ctrl+F5",                                    // the table again
      "Return", "s",      "ctrl+F5",                                    // row 3's file list again
      "Escape", "Escape", "s"};
  std::set<std::string> duringPreview;
  options.afterKey = [&](size_t key) {
    if (options.keys[key] == "ctrl+F5" && options.keys[key - 1] == "wait:3") duringPreview = namesIn(show / "TMP");
  };
  options.timeLimitSeconds = 240;
  const KeySessionResult run = keysInDosbox(options);
  if (!run.missingTool.empty()) GTEST_SKIP() << run.missingTool << " is not installed";
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.trouble, "");
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.logErrors.empty()) << run.logErrors.front();
  ASSERT_EQ(run.commands.size(), 1u);
  EXPECT_TRUE(run.commands[0].finished);
  EXPECT_EQ(run.commands[0].exitCode, 1) << "CLIPSHOW.EXE's exit";

  // One presentation in C:\TMP while it played, none left there, nothing new beside the show.
  EXPECT_EQ(duringPreview.size(), 1u);
  EXPECT_TRUE(namesIn(show / "TMP").empty());
  EXPECT_EQ(namesIn(show), (std::set<std::string>{"ANN2.FLI", "CLIPSHOW.EXE", "KEYS.BAT", "OUT1.TXT",
                                                  "EXIT1.TXT", "END1.TXT", "SIREN.VOC", "TMP"}));

  const std::vector<fs::path> taken = screenshots(shots.path);
  ASSERT_EQ(taken.size(), 5u);
  const Picture listBefore = readPng(taken[0]), before = readPng(taken[1]), during = readPng(taken[2]),
                after = readPng(taken[3]), listAfter = readPng(taken[4]);
  EXPECT_EQ(taken[2].filename().string().rfind("clipshow_", 0), std::string::npos)
      << "the preview's screenshot is named after CLIPSHOW.EXE";
  // The file list reads the folder as before: DOS's searches are the editor's again.
  EXPECT_TRUE(listAfter.rgb == listBefore.rgb) << "the file list after the preview differs from the one before";
  EXPECT_FALSE(listBefore.rgb == before.rgb);
  // DOSBox's text screen is 640x400, mode 13h 320x200.
  EXPECT_EQ(before.width, 640);
  EXPECT_EQ(before.height, 400);
  EXPECT_EQ(during.width, 320);
  EXPECT_EQ(during.height, 200);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < during.rgb.size(); i += 3)
    colours.insert(uint32_t(during.rgb[i]) << 16 | during.rgb[i + 1] << 8 | during.rgb[i + 2]);
  EXPECT_GT(colours.size(), 1u) << "the animation's picture (white lines on black), not a blank screen";
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_TRUE(after.rgb == before.rgb) << "the table after the preview differs from the one before";
}

// The preview's player is MSTATE.EXE here: carried where the player image goes, it is what
// F5 runs, and it prints the largest block DOS has left while the editor waits.
TEST(EditorPreviewInDosbox, ThePreviewGetsTheMemoryTheEditorDoesNotKeep) {
  TempFolder folder;
  const fs::path show = folder.path;
  const std::vector<uint8_t> editor = bytesOf(CLIPSHOW_EDITOR_IMAGE), probe = bytesOf(CLIPSHOW_MACHINE_STATE_IMAGE),
                             clipshow = bytesOf(CLIPSHOW_DOS_EDITOR);
  constexpr size_t DriverBytes = 5108;
  ASSERT_GT(clipshow.size(), editor.size() + DriverBytes);
  std::vector<uint8_t> probing = editor;
  probing.insert(probing.end(), probe.begin(), probe.end());
  probing.insert(probing.end(), clipshow.end() - DriverBytes, clipshow.end());
  std::ofstream(show / "CLIPMEM.EXE", std::ios::binary).write(reinterpret_cast<const char*>(probing.data()),
                                                               std::streamsize(probing.size()));
  fs::copy_file(CLIPSHOW_MACHINE_STATE_IMAGE, show / "MSTATE.EXE");
  makeWritable(show);

  KeySessionOptions options;
  options.driveC = show;
  options.commands = {"MSTATE", "CLIPMEM", "MSTATE"};
  // A row to build (Parar Sonido), the preview, then leave.
  options.keys = {"Return", "p", "F5", "wait:2", "Escape", "s"};
  options.timeLimitSeconds = 120;
  const KeySessionResult run = keysInDosbox(options);
  if (!run.missingTool.empty()) GTEST_SKIP() << run.missingTool << " is not installed";
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.trouble, "");
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.logErrors.empty()) << run.logErrors.front();
  ASSERT_EQ(run.commands.size(), 3u);
  const auto freeIn = [](const std::string& output) {
    const size_t at = output.find("free ");
    return at == std::string::npos ? -1L : std::stol(output.substr(at + 5));
  };
  const long alone = freeIn(run.commands[0].output), inPreview = freeIn(run.commands[1].output),
             afterwards = freeIn(run.commands[2].output);
  ASSERT_GT(inPreview, 0) << "the probe did not run: " << run.commands[1].output;
  EXPECT_EQ(run.commands[1].exitCode, 1) << "CLIPMEM.EXE's exit";
  EXPECT_EQ(afterwards, alone) << "the editor left memory taken";
  // The editor keeps its own 64 KiB, the kept screens (44,000 bytes) and the file list's
  // memory; the rest is the presentation's.
  const long editorKeeps = alone - inPreview;
  std::printf("free: %ld paragraphs alone, %ld in the preview (%ld bytes); the editor keeps %ld bytes\n", alone,
              inPreview, inPreview * 16, editorKeeps * 16);
  RecordProperty("free_paragraphs_in_preview", int(inPreview));
  EXPECT_LT(editorKeeps * 16, 160 * 1024L);
}

}  // namespace
