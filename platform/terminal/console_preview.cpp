// F5 on the host: the presentation built into a fresh temporary folder and played by
// clipshow-play in a window, while the terminal keeps the editor's screen; keys typed
// in the terminal meanwhile are not the editor's, and Esc there ends the preview too.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "console/console.h"
#include "files/files.h"
#include "platform/terminal/console_hooks.h"

extern char** environ;

namespace {

constexpr auto PollEvery = std::chrono::milliseconds(20);
// What a player asked to stop gets before it is made to.
constexpr auto StopGrace = std::chrono::seconds(2);

void copyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  std::snprintf(out, size, "%s", text ? text : "");
}

bool isProgram(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Installed, the two programs share a folder; in the build tree the player is in play/
// beside the editor's editor/.
std::string findPlayer() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    std::string folder = self;
    folder.erase(folder.rfind('/') + 1);
    for (const char* candidate : {"clipshow-play", "../play/clipshow-play"})
      if (isProgram(folder + candidate)) return folder + candidate;
  }
  const char* path = std::getenv("PATH");
  for (const char* p = path ? path : ""; *p;) {
    const char* end = std::strchr(p, ':');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    const std::string candidate = (length ? std::string(p, length) : std::string(".")) + "/clipshow-play";
    if (isProgram(candidate)) return candidate;
    p += length;
    if (*p == ':') ++p;
  }
  return "";
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The first line the player wrote to its standard error, in plain ASCII and without its
// "clipshow-play: " (the status line names it already).
std::string firstErrorLine(const std::string& file) {
  FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return "";
  char line[160] = "";
  if (!std::fgets(line, sizeof line, in)) line[0] = 0;
  std::fclose(in);
  std::string text;
  for (const char* p = line; *p && *p != '\n'; ++p) text += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
  const std::string prefix = "clipshow-play: ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  return text;
}

// Drops what was typed in the terminal; true when it held Esc as a key of its own (not
// the scan code of an extended key).
bool drainKeys() {
  bool esc = false, scanNext = false;
  for (int key; (key = hostHooks.nextKey(false)) >= 0;) {
    if (!scanNext && key == KeyEsc) esc = true;
    scanNext = !scanNext && key == 0;
  }
  return esc;
}

// Starts the player on the presentation: 0 and its process, or the error that stopped it.
// The terminal is the editor's: the player reads nothing from it and writes nothing to it.
// An editor that is killed (its terminal gone) takes the player's window with it.
int startPlayer(const std::string& player, const std::string& presentation, const std::string& errors,
                pid_t& pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  const char* argv[] = {player.c_str(), presentation.c_str(), nullptr};
  pid = fork();
  if (pid < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC), out = open("/dev/null", O_WRONLY | O_CLOEXEC),
              err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in >= 0 && out >= 0 && err >= 0 && dup2(in, STDIN_FILENO) >= 0 && dup2(out, STDOUT_FILENO) >= 0 &&
        dup2(err, STDERR_FILENO) >= 0)
      execve(player.c_str(), const_cast<char* const*>(argv), environ);
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  // The pipe closes at the exec; a number in it is why the exec did not happen.
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    waitpid(pid, nullptr, 0);
    return error ? error : EINVAL;
  }
  return 0;
}

struct Folder {
  std::string path;
  ~Folder() {
    if (path.empty()) return;
    for (const char* name : {"/PREVIEW.EXE", "/player.err"}) unlink((path + name).c_str());
    rmdir(path.c_str());
  }
};

}  // namespace

PreviewResult previewPresentation(bool (*build)(const char* path, void* context), void* context, char* detail,
                                  size_t detailSize) {
  copyText(detail, detailSize, "");
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/clipshow-preview-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    copyText(detail, detailSize, fileErrorText(errno));
    return PreviewResult::NoTemporary;
  }
  Folder folder{pattern};
  const std::string presentation = folder.path + "/PREVIEW.EXE";
  const std::string errors = folder.path + "/player.err";
  if (!build(presentation.c_str(), context)) return PreviewResult::BuildFailed;
  const std::string player = findPlayer();
  if (player.empty()) return PreviewResult::NoPlayer;
  if (!hasDisplay()) return PreviewResult::NoDisplay;
  pid_t pid = -1;

  const int spawned = startPlayer(player, presentation, errors, pid);
  if (spawned != 0) {
    copyText(detail, detailSize,
             (std::string("no se pudo iniciar (") + fileErrorText(spawned) + ")").c_str());
    return PreviewResult::PlayerFailed;
  }

  drainKeys();  // typed before the window opened: not meant for it
  int status = 0;
  bool stopped = false;
  auto stopAt = std::chrono::steady_clock::time_point::max();
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = 0;
      break;
    }
    if (drainKeys() && !stopped) {
      kill(pid, SIGTERM);
      stopped = true;
      stopAt = std::chrono::steady_clock::now() + StopGrace;
    }
    if (std::chrono::steady_clock::now() > stopAt) {
      kill(pid, SIGKILL);
      stopAt = std::chrono::steady_clock::time_point::max();
    }
    std::this_thread::sleep_for(PollEvery);
  }
  drainKeys();

  if (stopped) return PreviewResult::Played;
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    // 1 is how every presentation ends; 2 is the player's "no window".
    if (code == 0 || code == 1) return PreviewResult::Played;
    const std::string message = firstErrorLine(errors);
    if (code == 2) {
      copyText(detail, detailSize, message.c_str());
      return PreviewResult::NoDisplay;
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "termin\xA2 con el c\xA2"
                  "digo %d%s%s",
                  code, message.empty() ? "" : ": ", message.c_str());
    copyText(detail, detailSize, text);
    return PreviewResult::PlayerFailed;
  }
  char text[64];
  std::snprintf(text, sizeof text,
                "termin\xA2 por la se\xA4"
                "al %d",
                WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  copyText(detail, detailSize, text);
  return PreviewResult::PlayerFailed;
}
