// Ctrl+H as a user presses it: the name, the progress window, the tones, the file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/table_view.h"
#include "kit/window.h"
#include "platform/terminal/console_hooks.h"
#include "presentation/presentation.h"
#include "tests/support/editor_harness.h"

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
  // The keys pressed in `folder` by a user who may not write in it (root writes anywhere,
  // so root's child process becomes nobody): the status line and the last tone they left.
  std::string pressAsUserOf(const std::filesystem::path& folder, std::initializer_list<Keys> keys) {
    constexpr uid_t Nobody = 65534;
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      std::filesystem::current_path(folder);
      if (geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(126);
      press(keys);
      const std::string said =
          status() + " / " +
          (tones().empty() ? std::string("no tone") : std::to_string(tones().back().first) + " Hz");
      [[maybe_unused]] const ssize_t put = write(fds[1], said.data(), said.size());
      _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(fds[0]);
    int how = 0;
    waitpid(child, &how, 0);
    return WIFEXITED(how) && WEXITSTATUS(how) == 0 ? said : "the child ended with " + std::to_string(how);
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
    if (hz == 1100) {
      EXPECT_EQ(EditorTest::text(14, 35, 15), "100% Compilado.");
    }
    if (hz == 500) {
      EXPECT_EQ(EditorTest::text(14, 35, 15), "  0% Compilado.");
    }
  };
  press({CtrlH, "one", Enter});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ONE.exe"));

  SetUp();
  setRow(0, InstructionCode::StopSound);
  setRow(1, InstructionCode::Empty);  // still counted and shown
  setRow(2, InstructionCode::WaitSound);
  hostHooks.tone = [](uint16_t hz, uint16_t) {
    if (hz == 500) {
      EXPECT_EQ(EditorTest::text(14, 35, 15), " 66% Compilado.");
    }
    if (hz == 1100) {
      EXPECT_EQ(EditorTest::text(14, 35, 15), "100% Compilado.");
    }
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

TEST_F(BuildCommandTest, AScriptSavedOnDosBuildsFromTheCurrentDirectory) {
  std::filesystem::create_directory(dir_ / "ANIM");
  std::ofstream(dir_ / "GONG.VOC") << std::string(1500, 'v');
  std::ofstream(dir_ / "ANIM" / "Walk.fli") << std::string(4000, 'f');
  // As CLIPSHOW.EXE saves it in DOSBox with this folder mounted as C:.
  const char dos[] =
      "\x00\x02\x02"
      "C:\\GONG.VOC\x00\x03"
      "anim\\walk.fli\x00\x03\x00\x02"
      "c:gong.voc\x00\x05\xFF";
  std::ofstream(dir_ / "DOS.c&d", std::ios::binary) << std::string(dos, sizeof dos - 1);
  press({CtrlC, Down, Down, Enter});  // "..", "ANIM/", DOS.c&d
  ASSERT_EQ(tones(), (std::vector<Tone>{{100, 50}, {500, 50}}));
  ASSERT_STREQ(scriptTable.rows[1].fileName, "anim\\walk.fli");
  press({CtrlH, "dos", Enter});
  EXPECT_EQ(tones().back(), Tone(1100, 50));

  setRow(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  setRow(1, InstructionCode::PlayAnimation, (dir_ / "ANIM" / "Walk.fli").string(), "3");
  setRow(2, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  press({CtrlH, "host", Enter});
  const std::vector<uint8_t> host = fileBytes(dir_ / "HOST.exe");
  EXPECT_EQ(host.size(), carriedImages.size + 16 + 4 * 16 + 1500 + 4000 + 1500 + 1);
  EXPECT_EQ(fileBytes(dir_ / "DOS.exe"), host);

  // A name that is not there, and one that climbs out of the drive: the error tone, no file.
  for (const char* missing : {"C:\\NONE.VOC", "..\\GONG.VOC"}) {
    setRow(0, InstructionCode::PlaySound, missing);
    press({CtrlH, "gone", Enter});
    EXPECT_EQ(tones().back(), Tone(600, 200)) << missing;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "GONE.exe")) << missing;
  }
}

TEST_F(BuildCommandTest, AShowFolderComposedHereStillBuildsWhenMoved) {
  const std::filesystem::path show = dir_ / "show";
  std::filesystem::create_directories(show / "anim");
  std::ofstream(show / "GONG.VOC") << std::string(1500, 'v');
  std::ofstream(show / "anim" / "WALK.FLI") << std::string(4000, 'f');
  std::filesystem::current_path(show);
  press({Enter, 's',   Down, Down,  Enter,                                  // "..", "anim/", GONG.VOC
         Down,  Enter, 'a',  Down,  Enter,  Down,  Enter, "3",      Enter,  // into anim/, WALK.FLI
         Down,  Enter, 'e',  CtrlG, "show", Enter, CtrlH, "before", Enter});
  ASSERT_STREQ(scriptTable.rows[0].fileName, "GONG.VOC");
  ASSERT_STREQ(scriptTable.rows[1].fileName, "anim/WALK.FLI");
  ASSERT_TRUE(std::filesystem::exists(show / "BEFORE.exe"));

  std::filesystem::current_path(dir_);
  std::filesystem::rename(show, dir_ / "moved");
  std::filesystem::current_path(dir_ / "moved");
  resetEditorState();
  press({CtrlC, Down, Down, Enter, CtrlH, "after", Enter});  // "..", "anim/", SHOW.c&d
  EXPECT_EQ(tones().back(), Tone(1100, 50));
  const std::vector<uint8_t> after = fileBytes(dir_ / "moved" / "AFTER.exe");
  EXPECT_EQ(after.size(), carriedImages.size + 16 + 3 * 16 + 1500 + 4000 + 1);
  EXPECT_EQ(after, fileBytes(dir_ / "moved" / "BEFORE.exe"));
}

// An output that is a row's file, by its name or through a link: the error tone, the row
// and the name on the status line, and the file as it was.
TEST_F(BuildCommandTest, AnOutputThatIsARowsFileIsRefusedAndStaysAsItWas) {
  std::ofstream(dir_ / "DEMO.exe") << "a sound named like the output";
  std::ofstream(dir_ / "GONG.VOC") << std::string(100, 'g');
  std::filesystem::create_symlink("GONG.VOC", dir_ / "LINKED.exe");
  setRow(0, InstructionCode::StopSound);
  setRow(1, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  setRow(2, InstructionCode::PlaySound, (dir_ / "DEMO.exe").string());
  press({CtrlH, "demo", Enter, Keys([] {
           EXPECT_EQ(status(), "Fila 3: DEMO.exe es el propio archivo de la fila; no se escribe encima.");
         })});
  EXPECT_EQ(tones(), (std::vector<Tone>{{600, 200}}));
  press({CtrlH, "linked", Enter, Keys([] {
           EXPECT_EQ(status(), "Fila 2: LINKED.exe es el propio archivo de la fila; no se escribe encima.");
         })});
  EXPECT_EQ(tones().back(), Tone(600, 200));
  EXPECT_EQ(fileBytes(dir_ / "DEMO.exe").size(), 29u);
  EXPECT_EQ(fileBytes(dir_ / "GONG.VOC"), std::vector<uint8_t>(100, 'g'));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "LINKED.exe"));
  EXPECT_EQ(openWindowCount(), 0);
  // Any other name builds.
  press({CtrlH, "other", Enter});
  EXPECT_EQ(tones().back(), Tone(1100, 50));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "OTHER.exe"));
}

// A row's file that is a FIFO or a device is refused before the output is touched.
TEST_F(BuildCommandTest, ARowsFileThatIsNoRegularFileIsRefusedAndTheOldOutputStays) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE.VOC").c_str(), 0644), 0);
  std::ofstream(dir_ / "GONG.VOC") << std::string(100, 'g');
  std::ofstream(dir_ / "DEMO.exe") << "old";
  for (const std::string& file : {(dir_ / "PIPE.VOC").string(), std::string("/dev/zero")}) {
    setRow(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
    setRow(1, InstructionCode::PlaySound, file);
    press({CtrlH, "demo", Enter,
           Keys([] { EXPECT_EQ(status().rfind("Fila 2: no se puede leer ", 0), 0u) << status(); })});
    EXPECT_EQ(tones().back(), Tone(600, 200)) << file;
    EXPECT_EQ(fileBytes(dir_ / "DEMO.exe"), (std::vector<uint8_t>{'o', 'l', 'd'})) << file;
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u) << "no temporary file left";
}

// The script last saved or loaded is never the output, through a symbolic or a hard link
// either: the error tone, its name on the status line, and the script as it was.
TEST_F(BuildCommandTest, AnOutputThatIsTheScriptSavedOrLoadedIsRefusedAndTheScriptStays) {
  setRow(0, InstructionCode::StopSound);
  press({CtrlG, "show", Enter});
  const std::vector<uint8_t> script = fileBytes(dir_ / "SHOW.c&d");
  ASSERT_FALSE(script.empty());
  std::filesystem::create_symlink("SHOW.c&d", dir_ / "SHOW.exe");
  std::filesystem::create_hard_link(dir_ / "SHOW.c&d", dir_ / "HARD.exe");
  press({CtrlH, "show", Enter,
         Keys([] { EXPECT_EQ(status(), "SHOW.exe es el propio gui\xA2n; no se escribe encima."); })});
  EXPECT_EQ(tones().back(), Tone(600, 200));
  EXPECT_EQ(openWindowCount(), 0);
  press({CtrlH, "hard", Enter,
         Keys([] { EXPECT_EQ(status(), "HARD.exe es el propio gui\xA2n; no se escribe encima."); })});
  EXPECT_EQ(tones().back(), Tone(600, 200));

  // Loaded instead of saved, by the file list's full path.
  resetEditorState();
  press({CtrlC, Down, Enter});  // "..", SHOW.c&d
  ASSERT_EQ(tones().back(), Tone(500, 50));
  press({CtrlH, "show", Enter});
  EXPECT_EQ(status(), "SHOW.exe es el propio gui\xA2n; no se escribe encima.");
  EXPECT_EQ(tones().back(), Tone(600, 200));
  EXPECT_EQ(fileBytes(dir_ / "SHOW.c&d"), script);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "SHOW.exe"));
  EXPECT_EQ(std::filesystem::hard_link_count(dir_ / "SHOW.c&d"), 2u);

  // Any other name builds.
  press({CtrlH, "other", Enter});
  EXPECT_EQ(tones().back(), Tone(1100, 50));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "OTHER.exe"));
}

// A writable file in a folder that takes no new file cannot be replaced, by the build nor
// by the save: the status line says why, the error tone sounds, the file stays.
TEST_F(BuildCommandTest, AFileWhoseFolderTakesNoNewFileSaysWhyItCannotBeReplaced) {
  const std::filesystem::path folder = dir_ / "ro";
  std::filesystem::create_directory(folder);
  std::ofstream(dir_ / "GONG.VOC") << std::string(100, 'g');
  std::ofstream(folder / "DEMO.exe") << "old";
  std::ofstream(folder / "DEMO.c&d") << "old";
  for (const auto& file : {dir_ / "GONG.VOC", folder / "DEMO.exe", folder / "DEMO.c&d"})
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  setRow(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  EXPECT_EQ(pressAsUserOf(folder, {CtrlH, "demo", Enter}),
            "No se puede reemplazar DEMO.exe: su carpeta no admite archivos nuevos. / 600 Hz");
  EXPECT_EQ(pressAsUserOf(folder, {CtrlG, "demo", Enter}),
            "No se puede reemplazar DEMO.c&d: su carpeta no admite archivos nuevos. / 600 Hz");
  // A name not there yet is a file the folder cannot create, as before.
  EXPECT_EQ(pressAsUserOf(folder, {CtrlH, "new", Enter}),
            "No se puede crear NEW.exe (sin permiso). / 600 Hz");
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(fileBytes(folder / "DEMO.exe"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(fileBytes(folder / "DEMO.c&d"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
