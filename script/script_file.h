// The .c&d script file: the two fade bytes, one entry per used row and the end byte
// 0xFF. Plain functions over bytes and the table; the editor's commands wrap them with
// the dialogs, the row drawing and the tones.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "script/script_table.h"

constexpr uint8_t ScriptEndByte = 0xFF;

// The table's options ride behind the end byte, where the editors of old stop reading: these
// 8 letters, then one byte of ScriptOption bits. Written only for options other than 0, so a
// script without any is the file it always was.
constexpr uint8_t ScriptOptionsMark[8] = {'C', 'L', 'I', 'P', 'S', 'H', 'O', 'W'};
constexpr size_t ScriptOptionsTrailerSize = sizeof ScriptOptionsMark + 1;

// A repeat count is kept as text of at most 4 characters.
constexpr int LowestRepeatCount = -999;
constexpr int HighestRepeatCount = 9999;

// No script the editor can write comes near this (2 + 200 x 83 + 1 bytes); anything
// larger is not a script and is refused before it fills memory.
constexpr size_t ScriptFileSizeLimit = 1u << 20;

enum class ScriptLoadStatus : uint8_t {
  Complete,    // every byte up to the end byte (or the end of the file) was a valid entry
  Damaged,     // loaded as far as it made sense; see decodeScript for what was mended
  Unreadable,  // the file could not be opened or read; nothing was changed
};

// The file's bytes for the used rows from row 0 (at most the 200 rows of the table).
// Codes 0, 1, 4 and 5 are the code byte alone, code 2 adds the name and its 0 byte,
// code 3 also the low 16 bits of the repeat count, low byte first. A code outside
// 0..5 is written as an empty row and a fade outside 0..2 as NADA, so that the file
// reads back exactly as written. The table's options follow the end byte as the options
// trailer when there are any.
// The bytes go to `sink` a few at a time; false when the sink refused some.
struct ScriptSink {
  bool (*put)(const uint8_t* bytes, size_t count, void* context);
  void* context;
};
bool encodeScript(const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut, ScriptSink sink);

// Empties all 200 rows, then fills them from row 0 with the entries in `data`. The end
// of the data where a code byte is due ends the load like the end byte. The table's
// options are 0 unless the end byte is followed by exactly the options trailer (the mark,
// one byte, nothing more), whose byte they take as it is; other bytes after the end byte
// are ignored. Whatever the data holds, the table keeps its limits and the
// load reports Damaged when it had to mend something:
// - the data ends before both fade bytes: the missing fade is NADA;
// - a fade above 2: NADA;
// - the data ends inside a name or a count: the cut row is dropped;
// - a name of more than 79 characters: skipped to its 0 byte, the row keeps its code
//   with an empty name;
// - a count below -999 or above 9999: the nearest of the two;
// - a code above 5: its name and count are skipped by the usual rule and the row is a
//   used empty row;
// - more than 200 entries: the first 200 load.
ScriptLoadStatus decodeScript(const uint8_t* data, size_t size, ScriptTable& table, uint8_t& fadeIn,
                              uint8_t& fadeOut);

// Writes the script to `path`, replacing an existing file only once the new one is
// complete. False when anything failed; an existing file is then left as it was.
bool saveScriptFile(const char* path, const ScriptTable& table, uint8_t fadeIn, uint8_t fadeOut);

// Reads and decodes the script at `path`. Unreadable, with the table and the fades
// untouched, when the file cannot be opened or read or is larger than any script.
ScriptLoadStatus loadScriptFile(const char* path, ScriptTable& table, uint8_t& fadeIn, uint8_t& fadeOut);
