// Whole files in and out, with every failure reported: a file is either written
// completely or the file it would replace stays as it was.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Writes `size` bytes to a new file in the target's directory, commits it to the disk,
// closes it and only then puts it in place of `path` (see createReplacement). On any
// failure the new file is removed, an existing target is untouched and the result is
// false.
bool writeFileReplacing(const char* path, const void* bytes, size_t size);

// Reads the regular file at `path` whole into `bytes` (room for `limit`) and sets `size`.
// False, with `bytes` and `size` untouched, when it cannot be opened, is not a regular
// file or holds more than `limit` bytes; false, with `size` untouched, when a read fails.
bool readWholeFile(const char* path, size_t limit, uint8_t* bytes, size_t& size);
