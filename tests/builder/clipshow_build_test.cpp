// clipshow-build as a batch user runs it: the same file as the editor's build, a clear
// message and a nonzero exit code on every failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "script/script_file.h"
#include "tests/builder/run_build.h"
#include "tests/support/stop_at_new_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Real media of an exact size, so that the build has nothing to warn about: a VOC of one
// 11,111 Hz sound block and the end, and an FLI of one empty frame.
std::string vocOfSize(size_t size) {
  const size_t samples = size - 33;
  std::string voc = std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26);
  voc += std::string{'\x01', char(samples + 2), char((samples + 2) >> 8), char((samples + 2) >> 16), '\xA6',
                     '\0'};
  return voc + std::string(samples, '\x90') + std::string(1, '\0');
}

std::string fliOfSize(size_t size) {
  std::string fli(size, '\0');
  auto put32 = [&](size_t at, size_t v) {
    for (int i = 0; i < 4; ++i) fli[at + i] = char(v >> (8 * i));
  };
  put32(0, size);
  fli[4] = '\x11', fli[5] = '\xAF', fli[6] = 1, fli[8] = '\x40', fli[9] = 1, fli[10] = '\xC8', fli[12] = 8,
  fli[16] = 5;
  put32(128, size - 128);
  fli[132] = '\xFA', fli[133] = '\xF1';
  return fli;
}

class ClipshowBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "clipshow-cli-XXXXXX").string();
    dir_ = mkdtemp(t.data());
    // A real VOC of 3,000 bytes: the header, one sound block of 2,967 samples, the end.
    std::string voc = std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26) +
                      std::string("\x01\x99\x0B\x00\xA6\x00", 6) + std::string(2967, '\x90') +
                      std::string(1, '\0');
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
  const Outcome r = runBuild(q("SHOW.c&d") + " " + q("SHOW.exe"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");

  ScriptTable table;
  uint8_t in, out;
  ASSERT_EQ(loadScriptFile((dir_ / "SHOW.c&d").c_str(), table, in, out), ScriptLoadStatus::Complete);
  ASSERT_EQ(writePresentation((dir_ / "EDITOR.exe").c_str(), table, in, out, carriedImages,
                              {nullptr, nullptr}, nullptr),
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
      // Rows counted from 1, as the editor's status line counts them, and the reason.
      {q("GONE.c&d") + " " + q("X.exe"), 1, "GONE.FLI (row 3: No such file or directory); nothing was built"},
      {q("SHOW.c&d") + " " + q("no/such/dir/X.exe"), 1, "cannot create"},
      {q("SHOW.c&d") + " " + q("no/such/dir/X.exe"), 1, "X.exe: No such file or directory"},
  };
  for (const auto& c : cases) {
    const Outcome r = runBuild(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "X.exe"));
  EXPECT_EQ(runBuild("--help").status, 0);
}

// A script in its text form builds the same presentation as its .c&d, whatever the
// file's name says; a faulty line is named with what was expected.
TEST_F(ClipshowBuild, ATextScriptBuildsWhatItsCndBuilds) {
  ASSERT_EQ(runBuild(q("SHOW.c&d") + " " + q("FROM_CND.exe")).status, 0);
  const std::string text = "# the show\nfade-in IN\nfade-out OUT\nsound " + (dir_ / "GONG.VOC").string() + "\nwait\n";
  for (const char* name : {"show.txt", "TEXT.c&d"}) {
    SCOPED_TRACE(name);
    std::ofstream(dir_ / name) << text;
    const Outcome r = runBuild(q(name) + " " + q("FROM_TEXT.exe"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(bytesOf(dir_ / "FROM_TEXT.exe"), bytesOf(dir_ / "FROM_CND.exe"));
  }
  // And a .c&d by any name is read as one.
  fs::copy_file(dir_ / "SHOW.c&d", dir_ / "show_cnd.txt");
  ASSERT_EQ(runBuild(q("show_cnd.txt") + " " + q("FROM_TXT_NAME.exe")).status, 0);
  EXPECT_EQ(bytesOf(dir_ / "FROM_TXT_NAME.exe"), bytesOf(dir_ / "FROM_CND.exe"));

  std::ofstream(dir_ / "bad.txt") << "fade-in IN\nsound " << (dir_ / "GONG.VOC").string() << "\nfade-out WHITE\n";
  const Outcome r = runBuild(q("bad.txt") + " " + q("BAD.exe"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "clipshow-build: " + (dir_ / "bad.txt").string() +
                          ":3: expected fade-out before the first row; nothing was built\n");
  EXPECT_FALSE(fs::exists(dir_ / "BAD.exe"));
}

TEST_F(ClipshowBuild, VersionAndHelpGoToStandardOutputAndExitZero) {
  auto standardOutput = [](const std::string& arguments, int& status) {
    FILE* pipe = popen((std::string(CLIPSHOW_BUILD) + " " + arguments + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  };
  int status = -1;
  EXPECT_EQ(standardOutput("--version", status), "clipshow-build 1.0.0\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(runBuild("--version").output, "clipshow-build 1.0.0\n") << "and nothing on standard error";
  const std::string help = standardOutput("--help", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(help.rfind("usage: clipshow-build [--strict] SCRIPT.c&d OUTPUT.exe", 0), 0u) << help;
  EXPECT_NE(help.find("--version"), std::string::npos);
  EXPECT_EQ(runBuild("--help").output, help) << "and nothing on standard error";
}

// A name from a script reaches the terminal with its control characters escaped.
TEST_F(ClipshowBuild, ControlCharactersInNamesAreEscapedInMessages) {
  ScriptTable table = {};
  table.rows[0] = {1, uint8_t(InstructionCode::PlaySound), {}, {}};
  std::snprintf(table.rows[0].fileName, FileNameSize, "%s", "GONG\x1b[2J\x1b]0;owned\x07.VOC");
  ASSERT_TRUE(saveScriptFile((dir_ / "ESC.c&d").c_str(), table, 0, 0));
  Outcome r = runBuild(q("ESC.c&d") + " " + q("ESC.exe"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\x07'), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("GONG\\x1b[2J\\x1b]0;owned\\x07.VOC"), std::string::npos) << r.output;

  // The warning about a count names the file too.
  std::ofstream(dir_ / "A\x1b[1mB.FLI") << fliOfSize(2000);
  table.rows[0] = {1, uint8_t(InstructionCode::PlayAnimation), {}, "300"};
  std::snprintf(table.rows[0].fileName, FileNameSize, "%s", (dir_ / "A\x1b[1mB.FLI").c_str());
  ASSERT_TRUE(saveScriptFile((dir_ / "ESC.c&d").c_str(), table, 0, 0));
  r = runBuild(q("ESC.c&d") + " " + q("ESC.exe"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("A\\x1b[1mB.FLI plays 255 times"), std::string::npos) << r.output;
}

// No build writes over one of its inputs: the script or a row's file, by its own name,
// another spelling, a symbolic link or a hard link. The message names the output.
TEST_F(ClipshowBuild, AnOutputThatIsAnInputIsRefusedAndTheInputStays) {
  std::ofstream(dir_ / "ANIM.FLI") << fliOfSize(2000);
  ScriptTable table = {};
  uint8_t in, out;
  ASSERT_EQ(loadScriptFile((dir_ / "SHOW.c&d").c_str(), table, in, out), ScriptLoadStatus::Complete);
  table.rows[2] = table.rows[1];
  table.rows[1].code = static_cast<uint8_t>(InstructionCode::PlayAnimation);
  std::snprintf(table.rows[1].fileName, FileNameSize, "%s", (dir_ / "ANIM.FLI").c_str());
  std::snprintf(table.rows[1].repeatText, RepeatTextSize, "1");
  ASSERT_TRUE(saveScriptFile((dir_ / "TWO.c&d").c_str(), table, 0, 0));
  fs::create_symlink("TWO.c&d", dir_ / "LINK.exe");
  fs::create_hard_link(dir_ / "ANIM.FLI", dir_ / "HARD.exe");
  fs::create_symlink("GONG.VOC", dir_ / "SOUND.exe");
  fs::create_directory(dir_ / "sub");
  const std::vector<uint8_t> script = bytesOf(dir_ / "TWO.c&d"), sound = bytesOf(dir_ / "GONG.VOC"),
                             animation = bytesOf(dir_ / "ANIM.FLI");
  const struct {
    const char* output;
    const char* says;
  } cases[] = {
      {"TWO.c&d", "/TWO.c&d is the script itself; nothing was built"},
      {"sub/../TWO.c&d", "/sub/../TWO.c&d is the script itself"},
      {"LINK.exe", "/LINK.exe is the script itself"},
      {"GONG.VOC", "/GONG.VOC is the file of row 1 ("},
      {"SOUND.exe", "/SOUND.exe is the file of row 1 ("},
      {"./ANIM.FLI", "/./ANIM.FLI is the file of row 2 ("},
      {"HARD.exe", "/HARD.exe is the file of row 2 ("},
  };
  for (const auto& c : cases) {
    const Outcome r = runBuild(q("TWO.c&d") + " " + q(c.output));
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.output << ": " << r.output;
  }
  EXPECT_EQ(bytesOf(dir_ / "TWO.c&d"), script);
  EXPECT_EQ(bytesOf(dir_ / "GONG.VOC"), sound);
  EXPECT_EQ(bytesOf(dir_ / "ANIM.FLI"), animation);
  // A script saved on DOS names its files by DOS paths, found in the script's folder.
  std::snprintf(table.rows[0].fileName, FileNameSize, "gong.voc");
  std::snprintf(table.rows[1].fileName, FileNameSize, "C:\\ANIM.FLI");
  ASSERT_TRUE(saveScriptFile((dir_ / "DOS.c&d").c_str(), table, 0, 0));
  for (const char* output : {"GONG.VOC", "ANIM.FLI"}) {
    const Outcome r = runBuild(q("DOS.c&d") + " " + q(output));
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_NE(r.output.find(std::string(output) + " is the file of row"), std::string::npos) << r.output;
  }
  EXPECT_EQ(bytesOf(dir_ / "GONG.VOC"), sound);
  EXPECT_EQ(bytesOf(dir_ / "ANIM.FLI"), animation);
  // Another name builds.
  EXPECT_EQ(runBuild(q("DOS.c&d") + " " + q("NEW.exe")).status, 0);
}

// A row's file that is a FIFO, a device or a folder: refused before the output is
// touched, with the row; the old output stays.
TEST_F(ClipshowBuild, RowFilesThatAreNoRegularFilesAreRefusedAndTheOldOutputStays) {
  ASSERT_EQ(mkfifo((dir_ / "FIFO.VOC").c_str(), 0644), 0);
  fs::create_directory(dir_ / "DIR.VOC");
  std::ofstream(dir_ / "OLD.exe") << "old";
  const std::pair<std::string, const char*> files[] = {{(dir_ / "FIFO.VOC").string(), "a FIFO"},
                                                       {"/dev/zero", "a device"},
                                                       {(dir_ / "DIR.VOC").string(), "a folder"}};
  for (const auto& [file, kind] : files) {
    ScriptTable table = {};
    uint8_t in, out;
    ASSERT_EQ(loadScriptFile((dir_ / "SHOW.c&d").c_str(), table, in, out), ScriptLoadStatus::Complete);
    table.rows[2] = table.rows[1];
    table.rows[1] = table.rows[0];
    std::snprintf(table.rows[1].fileName, FileNameSize, "%s", file.c_str());
    ASSERT_TRUE(saveScriptFile((dir_ / "BAD.c&d").c_str(), table, 0, 0));
    const Outcome r = runBuild(q("BAD.c&d") + " " + q("OLD.exe"));
    EXPECT_EQ(r.status, 1) << file << ": " << r.output;
    EXPECT_NE(r.output.find(file + " (row 2) is " + kind + ", not a regular file; nothing was built"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("nothing was built"), std::string::npos) << r.output;
    EXPECT_EQ(bytesOf(dir_ / "OLD.exe"), (std::vector<uint8_t>{'o', 'l', 'd'})) << file;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"BAD.c&d", "CUT.c&d", "DIR.VOC", "EMPTY.c&d", "FIFO.VOC",
                                            "GONE.c&d", "GONG.VOC", "OLD.exe", "SHOW.c&d"}));
}

// A link to a file not yet there, directly or through another link: the file it names is
// written and the links stay links.
TEST_F(ClipshowBuild, ADanglingLinkAsTheOutputGetsItsTargetWritten) {
  fs::create_directory(dir_ / "out");
  fs::create_symlink("out/DEMO.exe", dir_ / "LINK.exe");
  fs::create_symlink(dir_ / "LINK.exe", dir_ / "CHAIN.exe");
  const Outcome r = runBuild(q("SHOW.c&d") + " " + q("CHAIN.exe"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_symlink(dir_ / "CHAIN.exe"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "LINK.exe"));
  ASSERT_TRUE(fs::is_regular_file(dir_ / "out" / "DEMO.exe"));
  EXPECT_EQ(fs::file_size(dir_ / "out" / "DEMO.exe"), carriedImages.size + 16 + 16 + 3000 + 16 + 1);
  // Built again, the file is replaced through the links.
  EXPECT_EQ(runBuild(q("SHOW.c&d") + " " + q("LINK.exe")).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "LINK.exe"));
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir_ / "out")) out.push_back(e.path().filename().string());
  EXPECT_EQ(out, std::vector<std::string>{"DEMO.exe"});
}

// A writable file in a folder that takes no new file cannot be replaced: the message says
// so. Run as nobody, since root may write in any folder.
TEST_F(ClipshowBuild, AFileThatCannotBeReplacedSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run clipshow-build as another user";
  constexpr uid_t Nobody = 65534;
  fs::create_directory(dir_ / "ro");
  std::ofstream(dir_ / "ro" / "DEMO.exe") << "old";
  ASSERT_EQ(chown((dir_ / "ro" / "DEMO.exe").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(chmod((dir_ / "ro" / "DEMO.exe").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  for (const char* name : {"SHOW.c&d", "GONG.VOC"}) chmod((dir_ / name).c_str(), 0644);
  // A copy of the program that nobody can reach, wherever the build tree lies.
  const std::string program = (dir_ / "clipshow-build").string();
  fs::copy_file(CLIPSHOW_BUILD, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  // clipshow-build run as nobody: its exit status and what it said.
  const auto runAsNobody = [&](const fs::path& output) {
    std::pair<int, std::string> outcome{-1, ""};
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return outcome;
    const pid_t child = fork();
    if (child == 0) {
      dup2(pipeFds[1], 2);
      if (setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(126);
      execl(program.c_str(), program.c_str(), (dir_ / "SHOW.c&d").c_str(), output.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
      outcome.second.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.first = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  };
  auto [status, said] = runAsNobody(dir_ / "ro" / "DEMO.exe");
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("cannot replace " + (dir_ / "ro" / "DEMO.exe").string() +
                      ": its folder takes no new file (Permission denied)"),
            std::string::npos)
      << said;
  EXPECT_EQ(bytesOf(dir_ / "ro" / "DEMO.exe"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // A name not there yet: the folder's refusal, not the missing name, is the reason.
  std::tie(status, said) = runAsNobody(dir_ / "ro" / "NEW.exe");
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("cannot create " + (dir_ / "ro" / "NEW.exe").string() + ": Permission denied"),
            std::string::npos)
      << said;
  chmod((dir_ / "ro").c_str(), 0755);
}

// A VOC of `size` bytes on the disk that the build takes long to copy: its header and a
// sound block of 16 MiB, the rest a hole that reads as zeros (end blocks).
void writeLargeVoc(const fs::path& path, off_t size) {
  const std::string head = std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26) +
                           std::string("\x01\xFF\xFF\xFF\xA6\x00", 6);
  std::ofstream(path, std::ios::binary) << head;
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// BIG.c&d in `dir`: one row that plays BIG.VOC, a VOC of `size` bytes as writeLargeVoc makes it.
void writeLargeSoundScript(const fs::path& dir, off_t size) {
  writeLargeVoc(dir / "BIG.VOC", size);
  ScriptTable table = {};
  table.rows[0].used = 1;
  table.rows[0].code = static_cast<uint8_t>(InstructionCode::PlaySound);
  std::snprintf(table.rows[0].fileName, FileNameSize, "%s", (dir / "BIG.VOC").c_str());
  ASSERT_TRUE(saveScriptFile((dir / "BIG.c&d").c_str(), table, 0, 0));
}

// clipshow-build SCRIPT OUTPUT started with its output to /dev/null; with `traced`, under
// this process's ptrace and stopped before it runs.
pid_t startBuild(const fs::path& script, const fs::path& output, bool traced, bool hangUpIgnored = false) {
  const pid_t child = fork();
  if (child == 0) {
    // As a terminal starts it, whatever this test inherited (a shell's background job
    // ignores Ctrl+C), or as nohup does.
    for (const int cleaned : {SIGINT, SIGTERM, SIGHUP}) signal(cleaned, SIG_DFL);
    if (hangUpIgnored) signal(SIGHUP, SIG_IGN);
    if (traced && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)) {
      std::fprintf(stderr, "ptrace is refused here: %s\n", std::strerror(errno));
      _exit(126);
    }
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(CLIPSHOW_BUILD, CLIPSHOW_BUILD, script.c_str(), output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Half-way: stopped the moment its new file appears, sent `signal`, let go on. Its wait
// status, or -1 when it was not caught while the file was being written.
int signalWhileHalfWritten(const fs::path& folder, const fs::path& script, const fs::path& output,
                           int signal) {
  NewFileWatch watch(folder);
  if (!watch.watching()) return -1;
  const pid_t child = startBuild(script, output, false);
  const std::string temporary = watch.stopAtNewFile(child, ".clipshow-", 30);
  // Still being written: the program did not get as far as putting it in place.
  const bool caught = !temporary.empty() && waitUntilStopped(child) && fs::exists(folder / temporary);
  kill(child, signal);
  kill(child, SIGCONT);
  int status = 0;
  waitpid(child, &status, 0);
  return caught ? status : -1;
}

// At the end: the whole file written and on its way to the disk (its fsync entered, which
// no signal cuts short), sent `signal` then. Its wait status, or -1 when it never got there.
int signalWhileCommitting(const fs::path& script, const fs::path& output, int signal) {
  const pid_t child = startBuild(script, output, true);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool sent = false;
  for (int deliver = 0;;) {
    ptrace(sent ? PTRACE_CONT : PTRACE_SYSCALL, child, nullptr, deliver);
    deliver = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (!WIFSTOPPED(status)) break;
    const int stop = WSTOPSIG(status);
    if (stop == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info = {};
      ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_fsync) {
        kill(child, signal);
        sent = true;
      }
    } else if (stop != SIGTRAP) {
      deliver = stop;  // a signal of its own, passed on
    }
  }
  return sent ? status : -1;
}

// Ctrl+C, SIGTERM or SIGHUP while the build writes: its new file is removed, the old
// output stays byte for byte, and the program ends by that signal. The signal comes at two
// moments chosen whatever the speed of the disk: while the file is half written (the build
// stopped the moment its new file appears) and once it is whole and reaching the disk.
TEST_F(ClipshowBuild, ASignalDuringTheBuildRemovesItsNewFileAndLeavesTheOldOutput) {
  writeLargeSoundScript(dir_, off_t(256) << 20);
  const fs::path output = dir_ / "DEMO.exe";
  const std::vector<uint8_t> old = {'a', 'n', ' ', 'o', 'l', 'd', ' ', 'o', 'n', 'e'};
  for (const auto& [signal, name] : {std::pair{SIGINT, "Ctrl+C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
    for (const bool whole : {false, true}) {
      std::ofstream(output, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), old.size());
      const std::string when = std::string(name) + (whole ? " once the file is whole" : " half-way");
      const int status = whole ? signalWhileCommitting(dir_ / "SHOW.c&d", output, signal)
                               : signalWhileHalfWritten(dir_, dir_ / "BIG.c&d", output, signal);
      ASSERT_NE(status, -1) << when << ": not caught while writing";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << when << ": ended with " << status;
      EXPECT_EQ(bytesOf(output), old) << when;
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind(".clipshow-", 0) == 0) left.push_back(e.path().filename());
      EXPECT_EQ(left, std::vector<std::string>{}) << when;
      for (const std::string& file : left) fs::remove(dir_ / file);  // each case says what it left
    }
  }
}

// Under nohup a hang-up while the build writes is ignored, as the user asked: the build
// goes on and its output is whole.
TEST_F(ClipshowBuild, AHangUpTheProgramStartedIgnoringChangesNothing) {
  writeLargeSoundScript(dir_, off_t(64) << 20);
  const fs::path output = dir_ / "DEMO.exe";
  std::ofstream(output) << "an old one";
  NewFileWatch watch(dir_);
  ASSERT_TRUE(watch.watching());
  const pid_t child = startBuild(dir_ / "BIG.c&d", output, false, true);
  const std::string temporary = watch.stopAtNewFile(child, ".clipshow-", 30);
  const bool caught = !temporary.empty() && waitUntilStopped(child) && fs::exists(dir_ / temporary);
  kill(child, SIGHUP);
  kill(child, SIGCONT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(caught) << "not caught while writing";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended with " << status;
  EXPECT_FALSE(fs::exists(dir_ / temporary));
  // The same as a build that nothing disturbed.
  ASSERT_EQ(runBuild(q("BIG.c&d") + " " + q("REF.exe")).status, 0);
  EXPECT_TRUE(bytesOf(output) == bytesOf(dir_ / "REF.exe"));
}

TEST_F(ClipshowBuild, ACountOutsideOneTo255IsWarnedAboutAndClamped) {
  std::ofstream(dir_ / "ANN.FLI") << fliOfSize(144);
  static ScriptTable table;
  table = {};
  const char* counts[] = {"-1", "12", "300"};
  for (int i = 0; i < 3; ++i) {
    table.rows[i].used = 1;
    table.rows[i].code = static_cast<uint8_t>(InstructionCode::PlayAnimation);
    std::snprintf(table.rows[i].fileName, FileNameSize, "%s", (dir_ / "ANN.FLI").c_str());
    std::snprintf(table.rows[i].repeatText, RepeatTextSize, "%s", counts[i]);
  }
  ASSERT_TRUE(saveScriptFile((dir_ / "ODD.c&d").c_str(), table, 0, 0));
  const Outcome r = runBuild(q("ODD.c&d") + " " + q("ODD.exe"));
  EXPECT_EQ(r.status, 0);
  const std::string file = (dir_ / "ANN.FLI").string();
  EXPECT_EQ(r.output, "clipshow-build: warning: row 1: the count -1 is not 1 to 255; " + file +
                          " plays 0 times\n"
                          "clipshow-build: warning: row 3: the count 300 is not 1 to 255; " +
                          file + " plays 255 times\n");
  const std::vector<uint8_t> built = bytesOf(dir_ / "ODD.exe");
  ASSERT_EQ(built.size(), carriedImages.size + 16 + 3 * (16 + 144) + 1);
  const uint8_t played[] = {0, 12, 255};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(built[carriedImages.size + 16 + i * (16 + 144) + 5], played[i]) << i;
}

// --whole-sounds: the presentation's header asks for every sound whole, a long sound is no
// warning and no --strict error, and one line says what the presentation does; the rest of
// the file is the build without it.
TEST_F(ClipshowBuild, WholeSoundsSetsTheHeadersFlagAndALongSoundIsNoWarning) {
  std::ofstream(dir_ / "LONG.VOC") << vocOfSize(100000);
  static ScriptTable table;
  table = {};
  table.rows[0].used = table.rows[1].used = 1;
  table.rows[0].code = static_cast<uint8_t>(InstructionCode::PlaySound);
  std::snprintf(table.rows[0].fileName, FileNameSize, "%s", (dir_ / "LONG.VOC").c_str());
  table.rows[1].code = static_cast<uint8_t>(InstructionCode::WaitSound);
  ASSERT_TRUE(saveScriptFile((dir_ / "LONG.c&d").c_str(), table, 0, 0));
  const size_t flagsAt = carriedImages.size + PresentationFlagsOffset;
  const std::string note = "clipshow-build: note: the presentation plays every sound to its end, whatever its length\n";

  const Outcome plain = runBuild(q("LONG.c&d") + " " + q("PLAIN.exe"));
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_NE(plain.output.find("longer than the 64,000 bytes the player loads"), std::string::npos) << plain.output;
  EXPECT_EQ(plain.output.find("note:"), std::string::npos) << plain.output;
  EXPECT_EQ(runBuild("--strict " + q("LONG.c&d") + " " + q("STRICT.exe")).status, 1);
  std::vector<uint8_t> expected = bytesOf(dir_ / "PLAIN.exe");
  ASSERT_EQ(expected.size(), carriedImages.size + 16 + 16 + 100000 + 16 + 1);
  EXPECT_EQ(expected[flagsAt], 0);
  expected[flagsAt] = PresentationSoundsWhole;

  for (const std::string options : {"--whole-sounds ", "--strict --whole-sounds ", "--whole-sounds --strict "}) {
    SCOPED_TRACE(options);
    fs::remove(dir_ / "WHOLE.exe");
    const Outcome r = runBuild(options + q("LONG.c&d") + " " + q("WHOLE.exe"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, note);
    EXPECT_TRUE(bytesOf(dir_ / "WHOLE.exe") == expected);
  }
  // Whatever the script holds: a script that asks for whole sounds itself builds the same.
  table.options = ScriptSoundsWhole;
  ASSERT_EQ(writePresentation((dir_ / "EDITOR.exe").c_str(), table, 0, 0, carriedImages, {nullptr, nullptr},
                              nullptr),
            BuildStatus::Built);
  EXPECT_TRUE(bytesOf(dir_ / "EDITOR.exe") == expected);
  // Other warnings stay: a row whose file is no VOC is still said, and refused with --strict.
  std::ofstream(dir_ / "LONG.VOC", std::ios::trunc) << std::string(100, 'x');
  const Outcome wrong = runBuild("--strict --whole-sounds " + q("LONG.c&d") + " " + q("WRONG.exe"));
  EXPECT_EQ(wrong.status, 1) << wrong.output;
  EXPECT_NE(wrong.output.find("error: row 1, "), std::string::npos) << wrong.output;
}

// A show folder as a DOSBox user has it: C: is dos/, the script is C:\SHOW\DOS.c&d.
class ClipshowBuildOfADosScript : public ClipshowBuild {
 protected:
  void SetUp() override {
    ClipshowBuild::SetUp();
    for (const auto& [file, size] : {std::pair<const char*, int>{"dos/SHOW/GONG.VOC", 2500},
                                     {"dos/SHOW/ANIM/WALK.FLI", 12345},
                                     {"dos/SND/Bell.voc", 700},
                                     {"cd/TRACK.VOC", 20001}}) {
      fs::create_directories((dir_ / file).parent_path());
      std::ofstream(dir_ / file) << (fs::path(file).extension() == ".FLI" ? fliOfSize(size)
                                                                          : vocOfSize(size));
    }
  }
  // The bytes CLIPSHOW.EXE saves: the fades, one entry per row (the code; a name and its
  // 0 byte; for an animation the count, low byte first) and the end byte.
  static std::string scriptBytes(const std::vector<std::pair<int, std::string>>& rows) {
    std::string bytes("\x01\x02", 2);
    for (const auto& [code, name] : rows) {
      bytes += static_cast<char>(code);
      if (code == 2 || code == 3) bytes += name + '\0';
      if (code == 3) bytes += std::string("\x03\x00", 2);
    }
    return bytes + '\xFF';
  }
  void writeScript(const fs::path& p, const std::vector<std::pair<int, std::string>>& rows) const {
    std::ofstream(p, std::ios::binary) << scriptBytes(rows);
  }
  std::string q(const fs::path& p) const { return "'" + p.string() + "'"; }
};

TEST_F(ClipshowBuildOfADosScript, BuildsTheSameBytesAsTheSameScriptWithHostPaths) {
  const fs::path d = dir_ / "dos";
  writeScript(dir_ / "HOST.c&d", {{2, (d / "SHOW/GONG.VOC").string()},
                                  {3, (d / "SHOW/ANIM/WALK.FLI").string()},
                                  {2, (d / "SND/Bell.voc").string()},
                                  {2, (dir_ / "cd/TRACK.VOC").string()},
                                  {5, ""},
                                  {3, (d / "SHOW/ANIM/WALK.FLI").string()},
                                  {4, ""}});
  writeScript(d / "SHOW/DOS.c&d", {{2, "C:\\SHOW\\GONG.VOC"},
                                   {3, "anim\\walk.fli"},
                                   {2, "..\\SND\\BELL.VOC"},
                                   {2, "D:\\TRACK.VOC"},
                                   {5, ""},
                                   {3, "c:\\show\\anim\\Walk.Fli"},
                                   {4, ""}});
  Outcome r = runBuild(q(dir_ / "HOST.c&d") + " " + q(dir_ / "HOST.exe"));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> host = bytesOf(dir_ / "HOST.exe");
  ASSERT_EQ(host.size(), carriedImages.size + 16 + 7 * 16 + 2500 + 12345 + 700 + 20001 + 12345 + 1);

  r = runBuild(q(d / "SHOW/DOS.c&d") + " " + q(dir_ / "DOS.exe") + " --mount C=" + q(d) +
               " --mount d=" + q(dir_ / "cd"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(bytesOf(dir_ / "DOS.exe"), host);
}

TEST_F(ClipshowBuildOfADosScript, WithoutAMountEveryDriveIsTheScriptsFolder) {
  writeScript(dir_ / "dos/SHOW/DOS.c&d", {{2, "C:\\GONG.VOC"}, {3, "E:ANIM\\WALK.FLI"}, {2, "gong.voc"}});
  writeScript(dir_ / "HOST.c&d", {{2, (dir_ / "dos/SHOW/GONG.VOC").string()},
                                  {3, (dir_ / "dos/SHOW/ANIM/WALK.FLI").string()},
                                  {2, (dir_ / "dos/SHOW/GONG.VOC").string()}});
  ASSERT_EQ(runBuild(q(dir_ / "dos/SHOW/DOS.c&d") + " " + q(dir_ / "DOS.exe")).status, 0);
  ASSERT_EQ(runBuild(q(dir_ / "HOST.c&d") + " " + q(dir_ / "HOST.exe")).status, 0);
  EXPECT_EQ(bytesOf(dir_ / "DOS.exe"), bytesOf(dir_ / "HOST.exe"));
}

TEST_F(ClipshowBuildOfADosScript, AFileThatCannotBeFoundIsReportedWithItsRowAsWritten) {
  const fs::path d = dir_ / "dos";
  const std::string mountC = " --mount C=" + q(d);
  const struct {
    std::vector<std::pair<int, std::string>> rows;
    std::string mounts;
    std::string says;
  } cases[] = {
      {{{2, "C:\\SHOW\\GONG.VOC"}, {2, "C:\\SHOW\\NONE.VOC"}},
       mountC,
       "cannot find C:\\SHOW\\NONE.VOC (row 2) as " + (d / "SHOW/NONE.VOC").string() + "; nothing was built"},
      {{{5, ""}, {3, "..\\NOPE\\WALK.FLI"}},
       mountC,
       "cannot find ..\\NOPE\\WALK.FLI (row 2) as " + (d / "NOPE/WALK.FLI").string() + "; nothing was built"},
      // Without the mount the script's folder is the root of C: there is no ..
      {{{2, "..\\SND\\BELL.VOC"}},
       "",
       "..\\SND\\BELL.VOC (row 1) leads above its drive, " + (d / "SHOW").string() + "; nothing was built"},
      {{{2, "D:\\..\\..\\GONG.VOC"}},
       " --mount D=" + q(dir_ / "cd"),
       "D:\\..\\..\\GONG.VOC (row 1) leads above its drive, " + (dir_ / "cd").string() +
           "; nothing was built"},
      {{{2, "GONG.VOC"}, {4, ""}, {2, "VERYLO~1.VOC"}},
       "",
       "VERYLO~1.VOC (row 3) may be DOSBox's short name of more than one file, at " +
           (d / "SHOW/VERYLO~1.VOC").string() + "; nothing was built"},
  };
  for (const char* name : {"verylongname.voc", "verylongnamf.voc"}) std::ofstream(d / "SHOW" / name) << name;
  for (const auto& c : cases) {
    writeScript(d / "SHOW/DOS.c&d", c.rows);
    const Outcome r = runBuild(q(d / "SHOW/DOS.c&d") + " " + q(dir_ / "X.exe") + c.mounts);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "X.exe"));
}

// A message is as long as the path it names: a drive mounted deep in the tree.
TEST_F(ClipshowBuildOfADosScript, AMessageNamesALongPathWhole) {
  fs::path deep = dir_;
  for (int i = 0; i < 12; ++i) deep /= std::string(240, char('a' + i));
  fs::create_directories(deep);
  writeScript(dir_ / "DEEP.c&d", {{2, "C:\\NONE.VOC"}});
  const Outcome r = runBuild(q(dir_ / "DEEP.c&d") + " " + q(dir_ / "X.exe") + " --mount C=" + q(deep));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "clipshow-build: cannot find C:\\NONE.VOC (row 1) as " + (deep / "NONE.VOC").string() +
                          "; nothing was built\n");
}

TEST_F(ClipshowBuildOfADosScript, BadMountsAreBadUsage) {
  const std::string script = q(dir_ / "SHOW.c&d") + " " + q(dir_ / "X.exe");
  const struct {
    std::string arguments, says;
  } cases[] = {
      {script + " --mount", "--mount takes a drive letter and a folder"},
      {script + " --mount C", "--mount takes a drive letter and a folder"},
      {script + " --mount 3=" + q(dir_), "--mount takes a drive letter and a folder"},
      {script + " --mount C=", "--mount takes a drive letter and a folder"},
      {script + " --mount C=" + q(dir_ / "none"),
       "cannot mount C: " + (dir_ / "none").string() + " is not a folder"},
      {script + " --mount C=" + q(dir_ / "GONG.VOC"), "is not a folder"},
      {script + " --mount C=" + q(dir_) + " --mount c=" + q(dir_), "drive C is mounted twice"},
  };
  for (const auto& c : cases) {
    const Outcome r = runBuild(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << ": " << r.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "X.exe"));
  EXPECT_EQ(runBuild("--mount=C=" + q(dir_) + " " + script).status, 0);
}

TEST_F(ClipshowBuildOfADosScript, AMovedShowFolderStillBuilds) {
  // What the host editor saves for files it picked in its folder: relative names.
  const fs::path show = dir_ / "dos/SHOW";
  writeScript(show / "MINE.c&d", {{2, "GONG.VOC"}, {3, "ANIM/WALK.FLI"}, {4, ""}});
  ASSERT_EQ(runBuild(q(show / "MINE.c&d") + " " + q(dir_ / "BEFORE.exe")).status, 0);
  fs::rename(show, dir_ / "moved");
  const Outcome r = runBuild(q(dir_ / "moved/MINE.c&d") + " " + q(dir_ / "AFTER.exe"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(bytesOf(dir_ / "AFTER.exe"), bytesOf(dir_ / "BEFORE.exe"));
  EXPECT_EQ(bytesOf(dir_ / "AFTER.exe").size(), carriedImages.size + 16 + 3 * 16 + 2500 + 12345 + 1);
}

}  // namespace
