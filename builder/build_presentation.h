// The build: the current table and fade settings turned into a presentation, the
// carried player and driver images followed by the header, the records and their files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "script/script_table.h"

// The size of the buffer each sound or animation file is copied through.
constexpr uint32_t copyBufferSize = 10000;

// The player image followed by the driver image, copied to the front of every presentation.
struct CarriedBlock {
  const uint8_t* bytes;
  uint32_t size;
};

// Four bytes, low byte first; false when the stream would not take them.
bool writeU32(FILE* stream, uint32_t value);
// The length of an open file, which is left at its start; -1 when it cannot be measured
// or does not fit the 32-bit length of a record.
int32_t fileLength(FILE* stream);
// Copies the source from its position to its end onto the output through one buffer of
// copyBufferSize bytes. The bytes copied, or -1 when the buffer cannot be had, in which
// case both streams have been closed. A read error ends the copy.
int32_t copyFileData(FILE* output, FILE* source);

enum class BuildStatus {
  Built,
  NoRows,            // no used row from row 0: nothing written
  CannotCreate,      // the output cannot be created
  SourceUnreadable,  // a row's file is missing, unreadable or too large
  SourceChanged,     // a row's file changed length while it was copied
  WriteFailed,       // the output could not be written whole (a full disk)
  NoMemory,          // no copy buffer
  OutputIsInput,     // the output is the script or a row's file: nothing written
  SourceNotRegular,  // a row's file is a FIFO, a device, a socket or a folder: nothing written
};

// Told the percentage of rows done before each row.
struct BuildProgress {
  void (*show)(unsigned percent, void* context);
  void* context;
};

// Turns the file name a row holds into the path the build opens; false when there is no
// such file. On DOS the name is the path; the host looks DOS paths up (builder/dos_path.h).
using RowFilePath = bool (*)(const char* fileName, std::string& path);

// Whether the build may begin: the output must not be the script (when `script` is given)
// nor any row's file, the same file by device and inode whatever the names and links say,
// and every row's file must be a regular file. Looks at names only, so it reads and
// writes nothing. `failedRow` is the row concerned, or -1 for the script. Rows' files are
// found through `rowFilePath` as writePresentation finds them.
BuildStatus checkBuildFiles(const char* output, const ScriptTable& table, const char* script, int* failedRow,
                            RowFilePath rowFilePath = nullptr);

// Writes the presentation to `path`, after checkBuildFiles (without a script). An existing
// file of that name is replaced only by a complete presentation; after any failure no file
// of the build is left behind, also when a signal ends the program (see
// removeReplacementsOnSignals). On a failure about a row's file, `failedRow` is that row.
// Without `rowFilePath` a row's file is opened by its name as it stands.
BuildStatus writePresentation(const char* path, const ScriptTable& table, uint8_t fadeIn,
                              uint8_t fadeOut, CarriedBlock carried, BuildProgress progress,
                              int* failedRow, RowFilePath rowFilePath = nullptr);

// The byte an animation record holds for a repeat text: its number kept within 0 to 255.
uint8_t repeatCountByte(const char* repeatText);
