#include "builder/build_presentation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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
  if (length < 0 || length > INT32_MAX) return -1;
  return static_cast<int32_t>(length);
}

int32_t copyFileData(FILE* output, FILE* source) {
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(copyBufferSize));
  if (!buffer) {
    std::fclose(source);
    std::fclose(output);
    return -1;
  }
  uint32_t total = 0;
  while (!std::feof(source) && !std::ferror(source)) {
    const size_t got = std::fread(buffer, 1, copyBufferSize, source);
    total += static_cast<uint32_t>(got);
    if (got && std::fwrite(buffer, 1, got, output) != got) break;
    // Past 2 GiB the record could not say how long it is.
    if (total > INT32_MAX) break;
  }
  std::free(buffer);
  return static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);
}

uint8_t repeatCountByte(const char* repeatText) {
  const long value = repeatValue(repeatText);
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

namespace {

// Where a row's file is on this machine: its name as it stands, or looked up.
bool rowPath(const char* fileName, RowFilePath rowFilePath, std::string& path) {
  if (!rowFilePath) {
    path = fileName;
    return true;
  }
  return rowFilePath(fileName, path);
}

// The file of a row that copies data, opened only if it is a regular file, so that a FIFO
// cannot hold the build and a device cannot feed it for ever.
FILE* openRowFile(const char* fileName, RowFilePath rowFilePath) {
  std::string path, why;
  if (!rowPath(fileName, rowFilePath, path)) return nullptr;
  const int fd = openRegularFile(path.c_str(), why);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "rb");
  if (!stream) close(fd);
  return stream;
}

bool sameFile(const struct stat& a, const char* path) {
  struct stat b;
  return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool rowHasFile(const ScriptRow& row) {
  return row.code != static_cast<uint8_t>(InstructionCode::Empty) && recordHasData(static_cast<uint8_t>(row.code - 1));
}

bool writeBytes(FILE* stream, const void* bytes, size_t size) {
  return size == 0 || std::fwrite(bytes, 1, size, stream) == size;
}

}  // namespace

BuildStatus checkBuildFiles(const char* output, const ScriptTable& table, const char* script, int* failedRow,
                            RowFilePath rowFilePath) {
  const int n = usedRowCount(table);
  std::string path;
  for (int i = 0; i < n; ++i) {
    const ScriptRow& row = table.rows[i];
    struct stat info;
    if (!rowHasFile(row) || !rowPath(row.fileName, rowFilePath, path) || stat(path.c_str(), &info) != 0 ||
        S_ISREG(info.st_mode))
      continue;
    if (failedRow) *failedRow = i;
    return BuildStatus::SourceNotRegular;
  }
  // The file the output names, through any links; none yet is no conflict.
  struct stat out;
  if (stat(output, &out) != 0) return BuildStatus::Built;
  if (script && sameFile(out, script)) {
    if (failedRow) *failedRow = -1;
    return BuildStatus::OutputIsInput;
  }
  for (int i = 0; i < n; ++i) {
    if (!rowHasFile(table.rows[i]) || !rowPath(table.rows[i].fileName, rowFilePath, path) ||
        !sameFile(out, path.c_str()))
      continue;
    if (failedRow) *failedRow = i;
    return BuildStatus::OutputIsInput;
  }
  return BuildStatus::Built;
}

BuildStatus writePresentation(const char* path, const ScriptTable& table, uint8_t fadeIn,
                              uint8_t fadeOut, CarriedBlock carried, BuildProgress progress,
                              int* failedRow, RowFilePath rowFilePath) {
  const int n = usedRowCount(table);
  if (n == 0) return BuildStatus::NoRows;
  const BuildStatus check = checkBuildFiles(path, table, nullptr, failedRow, rowFilePath);
  if (check != BuildStatus::Built) return check;
  Replacement replacement;
  FILE* out = openReplacement(path, replacement);
  if (!out) return BuildStatus::CannotCreate;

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
      if (source) std::fclose(source);
      abandonReplacement(replacement, out);
      if (failedRow) *failedRow = i;
      return BuildStatus::SourceUnreadable;
    }
    const RecordHeader record = makeRecordHeader(op, static_cast<uint32_t>(length), repeatCountByte(row.repeatText));
    written = writeBytes(out, &record, sizeof record);
    const int32_t copied = written ? copyFileData(out, source) : 0;
    if (copied < 0) {
      // Both streams are closed; what was written is not a presentation.
      std::remove(replacement.temporary.c_str());
      return BuildStatus::NoMemory;
    }
    const bool readFailed = std::ferror(source) != 0;
    std::fclose(source);
    written = written && !std::ferror(out);
    if (written && (readFailed || copied != length)) {
      abandonReplacement(replacement, out);
      if (failedRow) *failedRow = i;
      return readFailed ? BuildStatus::SourceUnreadable : BuildStatus::SourceChanged;
    }
  }
  const uint8_t finalByte = 0;
  written = written && writeBytes(out, &finalByte, 1);
  if (!written) {
    abandonReplacement(replacement, out);
    return BuildStatus::WriteFailed;
  }
  return commitReplacement(replacement, out) ? BuildStatus::Built : BuildStatus::WriteFailed;
}
