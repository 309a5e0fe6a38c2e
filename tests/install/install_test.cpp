// The install as a user makes it: `cmake --install` into a prefix of its own, then the
// installed programs run from another directory with only that prefix on the PATH, and
// the installed manual pages rendered as man renders them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "script/script_file.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

fs::path madeFolder(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
  return mkdtemp(pattern.data());
}

Result shell(const std::string& command) {
  static int serial = 0;
  fs::path out = fs::temp_directory_path() /
                 ("clipshow_install_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
  int status = std::system(
      (command + " >" + quoted(out.string() + ".out") + " 2>" + quoted(out.string() + ".err")).c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out.string() + ".out"),
           slurp(out.string() + ".err")};
  fs::remove(out.string() + ".out");
  fs::remove(out.string() + ".err");
  return r;
}

bool onPath(const char* tool) { return shell(std::string("command -v ") + tool).code == 0; }

// cmake --install (cpack too) writes the list of what it installed into the build tree;
// the user's own list, from their own install, is put back afterwards.
Result keepingManifest(const std::string& command) {
  const fs::path manifest = fs::path(CLIPSHOW_BUILD_TREE) / "install_manifest.txt";
  const bool hadManifest = fs::exists(manifest);
  const std::string saved = hadManifest ? slurp(manifest) : "";
  Result r = shell(command);
  if (hadManifest)
    std::ofstream(manifest, std::ios::binary) << saved;
  else
    fs::remove(manifest);
  return r;
}

// One install for the whole run, into a prefix of its own, and a folder elsewhere to work in.
struct Installation {
  fs::path prefix;
  fs::path work;
  Result result{-1, "", ""};
};
Installation* installation;

class InstallOnce : public ::testing::Environment {
 public:
  void SetUp() override {
    installation = new Installation;
    installation->prefix = madeFolder("clipshow_prefix_");
    installation->work = madeFolder("clipshow_work_");
    installation->result =
        keepingManifest("env -u DESTDIR " + quoted(CLIPSHOW_CMAKE) + " --install " +
                        quoted(CLIPSHOW_BUILD_TREE) + " --prefix " + quoted(installation->prefix.string()));
  }
  void TearDown() override {
    fs::remove_all(installation->prefix);
    fs::remove_all(installation->work);
    delete installation;
    installation = nullptr;
  }
};
::testing::Environment* const installOnce = ::testing::AddGlobalTestEnvironment(new InstallOnce);

// The command line of an installed program, run in the work folder with nothing of the
// build tree in reach.
std::string installedCommand(const std::string& arguments) {
  return "cd " + quoted(installation->work.string()) +
         " && env -i PATH=" + quoted((installation->prefix / "bin").string()) +
         ":/usr/bin:/bin LC_ALL=C.UTF-8 TERM=\"${TERM:-dumb}\" HOME=" + quoted(installation->work.string()) +
         " " + arguments;
}

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(installation->result.code, 0) << installation->result.out << installation->result.err;
    prefix = &installation->prefix;
    work = &installation->work;
  }
  static Result run(const std::string& arguments) {
    return shell(installedCommand(arguments) + " </dev/null");
  }

  const fs::path* prefix = nullptr;
  const fs::path* work = nullptr;
};

TEST_F(InstalledTree, ProgramsImagesAndPagesAreInTheirPlaces) {
  std::vector<std::string> programs = {"clipshow", "clipshow-play", "clipshow-build", "clipshow-script"};
  if (CLIPSHOW_HAS_CONVERT) programs.push_back("clipshow-convert");
  std::set<std::string> inBin;
  for (const auto& entry : fs::directory_iterator(*prefix / "bin"))
    inBin.insert(entry.path().filename().string());
  EXPECT_EQ(inBin, std::set<std::string>(programs.begin(), programs.end()));
  for (const std::string& program : inBin) {
    SCOPED_TRACE(program);
    EXPECT_EQ(access((*prefix / "bin" / program).c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(*prefix / "share/man/man1" / (program + ".1")))
        << "every program has its page";
  }
  EXPECT_EQ(slurp(*prefix / "share/clipshow/player.exe"), slurp(CLIPSHOW_PLAYER_IMAGE_FILE));
  const std::string driver = slurp(*prefix / "share/clipshow/voice.drv");
  EXPECT_EQ(driver.size(), 5108u);
  EXPECT_EQ(driver, slurp(CLIPSHOW_VOICE_DRIVER_FILE));
  EXPECT_EQ(slurp(*prefix / "share/clipshow/player.exe").substr(0, 2), "MZ");
  std::set<std::string> images = {"player.exe", "voice.drv"};
  if (*CLIPSHOW_DOS_EDITOR_FILE) {
    images.insert("CLIPSHOW.EXE");
    EXPECT_EQ(slurp(*prefix / "share/clipshow/CLIPSHOW.EXE"), slurp(CLIPSHOW_DOS_EDITOR_FILE));
  }
  if (*CLIPSHOW_DROP_PAGE_FILE) {
    images.insert("clipshow-drop.html");
    EXPECT_EQ(slurp(*prefix / "share/clipshow/clipshow-drop.html"), slurp(CLIPSHOW_DROP_PAGE_FILE));
  }
  std::set<std::string> inShare;
  for (const auto& entry : fs::directory_iterator(*prefix / "share/clipshow"))
    inShare.insert(entry.path().filename().string());
  EXPECT_EQ(inShare, images);
}

TEST_F(InstalledTree, ProgramsAnswerFromAnotherDirectory) {
  Result r = run("clipshow-build --help");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: clipshow-build ", 0), 0u) << r.out;
  r = run("clipshow-script --help");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: clipshow-script ", 0), 0u) << r.out;
  r = run("clipshow-play --help");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("--headless"), std::string::npos) << r.out;
  // The editor needs a terminal; without one it says so and ends as it always ends.
  r = run("clipshow");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("clipshow needs a terminal"), std::string::npos) << r.err;
  r = run("clipshow-play TINY.exe");
  EXPECT_EQ(r.code, 2) << "no display here";
  EXPECT_NE(r.err.find("cannot open a window: no display (use --headless)"), std::string::npos) << r.err;
}

TEST_F(InstalledTree, AScriptBuiltThereAndPlayedHeadless) {
  auto put = [](const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  };
  put(*work / "TINY.VOC", vocFile({vocSound(156, rampSamples(2000)), vocEnd()}));
  put(*work / "TINY.FLI", countingFli(3, 0));
  ScriptTable table = {};
  auto row = [&](int i, InstructionCode code, const char* name, const char* count) {
    table.rows[i].used = 1;
    table.rows[i].code = static_cast<uint8_t>(code);
    std::snprintf(table.rows[i].fileName, FileNameSize, "%s", name);
    std::snprintf(table.rows[i].repeatText, RepeatTextSize, "%s", count);
  };
  row(0, InstructionCode::PlaySound, "TINY.VOC", "");
  row(1, InstructionCode::PlayAnimation, "TINY.FLI", "2");
  row(2, InstructionCode::WaitSound, "", "");
  ASSERT_TRUE(saveScriptFile((*work / "TINY.c&d").c_str(), table, 0, 2));

  Result r = run("clipshow-build 'TINY.c&d' TINY.exe");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(*work / "TINY.exe").substr(0, 2), "MZ");
  r = run("clipshow-play --headless --frames frames --wav tiny.wav TINY.exe");
  EXPECT_EQ(r.code, 1) << "as every presentation ends: " << r.err;
  size_t frames = std::distance(fs::directory_iterator(*work / "frames"), fs::directory_iterator());
  EXPECT_EQ(frames, 6u) << "three frames, twice";
  const std::string wav = slurp(*work / "tiny.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_NE(wav.find(std::string(reinterpret_cast<const char*>(rampSamples(2000).data()), 2000)),
            std::string::npos)
      << "the sound's samples are in what was played";
}

// The files under `root`, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

TEST_F(InstalledTree, TheDebianPackageHoldsTheSameUnderUsr) {
  if (!onPath("dpkg-deb")) GTEST_SKIP() << "needs dpkg-deb (apt-get install dpkg)";
  const fs::path out = madeFolder("clipshow_deb_");
  Result r = keepingManifest("cd " + quoted(out.string()) + " && env -u DESTDIR " + quoted(CLIPSHOW_CPACK) +
                             " -G DEB -B " + quoted(out.string()) + " --config " +
                             quoted(std::string(CLIPSHOW_BUILD_TREE) + "/CPackConfig.cmake"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".deb") deb = entry.path();
  ASSERT_FALSE(deb.empty()) << r.out;
  const fs::path unpacked = out / "unpacked";
  ASSERT_EQ(shell("dpkg-deb -x " + quoted(deb.string()) + " " + quoted(unpacked.string())).code, 0);
  EXPECT_EQ(filesUnder(unpacked / "usr"), filesUnder(*prefix));
  Result depends = shell("dpkg-deb -f " + quoted(deb.string()) + " Depends");
  for (const char* library : {"libsdl2", "libncursesw", "libpng"})
    EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;
  // The packaged programs run as the installed ones do.
  Result help = shell(quoted((unpacked / "usr/bin/clipshow-build").string()) + " --help");
  EXPECT_EQ(help.code, 0);
  fs::remove_all(out);
}

// Options named by a program's --help: every one must be in its page.
std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> options;
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  return options;
}

TEST_F(InstalledTree, ManualPagesRenderWithoutWarningsAndNameEveryOption) {
  if (!onPath("man") || !onPath("groff"))
    GTEST_SKIP() << "needs man and groff (apt-get install man-db groff-base)";
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(*prefix / "share/man/man1")) {
    const std::string page = entry.path().string();
    const std::string program = entry.path().stem().string();
    SCOPED_TRACE(program);
    ++pages;
    Result groff = shell("groff -man -ww -z " + quoted(page));
    EXPECT_EQ(groff.code, 0);
    EXPECT_EQ(groff.err, "");
    Result man = shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings --nh --nj -l " + quoted(page));
    EXPECT_EQ(man.code, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("NAME\n       " + program + " - "), std::string::npos) << man.out.substr(0, 300);
    // Words a macro glued together (".BR \\-\\-strict , a sound" renders as
    // "--strict,asound"): no word of these pages is that long, and a comma is followed by a
    // blank.
    std::smatch glued;
    EXPECT_FALSE(std::regex_search(man.out, glued, std::regex("[A-Za-z]{20,}|[a-z][,;][A-Za-z]")))
        << "glued words: " << glued.str();
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"})
      EXPECT_NE(man.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    if (program == "clipshow") continue;  // the editor has keys, not options
    Result help = run(program + " --help");
    ASSERT_EQ(help.code, 0) << help.err;
    for (const std::string& option : optionsIn(help.out))
      EXPECT_NE(man.out.find(option), std::string::npos) << option;
  }
  EXPECT_GE(pages, 4);
}

// The installed editor in a real terminal: its screen, F5 finding the installed player
// beside it, and Esc, S to leave.
class InstalledEditor : public tmuxtest::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(installation->result.code, 0) << installation->result.err;
  }
};

TEST_F(InstalledEditor, StartsPreviewsAndLeaves) {
  // Started by its full path with the prefix off the PATH, so that only the folder it is in
  // can lead it to clipshow-play.
  const std::string editor = (installation->prefix / "bin/clipshow").string();
  startProgram("cd " + quoted(installation->work.string()) +
                   " && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=\"$TERM\" HOME=" +
                   quoted(installation->work.string()) + " " + quoted(editor),
               80, 25);
  ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
  sendKey("Enter");
  ASSERT_TRUE(screenShows("Esperar al Sonido")) << screen();
  sendKey("e");
  ASSERT_TRUE(screenShows("Espera al Sonido")) << screen();
  sendKey("F5");
  ASSERT_TRUE(screenShows("Vista previa: no hay pantalla"))
      << "the player was found, and there is no display here: " << screen();
  sendKey("Escape");
  ASSERT_TRUE(screenShows("SALIR DEL PROGRAMA!")) << screen();
  sendKey("s");
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

}  // namespace
