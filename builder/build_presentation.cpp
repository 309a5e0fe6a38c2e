#include "builder/build_presentation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "presentation/presentation.h"
#include "script/whole_file.h"

bool writeU32(FILE* stream, uint32_t value) {
  uint8_t bytes[4];
  storeU32(bytes, value);
  return std::fwrite(bytes, 1, 4, stream) == 4;
}

int32_t fileLength(FILE* stream) {
  if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(stream);
  std::rewind(stream);
  // DOS files, and the record's length, stop below 2 GiB.
  if (length > INT32_MAX) errno = EFBIG;
  if (length < 0 || length > INT32_MAX) return -1;
  return static_cast<int32_t>(length);
}

namespace {

// Whole bytes copied beyond which the record's 32-bit length could not hold the file.
constexpr uint64_t CopyLimit = uint64_t(INT32_MAX) + 1;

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

// The rest of a copy through a buffer, from `at` in the source; it tells a failed read
// from a failed write, which the kernel's copy does not.
CopyEnd copyThroughBuffer(int out, int in, off_t& at, uint64_t& total) {
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(copyBufferSize));
  if (!buffer) return CopyEnd::NoMemory;
  CopyEnd end = CopyEnd::Done;
  int failure = 0;
  while (total < CopyLimit) {
    const ssize_t got = pread(in, buffer, copyBufferSize, at);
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
    at += got;
    total += uint64_t(got);
  }
  std::free(buffer);
  if (end != CopyEnd::Done) errno = failure;
  return end;
}

}  // namespace

int32_t copyFileData(FILE* output, FILE* source, CopyEnd& end) {
  // The stream's own position, not where its buffer has read ahead to; and what the
  // output holds in its buffer goes before the copy.
  off_t at = ftello(source);
  if (at < 0) {
    end = CopyEnd::ReadFailed;
    return 0;
  }
  if (std::fflush(output) != 0) {
    end = CopyEnd::WriteFailed;
    return 0;
  }
  const int in = fileno(source);
  const int out = fileno(output);
  uint64_t total = 0;
  end = CopyEnd::Done;
  for (;;) {
    if (total >= CopyLimit) break;
    const uint64_t left = CopyLimit - total;
    const ssize_t moved = copy_file_range(in, &at, out, nullptr, size_t(left < (1u << 30) ? left : (1u << 30)), 0);
    if (moved > 0) {
      total += uint64_t(moved);
      continue;
    }
    if (moved == 0) break;
    if (errno == EINTR) continue;
    // Files the kernel will not copy between (other file systems, older kernels), and
    // failures it does not say the side of: the buffer takes over from here.
    end = copyThroughBuffer(out, in, at, total);
    break;
  }
  // Both streams as their descriptors now stand: the output at its end, the source past
  // what was copied. The error of a failed copy outlives these calls for the caller.
  const int failure = errno;
  std::fseek(output, 0, SEEK_END);
  fseeko(source, at, SEEK_SET);
  if (end != CopyEnd::Done) errno = failure;
  return static_cast<int32_t>(total > uint64_t(INT32_MAX) ? INT32_MAX : total);
}

uint8_t repeatCountByte(const char* repeatText) {
  const long value = repeatValue(repeatText);
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

namespace {

int failureError = 0;

// The error of the call that just failed, before the clean-up can overwrite it. A file
// refused without a failed call (an output openReplacement will not replace, a source
// that cannot be measured) may be a folder or another kind of file.
void noteFailure(const char* path = nullptr) {
  failureError = errno;
  struct stat info;
  if (path && stat(path, &info) == 0 && !S_ISREG(info.st_mode))
    failureError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}

bool writeBytes(FILE* stream, const void* bytes, size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, stream) == size;
}

FILE* openRowFile(const char* fileName, RowFilePath rowFilePath) {
  if (!rowFilePath) return std::fopen(fileName, "rb");
  std::string path;
  if (rowFilePath(fileName, path)) return std::fopen(path.c_str(), "rb");
  errno = ENOENT;  // no file the name can stand for
  return nullptr;
}

}  // namespace

BuildStatus writePresentation(const char* path, const ScriptTable& table, uint8_t fadeIn,
                              uint8_t fadeOut, CarriedBlock carried, BuildProgress progress,
                              int* failedRow, RowFilePath rowFilePath) {
  const int n = usedRowCount(table);
  if (n == 0) return BuildStatus::NoRows;
  Replacement replacement;
  errno = 0;
  FILE* out = openReplacement(path, replacement);
  if (!out) {
    noteFailure(path);
    return BuildStatus::CannotCreate;
  }

  const PresentationHeader header = makePresentationHeader(fadeIn, fadeOut);
  bool written = writeBytes(out, carried.bytes, carried.size) && writeBytes(out, &header, sizeof header);
  for (int i = 0; i < n && written; ++i) {
    if (progress.show) progress.show(static_cast<unsigned>(i * 100.0 / n), progress.context);
    const ScriptRow& row = table.rows[i];
    if (row.code == static_cast<uint8_t>(InstructionCode::Empty)) continue;
    const uint8_t op = static_cast<uint8_t>(row.code - 1);
    if (!recordHasData(op)) {
      const RecordHeader record = makeRecordHeader(op, 0, 0);
      written = writeBytes(out, &record, sizeof record);
      continue;
    }
    // The length goes into the header before the data, so the file must be there, be
    // measurable and keep that length while it is copied: a record whose length and
    // data disagree would make every later record unreadable.
    FILE* source = openRowFile(row.fileName, rowFilePath);
    const int32_t length = source ? fileLength(source) : -1;
    if (length < 0) {
      noteFailure(row.fileName);
      if (source) std::fclose(source);
      abandonReplacement(replacement, out);
      if (failedRow) *failedRow = i;
      return BuildStatus::SourceUnreadable;
    }
    const RecordHeader record = makeRecordHeader(op, static_cast<uint32_t>(length), repeatCountByte(row.repeatText));
    written = writeBytes(out, &record, sizeof record);
    CopyEnd end = CopyEnd::Done;
    const int32_t copied = written ? copyFileData(out, source, end) : 0;
    const int copyError = errno;
    std::fclose(source);
    errno = copyError;  // for a failed write, noted below
    if (end == CopyEnd::NoMemory) {
      abandonReplacement(replacement, out);
      return BuildStatus::NoMemory;
    }
    const bool readFailed = end == CopyEnd::ReadFailed;
    written = written && end != CopyEnd::WriteFailed && !std::ferror(out);
    if (written && (readFailed || copied != length)) {
      failureError = readFailed ? copyError : 0;
      abandonReplacement(replacement, out);
      if (failedRow) *failedRow = i;
      return readFailed ? BuildStatus::SourceUnreadable : BuildStatus::SourceChanged;
    }
  }
  const uint8_t finalByte = 0;
  written = written && writeBytes(out, &finalByte, 1);
  if (!written) {
    noteFailure();
    abandonReplacement(replacement, out);
    return BuildStatus::WriteFailed;
  }
  if (commitReplacement(replacement, out)) return BuildStatus::Built;
  noteFailure();
  return BuildStatus::WriteFailed;
}

int buildFailureError() { return failureError; }
