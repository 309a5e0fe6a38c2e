// CLIPSHOW.EXE on FreeDOS in QEMU, typed at through the monitor's sendkey: a sound, an
// animation played 3 times and a wait composed from real files, the end fade set with F2,
// the script saved, the presentation built, the script loaded back and saved again under
// another name, and the editor left. The same keys drive the host editor; the files read
// back from QEMU's disk with mtools equal the host's byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dosbox_runner.h"
#include "tests/support/editor_harness.h"
#include "tests/support/presentation_files.h"
#include "tests/support/qemu_session.h"

namespace {

namespace fs = std::filesystem;

const fs::path Fixtures = CLIPSHOW_FIXTURES;

// The keys by QEMU's names; a capital is shift and its letter.
const std::vector<std::string> Script = {
    "ret",    "s",       "down",    "ret",                       // Ejecutar Sonido: "..", SIREN.VOC
    "down",   "ret",     "a",       "down",    "ret", "3", "ret",  // Ejecutar Animación: ANN2.FLI, 3 times
    "down",   "ret",     "e",                                    // Esperar al Sonido
    "f2",     "down",    "right",   "esc",                       // the end fade: IN
    "ctrl-g", "shift-s", "shift-h", "shift-o", "shift-w", "ret",   // saved as SHOW.C&D
    "ctrl-h", "shift-s", "shift-h", "shift-o", "shift-w", "ret",   // built as SHOW.EXE
    "ctrl-c", "s",       "ret",                                  // SHOW.C&D loaded
    "ctrl-g", "shift-c", "shift-o", "shift-p", "shift-i", "shift-a", "ret",  // saved as COPIA.C&D
    "esc",    "s"};                                              // "SALIR DEL PROGRAMA!": sí

Keys hostKey(const std::string& name) {
  if (name == "ret") return Enter;
  if (name == "esc") return Esc;
  if (name == "down") return Down;
  if (name == "right") return Right;
  if (name == "f2") return F2;
  if (name == "ctrl-g") return CtrlG;
  if (name == "ctrl-h") return CtrlH;
  if (name == "ctrl-c") return CtrlC;
  if (name.rfind("shift-", 0) == 0) return int(std::toupper(uint8_t(name[6])));
  return int(uint8_t(name[0]));
}

// Keys after which the editor writes a file: DOS is given time for it.
bool writesAFile(size_t at) {
  if (Script[at] != "ret") return false;
  for (size_t k = at; k-- > 0 && at - k <= 6;)
    if (Script[k] == "ctrl-g" || Script[k] == "ctrl-h") return true;
  return false;
}

class EditorOnQemu : public EditorTest {};

TEST_F(EditorOnQemu, ComposeSaveBuildLoadLeaveWriteWhatTheHostEditorWrites) {
  std::string missing = qemuMissing();
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  if (!fs::exists(Fixtures / "voc")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  const Bytes siren = readBytes(Fixtures / "voc/roadwarrior_SIREN.VOC");
  const Bytes ann2 = readBytes(Fixtures / "fli/animatorpro_ANN2.FLI");

  // The host editor, in a folder of its own, so that its lists have a "..", as C:\SHOW's do.
  const fs::path dir = useTempDirectory();
  writeBytes(dir / "SIREN.VOC", siren);
  writeBytes(dir / "ANN2.FLI", ann2);
  std::vector<Keys> keys;
  for (const std::string& name : Script) keys.push_back(hostKey(name));
  const RunResult host = press(keys);
  ASSERT_TRUE(host.exited);
  // The host adds the extension in small letters to the name as typed; DOS has capitals.
  const std::pair<const char*, const char*> written[] = {
      {"SHOW.c&d", "SHOW.C&D"}, {"SHOW.exe", "SHOW.EXE"}, {"COPIA.c&d", "COPIA.C&D"}};
  for (const auto& [name, dosName] : written) ASSERT_TRUE(fs::exists(dir / name)) << "the host editor wrote no " << name;

  QemuOptions options;
  options.files = {{"CLIPSHOW.EXE", readBytes(CLIPSHOW_DOS_EDITOR)},
                   {"SHOW\\SIREN.VOC", siren},
                   {"SHOW\\ANN2.FLI", ann2}};
  options.commands = {"CD SHOW", "C:\\CLIPSHOW.EXE", "CD \\"};
  options.during = [&](QemuSession& s) {
    if (!s.waitForMark("START 2", 60)) return;
    s.pause(2.0);  // the editor's first screen
    for (size_t i = 0; i < Script.size() && s.running(); ++i) {
      s.sendKey(Script[i]);
      s.pause(writesAFile(i) ? 3.0 : 0.35);
    }
    s.waitForMark("EXIT 2 ", 30);
  };
  const QemuResult r = runInQemu(options);
  ASSERT_TRUE(r.started) << r.log;
  ASSERT_FALSE(r.timedOut) << ::testing::PrintToString(r.marks) << r.log;
  ASSERT_EQ(r.commands.size(), 3u);
  EXPECT_TRUE(r.commands[1].finished) << "CLIPSHOW.EXE was not left";
  EXPECT_EQ(r.commands[1].exitCode, host.exitCode);
  for (const auto& [name, dosName] : written) {
    SCOPED_TRACE(dosName);
    const Bytes* dos = nullptr;
    for (const auto& [path, bytes] : r.files)
      if (path == std::string("SHOW\\") + dosName) dos = &bytes;
    ASSERT_NE(dos, nullptr) << "CLIPSHOW.EXE wrote no " << dosName;
    EXPECT_TRUE(*dos == readBytes(dir / name)) << "differs from the host editor's";
  }
}

}  // namespace
