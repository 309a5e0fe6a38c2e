// Files as every program sees them: handles as DOS hands them out, the all-or-nothing
// writer, copies between files, file names and directories, and what a failure was, in
// words. The script, the builder, the window kit's file list, clipshow-play's outputs and
// clipshow-convert read and write through this alone; below it, one implementation per
// machine: files/files_posix.cpp (POSIX descriptors and directories) and
// files/files_dos.cpp (int 21h).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "files/text_bytes.h"

// Files, through handles as DOS hands them out. A handle is -1 when there is none.
using FileHandle = int;

// The byte counts of one read or write, the result of one (the count or -1) and the
// positions in a file: what DOS takes in CX and CX:DX; the host takes the words its
// system calls take, so that a video's piece or position past 4 GiB goes as it is.
#ifdef CLIPSHOW_DOS
using FileCount = uint16_t;
using FileResult = int32_t;
using FilePosition = uint32_t;
#else
using FileCount = uint32_t;
using FileResult = int64_t;
using FilePosition = uint64_t;
#endif

// Opens an existing file for reading; -1 when it cannot be opened or is not a file of
// data (a directory, a device, a pipe). Reads do not wait for a writer.
FileHandle openFile(const char* path);
// Up to `count` bytes from the position on: the number read, 0 at the end, -1 on an error.
FileResult readFile(FileHandle file, void* bytes, FileCount count);
// The number written, which is less than `count` when the disk is full; -1 on an error.
FileResult writeFile(FileHandle file, const void* bytes, FileCount count);
// The position from the start; false when it cannot be set.
bool seekFile(FileHandle file, FilePosition position);
// The file's length, the position left at its start; -1 when it cannot be measured or
// does not fit a 32-bit record length (2 GiB and more).
int32_t fileLength(FileHandle file);
void closeFile(FileHandle file);
// Whether two names reach the same file, through links and other spellings (on the host
// the same device and inode; on DOS the same full name); false when either is missing.
bool sameFile(const char* a, const char* b);

// A file written in place of another: a new file in the target's directory that takes the
// target's name only once it is complete and on the disk.
// The handle to write the new file through, or -1 when the target is not a file that can
// be replaced (a directory, a device, a file its owner made read-only) or its directory
// takes no new file. A symbolic link is followed; the new file keeps the owner and
// permissions of the one it replaces.
FileHandle createReplacement(const char* path);
// After createReplacement returned -1: whether the target was a file it could replace but
// its folder took no new file beside it.
bool replacementFolderRefused();
// Commits the new file to the disk, closes it and puts it in place of the target. False
// when anything failed, an earlier write included; the new file is then removed and the
// target left as it was.
bool commitReplacement(FileHandle file);
// Closes and removes the new file; the target stays as it was.
void abandonReplacement(FileHandle file);
// Starts the disk writes of what the new file holds so far without waiting for them, so
// that its commit has less left to wait for.
void startReplacementWrites(FileHandle file);

#ifndef CLIPSHOW_DOS
// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT first remove the new files of replacements
// still being written (the old files stay as they were), then do what they did before (the
// terminal's restore, the end of the program); one that was ignored (nohup's SIGHUP) stays
// ignored and removes nothing. A file size limit makes writes fail instead of ending the
// program.
void removeReplacementsOnSignals();
#endif

// Why a copy between files ended.
enum class CopyEnd : uint8_t {
  Done,  // at the end of the source, or the limit reached
  ReadFailed,
  WriteFailed,  // an error or a full disk
  NoMemory,     // it needed a buffer and none could be had
};
// Copies at most `limit` bytes of `source`, from its position on, onto `output` at its
// position, the machine's own way: on the host in the kernel where it can, else through a
// buffer of 1 MiB; on DOS through a memory block of 10,000 bytes of its own. The bytes
// copied, at most INT32_MAX; `end` says why it stopped. Both files stay open, each past
// what was copied.
int32_t copyBetweenFiles(FileHandle output, FileHandle source, uint32_t limit, CopyEnd& end);

// File names and directories. Names are kept as the machine spells them (UTF-8 on the
// host, code page 437 on DOS); the screen shows them in code page 437. Texts are
// zero-terminated and cut to the `size` bytes they are given.

// Room for a path and its terminator.
constexpr int PathBytes = 512;
// Room for a path the editor keeps from one command to the next: DOS's full names stop
// well within 128 bytes, and its one data segment has little room left.
#ifdef CLIPSHOW_DOS
constexpr int KeptPathBytes = 128;
#else
constexpr int KeptPathBytes = PathBytes;
#endif

// `name` as the text screen shows it.
void fileNameToScreen(const char* name, char* text, int size);
// A name typed on the text screen as the machine spells it.
void screenToFileName(const char* text, char* name, int size);

#ifdef CLIPSHOW_DOS
// The directory search's transfer area made the program's own, and the memory for the
// file list taken: 64 KiB, 4,681 names, or room for 500 when DOS has not that much.
// False when DOS has not even that.
bool filesStart();
// The file list's memory given back to DOS while another program runs.
void filesLend();
// The transfer area the program's own again after another program ran (DOS gives a
// program's end the area in its parent's PSP), and the file list's memory taken again.
void filesBack();
#endif

// The absolute path of the current directory into `path` (PathBytes); false when the
// machine cannot say or it does not fit.
bool currentDirectory(char* path);
// `name` added to the directory in `path` (PathBytes); false, with `path` as it was,
// when the result does not fit.
bool joinPath(char* path, const char* name);
// `path` (PathBytes), an absolute directory, made the directory above it; the name it
// left goes to `left` (PathBytes), empty at the root.
void parentDirectory(char* path, char* left);
// `fullPath` relative to the current directory into `relative` (`size` bytes); false
// when it cannot be said that way or does not fit.
bool relativeToCurrentDirectory(const char* fullPath, char* relative, int size);

// The entries of one directory as the file list shows them: ".." (except at the root),
// then the subdirectories, then the files whose names match `pattern` without regard to
// case, each group sorted by name, hidden names left out. The machine keeps them until
// the next listing: the host all of them, DOS as many as its block holds, the first by
// name. The number of entries, or -1 when the directory cannot be read (then "..",
// except at the root, is the one entry kept).
int listDirectory(const char* directory, const char* pattern);
int listedCount();
// The entries the last listing found but had no room to keep (0 on the host).
int listedLeftOut();
// The name of an entry; the text may last only until the next call.
const char* listedName(int entry);
bool listedIsDirectory(int entry);
// The path the build opens for the file name a row holds, into `path` (PathBytes); false
// when there is no such file. DOS opens the name itself; the host finds a name saved on
// DOS (a drive, backslashes, any case) with every drive on the current directory.
bool rowFilePath(const char* fileName, char* path);

// A file operation's failure in a few words of code page 437 Spanish ("no existe", "sin
// permiso", "disco lleno"), from the machine's error number; null for 0.
const char* fileErrorText(int error);
// The machine's error number of the last file call that failed (errno on the host, the
// DOS error code on DOS); 0 after clearFileError until a call fails.
int lastFileError();
void clearFileError();
// lastFileError, or, where `path` names a folder or a file of another kind that a file
// call refused without an error of its own, the number that says so.
int fileRefusalError(const char* path);
// Records "no such file" as the last file error.
void noteNoSuchFile();

// What a machine's error number means, as fileErrorText says it: each machine sorts its
// own numbers into these (fileFailure); the words are the same on every machine.
enum class FileFailure : uint8_t {
  None,
  NoSuchFile,
  NoSuchFolder,
  NoPermission,
  DiskFull,
  ReadOnlyDisk,
  IsFolder,
  TooLarge,
  NameTooLong,
  LinkLoop,
  TooManyOpen,
  NoMemory,
  InUse,
  DiskError,
  NoDevice,
  NotAFile,
  Other,
};
FileFailure fileFailure(int error);
