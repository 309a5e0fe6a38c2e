// The build: the current table and fade settings turned into a presentation, the
// carried player and driver images followed by the header, the records and their files.
#pragma once
#include <stdint.h>

#include "files/files.h"
#include "script/script_table.h"

// The player image followed by the driver image, copied to the front of every presentation:
// bytes in memory, or, where `bytes` is null, `size` bytes of the file `path` from
// `offset` on (a program that carries them behind its own image).
struct CarriedBlock {
  const uint8_t* bytes;
  uint32_t size;
  const char* path;
  uint32_t offset;
};

// Four bytes, low byte first; false when the file would not take them.
bool writeU32(FileHandle file, uint32_t value);
// Copies the source from its position to its end onto the output (copyBetweenFiles). The
// bytes copied, at most INT32_MAX (past 2 GiB a record could not say how long it is);
// `end` says whether the whole source was copied or what stopped it. Both files stay
// open.
int32_t copyFileData(FileHandle output, FileHandle source, CopyEnd& end);

enum class BuildStatus {
  Built,
  NoRows,             // no used row from row 0: nothing written
  CannotCreate,       // the output cannot be created
  SourceUnreadable,   // a row's file is missing, unreadable or too large
  SourceChanged,      // a row's file changed length while it was copied
  WriteFailed,        // the output could not be written whole (a full disk)
  NoMemory,           // no copy buffer
  CarriedUnreadable,  // the carried images could not be read from the program's own file
  OutputIsInput,      // the output is a row's file (`failedRow`): nothing written
};

// Told the percentage of rows done before each row.
struct BuildProgress {
  void (*show)(unsigned percent, void* context);
  void* context;
};

// Turns the file name a row holds into the path the build opens; false when there is no
// such file. On DOS the name is the path; the host looks DOS paths up (files/dos_path.h).
// `path` has room for PathBytes.
using RowFilePath = bool (*)(const char* fileName, char* path);

// Writes the presentation to `path`. An existing file of that name is replaced only by a
// complete presentation; after any failure no file of the build is left behind. The
// table's ScriptSoundsWhole option sets the header's PresentationSoundsWhole flag. Every
// row's file is opened, and checked not to be the output, before anything is written. On a
// failure about a row's file, `failedRow` is that row. Without `rowFilePath` a row's
// file is opened by its name as it stands.
BuildStatus writePresentation(const char* path, const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut,
                              CarriedBlock carried, BuildProgress progress, int* failedRow,
                              RowFilePath rowFilePath = nullptr);

// The byte an animation record holds for a repeat text: its number kept within 0 to 255.
uint8_t repeatCountByte(const char* repeatText);

// Why the last failed build failed: the machine's error number of the file call that
// failed (lastFileError), 0 when no call failed (a file that changed length while it was
// copied).
int buildFailureError();
