#include "script/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a save should replace: the target of a symbolic link rather than the link.
std::string resolvedTarget(const char* path) {
  struct stat info;
  if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = realpath(path, nullptr)) {
      std::string target = real;
      std::free(real);
      return target;
    }
  }
  return path;
}

// A new, empty file next to `target`, created exclusively so that no other file is
// ever opened by mistake. -1 when the directory does not take it.
int createTemporary(const std::string& target, std::string& temporary) {
  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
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

FILE* openReplacement(const char* path, Replacement& r) {
  r.target = resolvedTarget(path);
  r.replacing = stat(r.target.c_str(), &r.existing) == 0;
  // A directory or a device under that name is not a file to overwrite, and a file its
  // owner made read-only stays so, as it would for a write in place.
  if (r.replacing && (!S_ISREG(r.existing.st_mode) || access(r.target.c_str(), W_OK) != 0))
    return nullptr;

  const int fd = createTemporary(r.target, r.temporary);
  if (fd < 0) return nullptr;
  // Owner and permissions are not the content; a file that cannot take them is still
  // written. The owner goes first, as changing it clears set-id bits.
  if (r.replacing) {
    [[maybe_unused]] const int owner = fchown(fd, r.existing.st_uid, r.existing.st_gid);
    fchmod(fd, r.existing.st_mode & 07777);
  }
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    unlink(r.temporary.c_str());
  }
  return stream;
}

bool commitReplacement(Replacement& r, FILE* stream) {
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  ok = ok && fsync(fileno(stream)) == 0;
  // Closing reports delayed write errors too, so it counts even after a failure.
  ok = std::fclose(stream) == 0 && ok;
  ok = ok && std::rename(r.temporary.c_str(), r.target.c_str()) == 0;
  if (!ok) {
    unlink(r.temporary.c_str());
    return false;
  }
  syncDirectoryOf(r.target);
  return true;
}

void abandonReplacement(Replacement& r, FILE* stream) {
  std::fclose(stream);
  unlink(r.temporary.c_str());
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
