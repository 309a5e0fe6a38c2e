#include "script/whole_file.h"

#include <cerrno>
#include <csignal>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MostLinks = 40;  // as the kernel follows

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string problem;

void setProblem(const std::string& target, const char* why, int error = 0) {
  problem = target + ": " + why;
  if (error) problem += std::string(" (") + std::strerror(error) + ")";
}

// The temporary files of replacements still open, in fixed storage that a signal handler
// may read.
constexpr int OpenReplacementsMost = 16;
constexpr size_t TemporaryPathBytes = 4096;
char openTemporaries[OpenReplacementsMost][TemporaryPathBytes];
volatile sig_atomic_t temporaryInUse[OpenReplacementsMost];

void rememberTemporary(const std::string& temporary) {
  if (temporary.size() >= TemporaryPathBytes) return;
  for (int i = 0; i < OpenReplacementsMost; ++i) {
    if (temporaryInUse[i]) continue;
    std::memcpy(openTemporaries[i], temporary.c_str(), temporary.size() + 1);
    temporaryInUse[i] = 1;
    return;
  }
}

void forgetTemporary(const std::string& temporary) {
  for (int i = 0; i < OpenReplacementsMost; ++i)
    if (temporaryInUse[i] && temporary == openTemporaries[i]) temporaryInUse[i] = 0;
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction earlierActions[std::size(EndingSignals)];

// The new files go; then whatever the program did before on the signal (a terminal put
// back, say), or the signal's own end.
void removeTemporariesAndEnd(int signal) {
  for (int i = 0; i < OpenReplacementsMost; ++i)
    if (temporaryInUse[i]) unlink(openTemporaries[i]);
  for (size_t i = 0; i < std::size(EndingSignals); ++i) {
    const struct sigaction& earlier = earlierActions[i];
    if (EndingSignals[i] != signal || (earlier.sa_flags & SA_SIGINFO) || earlier.sa_handler == SIG_DFL ||
        earlier.sa_handler == SIG_IGN)
      continue;
    earlier.sa_handler(signal);
  }
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// A new, empty file next to `target`, created exclusively so that no other file is
// ever opened by mistake. -1 when the directory does not take it.
int createTemporary(const std::string& target, std::string& temporary) {
  const std::string directory = folderOf(target);
  static unsigned serial;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = directory + ".clipshow-" + std::to_string(getpid()) + "-" +
                std::to_string(serial++) + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The directory entry of the rename reaches the disk too. The new file is in place
// whether or not this succeeds, so its result does not change the outcome.
void syncDirectoryOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::string replacementTarget(const char* path) {
  std::string target = path;
  for (int link = 0; link < MostLinks; ++link) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    std::string to(size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(target.c_str(), to.data(), to.size());
    if (length < 0 || size_t(length) >= to.size()) return target;
    to.resize(size_t(length));
    target = to[0] == '/' ? to : folderOf(target) + to;
  }
  return target;
}

FILE* openReplacement(const char* path, Replacement& r) {
  problem.clear();
  r.target = replacementTarget(path);
  struct stat link;
  if (lstat(r.target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    setProblem(path, "its symbolic links go round in a loop", ELOOP);
    return nullptr;
  }
  r.replacing = stat(r.target.c_str(), &r.existing) == 0;
  // A directory or a device under that name is not a file to overwrite, and a file its
  // owner made read-only stays so, as it would for a write in place.
  if (r.replacing && !S_ISREG(r.existing.st_mode)) {
    setProblem(r.target, S_ISDIR(r.existing.st_mode) ? "it is a folder, not a file" : "it is not a regular file");
    return nullptr;
  }
  if (r.replacing && access(r.target.c_str(), W_OK) != 0) {
    setProblem(r.target, "the file is not writable", errno);
    return nullptr;
  }

  // A signal between the file's making and its remembering would leave it behind.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int signal : EndingSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &before);
  const int fd = createTemporary(r.target, r.temporary);
  if (fd >= 0) rememberTemporary(r.temporary);
  const int createError = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = createError;
  if (fd < 0) {
    const int error = errno;
    const std::string folder = folderOf(r.target).empty() ? "./" : folderOf(r.target);
    setProblem(r.target,
               ("the folder " + folder + " takes no new file, and a file is only replaced by a complete new one beside it")
                   .c_str(),
               error);
    return nullptr;
  }
  // Owner and permissions are not the content; a file that cannot take them is still
  // written. The owner goes first, as changing it clears set-id bits.
  if (r.replacing) {
    [[maybe_unused]] const int owner = fchown(fd, r.existing.st_uid, r.existing.st_gid);
    fchmod(fd, r.existing.st_mode & 07777);
  }
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    setProblem(r.target, "no stream to write it through", errno);
    close(fd);
    unlink(r.temporary.c_str());
    forgetTemporary(r.temporary);
  }
  return stream;
}

bool commitReplacement(Replacement& r, FILE* stream) {
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  ok = ok && fsync(fileno(stream)) == 0;
  // Closing reports delayed write errors too, so it counts even after a failure.
  ok = std::fclose(stream) == 0 && ok;
  if (!ok) setProblem(r.target, "the new file could not be written whole (is the disk full?)", errno);
  if (ok && std::rename(r.temporary.c_str(), r.target.c_str()) != 0) {
    setProblem(r.target, "the new file could not take its name", errno);
    ok = false;
  }
  if (!ok) {
    unlink(r.temporary.c_str());
    forgetTemporary(r.temporary);
    return false;
  }
  forgetTemporary(r.temporary);
  syncDirectoryOf(r.target);
  return true;
}

void abandonReplacement(Replacement& r, FILE* stream) {
  std::fclose(stream);
  unlink(r.temporary.c_str());
  forgetTemporary(r.temporary);
}

const std::string& replacementProblem() { return problem; }

void removeReplacementsOnSignals() {
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  for (int signal : EndingSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < std::size(EndingSignals); ++i) {
    struct sigaction earlier;
    sigaction(EndingSignals[i], nullptr, &earlier);
    if (earlier.sa_handler == removeTemporariesAndEnd) continue;  // already taken
    earlierActions[i] = earlier;
    sigaction(EndingSignals[i], &action, nullptr);
  }
  // A file grown past the size limit is a write that failed, reported and cleaned up as
  // on a full disk, not the end of the program.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool writeFileReplacing(const char* path, const std::vector<uint8_t>& bytes) {
  Replacement replacement;
  FILE* stream = openReplacement(path, replacement);
  if (!stream) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    abandonReplacement(replacement, stream);
    return false;
  }
  return commitReplacement(replacement, stream);
}

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "something else";
}

}  // namespace

int openRegularFile(const char* path, std::string& why) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    const int error = errno;
    // A socket does not open at all.
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode))
      why = std::string(path) + " is " + kindOf(info.st_mode) + ", not a regular file";
    else
      why = std::string("cannot open ") + path + " (" + std::strerror(error) + ")";
    return -1;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = std::string(path) + " is " + kindOf(info.st_mode) + ", not a regular file";
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool readWholeFile(const char* path, size_t limit, std::vector<uint8_t>& bytes) {
  // Without O_NONBLOCK a pipe under a script's name would hang the editor here.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > limit) {
    close(fd);
    return false;
  }
  std::vector<uint8_t> content;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (got == 0) break;
    // The file may grow while it is read.
    if (content.size() + static_cast<size_t>(got) > limit) {
      close(fd);
      return false;
    }
    content.insert(content.end(), chunk, chunk + got);
  }
  close(fd);
  bytes.swap(content);
  return true;
}
