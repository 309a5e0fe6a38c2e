// Whole files in and out, with every failure reported: a file is either written
// completely or the file it would replace stays as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Writes all `size` bytes to descriptor `fd`, going on after short writes and
// interruptions. False on the first write error.
bool writeAllBytes(int fd, const uint8_t* bytes, size_t size);

// Writes `bytes` to a new file in the target's directory, flushes it to the disk,
// closes it and only then renames it over `path`. A symbolic link at `path` is followed
// so that the file it names is replaced, not the link. The new file keeps the owner
// and permissions of the file it replaces; a file that is not writable, or is not a
// regular file, is refused. On any failure the new file is removed, an existing target
// is untouched and the result is false.
bool writeFileReplacing(const char* path, const std::vector<uint8_t>& bytes);

// Reads the regular file at `path` whole into `bytes`. False, with `bytes` untouched,
// when it cannot be opened, is not a regular file, cannot be read or holds more than
// `limit` bytes.
bool readWholeFile(const char* path, size_t limit, std::vector<uint8_t>& bytes);
