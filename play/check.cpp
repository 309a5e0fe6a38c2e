#include "play/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/build_warnings.h"
#include "formats/fli.h"
#include "formats/little_endian.h"
#include "media/media_info.h"
#include "presentation/presentation.h"

namespace {

std::string number(uint64_t value) { return std::to_string(value); }

// The bytes of the file at `at`, as many as there are of `count`; false on a read error.
bool readAt(int fd, uint64_t at, uint8_t* into, size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = pread(fd, into + got, count - got, off_t(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
  }
  return true;
}

// A piece of the file around the record headers being read, so that a run of short
// records costs one read, not one each.
struct Window {
  uint8_t bytes[65536];
  uint64_t from = 0;
  size_t got = 0;
  // Six bytes from `at`, or as many as the file has; null on a read error.
  const uint8_t* at(int fd, uint64_t at) {
    if (at < from || at + 6 > from + got) {
      std::memset(bytes, 0, 6);
      from = at;
      if (!readAt(fd, at, bytes, sizeof bytes, got)) return nullptr;
    }
    return bytes + (at - from);
  }
};

// What a file that is no DOS program is, for the message that refuses it: a sound, a
// video or a picture is named, with the way to make it playable.
std::string notProgram(const std::string& path, const uint8_t* front, size_t got) {
  const MediaKind kind = mediaKindOf(front, got);
  if (kind == MediaKind::Flc)
    return path + " is an FLC animation, which the player refuses, not a presentation: convert it with "
                  "clipshow-convert";
  if (mediaKindIsSound(kind) || mediaKindIsPicture(kind))
    return path + " is " + mediaKindText(kind) + ", not a presentation: convert it with clipshow-convert";
  if (kind == MediaKind::Text || kind == MediaKind::Empty)
    return path + " is " + mediaKindText(kind) + ", not a DOS executable, so not a presentation";
  return path + " is not a DOS executable, so not a presentation";
}

PresentationCheck checkLayout(int fd, const std::string& path, const uint8_t* front, size_t got, uint64_t size,
                              std::string& problem, std::vector<std::string>& warnings) {
  if (size < 32 || !((front[0] == 'M' && front[1] == 'Z') || (front[0] == 'Z' && front[1] == 'M'))) {
    problem = notProgram(path, front, got);
    return PresentationCheck::NotPresentation;
  }
  const uint64_t base = loadU32(front + imageLengthField);
  if (base < 32 || base + DriverImageLength + 2 > size) {
    problem = path + " is not a presentation: its player image length (" + number(base) +
              " bytes) leaves no voice driver and header in its " + number(size) + " bytes";
    return PresentationCheck::NotPresentation;
  }
  // The records, as the player will walk them.
  Window window;
  uint64_t position = FirstRecordPosition;
  for (uint32_t record = 1;; ++record) {
    uint64_t at = base + position;
    if (at >= size) {
      problem = path + " is cut short: it ends where record " + number(record) +
                " should begin, without the final byte";
      return PresentationCheck::CutShort;
    }
    const uint8_t* header = window.at(fd, at);
    if (!header) {
      problem = "cannot read " + path;
      return PresentationCheck::NotPresentation;
    }
    uint8_t op = header[0];
    if (op == OpEnd || op > OpWaitSound) return PresentationCheck::Good;
    if (!recordHasData(op)) {
      position += RecordHeaderSize;
      continue;
    }
    if (at + 6 > size) {
      problem = path + " is cut short inside the header of record " + number(record);
      return PresentationCheck::CutShort;
    }
    uint64_t length = loadU32(header + 1);
    if (op == OpPlayAnimation && length >= FliFramesField + 2 && at + RecordHeaderSize + FliFramesField + 2 <= size) {
      const uint8_t* fli = window.at(fd, at + RecordHeaderSize + FliFramesField);
      const std::string frames = fli ? frameCountProblem(loadU16(fli)) : std::string();
      if (!frames.empty()) warnings.push_back("record " + number(record) + ", an animation: " + frames);
    }
    if (at + RecordHeaderSize + length > size) {
      problem = path + " is cut short: record " + number(record) + " holds " + number(length) + " bytes of " +
                (op == OpPlaySound ? "sound" : "animation") + " but the file ends " +
                number(size - std::min<uint64_t>(size, at + RecordHeaderSize)) + " bytes into them";
      return PresentationCheck::CutShort;
    }
    position += RecordHeaderSize + length;
  }
}

// What a file that is not a regular one is, for the message that refuses it.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "something else";
}

// A regular file open for reading, or -1 with `why` set; a FIFO is refused without
// waiting for a writer.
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

}  // namespace

// Only the headers are read, one record at a time, so a file of any size is checked in
// the same small memory.
PresentationCheck checkPresentation(const std::string& path, std::string& problem,
                                    std::vector<std::string>& warnings) {
  std::string why;
  const int fd = openRegularFile(path.c_str(), why);
  if (fd < 0) {
    problem = why;
    return PresentationCheck::NotPresentation;
  }
  struct stat info;
  const uint64_t size = fstat(fd, &info) == 0 ? uint64_t(info.st_size) : 0;
  uint8_t front[512];  // enough to tell a sound or a picture by
  size_t got = 0;
  if (!readAt(fd, 0, front, sizeof front, got)) {
    close(fd);
    problem = "cannot read " + path;
    return PresentationCheck::NotPresentation;
  }
  const PresentationCheck result =
      checkLayout(fd, path, front, got, got < sizeof front ? got : size, problem, warnings);
  close(fd);
  return result;
}

