#include "builder/build_presentation.h"

#include "presentation/presentation.h"

bool writeU32(FileHandle file, uint32_t value) {
  uint8_t bytes[4];
  storeU32(bytes, value);
  return writeFile(file, bytes, 4) == 4;
}

// How much of the rows' data is copied before the disk writes of it are started.
constexpr uint32_t WritesStartBytes = uint32_t(4) << 20;

// One byte past what a record's 32-bit length can hold, so that a longer file is seen.
constexpr uint32_t CopyLimit = uint32_t(INT32_MAX) + 1;

int32_t copyFileData(FileHandle output, FileHandle source, CopyEnd& end) {
  return copyBetweenFiles(output, source, CopyLimit, end);
}

uint8_t repeatCountByte(const char* repeatText) {
  const long value = repeatValue(repeatText);
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

namespace {

int failureError = 0;

// The error of the call that just failed, before the clean-up can overwrite it. A file
// refused without a failed call (an output createReplacement will not replace, a source
// that cannot be measured) may be a folder or another kind of file.
void noteFailure(const char* path = nullptr) { failureError = fileRefusalError(path); }

bool writeBytes(FileHandle file, const void* bytes, uint32_t size) {
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const uint16_t piece = size > 0x8000 ? 0x8000 : static_cast<uint16_t>(size);
    if (writeFile(file, at, piece) != piece) return false;
    at += piece;
    size -= piece;
  }
  return true;
}

enum class CarriedResult { Written, WriteFailed, NoMemory, Unreadable };

CarriedResult writeCarried(FileHandle out, const CarriedBlock& carried) {
  if (carried.bytes)
    return writeBytes(out, carried.bytes, carried.size) ? CarriedResult::Written : CarriedResult::WriteFailed;
  const FileHandle source = carried.path ? openFile(carried.path) : -1;
  if (source < 0) return CarriedResult::Unreadable;
  if (!seekFile(source, carried.offset)) {
    closeFile(source);
    return CarriedResult::Unreadable;
  }
  CopyEnd end = CopyEnd::Done;
  const int32_t copied = copyBetweenFiles(out, source, carried.size, end);
  closeFile(source);
  if (end == CopyEnd::NoMemory) return CarriedResult::NoMemory;
  if (end == CopyEnd::WriteFailed) return CarriedResult::WriteFailed;
  return copied == static_cast<int32_t>(carried.size) ? CarriedResult::Written : CarriedResult::Unreadable;
}

FileHandle openRowFile(const char* fileName, RowFilePath rowFilePath) {
  if (!rowFilePath) return openFile(fileName);
  char path[PathBytes];
  if (rowFilePath(fileName, path)) return openFile(path);
  noteNoSuchFile();  // no file the name can stand for
  return -1;
}

// Before anything is written: every row's file must open, and none may be the output,
// which the build would destroy. The first row that fails goes to `failedRow`.
BuildStatus checkRowFiles(const char* output, const ScriptTable& table, int n, int* failedRow,
                          RowFilePath rowFilePath) {
  for (int i = 0; i < n; ++i) {
    const ScriptRow& row = table.rows[i];
    if (row.code == static_cast<uint8_t>(InstructionCode::Empty) ||
        !recordHasData(static_cast<uint8_t>(row.code - 1)))
      continue;
    char path[PathBytes];
    const char* name = row.fileName;
    if (rowFilePath) name = rowFilePath(row.fileName, path) ? path : nullptr;
    if (!name) noteNoSuchFile();  // no file the name can stand for
    const FileHandle source = name ? openFile(name) : -1;
    BuildStatus status = BuildStatus::Built;
    if (source < 0) {
      noteFailure(row.fileName);
      status = BuildStatus::SourceUnreadable;
    } else if (sameFile(output, name)) {
      failureError = 0;
      status = BuildStatus::OutputIsInput;
    }
    closeFile(source);
    if (status != BuildStatus::Built) {
      if (failedRow) *failedRow = i;
      return status;
    }
  }
  clearFileError();  // a missing output is no failure
  return BuildStatus::Built;
}

}  // namespace

BuildStatus writePresentation(const char* path, const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut,
                              CarriedBlock carried, BuildProgress progress, int* failedRow,
                              RowFilePath rowFilePath) {
  const int n = usedRowCount(table);
  if (n == 0) return BuildStatus::NoRows;
  clearFileError();
  const BuildStatus checked = checkRowFiles(path, table, n, failedRow, rowFilePath);
  if (checked != BuildStatus::Built) return checked;
  const FileHandle out = createReplacement(path);
  if (out < 0) {
    noteFailure(path);
    return BuildStatus::CannotCreate;
  }

  // A script without options builds the header every build always wrote.
  const uint8_t flags = (table.options & ScriptSoundsWhole) ? PresentationSoundsWhole : 0;
  const PresentationHeader header = makePresentationHeader(fadeIn, fadeOut, flags);
  switch (writeCarried(out, carried)) {
    case CarriedResult::Written: break;
    case CarriedResult::NoMemory: abandonReplacement(out); return BuildStatus::NoMemory;
    case CarriedResult::Unreadable:
      noteFailure();
      abandonReplacement(out);
      return BuildStatus::CarriedUnreadable;
    case CarriedResult::WriteFailed:
      noteFailure();
      abandonReplacement(out);
      return BuildStatus::WriteFailed;
  }
  bool written = writeBytes(out, &header, sizeof header);
  int writeError = 0;  // a copy's failed write, whose error the clean-up may overwrite
  // The bytes copied since the disk writes were last started.
  uint32_t unwritten = 0;
  for (int i = 0; i < n && written; ++i) {
    if (progress.show) progress.show(static_cast<unsigned>(i * 100 / n), progress.context);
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
    const FileHandle source = openRowFile(row.fileName, rowFilePath);
    const int32_t length = source >= 0 ? fileLength(source) : -1;
    if (length < 0) {
      noteFailure(row.fileName);
      closeFile(source);
      abandonReplacement(out);
      if (failedRow) *failedRow = i;
      return BuildStatus::SourceUnreadable;
    }
    const RecordHeader record =
        makeRecordHeader(op, static_cast<uint32_t>(length), repeatCountByte(row.repeatText));
    written = writeBytes(out, &record, sizeof record);
    CopyEnd end = CopyEnd::Done;
    const int32_t copied = written ? copyFileData(out, source, end) : 0;
    const int copyError = lastFileError();
    closeFile(source);
    if (end == CopyEnd::NoMemory) {
      // What was written is not a presentation.
      abandonReplacement(out);
      return BuildStatus::NoMemory;
    }
    const bool readFailed = end == CopyEnd::ReadFailed;
    if (end == CopyEnd::WriteFailed) {
      written = false;
      writeError = copyError;
    }
    if (written && (readFailed || copied != length)) {
      failureError = readFailed ? copyError : 0;
      abandonReplacement(out);
      if (failedRow) *failedRow = i;
      return readFailed ? BuildStatus::SourceUnreadable : BuildStatus::SourceChanged;
    }
    // The rows copied go on to the disk while the next ones are copied: a few megabytes
    // at a time, as each start costs a walk through what the file holds so far.
    unwritten += static_cast<uint32_t>(copied);
    if (written && unwritten >= WritesStartBytes) {
      startReplacementWrites(out);
      unwritten = 0;
    }
  }
  const uint8_t finalByte = 0;
  written = written && writeBytes(out, &finalByte, 1);
  if (!written) {
    noteFailure();
    if (writeError) failureError = writeError;
    abandonReplacement(out);
    return BuildStatus::WriteFailed;
  }
  if (commitReplacement(out)) return BuildStatus::Built;
  noteFailure();
  return BuildStatus::WriteFailed;
}

int buildFailureError() { return failureError; }
