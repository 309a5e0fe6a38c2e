// Files, names and directories of the host: POSIX descriptors, UTF-8 names, POSIX
// directories. Counts are 32-bit and positions 64-bit, as the system calls take them.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/codepage.h"
#include "files/dos_path.h"
#include "files/files.h"

namespace {

// The text `from` into `to` of `size` bytes, cut to fit; false when it had to be cut.
bool copyText(const std::string& from, char* to, int size) {
  if (size <= 0) return false;
  const size_t n = std::min(from.size(), static_cast<size_t>(size - 1));
  std::memcpy(to, from.data(), n);
  to[n] = 0;
  return n == from.size();
}

// The file a save should replace: the target of a symbolic link rather than the link,
// followed link by link so that a link to a file not yet there gets that file.
std::string resolvedTarget(const char* path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {  // as many as the kernel follows
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    char link[PathBytes];
    const ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
    if (n <= 0) return target;
    link[n] = 0;
    const size_t slash = target.rfind('/');
    target =
        link[0] == '/' || slash == std::string::npos ? std::string(link) : target.substr(0, slash + 1) + link;
  }
  return path;  // a loop: the link itself is replaced, as before
}

// A new, empty file next to `target`, created exclusively so that no other file is
// ever opened by mistake. -1 when the directory does not take it.
int createTemporary(const std::string& target, std::string& temporary) {
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  static unsigned serial;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = directory + ".clipshow-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The directory entry of the rename reaches the disk too. The new file is in place
// whether or not this succeeds, so its result does not change the outcome.
void syncDirectoryOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The new files being written, as plain texts a signal handler may read: a program stopped
// by a signal removes them, so that no part of a file is left behind.
constexpr int PendingMost = 16;
char pendingPaths[PendingMost][PathBytes];
volatile sig_atomic_t pendingUsed[PendingMost];

void notePending(const std::string& path) {
  for (int i = 0; i < PendingMost; ++i)
    if (!pendingUsed[i] && path.size() < size_t(PathBytes)) {
      std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
      pendingUsed[i] = 1;
      return;
    }
}

void forgetPending(const std::string& path) {
  for (int i = 0; i < PendingMost; ++i)
    if (pendingUsed[i] && path == pendingPaths[i]) pendingUsed[i] = 0;
}

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof CleanedSignals / sizeof CleanedSignals[0]];

// The cleaned signals held back while a new file is made and noted, so that none can come
// between the two and leave the file unknown to the handler.
sigset_t holdCleanedSignals() {
  sigset_t cleaned, previous;
  sigemptyset(&cleaned);
  for (int signal : CleanedSignals) sigaddset(&cleaned, signal);
  sigprocmask(SIG_BLOCK, &cleaned, &previous);
  return previous;
}

void removePendingAndGoOn(int signal) {
  for (int i = 0; i < PendingMost; ++i)
    if (pendingUsed[i]) unlink(pendingPaths[i]);
  for (size_t i = 0; i < sizeof CleanedSignals / sizeof CleanedSignals[0]; ++i)
    if (CleanedSignals[i] == signal) sigaction(signal, &previousActions[i], nullptr);
  raise(signal);
}

// The replacements being written, by descriptor.
struct Replacement {
  bool failed = false;
  std::string target, temporary;
};
std::map<int, Replacement> replacements;
bool folderRefused;

struct Listed {
  std::string name;
  bool directory;
};
std::vector<Listed> listed;

bool nameBefore(const Listed& a, const Listed& b) {
  const int folded = strcasecmp(a.name.c_str(), b.name.c_str());
  return folded != 0 ? folded < 0 : a.name < b.name;
}

std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

FileHandle openFile(const char* path) {
  // Without O_NONBLOCK a pipe under a file's name would hang the editor here.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

FileResult readFile(FileHandle file, void* bytes, FileCount count) {
  for (;;) {
    const ssize_t got = read(file, bytes, count);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

FileResult writeFile(FileHandle file, const void* bytes, FileCount count) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  FileResult done = 0;
  while (done < FileResult(count)) {
    const ssize_t put = write(file, at + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const auto r = replacements.find(file);
      if (r != replacements.end()) r->second.failed = true;
      return done ? done : -1;
    }
    done += put;
  }
  return done;
}

bool seekFile(FileHandle file, FilePosition position) {
  return lseek(file, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

int32_t fileLength(FileHandle file) {
  // The size the file system keeps, as DOS keeps it in the directory entry.
  struct stat info;
  if (fstat(file, &info) != 0 || lseek(file, 0, SEEK_SET) != 0) return -1;
  // DOS files, and the record's length, stop below 2 GiB.
  if (info.st_size > INT32_MAX) errno = EFBIG;
  if (info.st_size < 0 || info.st_size > INT32_MAX) return -1;
  return static_cast<int32_t>(info.st_size);
}

void closeFile(FileHandle file) {
  if (file >= 0) close(file);
}

bool sameFile(const char* a, const char* b) {
  struct stat first, second;
  if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

FileHandle createReplacement(const char* path) {
  folderRefused = false;
  Replacement r;
  r.target = resolvedTarget(path);
  struct stat existing;
  const bool replacing = stat(r.target.c_str(), &existing) == 0;
  // A directory or a device under that name is not a file to overwrite, and a file its
  // owner made read-only stays so, as it would for a write in place.
  if (replacing && (!S_ISREG(existing.st_mode) || access(r.target.c_str(), W_OK) != 0)) return -1;

  const sigset_t previous = holdCleanedSignals();
  const int fd = createTemporary(r.target, r.temporary);
  if (fd >= 0) notePending(r.temporary);
  const int failure = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = failure;
  if (fd < 0) {
    folderRefused = replacing && (errno == EACCES || errno == EPERM);
    return -1;
  }
  // Owner and permissions are not the content; a file that cannot take them is still
  // written. The owner goes first, as changing it clears set-id bits.
  if (replacing) {
    [[maybe_unused]] const int owner = fchown(fd, existing.st_uid, existing.st_gid);
    fchmod(fd, existing.st_mode & 07777);
  }
  replacements[fd] = r;
  return fd;
}

bool replacementFolderRefused() { return folderRefused; }

void removeReplacementsOnSignals() {
  for (size_t i = 0; i < sizeof CleanedSignals / sizeof CleanedSignals[0]; ++i) {
    // A signal ignored from the start (a hang-up under nohup) stays ignored: the work goes
    // on and nothing of it is removed.
    if (sigaction(CleanedSignals[i], nullptr, &previousActions[i]) == 0 &&
        previousActions[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction action = {};
    action.sa_handler = removePendingAndGoOn;
    sigemptyset(&action.sa_mask);
    sigaction(CleanedSignals[i], &action, &previousActions[i]);
  }
  // A file size limit shows as a failed write, not as the end of the program.
  signal(SIGXFSZ, SIG_IGN);
}

bool commitReplacement(FileHandle file) {
  const auto found = replacements.find(file);
  if (found == replacements.end()) return false;
  const Replacement r = found->second;
  replacements.erase(found);
  // Still a file a signal removes while it reaches the disk, which may take long.
  bool ok = !r.failed && fsync(file) == 0;
  // Closing reports delayed write errors too, so it counts even after a failure.
  ok = close(file) == 0 && ok;
  ok = ok && std::rename(r.temporary.c_str(), r.target.c_str()) == 0;
  if (!ok) unlink(r.temporary.c_str());
  forgetPending(r.temporary);
  if (!ok) return false;
  syncDirectoryOf(r.target);
  return true;
}

void abandonReplacement(FileHandle file) {
  const auto found = replacements.find(file);
  if (found == replacements.end()) return;
  close(file);
  unlink(found->second.temporary.c_str());
  forgetPending(found->second.temporary);
  replacements.erase(found);
}

namespace {

// What a file is copied through when the kernel cannot copy it itself: the DOS machine's
// 10,000 bytes are its memory budget, not this machine's.
constexpr size_t HostCopyBufferBytes = 1 << 20;

bool writeAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = ENOSPC;
    if (put <= 0) return false;
    bytes += put;
    size -= size_t(put);
  }
  return true;
}

// The rest of a copy through a buffer; it tells a failed read from a failed write, which
// the kernel's copy does not.
CopyEnd copyThroughBuffer(int out, int in, uint64_t limit, uint64_t& total) {
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(HostCopyBufferBytes));
  if (!buffer) return CopyEnd::NoMemory;
  CopyEnd end = CopyEnd::Done;
  int failure = 0;
  while (total < limit) {
    const uint64_t left = limit - total;
    const ssize_t got = read(in, buffer, left < HostCopyBufferBytes ? size_t(left) : HostCopyBufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      end = CopyEnd::ReadFailed;
      failure = errno;
      break;
    }
    if (got == 0) break;
    if (!writeAll(out, buffer, size_t(got))) {
      end = CopyEnd::WriteFailed;
      failure = errno;
      break;
    }
    total += uint64_t(got);
  }
  std::free(buffer);
  if (end != CopyEnd::Done) errno = failure;
  return end;
}

}  // namespace

int32_t copyBetweenFiles(FileHandle output, FileHandle source, uint32_t limit, CopyEnd& end) {
  uint64_t total = 0;
  end = CopyEnd::Done;
  while (total < limit) {
    const uint64_t left = limit - total;
    const ssize_t moved =
        copy_file_range(source, nullptr, output, nullptr, size_t(left < (1u << 30) ? left : (1u << 30)), 0);
    if (moved > 0) {
      total += uint64_t(moved);
      continue;
    }
    if (moved == 0) break;
    if (errno == EINTR) continue;
    // Files the kernel will not copy between (other file systems, pipes, older kernels),
    // and failures it does not say the side of: the buffer takes over from here.
    end = copyThroughBuffer(output, source, limit, total);
    break;
  }
  if (end == CopyEnd::WriteFailed) {
    const auto r = replacements.find(output);
    if (r != replacements.end()) r->second.failed = true;
  }
  return static_cast<int32_t>(total > uint64_t(INT32_MAX) ? INT32_MAX : total);
}

void fileNameToScreen(const char* name, char* text, int size) {
  if (size > 0) utf8ToCp437(name, text, static_cast<size_t>(size));
}

void screenToFileName(const char* text, char* name, int size) {
  if (size > 0) cp437ToUtf8(text, name, static_cast<size_t>(size));
}

bool currentDirectory(char* path) {
  if (getcwd(path, PathBytes)) return true;
  // A path longer than the room given is a name too long, as the other file calls say it.
  if (errno == ERANGE) errno = ENAMETOOLONG;
  copyText("/", path, PathBytes);
  return false;
}

bool joinPath(char* path, const char* name) {
  const std::string joined =
      std::strcmp(path, "/") == 0 ? std::string("/") + name : std::string(path) + "/" + name;
  if (joined.size() >= static_cast<size_t>(PathBytes)) return false;
  copyText(joined, path, PathBytes);
  return true;
}

void parentDirectory(char* path, char* left) {
  const std::string directory = path;
  const size_t slash = directory.find_last_of('/');
  copyText(slash == std::string::npos ? std::string() : directory.substr(slash + 1), left, PathBytes);
  copyText(slash == std::string::npos || slash == 0 ? std::string("/") : directory.substr(0, slash), path,
           PathBytes);
}

bool relativeToCurrentDirectory(const char* fullPath, char* relative, int size) {
  char cwd[PathBytes];
  if (!getcwd(cwd, sizeof cwd)) return false;
  const std::vector<std::string> base = pathParts(cwd), target = pathParts(fullPath);
  size_t common = 0;
  while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
  std::string text;
  for (size_t i = common; i < base.size(); ++i) text += "../";
  for (size_t i = common; i < target.size(); ++i) text += target[i] + (i + 1 < target.size() ? "/" : "");
  return copyText(text, relative, size);
}

int listDirectory(const char* directory, const char* pattern) {
  listed.clear();
  std::vector<Listed> directories, files;
  DIR* dir = opendir(directory);
  while (dir) {
    const dirent* d = readdir(dir);
    if (!d) break;
    const std::string name = d->d_name;
    if (name.empty() || name[0] == '.') continue;
    const std::string full =
        std::strcmp(directory, "/") == 0 ? "/" + name : std::string(directory) + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      directories.push_back({name, true});
    else if (S_ISREG(st.st_mode) && fnmatch(pattern, name.c_str(), FNM_CASEFOLD) == 0)
      files.push_back({name, false});
  }
  if (dir) closedir(dir);
  std::sort(directories.begin(), directories.end(), nameBefore);
  std::sort(files.begin(), files.end(), nameBefore);
  if (std::strcmp(directory, "/") != 0) listed.push_back({"..", true});
  for (auto* group : {&directories, &files})
    for (auto& entry : *group) listed.push_back(std::move(entry));
  return dir ? static_cast<int>(listed.size()) : -1;
}

int listedCount() { return static_cast<int>(listed.size()); }

int listedLeftOut() { return 0; }

const char* listedName(int entry) {
  return entry >= 0 && entry < static_cast<int>(listed.size()) ? listed[entry].name.c_str() : "";
}

bool listedIsDirectory(int entry) {
  return entry >= 0 && entry < static_cast<int>(listed.size()) && listed[entry].directory;
}

bool rowFilePath(const char* fileName, char* path) {
  // As DOSBox's "mount c ." would show the current directory, on every drive.
  static const DriveMounts here;
  std::string found;
  return findRowFile(fileName, here, found) == RowFileLookup::Found && copyText(found, path, PathBytes);
}

FileFailure fileFailure(int error) {
  switch (error) {
    case 0: return FileFailure::None;
    case ENOENT: return FileFailure::NoSuchFile;
    case ENOTDIR: return FileFailure::NoSuchFolder;
    case EACCES:
    case EPERM: return FileFailure::NoPermission;
    case ENOSPC:
    case EDQUOT: return FileFailure::DiskFull;
    case EROFS: return FileFailure::ReadOnlyDisk;
    case EISDIR: return FileFailure::IsFolder;
    case EFBIG:
    case EOVERFLOW: return FileFailure::TooLarge;
    case ENAMETOOLONG: return FileFailure::NameTooLong;
    case ELOOP: return FileFailure::LinkLoop;
    case EMFILE:
    case ENFILE: return FileFailure::TooManyOpen;
    case ENOMEM: return FileFailure::NoMemory;
    case EBUSY:
    case ETXTBSY: return FileFailure::InUse;
    case EIO: return FileFailure::DiskError;
    case ENXIO:
    case ENODEV: return FileFailure::NoDevice;
    case EINVAL: return FileFailure::NotAFile;
    default: return FileFailure::Other;
  }
}

int lastFileError() { return errno; }

void clearFileError() { errno = 0; }

int fileRefusalError(const char* path) {
  // The look at the name must not take the place of the failure it explains.
  const int failure = errno;
  struct stat info;
  if (path && stat(path, &info) == 0 && !S_ISREG(info.st_mode))
    return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  errno = failure;
  return failure;
}

void noteNoSuchFile() { errno = ENOENT; }

void startReplacementWrites(FileHandle file) {
  // Left to itself the kernel writes a large file out only at the commit's fsync, and then
  // all of it at once; begun now, the disk writes while the rest is copied. A failed write
  // is still the fsync's to report: nothing here waits for one.
  if (replacements.count(file)) sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}
