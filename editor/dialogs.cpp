#include "editor/dialogs.h"

#include "console/console.h"
#include "editor/editor_hooks.h"
#include "editor/script_commands.h"
#include "editor/status_texts.h"
#include "files/text_bytes.h"
#include "kit/file_picker.h"
#include "kit/menu.h"
#include "kit/window.h"

namespace {

bool refused(uint8_t c) { return c != 0 && findChar(" \"*,./:;<>?@", static_cast<char>(c)) != nullptr; }

bool refusedIn(FieldKind kind, uint8_t c) {
  if (kind == FieldKind::Name) return refused(c);
  return c != KeyEnter && c != KeyBackspace && (c < '0' || c > '9');
}

}  // namespace

int lineEntry(char* text, int line, int column, int maxLength, FieldKind kind) {
  int pos = static_cast<int>(textLength(text));
  for (;;) {
    consoleGoto(column + pos, line);
    uint8_t key = readKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    if (key == 0) {
      readKey();
    } else if (key == KeyEsc) {
      return KeyEsc;
    } else if (refusedIn(kind, key)) {
      statusRefusedCharacter(kind, key);
      beep(100, 100);
    } else if (key == KeyEnter) {
      return 0;
    } else if (key == KeyBackspace) {
      if (pos > 0) {
        --pos;
        consoleGoto(column + pos, line);
        consolePutChar(' ');
        text[pos] = 0;
      } else {
        statusNothingToErase();
        beep(500, 50);
      }
    } else if (pos + 1 > maxLength) {
      statusFieldFull(kind, maxLength);
      beep(1000, 100);
    } else {
      consoleGoto(column + pos, line);
      consolePutChar(key);
      text[pos++] = static_cast<char>(key);
      text[pos] = 0;
    }
  }
}

bool fileNameDialog(NameDialogKind kind, char* path) {
  const bool save = kind == NameDialogKind::Save;
  const uint8_t windowAttr = save ? attr(White, Magenta) : attr(White, Red);
  openWindow(14, 31, 17, 50, 0, windowAttr, windowAttr);
  addShadow(attr(DarkGrey, Black));
  windowPrint(save ? "\x1B"
                     "AS"
                     "Archivo (sin ext.)"
                   : "\x1B"
                     "AN"
                     "Archivo (sin ext.)");
  consoleBackground(save ? 5 : 4);
  flushKeys();
  showCursor();
  // Both windows read alike: the status line says which command is asking.
  holdDialogLine(save ? DialogLine::SaveName : DialogLine::BuildName);
  char name[9] = "";
  lineEntry(name, 17, 37, 8);
  statusHold(nullptr);
  closeWindow();
  hideCursor();
  if (name[0]) {
    // Eight characters of the screen are at most 24 bytes of any machine's spelling.
    screenToFileName(name, path, PathBytes - 4);
    const char* extension = save ? ".c&d" : ".exe";
    copyBytes(path + textLength(path), extension, textLength(extension) + 1);
    return true;
  }
  holdDialogLine(save ? DialogLine::SaveList : DialogLine::BuildList);
  const bool picked = pickFile(save ? "*.c&d" : "*.exe", path);
  statusHold(nullptr);
  return picked;
}

void confirmExit() {
  if (!openWindow(16, 30, 20, 50, 0, attr(White, Magenta), attr(White, Magenta))) quitEditor();
  addShadow(attr(DarkGrey, Black));
  windowPrint(
      "\x1B"
      "A_"
      "SALIR DEL PROGRAMA!"
      "\n"
      "\x1B"
      "A["
      " \xA8 Est\xA0 seguro ? "
      "\x1B"
      "A^"
      "S"
      "\b");
  flushKeys();
  showCursor();
  if (unsavedChanges()) holdDialogLine(DialogLine::UnsavedExit);
  const uint8_t answer = chooseKey("SN", 'S');
  statusHold(nullptr);
  if (answer == 'S') quitEditor();
  closeWindow();
  hideCursor();
}

void quitEditor() {
  consoleTextColour(7);
  consoleBackground(0);
  consoleClear();
  programExit(1);
}
