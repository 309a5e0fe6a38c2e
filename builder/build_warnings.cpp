/*
 * Walks the used rows that play a sound or an animation, resolves each row's file name to a path
 * and ties what the media check finds there to the row.
 */
#include "builder/build_warnings.h"

std::vector<RowWarning> presentationWarnings(const ScriptTable& table, RowFilePath rowFilePath) {
  std::vector<RowWarning> warnings;
  const int n = usedRowCount(table);
  for (int i = 0; i < n; ++i) {
    const ScriptRow& row = table.rows[i];
    bool sound = row.code == static_cast<uint8_t>(InstructionCode::PlaySound);
    bool animation = row.code == static_cast<uint8_t>(InstructionCode::PlayAnimation);
    if (!sound && !animation) continue;
    std::string path = row.fileName;
    if (rowFilePath) {
      char found[PathBytes];
      if (!rowFilePath(row.fileName, found)) {
        // With no path to hand to the media check, the finding is made here, with empty facts.
        warnings.push_back(
            {i, row.fileName, MediaProblem::Unreadable, "it cannot be found", {MediaKind::Missing, {}, {}}});
        continue;
      }
      path = found;
    }
    for (MediaWarning& w : checkMediaFile(path, sound))
      warnings.push_back({i, row.fileName, w.problem, std::move(w.text), w.facts});
  }
  return warnings;
}

// Rows count from 0 in the table and from 1 in the text: row 2 reads "row 3".
std::string rowWarningText(const RowWarning& warning) {
  return "row " + std::to_string(warning.row + 1) + ", " + warning.file + ": " + warning.text;
}
