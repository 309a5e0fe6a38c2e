#include "editor/instruction_entry.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "editor/dialogs.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "kit/file_picker.h"
#include "kit/menu.h"

namespace {

const MenuItem menuItems[] = {
    {0, 0, "Ejecutar Sonido", 'S', 1},
    {1, 0, "Ejecutar Animaci\xA2n", 'A', 2},
    {2, 0, "Parar Sonido", 'P', 3},
    {3, 0, "Esperar al Sonido", 'E', 4},
};

const MenuSpec commandMenuSpec = {
    9, 29, 14, 51, 0, attr(LightBlue, Green), attr(DarkGrey, Black), menuItems, 4, 1, 25, 1,
    attr(White, Green), attr(Yellow, Green), attr(Black, LightGrey),
};

std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string relativeToCurrentDirectory(const std::string& fullPath) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return fullPath;
  const std::vector<std::string> base = pathParts(cwd), target = pathParts(fullPath);
  size_t common = 0;
  while (common < base.size() && common < target.size() && base[common] == target[common]) ++common;
  std::string relative;
  for (size_t i = common; i < base.size(); ++i) relative += "../";
  for (size_t i = common; i < target.size(); ++i) relative += target[i] + (i + 1 < target.size() ? "/" : "");
  return relative;
}

// Whether a relative path stays below the current directory and reads as the same file
// when built: a backslash or a drive would make it a DOS path.
bool insideCurrentDirectory(const std::string& relative) {
  const bool drive = relative.size() > 1 && std::isalpha(static_cast<unsigned char>(relative[0])) && relative[1] == ':';
  return !relative.empty() && relative[0] != '/' && relative != ".." && relative.compare(0, 3, "../") != 0 &&
         relative.find('\\') == std::string::npos && !drive;
}

}  // namespace

std::string pathForRow(const std::string& fullPath) {
  const std::string relative = relativeToCurrentDirectory(fullPath);
  if (insideCurrentDirectory(relative) && relative.size() < FileNameSize) return relative;
  if (fullPath.size() < FileNameSize) return fullPath;
  return relative.size() < FileNameSize ? relative : std::string();
}

int commandMenu() {
  const int tag = runMenu(commandMenuSpec);
  return tag < 0 ? -1 : tag + 1;
}

void enterInstruction() {
  const int code = commandMenu();
  if (code < 0) return;
  ScriptRow& row = scriptTable.rows[currentRow()];
  const ScriptRow before = row;
  drawRowNormal();
  row.code = static_cast<uint8_t>(code);
  row.used = 1;
  drawRowHighlight();
  if (code == static_cast<int>(InstructionCode::StopSound) || code == static_cast<int>(InstructionCode::WaitSound)) return;

  const bool animation = code == static_cast<int>(InstructionCode::PlayAnimation);
  const std::string picked = pickFile(animation ? "*.FLI" : "*.VOC");
  if (picked.empty()) {
    drawRowNormal();
    row.code = 0;
    row.used = 0;
    drawRowHighlight();
    return;
  }
  const std::string stored = pathForRow(picked);
  if (stored.empty()) {
    row = before;
    drawRowNormal();
    drawRowHighlight();
    beep(600, 200);
    return;
  }
  std::memcpy(row.fileName, stored.c_str(), stored.size() + 1);
  drawRowHighlight();
  if (!animation) return;

  setTextCursor(true);
  consoleTextColour(15);
  consoleBackground(5);
  const int line = tableView.topRow + tableView.cursorRow, column = tableView.leftColumn + 34;
  consoleGoto(column, line);
  consolePrint("   ");
  consoleGoto(column, line);
  consolePrint(row.repeatText);
  do {
    lineEntry(row.repeatText, line, column, 3);
  } while (repeatValue(row.repeatText) == 0);
  setTextCursor(false);
  drawRowHighlight();
}
