// Files, names and directories of DOS: handles, code page 437 names as DOS keeps them,
// drive-and-backslash paths, find first/next for the file list.
#include "files/files.h"

#include "platform/dos/dos_calls.h"

namespace {

// DOS's error codes, and two of the editor's own for a name that is not a file of data.
constexpr int ErrorFileNotFound = 2, ErrorPathNotFound = 3, ErrorTooManyFiles = 4, ErrorAccessDenied = 5,
              ErrorNoMemory = 8, ErrorWriteProtected = 0x13, ErrorDiskFull = 0x27,
              ErrorFailedByHandler = 0x53, ErrorIsFolder = 0x100, ErrorNotAFile = 0x101;
int lastError;

// Whether the call failed; a failure's code is kept as the last file error.
bool failedKeepingError(const DosRegs& regs) {
  if (!failed(regs)) return false;
  lastError = regs.ax;
  return true;
}

uint16_t nearOffset(const void* p) { return uint16_t(uintptr_t(p)); }

// `from` into `to` of `size` bytes; false when it had to be cut.
bool copyText(const char* from, char* to, int size) {
  int n = 0;
  for (; from[n] && n + 1 < size; ++n) to[n] = from[n];
  to[n] = 0;
  return from[n] == 0;
}

char upperCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

constexpr uint16_t AttributeReadOnly = 0x01, AttributeDirectory = 0x10, AttributeVolume = 0x08;
constexpr uint16_t DeviceInfoIsDevice = 0x80;

// The attributes of an existing name, or -1 when there is none.
int32_t attributesOf(const char* path) {
  DosRegs regs = callRegisters();
  regs.ah = 0x43;
  regs.dx = nearOffset(path);
  callInterrupt(0x21, regs);
  return failedKeepingError(regs) ? -1 : int32_t(regs.cx);
}

bool isDevice(FileHandle file) {
  DosRegs regs = callRegisters();
  regs.ah = 0x44;
  regs.bx = uint16_t(file);
  callInterrupt(0x21, regs);
  return failedKeepingError(regs) || (regs.dx & DeviceInfoIsDevice) != 0;
}

bool deleteFile(const char* path) {
  DosRegs regs = callRegisters();
  regs.ah = 0x41;
  regs.dx = nearOffset(path);
  callInterrupt(0x21, regs);
  return !failedKeepingError(regs);
}

bool renameFile(const char* from, const char* to) {
  DosRegs regs = callRegisters();
  regs.ah = 0x56;
  regs.dx = nearOffset(from);
  regs.di = nearOffset(to);
  callInterrupt(0x21, regs);
  return !failedKeepingError(regs);
}

// DOS paths stop at 80 characters (a drive, 64 of directories, a name).
constexpr int DosPathBytes = 128;

// A new file of a name DOS makes up in the directory of `path` (function 5Ah); its full
// name goes to `name` (DosPathBytes).
FileHandle createUnique(const char* path, char* name) {
  int slash = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\' || path[i] == ':') slash = i;
  // DOS writes the made-up name of 8 characters behind the directory and its backslash.
  if (slash + 1 + 13 >= DosPathBytes) return -1;
  int n = 0;
  for (; n <= slash; ++n) name[n] = path[n];
  if (n == 0 || name[n - 1] == ':') {
    // The current directory of the current drive, or of the drive named.
    name[n++] = '.';
    name[n++] = '\\';
  }
  name[n] = 0;
  DosRegs regs = callRegisters();
  regs.ah = 0x5A;
  regs.cx = 0;
  regs.dx = nearOffset(name);
  callInterrupt(0x21, regs);
  return failedKeepingError(regs) ? -1 : FileHandle(regs.ax);
}

struct Replacement {
  FileHandle file;
  bool failed;
  // Where the writes are, and the furthest they reached: the length the file must have.
  uint32_t position, end;
  char target[DosPathBytes];
  char temporary[DosPathBytes];
};
Replacement replacement = {-1, false, 0, 0, {}, {}};

// What went to the new file. On a full host disk DOSBox reports a small write as whole (it
// only reached the host's buffer), and its commit and close as done, while the file stays
// empty: the file is measured again before it takes the name.
void noteWritten(FileHandle file, int32_t written, uint16_t count) {
  if (file != replacement.file) return;
  if (written != count) replacement.failed = true;
  // A write of nothing cuts the file (or stretches it) to where the writes are.
  if (count == 0 && written == 0) replacement.end = replacement.position;
  if (written <= 0) return;
  replacement.position += uint32_t(written);
  if (replacement.position > replacement.end) replacement.end = replacement.position;
}
bool folderRefused;

uint16_t copySegment;
uint16_t copyBufferBytes;

// The file list: entries of 8.3 names as DOS spells them, in a memory block of their own
// outside the program's 64 KiB, as the kept screens are, reached one entry at a time. A
// whole segment holds 4,681 of them, more than most folders; past that the list says how
// many it left out.
struct Listed {
  char name[13];
  bool directory;
};
constexpr uint16_t ListedBytes = sizeof(Listed);
constexpr int ListedCapacity = 65536 / ListedBytes, ListedFewest = 500;
uint16_t listingSegment;
int listingCapacity;
int listedEntries, listedOut;
Listed shownEntry;  // the entry listedName last read

Listed readListed(int entry) {
  Listed e;
  farCopy(ownSegment(), nearOffset(&e), listingSegment, uint16_t(entry * ListedBytes), ListedBytes);
  return e;
}

void writeListed(int entry, const Listed& e) {
  farCopy(listingSegment, uint16_t(entry * ListedBytes), ownSegment(), nearOffset(&e), ListedBytes);
}

// The search's transfer area: 21 bytes DOS keeps, then attribute, time, date, size and name.
struct FindArea {
  uint8_t reserved[21];
  uint8_t attribute;
  uint16_t time, date;
  uint32_t size;
  char name[13];
} __attribute__((packed));
static_assert(sizeof(FindArea) == 43, "the layout DOS writes");
FindArea findArea;

// '*' and '?' against a name, without regard to case.
bool matches(const char* pattern, const char* name) {
  if (*pattern == 0) return *name == 0;
  if (*pattern == '*') {
    for (;; ++name) {
      if (matches(pattern + 1, name)) return true;
      if (*name == 0) return false;
    }
  }
  if (*name == 0) return false;
  if (*pattern != '?' && upperCase(*pattern) != upperCase(*name)) return false;
  return matches(pattern + 1, name + 1);
}

// By name without regard to case, then as spelt.
bool before(const Listed& a, const Listed& b) {
  int i = 0;
  while (a.name[i] && upperCase(a.name[i]) == upperCase(b.name[i])) ++i;
  const char x = upperCase(a.name[i]), y = upperCase(b.name[i]);
  if (x != y) return uint8_t(x) < uint8_t(y);
  i = 0;
  while (a.name[i] && a.name[i] == b.name[i]) ++i;
  return uint8_t(a.name[i]) < uint8_t(b.name[i]);
}

// The entries [first, first + n) as a heap whose top, at `first`, is the last by name:
// `e` put at `at` or below it, where it belongs.
void siftDown(int first, int n, int at, const Listed& e) {
  for (int child; (child = 2 * at + 1) < n; at = child) {
    Listed c = readListed(first + child);
    if (child + 1 < n) {
      const Listed d = readListed(first + child + 1);
      if (before(c, d)) c = d, ++child;
    }
    if (!before(e, c)) break;
    writeListed(first + at, c);
  }
  writeListed(first + at, e);
}

// `e` added to the heap [first, first + n) at its end and moved up where it belongs.
void siftUp(int first, int n, const Listed& e) {
  int at = n;
  for (int parent; at > 0; at = parent) {
    parent = (at - 1) / 2;
    const Listed p = readListed(first + parent);
    if (!before(p, e)) break;
    writeListed(first + at, p);
  }
  writeListed(first + at, e);
}

bool isRoot(const char* directory) {
  const int n = int(textLength(directory));
  return n <= 3 && n >= 2 && directory[1] == ':' && (n == 2 || directory[2] == '\\');
}

}  // namespace

namespace {

// The memory for the file list, where it is not held: 64 KiB, else room for 500 names.
void takeListing() {
  if (listingSegment) return;
  const int sizes[] = {ListedCapacity, ListedFewest};
  for (const int entries : sizes) {
    DosRegs regs = callRegisters();
    regs.ah = 0x48;
    regs.bx = uint16_t((uint32_t(entries) * ListedBytes + 15) / 16);
    callInterrupt(0x21, regs);
    if (failedKeepingError(regs)) continue;
    listingSegment = regs.ax;
    listingCapacity = entries;
    return;
  }
}

}  // namespace

void filesLend() {
  if (!listingSegment) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x49;
  regs.es = listingSegment;
  callInterrupt(0x21, regs);
  listingSegment = 0;
  listingCapacity = 0;
}

void filesBack() {
  DosRegs regs = callRegisters();
  regs.ah = 0x1A;
  regs.dx = nearOffset(&findArea);
  callInterrupt(0x21, regs);
  takeListing();
}

bool filesStart() {
  filesBack();
  return listingSegment != 0;
}

FileHandle openFile(const char* path) {
  DosRegs regs = callRegisters();
  regs.ah = 0x3D;
  regs.dx = nearOffset(path);
  callInterrupt(0x21, regs);
  if (failedKeepingError(regs)) return -1;
  const FileHandle file = FileHandle(regs.ax);
  // CON, AUX and the other devices open like files; reading one would wait on it.
  if (isDevice(file)) {
    closeFile(file);
    lastError = ErrorNotAFile;
    return -1;
  }
  return file;
}

FileResult readFile(FileHandle file, void* bytes, FileCount count) {
  DosRegs regs = callRegisters();
  regs.ah = 0x3F;
  regs.bx = uint16_t(file);
  regs.cx = count;
  regs.dx = nearOffset(bytes);
  callInterrupt(0x21, regs);
  return failedKeepingError(regs) ? -1 : int32_t(regs.ax);
}

FileResult writeFile(FileHandle file, const void* bytes, FileCount count) {
  DosRegs regs = callRegisters();
  regs.ah = 0x40;
  regs.bx = uint16_t(file);
  regs.cx = count;
  regs.dx = nearOffset(bytes);
  callInterrupt(0x21, regs);
  const int32_t written = failedKeepingError(regs) ? -1 : int32_t(regs.ax);
  // DOS writes what fits on a full disk and says no more.
  if (written >= 0 && written != count) lastError = ErrorDiskFull;
  noteWritten(file, written, count);
  return written;
}

namespace {
int32_t seekTo(FileHandle file, uint8_t origin, uint32_t position) {
  DosRegs regs = callRegisters();
  regs.ah = 0x42;
  regs.al = origin;
  regs.bx = uint16_t(file);
  regs.cx = uint16_t(position >> 16);
  regs.dx = uint16_t(position);
  callInterrupt(0x21, regs);
  if (failedKeepingError(regs)) return -1;
  const uint32_t at = uint32_t(regs.dx) << 16 | regs.ax;
  if (file == replacement.file) replacement.position = at;
  return at > 0x7FFFFFFF ? -1 : int32_t(at);
}
}  // namespace

bool seekFile(FileHandle file, FilePosition position) { return seekTo(file, 0, position) == int32_t(position); }

int32_t fileLength(FileHandle file) {
  const int32_t length = seekTo(file, 2, 0);
  if (seekTo(file, 0, 0) != 0) return -1;
  return length;
}

namespace {
// DOS's own full name of `path` (function 60h), else the name itself in capitals.
void fullName(const char* path, char* name) {
  DosRegs regs = callRegisters();
  regs.ah = 0x60;
  regs.si = nearOffset(path);
  regs.di = nearOffset(name);
  callInterrupt(0x21, regs);
  if (failedKeepingError(regs)) {
    int i = 0;
    for (; path[i] && i + 1 < DosPathBytes; ++i) name[i] = upperCase(path[i]);
    name[i] = 0;
  }
}
}  // namespace

bool sameFile(const char* a, const char* b) {
  if (attributesOf(a) < 0 || attributesOf(b) < 0) return false;
  char first[DosPathBytes], second[DosPathBytes];
  fullName(a, first);
  fullName(b, second);
  int i = 0;
  while (first[i] && first[i] == second[i]) ++i;
  return first[i] == second[i];
}

void closeFile(FileHandle file) {
  if (file < 0) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x3E;
  regs.bx = uint16_t(file);
  callInterrupt(0x21, regs);
}

bool replacementFolderRefused() { return folderRefused; }

FileHandle createReplacement(const char* path) {
  folderRefused = false;
  if (replacement.file >= 0 || !copyText(path, replacement.target, DosPathBytes)) return -1;
  const int32_t attributes = attributesOf(path);
  // A directory, a volume label or a file its owner made read-only is not replaced.
  if (attributes >= 0 && (attributes & (AttributeReadOnly | AttributeDirectory | AttributeVolume))) return -1;
  // Nor is a device under that name.
  DosRegs regs = callRegisters();
  regs.ah = 0x3D;
  regs.dx = nearOffset(path);
  callInterrupt(0x21, regs);
  if (!failedKeepingError(regs)) {
    const FileHandle existing = FileHandle(regs.ax);
    const bool device = isDevice(existing);
    closeFile(existing);
    if (device) return -1;
  }
  const FileHandle file = createUnique(path, replacement.temporary);
  // DOS refuses a new file in a full directory as it refuses a locked one.
  if (file < 0) {
    folderRefused = attributes >= 0 && lastError == ErrorAccessDenied;
    return -1;
  }
  replacement.file = file;
  replacement.failed = false;
  replacement.position = replacement.end = 0;
  return file;
}

bool commitReplacement(FileHandle file) {
  if (file < 0 || file != replacement.file) return false;
  replacement.file = -1;
  // DOS 3.3 and later write the file's buffers and directory entry out at once; before
  // that, closing does it.
  DosRegs regs = callRegisters();
  regs.ah = 0x68;
  regs.bx = uint16_t(file);
  callInterrupt(0x21, regs);
  bool ok = !replacement.failed && (!failedKeepingError(regs) || regs.ax == 1);
  regs = callRegisters();
  regs.ah = 0x3E;
  regs.bx = uint16_t(file);
  callInterrupt(0x21, regs);
  ok = ok && !failedKeepingError(regs);
  // The file as DOS finds it again: shorter than what was written is a full disk.
  if (ok) {
    const FileHandle written = openFile(replacement.temporary);
    const int32_t length = written >= 0 ? fileLength(written) : -1;
    closeFile(written);
    ok = written >= 0 && length == int32_t(replacement.end);
    if (written >= 0 && !ok) lastError = ErrorDiskFull;
  }
  if (!ok) {
    deleteFile(replacement.temporary);
    return false;
  }
  // DOS renames only to a name that is free: the old file steps aside under a name of
  // its own first, and comes back if the new one cannot take its place.
  char aside[DosPathBytes];
  bool moved = false;
  if (attributesOf(replacement.target) >= 0) {
    const FileHandle placeholder = createUnique(replacement.target, aside);
    if (placeholder < 0) {
      deleteFile(replacement.temporary);
      return false;
    }
    closeFile(placeholder);
    deleteFile(aside);
    if (!renameFile(replacement.target, aside)) {
      deleteFile(replacement.temporary);
      return false;
    }
    moved = true;
  }
  if (!renameFile(replacement.temporary, replacement.target)) {
    if (moved) renameFile(aside, replacement.target);
    deleteFile(replacement.temporary);
    return false;
  }
  if (moved) deleteFile(aside);
  return true;
}

void abandonReplacement(FileHandle file) {
  if (file < 0 || file != replacement.file) return;
  replacement.file = -1;
  closeFile(file);
  deleteFile(replacement.temporary);
}

// The build's copy buffer: a memory block of its own, only while a file is copied.
constexpr uint16_t CopyBufferBytes = 10000;

namespace {

bool takeCopyBuffer(uint16_t bytes) {
  if (copySegment) return false;
  DosRegs regs = callRegisters();
  regs.ah = 0x48;
  regs.bx = uint16_t((uint32_t(bytes) + 15) / 16);
  callInterrupt(0x21, regs);
  if (failedKeepingError(regs)) return false;
  copySegment = regs.ax;
  copyBufferBytes = bytes;
  return true;
}

void releaseCopyBuffer() {
  if (!copySegment) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x49;
  regs.es = copySegment;
  callInterrupt(0x21, regs);
  copySegment = 0;
  copyBufferBytes = 0;
}

namespace {

// DOS's read (3Fh) or write (40h) of at most `count` bytes between `file` and the copy
// buffer: the bytes moved, or -1.
int32_t copyBufferCall(uint8_t function, FileHandle file, uint16_t count) {
  if (!copySegment) return -1;
  DosRegs regs = callRegisters();
  regs.ah = function;
  regs.bx = uint16_t(file);
  regs.cx = count < copyBufferBytes ? count : copyBufferBytes;
  regs.ds = copySegment;
  regs.dx = 0;
  callInterrupt(0x21, regs);
  return failedKeepingError(regs) ? -1 : int32_t(regs.ax);
}

}  // namespace

int32_t readIntoCopyBuffer(FileHandle file, uint16_t count) { return copyBufferCall(0x3F, file, count); }

int32_t writeFromCopyBuffer(FileHandle file, uint16_t count) {
  if (!copySegment) return -1;
  const int32_t written = copyBufferCall(0x40, file, count);
  if (written >= 0 && written != count) lastError = ErrorDiskFull;
  noteWritten(file, written, count);
  return written;
}

}  // namespace

int32_t copyBetweenFiles(FileHandle output, FileHandle source, uint32_t limit, CopyEnd& end) {
  end = CopyEnd::Done;
  if (!takeCopyBuffer(CopyBufferBytes)) {
    lastError = ErrorNoMemory;
    end = CopyEnd::NoMemory;
    return 0;
  }
  uint32_t total = 0;
  while (total < limit) {
    const uint32_t left = limit - total;
    const int32_t got = readIntoCopyBuffer(source, left < CopyBufferBytes ? uint16_t(left) : CopyBufferBytes);
    if (got < 0) {
      end = CopyEnd::ReadFailed;
      break;
    }
    if (got == 0) break;
    if (writeFromCopyBuffer(output, uint16_t(got)) != got) {
      end = CopyEnd::WriteFailed;
      break;
    }
    total += uint32_t(got);
  }
  releaseCopyBuffer();
  return int32_t(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
}

void fileNameToScreen(const char* name, char* text, int size) { copyText(name, text, size); }

void screenToFileName(const char* text, char* name, int size) { copyText(text, name, size); }

bool currentDirectory(char* path) {
  DosRegs regs = callRegisters();
  regs.ah = 0x19;
  callInterrupt(0x21, regs);
  path[0] = char('A' + regs.al);
  path[1] = ':';
  path[2] = '\\';
  // DOS writes at most 64 bytes behind the drive's backslash.
  regs = callRegisters();
  regs.ah = 0x47;
  regs.dx = 0;
  regs.si = nearOffset(path + 3);
  callInterrupt(0x21, regs);
  if (failedKeepingError(regs)) {
    path[3] = 0;
    return false;
  }
  return true;
}

bool joinPath(char* path, const char* name) {
  const int n = int(textLength(path));
  const bool separator = n > 0 && path[n - 1] != '\\' && path[n - 1] != ':';
  if (n + (separator ? 1 : 0) + int(textLength(name)) + 1 > PathBytes) return false;
  int at = n;
  if (separator) path[at++] = '\\';
  copyText(name, path + at, PathBytes - at);
  return true;
}

void parentDirectory(char* path, char* left) {
  left[0] = 0;
  if (isRoot(path)) return;
  int slash = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\') slash = i;
  if (slash < 0) return;
  copyText(path + slash + 1, left, PathBytes);
  // The root keeps its backslash.
  path[slash == 2 && path[1] == ':' ? 3 : slash] = 0;
}

bool relativeToCurrentDirectory(const char* fullPath, char* relative, int size) {
  char directory[PathBytes];
  if (!currentDirectory(directory)) return false;
  int n = 0;
  while (directory[n] && upperCase(directory[n]) == upperCase(fullPath[n])) ++n;
  if (directory[n]) return false;
  const char* rest = fullPath + n;
  if (n > 0 && directory[n - 1] != '\\') {
    if (*rest != '\\') return false;
    ++rest;
  }
  return copyText(rest, relative, size);
}

int listDirectory(const char* directory, const char* pattern) {
  listedEntries = listedOut = 0;
  if (!listingSegment) return -1;
  if (!isRoot(directory)) {
    Listed up;
    copyText("..", up.name, sizeof up.name);
    up.directory = true;
    writeListed(0, up);
    listedEntries = 1;
  }
  char search[PathBytes];
  if (!copyText(directory, search, PathBytes) || !joinPath(search, "*.*")) return -1;
  // Two walks, the directories and then the files. Each walk's entries are kept as a heap
  // with the last by name on top, so that a full list drops the last names, and sorted
  // when the walk ends: n log n reads of the far block, where an insertion moved half the
  // list for each name.
  for (int pass = 0; pass < 2; ++pass) {
    const int first = listedEntries;
    // Directories and plain files; hidden and system files stay out of the list.
    DosRegs regs = callRegisters();
    regs.ah = 0x4E;
    regs.cx = AttributeDirectory;
    regs.dx = nearOffset(search);
    callInterrupt(0x21, regs);
    // "No more files" (12h) or "file not found" (2) is an empty directory; "path not
    // found" (3) or any other answer one that cannot be read.
    if (failedKeepingError(regs) && regs.ax != 0x12 && regs.ax != 2) return -1;
    for (; !failedKeepingError(regs); regs = callRegisters(), regs.ah = 0x4F, callInterrupt(0x21, regs)) {
      const bool isDirectory = (findArea.attribute & AttributeDirectory) != 0;
      if (findArea.name[0] == '.' || isDirectory != (pass == 0) ||
          (!isDirectory && !matches(pattern, findArea.name)))
        continue;
      Listed entry;
      copyText(findArea.name, entry.name, sizeof entry.name);
      entry.directory = isDirectory;
      const int n = listedEntries - first;
      if (listedEntries < listingCapacity) {
        siftUp(first, n, entry);
        ++listedEntries;
      } else {
        ++listedOut;
        if (n > 0 && before(entry, readListed(first))) siftDown(first, n, 0, entry);
      }
    }
    for (int n = listedEntries - first; n > 1; --n) {
      const Listed top = readListed(first), last = readListed(first + n - 1);
      writeListed(first + n - 1, top);
      siftDown(first, n - 1, 0, last);
    }
  }
  return listedEntries;
}

int listedCount() { return listedEntries; }

int listedLeftOut() { return listedOut; }

const char* listedName(int entry) {
  if (entry < 0 || entry >= listedEntries) return "";
  shownEntry = readListed(entry);
  return shownEntry.name;
}

bool listedIsDirectory(int entry) {
  return entry >= 0 && entry < listedEntries && readListed(entry).directory;
}

bool rowFilePath(const char* fileName, char* path) { return copyText(fileName, path, PathBytes); }

int lastFileError() { return lastError; }

void clearFileError() { lastError = 0; }

int fileRefusalError(const char* path) {
  // A name that does not exist yet is no reason: the refusal's own error stays.
  const int refusal = lastError;
  const int32_t attributes = path ? attributesOf(path) : -1;
  if (attributes >= 0 && (attributes & AttributeDirectory)) return ErrorIsFolder;
  if (attributes >= 0 && (attributes & AttributeReadOnly)) return ErrorAccessDenied;
  lastError = refusal;
  return refusal;
}

void noteNoSuchFile() { lastError = ErrorFileNotFound; }

FileFailure fileFailure(int error) {
  switch (error) {
    case 0: return FileFailure::None;
    case ErrorFileNotFound: return FileFailure::NoSuchFile;
    case ErrorPathNotFound: return FileFailure::NoSuchFolder;
    case ErrorTooManyFiles: return FileFailure::TooManyOpen;
    case ErrorAccessDenied: return FileFailure::NoPermission;
    case ErrorNoMemory: return FileFailure::NoMemory;
    case ErrorWriteProtected: return FileFailure::ReadOnlyDisk;
    case ErrorDiskFull: return FileFailure::DiskFull;
    case ErrorFailedByHandler: return FileFailure::DiskError;
    case ErrorIsFolder: return FileFailure::IsFolder;
    case ErrorNotAFile: return FileFailure::NotAFile;
    default: return FileFailure::Other;
  }
}

void startReplacementWrites(FileHandle) {
  // DOS holds back no more than its few sector buffers, and the commit's int 21h 68h
  // writes them at once: there is nothing to begin early.
}
