// Every row of a table whose file will not play as the user expects: a file that is not
// what the row plays, a sound longer than the player loads, blocks the driver skips, a
// frame the player cannot hold. The build and the editor's status line both show them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "builder/build_presentation.h"
#include "media/media_info.h"
#include "script/script_table.h"

struct RowWarning {
  int row;           // 0-based, as in the table
  std::string file;  // the row's file name as the script holds it
  MediaProblem kind;
  std::string text;  // one English sentence about the file, without its name
  MediaFacts facts;  // what was read of the file, for saying it in other words
};

// In row order; a row may give several. Rows the build would not write give none, and a
// table of whole sounds (ScriptSoundsWhole) gives none of a sound longer than the player
// loads, which it plays to its end. Each
// file is found as the build finds it: through `rowFilePath`, else by its name as it stands.
std::vector<RowWarning> presentationWarnings(const ScriptTable& table, RowFilePath rowFilePath = nullptr);

// The player counts an animation's frames in a signed word: a header that states 32,768
// or more is a negative count, and not one frame is shown. The sentence that says so
// (without the file's name), or empty for a count the player takes as it is.
std::string frameCountProblem(uint16_t statedFrames);

// "row 3, SIREN.WAV: not a VOC sound but a WAV file: convert it with clipshow-convert"
std::string rowWarningText(const RowWarning& warning);
