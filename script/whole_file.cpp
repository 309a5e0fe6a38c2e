#include "script/whole_file.h"

#include "files/files.h"

bool writeFileReplacing(const char* path, const void* bytes, size_t size) {
  const FileHandle file = createReplacement(path);
  if (file < 0) return false;
  const uint8_t* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    const uint16_t piece = size > 0x8000 ? 0x8000 : static_cast<uint16_t>(size);
    if (writeFile(file, at, piece) != piece) {
      abandonReplacement(file);
      return false;
    }
    at += piece;
    size -= piece;
  }
  return commitReplacement(file);
}

bool readWholeFile(const char* path, size_t limit, uint8_t* bytes, size_t& size) {
  const FileHandle file = openFile(path);
  if (file < 0) return false;
  const int32_t length = fileLength(file);
  if (length < 0 || static_cast<size_t>(length) > limit) {
    closeFile(file);
    return false;
  }
  size_t have = 0;
  for (;;) {
    const size_t room = limit - have;
    const uint16_t piece = room > 0x8000 ? 0x8000 : static_cast<uint16_t>(room);
    // A byte past the room left finds a file that grew while it was read.
    uint8_t beyond;
    const int32_t got = piece ? readFile(file, bytes + have, piece) : readFile(file, &beyond, 1);
    if (got < 0 || (piece == 0 && got > 0)) {
      closeFile(file);
      return false;
    }
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  closeFile(file);
  size = have;
  return true;
}
