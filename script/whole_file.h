// Whole files in and out, with every failure reported: a file is either written
// completely or the file it would replace stays as it was.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes `bytes` to a new file in the target's directory, flushes it to the disk,
// closes it and only then renames it over `path`. A symbolic link at `path` is followed
// so that the file it names is replaced, not the link, also when that file does not
// exist yet. The new file keeps the owner
// and permissions of the file it replaces; a file that is not writable, or is not a
// regular file, is refused. On any failure the new file is removed, an existing target
// is untouched and the result is false.
bool writeFileReplacing(const char* path, const std::vector<uint8_t>& bytes);

// A file being written in place of another: a new file in the target's directory that
// takes the target's name only once it is complete, for writers that go front to back.
struct Replacement {
  std::string target, temporary;
  bool replacing;
  struct stat existing;
};

// The stream to write the new file through, or null when the target is not a file that
// can be replaced (see writeFileReplacing) or the directory takes no new file; then
// replacementProblem() says which, in words. Until it is committed or abandoned, the new
// file is removed if the program is ended by a signal that removeReplacementsOnSignals()
// took.
FILE* openReplacement(const char* path, Replacement& replacement);
// Flushes the stream to the disk, closes it and renames the new file over the target.
// False when anything failed, the stream included; the new file is then removed and
// the target left as it was.
bool commitReplacement(Replacement& replacement, FILE* stream);
// Closes the stream and removes the new file; the target stays as it was.
void abandonReplacement(Replacement& replacement, FILE* stream);

// Why the last replacement failed to open or commit, as the end of a sentence such as
// "cannot write X: ..."; empty after a success.
const std::string& replacementProblem();

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the new files of replacements
// still open, then do what the program had them do before (a handler that puts the
// terminal back) or end it as they would have; and a write past the file size limit fails
// instead of ending the program.
void removeReplacementsOnSignals();

// The file a replacement of `path` writes: the end of a chain of symbolic links, which
// need not exist yet. Relative links are taken from the folder of the link.
std::string replacementTarget(const char* path);

// Opens `path` for reading only when it is a regular file, without waiting on a FIFO or a
// device and without reading a byte: the descriptor (blocking again), or -1 with `why`
// saying, with the path, what it is instead ("X is a FIFO, not a regular file") or why it
// did not open ("cannot open X (No such file or directory)").
int openRegularFile(const char* path, std::string& why);

// Reads the regular file at `path` whole into `bytes`. False, with `bytes` untouched,
// when it cannot be opened, is not a regular file, cannot be read or holds more than
// `limit` bytes.
bool readWholeFile(const char* path, size_t limit, std::vector<uint8_t>& bytes);
