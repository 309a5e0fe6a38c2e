// Catches a program half-way through writing a file: the moment a new file whose name
// starts with a given text appears in a folder (inotify), the program is stopped with
// SIGSTOP, so that a test can send it a signal while the file is still being written and
// then let it go on with SIGCONT.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

class NewFileWatch {
 public:
  // Watches `folder` from now on: files created before this are not seen.
  explicit NewFileWatch(const std::filesystem::path& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~NewFileWatch() {
    if (fd_ >= 0) close(fd_);
  }
  NewFileWatch(const NewFileWatch&) = delete;
  NewFileWatch& operator=(const NewFileWatch&) = delete;

  bool watching() const { return fd_ >= 0; }

  // Waits at most `seconds` for a new file whose name starts with `prefix`; the moment it
  // is seen, `pid` is sent SIGSTOP. The file's name, or empty when none was created.
  std::string stopAtNewFile(pid_t pid, const std::string& prefix, double seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    alignas(inotify_event) char events[4096];
    while (fd_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd watched = {fd_, POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t got = read(fd_, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len ? event->name : "";
        if (name.rfind(prefix, 0) == 0) {
          kill(pid, SIGSTOP);
          return name;
        }
      }
    }
    return "";
  }

 private:
  int fd_;
};

// Waits at most `seconds` until process `pid` is stopped; false when it ended or ran on.
inline bool waitUntilStopped(pid_t pid, double seconds = 10) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the command's name, which is in parentheses and may hold spaces.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    if (state == 'T' || state == 't') return true;
    if (state == 'Z' || state == 'X') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
