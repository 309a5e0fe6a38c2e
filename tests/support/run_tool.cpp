#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

std::string slurp(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
  return text;
}

}  // namespace

// `addressSpace` 0: no limit.
static ToolRun runLimited(const std::vector<std::string>& args, uint64_t addressSpace) {
  ToolRun result;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Output goes to files rather than pipes, so that a chatty program cannot block.
  char outName[] = "/tmp/clipshow-tool-out-XXXXXX", errName[] = "/tmp/clipshow-tool-err-XXXXXX";
  int out = mkstemp(outName), err = mkstemp(errName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int failed = 0;
  if (!addressSpace) {
    failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  } else if ((pid = fork()) == 0) {
    // posix_spawn sets no limits: the child sets its own before it becomes the program.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    rlimit limit{rlim_t(addressSpace), rlim_t(addressSpace)};
    setrlimit(RLIMIT_AS, &limit);
    execvp(argv[0], argv.data());
    _exit(127);
  } else {
    failed = pid < 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (!failed && waitpid(pid, &status, 0) >= 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  result.output = slurp(out);
  result.errors = slurp(err);
  close(out);
  close(err);
  unlink(outName);
  unlink(errName);
  return result;
}

ToolRun runTool(const std::vector<std::string>& args) { return runLimited(args, 0); }

ToolRun runToolWithin(const std::vector<std::string>& args, uint64_t addressSpace) {
  return runLimited(args, addressSpace);
}

bool toolAvailable(const char* name) { return runTool({name, "-version"}).exitCode == 0; }

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "clipshow-convert-XXXXXX").string();
  path = mkdtemp(pattern.data());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
