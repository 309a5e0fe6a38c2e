// clipshow-build against careless and hostile names: an output that is one of its inputs
// (the same name, a symbolic or a hard link) is refused and the input stays whole; a
// row's file or a script that is no regular file is refused at once, before any output
// exists; a build ended by SIGINT, SIGTERM or SIGHUP leaves no temporary file and the old
// output as it was; a dangling link as the output gets its target written; an output that
// cannot be replaced says why. Each run has a generous timeout as a hang guard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "script/script_file.h"
#include "script/whole_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A run that reaches this limit is killed and gets status -1, so a build that waits forever fails
// its test instead of stopping the whole suite.
constexpr int HangGuardSeconds = 120;
constexpr uid_t Nobody = 65534;

struct Outcome {
  int status;  // -1 when it did not exit by itself
  std::string output;
};

// The quotes matter because run() hands its arguments to a shell, where the & in a name such as
// SHOW.c&d would end the command. Nothing is escaped, so the path must hold no single quote
// itself.
std::string q(const fs::path& path) { return "'" + path.string() + "'"; }

// Goes through a shell by popen and joins stderr to stdout, so the build's messages end up in
// output. The arguments reach the shell unchanged; callers quote each path with q().
Outcome run(const std::string& arguments) {
  Outcome r{-1, ""};
  const std::string command = "timeout -s KILL " + std::to_string(HangGuardSeconds) + " " + CLIPSHOW_BUILD + " " +
                              arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) r.output.append(buffer, n);
  // The loop above has read to the end of the output, so the build can't be stuck on a full pipe
  // while pclose waits for it.
  const int status = pclose(pipe);
  // 137 is 128 + 9, the exit status that stands for an end by SIGKILL, which is what timeout
  // sends. It becomes -1, as does a shell that was itself ended by a signal, so neither can pass
  // for the build's own 0 or 1.
  r.status = WIFEXITED(status) && WEXITSTATUS(status) != 137 ? WEXITSTATUS(status) : -1;
  return r;
}

// A file that cannot be opened gives an empty vector, so a lost input also shows up as a
// difference from its earlier bytes.
Bytes bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next step runs. An existing file is emptied first.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Gives each test a fresh folder with one sound and one animation. Tests build scripts on them
// with script(), run the build, and then compare names() with a full list, so a stray temporary
// file fails the test as surely as a missing input.
class BuildSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a string of its own that it
    // may change.
    std::string t = (fs::temp_directory_path() / "clipshow-safety-XXXXXX").string();
    dir_ = mkdtemp(t.data());
    // mkdtemp makes the folder for its owner alone. It is opened up because one test runs the
    // build as another user, who must reach the script and sound in here.
    fs::permissions(dir_, fs::perms::all);
    // Filler bytes, not real media. The length counts: 3000 comes back in the output size expected
    // by the dangling link test.
    put(dir_ / "GONG.VOC", std::string(3000, 'g'));
    put(dir_ / "ANIM.FLI", std::string(2000, 'a'));
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::all);
    fs::remove_all(dir_);
  }
  // A script of the given row files, sound and animation by their extensions, then a wait.
  fs::path script(const char* name, const std::vector<std::string>& files) {
    // Starts zeroed, so the rows after the last one filled in stay unused.
    ScriptTable table = {};
    int i = 0;
    for (const std::string& file : files) {
      table.rows[i].used = 1;
      // The match is case-sensitive and looks anywhere in the path. The /dev/ case is there for
      // /dev/zero, which has no extension; anything else becomes an animation row, with a repeat
      // text of "1".
      const bool sound = file.find(".VOC") != std::string::npos || file.find("/dev/") == 0;
      table.rows[i].code = static_cast<uint8_t>(sound ? InstructionCode::PlaySound : InstructionCode::PlayAnimation);
      std::snprintf(table.rows[i].fileName, FileNameSize, "%s", file.c_str());
      std::snprintf(table.rows[i].repeatText, RepeatTextSize, "%s", sound ? "" : "1");
      ++i;
    }
    // Here i is the first row after the files: with two files they take rows 0 and 1, and the wait
    // goes in row 2.
    table.rows[i].used = 1;
    table.rows[i].code = static_cast<uint8_t>(InstructionCode::WaitSound);
    const fs::path path = dir_ / name;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this method has
    // to return the path.
    EXPECT_TRUE(saveScriptFile(path.c_str(), table, 0, 0));
    return path;
  }
  // Sorted because a directory iterator gives no fixed order. It lists folders, links and sockets
  // too, but doesn't descend, so what lies inside a subfolder isn't seen.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(dir_)) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }
  fs::path dir_;
};

TEST_F(BuildSafety, AnOutputThatIsAnInputIsRefusedAndTheInputStays) {
  const fs::path show = script("SHOW.c&d", {(dir_ / "GONG.VOC").string(), (dir_ / "ANIM.FLI").string()});
  fs::create_symlink(dir_ / "SHOW.c&d", dir_ / "LINK.exe");
  // A hard link has a path of its own and no target to follow, so comparing resolved paths would
  // not reveal it; only the identity of the file does.
  fs::create_hard_link(dir_ / "ANIM.FLI", dir_ / "HARD.exe");
  fs::create_symlink("GONG.VOC", dir_ / "SOUND.exe");
  const Bytes scriptBytes = bytesOf(show), sound = bytesOf(dir_ / "GONG.VOC"), anim = bytesOf(dir_ / "ANIM.FLI");
  const struct {
    fs::path output;
    const char* says;
  } cases[] = {
      {show, "is the script"},
      {dir_ / "LINK.exe", "is the script"},
      {dir_ / "GONG.VOC", "row 1"},
      {dir_ / "SOUND.exe", "row 1"},
      {dir_ / "." / "ANIM.FLI", "row 2"},
      {dir_ / "HARD.exe", "row 2"},
  };
  // The message must name the output as it was given, not just the input it collides with: for
  // SOUND.exe it has to contain both "SOUND.exe" and "row 1".
  for (const auto& c : cases) {
    const Outcome r = run(q(show) + " " + q(c.output));
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.output.filename().string()), std::string::npos) << "names it: " << r.output;
  }
  // A script saved on DOS names its files by DOS paths, found in the script's folder.
  const fs::path dos = script("DOS.c&d", {"gong.voc", "C:\\ANIM.FLI"});
  // To be refused here, gong.voc must be matched to GONG.VOC despite its case, and C:\ANIM.FLI to
  // ANIM.FLI without its drive.
  for (const char* output : {"GONG.VOC", "ANIM.FLI"}) {
    const Outcome r = run(q(dos) + " " + q(dir_ / output));
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_NE(r.output.find("which it would destroy"), std::string::npos) << r.output;
  }
  fs::remove(dos);
  EXPECT_EQ(bytesOf(show), scriptBytes);
  EXPECT_EQ(bytesOf(dir_ / "GONG.VOC"), sound);
  EXPECT_EQ(bytesOf(dir_ / "ANIM.FLI"), anim);
  EXPECT_EQ(names(), (std::vector<std::string>{"ANIM.FLI", "GONG.VOC", "HARD.exe", "LINK.exe", "SHOW.c&d", "SOUND.exe"}));
}

TEST_F(BuildSafety, FilesThatAreNoRegularFilesAreRefusedBeforeAnythingIsWritten) {
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
  // build that opened it would end with status -1 at the hang guard.
  ASSERT_EQ(mkfifo((dir_ / "FIFO.VOC").c_str(), 0644), 0);
  fs::create_directory(dir_ / "DIR.VOC");
  // A socket bound under the name.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "SOCK.VOC").c_str());
  // bind creates the socket's file. It outlives close(sock), which is why SOCK.VOC is still in the
  // list at the end.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  put(dir_ / "OLD.exe", "old");
  for (const std::string& file : {(dir_ / "FIFO.VOC").string(), std::string("/dev/zero"), (dir_ / "DIR.VOC").string(),
                                  (dir_ / "SOCK.VOC").string()}) {
    // The good sound takes row 1, so the message has to point at row 2 and not merely at the first
    // row. The script is saved again under the same name in each pass.
    const fs::path show = script("SHOW.c&d", {(dir_ / "GONG.VOC").string(), file});
    const Outcome r = run(q(show) + " " + q(dir_ / "OLD.exe"));
    EXPECT_EQ(r.status, 1) << file << ": " << r.output;
    EXPECT_NE(r.output.find(file + " is "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("(row 2)"), std::string::npos) << r.output;
    EXPECT_EQ(bytesOf(dir_ / "OLD.exe"), Bytes({'o', 'l', 'd'}));
  }
  // By a DOS path, found in the script's folder.
  const fs::path dos = script("DOS.c&d", {"FIFO.VOC"});
  Outcome byDos = run(q(dos) + " " + q(dir_ / "OLD.exe"));
  EXPECT_EQ(byDos.status, 1) << byDos.output;
  EXPECT_NE(byDos.output.find("FIFO.VOC (row 1): "), std::string::npos) << byDos.output;
  EXPECT_NE(byDos.output.find("is a FIFO, not a regular file"), std::string::npos) << byDos.output;
  fs::remove(dos);
  // The script itself a FIFO: refused, not waited on.
  ASSERT_EQ(mkfifo((dir_ / "PIPE.c&d").c_str(), 0644), 0);
  const Outcome r = run(q(dir_ / "PIPE.c&d") + " " + q(dir_ / "NEW.exe"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("a FIFO, not a regular file"), std::string::npos) << r.output;
  close(sock);
  EXPECT_EQ(names(), (std::vector<std::string>{"ANIM.FLI", "DIR.VOC", "FIFO.VOC", "GONG.VOC", "OLD.exe", "PIPE.c&d",
                                               "SHOW.c&d", "SOCK.VOC"}));
}

TEST_F(BuildSafety, ABuildEndedByASignalLeavesNoTemporaryFileAndTheOldOutput) {
  // A large sparse sound, so that the copy is still going when the signal comes.
  {
    std::ofstream big(dir_ / "BIG.VOC", std::ios::binary);
    // 256 << 20 is 268,435,456, so the single byte put there makes a file one byte longer than 256
    // MiB that takes little disk space where sparse files are supported.
    big.seekp(256 << 20);
    big.put(1);
  }
  const fs::path show = script("SHOW.c&d", {(dir_ / "BIG.VOC").string()});
  put(dir_ / "OLD.exe", "old");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Forks instead of using run(), because kill needs the process id of the build itself and not
    // that of a shell or timeout around it.
    pid_t child = fork();
    if (child == 0) {
      execl(CLIPSHOW_BUILD, CLIPSHOW_BUILD, show.c_str(), (dir_ / "OLD.exe").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The temporary file beside the five shows that the build is writing.
    for (int wait = 0; wait < 100000 && names().size() < 6; ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The folder holds five names before the build: two from SetUp, BIG.VOC, the script and
    // OLD.exe. The wait gives up after 100000 sleeps of 100 microseconds, at least 10 seconds.
    EXPECT_EQ(names().size(), 6u) << "the build's new file was never seen";
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    // The build has to die of the signal itself; cleaning up and then exiting with a code would
    // fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
    EXPECT_EQ(names(), (std::vector<std::string>{"ANIM.FLI", "BIG.VOC", "GONG.VOC", "OLD.exe", "SHOW.c&d"}))
        << "signal " << signal;
    EXPECT_EQ(bytesOf(dir_ / "OLD.exe"), Bytes({'o', 'l', 'd'}));
  }
}

TEST_F(BuildSafety, ADanglingLinkAsTheOutputGetsItsTargetWritten) {
  const fs::path show = script("SHOW.c&d", {(dir_ / "GONG.VOC").string()});
  fs::create_directory(dir_ / "out");
  fs::create_symlink("out/DEMO.exe", dir_ / "LINK.exe");
  // CHAIN.exe leads to LINK.exe, which leads to out/DEMO.exe, a name that doesn't exist yet in a
  // folder that does. The build must follow both steps and leave both links as links.
  fs::create_symlink("LINK.exe", dir_ / "CHAIN.exe");
  const Outcome r = run(q(show) + " " + q(dir_ / "CHAIN.exe"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::is_symlink(dir_ / "CHAIN.exe"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "LINK.exe"));
  ASSERT_TRUE(fs::is_regular_file(dir_ / "out" / "DEMO.exe"));
  // 3,049 bytes are expected on top of the carried images, 3000 of them the sound from SetUp.
  EXPECT_EQ(fs::file_size(dir_ / "out" / "DEMO.exe"), carriedImages.size + 16 + 16 + 3000 + 16 + 1);
}

// Run as nobody, since root may write in any folder.
TEST_F(BuildSafety, AFileThatCannotBeReplacedSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run clipshow-build as another user";
  const fs::path show = script("SHOW.c&d", {(dir_ / "GONG.VOC").string()});
  fs::create_directory(dir_ / "ro");
  put(dir_ / "ro" / "DEMO.exe", "old");
  ASSERT_EQ(chown((dir_ / "ro" / "DEMO.exe").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(chmod((dir_ / "ro" / "DEMO.exe").c_str(), 0666), 0);
  // The file belongs to Nobody and anyone may write it, but its folder admits no new names. The
  // refusal therefore comes from the folder and not from the file's own mode.
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
  for (const fs::path& p : {dir_ / "SHOW.c&d", dir_ / "GONG.VOC"}) chmod(p.c_str(), 0644);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 2);
    // The group goes first: once the user id is no longer root, the process may not change its
    // group.
    if (setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(126);
    execl(CLIPSHOW_BUILD, CLIPSHOW_BUILD, show.c_str(), (dir_ / "ro" / "DEMO.exe").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent holds its own copy of the write end, the read loop below would never see the
  // end of the stream.
  close(pipeFds[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
  EXPECT_NE(said.find("DEMO.exe"), std::string::npos) << said;
  EXPECT_NE(said.find("takes no new file"), std::string::npos) << said;
  EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
  EXPECT_EQ(bytesOf(dir_ / "ro" / "DEMO.exe"), Bytes({'o', 'l', 'd'}));
}

// The editor's terminal puts itself back on a signal; the new file goes first, and then
// the terminal's handler still runs.
TEST(ReplacementsOnSignals, GoBeforeTheHandlerTheProgramHadAndTheSignalEndsIt) {
  std::string t = (fs::temp_directory_path() / "clipshow-signal-XXXXXX").string();
  const fs::path dir = mkdtemp(t.data());
  pid_t child = fork();
  if (child == 0) {
    // Static because a signal handler must be a plain function, so the lambda can capture nothing.
    static std::string marker;
    marker = (dir / "restored").string();
    struct sigaction terminal {};
    terminal.sa_handler = [](int sig) {
      close(open(marker.c_str(), O_CREAT | O_WRONLY, 0644));
      _exit(128 + sig);
    };
    // Installed before removeReplacementsOnSignals(), so that it is the handler the program
    // already had.
    sigaction(SIGTERM, &terminal, nullptr);
    removeReplacementsOnSignals();
    Replacement replacement;
    FILE* stream = openReplacement((dir / "OUT.exe").c_str(), replacement);
    if (!stream) _exit(2);
    std::fputs("partial", stream);
    // Flushed so that the new file really has content on disk when the signal comes.
    std::fflush(stream);
    raise(SIGTERM);
    // Reached only if the signal didn't end the process. Exit codes 2 and 3 tell a failed open
    // from a survived signal.
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 128 + 15 = 143 can only come from the terminal's handler, and the marker file left alone in
  // the folder shows that the partial output was gone.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"restored"});
  fs::remove_all(dir);
}

}  // namespace
