// F5 in CLIPSHOW.EXE on FreeDOS in QEMU, typed at through the monitor's sendkey: an
// animation's row previewed with TEMP naming an empty folder shows the animation in mode
// 13h (compared at 6 bits with clipshow-play's headless frames), Esc brings the editor's
// text screen back as it was, and the temporary presentation is gone from TEMP; with TEMP
// naming no folder, F5 says why on line 25.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"
#include "tests/qemu/qemu_pictures.h"
#include "tests/support/qemu_session.h"

namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = CLIPSHOW_FIXTURES;


// Ejecutar Animación: the list of C:\SHOW holds "..", then ANN2.FLI.
const std::vector<std::string> AnimationRow = {"ret", "a", "down", "ret", "9", "ret"};

void type(QemuSession& s, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    s.sendKey(key);
    s.pause(0.35);
  }
}

TEST(EditorPreviewOnQemu, F5ShowsTheAnimationEscBringsTheScreenBackAndAMissingTempFolderIsSaid) {
  std::string missing = qemuMissing();
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  if (!fs::exists(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const Bytes ann2 = readBytes(Fixtures / "fli/animatorpro_ANN2.FLI");
  const std::vector<Picture> frames = headlessFrames(assemblePresentation(
      readBytes(CLIPSHOW_PLAYER_IMAGE), readBytes(CLIPSHOW_VOICE_DRIVER), 0, 0, {animationRecord(ann2, 9)}));
  ASSERT_FALSE(frames.empty());

  QemuOptions options;
  options.files = {{"CLIPSHOW.EXE", readBytes(CLIPSHOW_DOS_EDITOR)}, {"SHOW\\ANN2.FLI", ann2}};
  options.commands = {"MD C:\\TMP",        "SET TEMP=C:\\TMP", "CD SHOW", "C:\\CLIPSHOW.EXE",
                      "SET TEMP=C:\\NOPE", "C:\\CLIPSHOW.EXE", "CD \\"};
  QemuScreen before, after;
  std::vector<QemuScreen> during;
  std::string statusBefore, statusAfter, failedStatus;
  options.during = [&](QemuSession& s) {
    if (!s.waitForMark("START 4", 60)) return;
    s.pause(2.0);  // the editor's first screen
    type(s, AnimationRow);
    s.pause(1.0);
    before = s.screendump();
    statusBefore = s.textRow(24);
    s.sendKey("f5");
    // The build, DOS's EXEC and the player's start; then a few frames, apart.
    s.pause(3.0);
    for (int i = 0; i < 4; ++i) {
      during.push_back(s.screendump());
      s.pause(0.3);
    }
    s.sendKey("esc");
    s.pause(2.0);
    after = s.screendump();
    statusAfter = s.textRow(24);
    type(s, {"esc", "s"});
    if (!s.waitForMark("START 6", 30)) return;
    s.pause(2.0);
    type(s, AnimationRow);
    s.sendKey("f5");
    s.pause(2.0);
    failedStatus = s.textRow(24);
    type(s, {"esc", "s"});
    s.waitForMark("EXIT 6 ", 30);
  };
  const QemuResult r = runInQemu(options);
  ASSERT_TRUE(r.started) << r.log;
  ASSERT_FALSE(r.timedOut) << ::testing::PrintToString(r.marks) << r.log;
  ASSERT_EQ(r.commands.size(), 7u);
  EXPECT_TRUE(r.commands[3].finished) << "the first CLIPSHOW.EXE was not left";
  EXPECT_TRUE(r.commands[5].finished) << "the second CLIPSHOW.EXE was not left";

  // The preview: mode 13h with one of the animation's frames on it.
  size_t graphics = 0, matching = 0;
  for (const QemuScreen& dump : during) {
    const Picture p = graphicsPicture(dump);
    if (p.empty()) continue;
    ++graphics;
    matching += std::find(frames.begin(), frames.end(), p) != frames.end();
  }
  EXPECT_EQ(graphics, during.size()) << "screendumps during the preview not in 320x200";
  EXPECT_GT(matching, 0u) << "no screendump of the preview shows a frame of the animation";

  // The editor's screen back as it was, in text mode.
  ASSERT_GT(before.width, 320u);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  EXPECT_TRUE(after.rgb == before.rgb) << "the screen after the preview differs from the one before\nbefore: "
                                       << statusBefore << "\nafter:  " << statusAfter;

  // No presentation left in TEMP, nor beside the show.
  for (const auto& [path, bytes] : r.files) {
    EXPECT_NE(path.rfind("TMP\\", 0), 0u) << path << " left in TEMP";
    if (path.rfind("SHOW\\", 0) == 0) {
      EXPECT_TRUE(path == "SHOW\\ANN2.FLI" || path.ends_with(".TXT")) << path;
    }
  }
  EXPECT_NE(failedStatus.find("Vista previa: no se puede crear el archivo temporal (una carpeta del camino no"),
            std::string::npos)
      << "line 25: " << failedStatus;
}

}  // namespace
