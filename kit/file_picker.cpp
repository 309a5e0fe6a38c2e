#include "kit/file_picker.h"

#include "console/console.h"
#include "files/files.h"
#include "kit/window.h"

namespace {

constexpr int Top = 2, Left = 20, Bottom = 16, Right = 60;
constexpr uint8_t WindowAttr = attr(White, Green), BarAttr = attr(Black, Cyan);
constexpr int LabelBytes = ScreenColumns + 1;

bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// What the list says where it cannot go on, in its own lines. A path that passes what
// the list keeps, for a folder to open or a file to choose:
static_assert(PathBytes == 512, "the text below says the longest path");
const char* const PathTooLong = "Camino de m\xA0s de 511 caracteres: la lista no lo abre.";
// After the number of names a full list left out, on its lower border (DOS has no status
// line) and on the status line.
const char* const NotShownTail = " nombres m\xA0s no caben ";
constexpr int NoteBytes = 36;

// " N nombres m\xA0s no caben " into `note` (NoteBytes).
void leftOutNote(int count, char* note) {
  char digits[11];
  int n = 0;
  do digits[n++] = char('0' + count % 10);
  while ((count /= 10) > 0);
  int at = 0;
  note[at++] = ' ';
  while (n > 0) note[at++] = digits[--n];
  for (const char* tail = NotShownTail; (note[at++] = *tail++) != 0;) {
  }
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An entry as the list shows it, a directory with a slash, cut to `width` cells.
void entryLabel(int entry, char* label, int width) {
  char name[LabelBytes];
  fileNameToScreen(listedName(entry), name, sizeof name);
  int n = 0;
  while (name[n] && n < width) label[n] = name[n], ++n;
  if (listedIsDirectory(entry) && n < width) label[n++] = '/';
  label[n] = 0;
}

struct Picker {
  char directory[PathBytes];
  const char* pattern;
  int count;
  int selected, first;
  char note[NoteBytes];  // the names left out, or empty

  // Lines between the two borders: 16 - 2 - 1 = 13.
  int visible() const { return Bottom - Top - 1; }

  void load(const char* name) {
    listDirectory(directory, pattern);
    count = listedCount();
    note[0] = 0;
    if (listedLeftOut() > 0) {
      leftOutNote(listedLeftOut(), note);
      statusLine(note);
    }
    selected = first = 0;
    for (int i = 0; i < count; ++i)
      if (listedIsDirectory(i) && sameText(listedName(i), name)) selected = i;
    keepSelectedVisible();
  }

  // Keeps first <= selected < first + visible(). With 13 lines and first at 0, selecting entry 13
  // moves first to 1.
  void keepSelectedVisible() {
    if (selected < first) first = selected;
    if (selected >= first + visible()) first = selected - visible() + 1;
  }

  void draw() {
    const KitWindow& w = *activeWindow();
    const int width = interiorWidth(w);
    // Border redrawn first so that a shorter title leaves no trace of a longer one.
    for (int column = Left + 1; column < Right; ++column) {
      screenChar(Top, column) = 0xC4;
      screenAttr(Top, column) = WindowAttr;
    }
    // The title keeps its end when it is long, so only the last cells are needed.
    char titlePath[PathBytes];
    char title[PathBytes + 2];
    int n = 0;
    while (directory[n]) titlePath[n] = directory[n], ++n;
    titlePath[n] = 0;
    if (!joinPath(titlePath, pattern)) titlePath[0] = 0;
    title[0] = ' ';
    fileNameToScreen(titlePath, title + 1, PathBytes);
    n = 0;
    while (title[n]) ++n;
    title[n] = ' ';
    title[n + 1] = 0;
    windowTitle(title);
    // The lower border too, with the note of names left out, if any.
    for (int column = Left + 1, at = 0; column < Right; ++column) {
      const bool noted = column >= Left + 2 && note[at];
      screenChar(Bottom, column) = noted ? uint8_t(note[at++]) : 0xC4;
      screenAttr(Bottom, column) = WindowAttr;
    }
    char blank[LabelBytes];
    for (n = 0; n < width && n < ScreenColumns; ++n) blank[n] = ' ';
    blank[n] = 0;
    for (int line = 0; line < visible(); ++line) {
      const int index = first + line;
      const uint8_t attribute = index == selected ? BarAttr : WindowAttr;
      windowWriteAt(line, 0, blank, attribute);
      if (index < count) {
        char label[LabelBytes];
        entryLabel(index, label, width - 2 < ScreenColumns ? width - 2 : ScreenColumns);
        windowWriteAt(line, 1, label, attribute);
      }
    }
  }

  void move(int to) {
    const int last = count - 1;
    if (last < 0) return;
    selected = to < 0 ? 0 : to > last ? last : to;
    keepSelectedVisible();
  }

  void jumpToLetter(char letter) {
    for (int step = 1; step <= count; ++step) {
      const int i = (selected + step) % count;
      const char c = listedName(i)[0];
      if (c && lowerCase(c) == lowerCase(letter)) {
        move(i);
        return;
      }
    }
  }
};

Picker picker;

}  // namespace

bool pickFile(const char* pattern, char* path) {
  path[0] = 0;
  if (!currentDirectory(picker.directory)) {
    if (fileFailure(lastFileError()) == FileFailure::NameTooLong) statusLine(PathTooLong);
    return false;
  }
  picker.pattern = pattern;
  picker.load("");
  if (picker.count == 0) return false;
  if (!openWindow(Top, Left, Bottom, Right, 0, WindowAttr, WindowAttr)) return false;

  for (;;) {
    picker.draw();
    const uint8_t key = readKey();
    if (key == KeyEsc) break;
    if (key == KeyEnter && picker.count > 0) {
      const int entry = picker.selected;
      if (!listedIsDirectory(entry)) {
        int n = 0;
        while (picker.directory[n]) path[n] = picker.directory[n], ++n;
        path[n] = 0;
        if (joinPath(path, listedName(entry))) break;
        path[0] = 0;
        statusLine(PathTooLong);
        continue;
      }
      if (sameText(listedName(entry), "..")) {
        char from[PathBytes];
        parentDirectory(picker.directory, from);
        picker.load(from);
      } else if (joinPath(picker.directory, listedName(entry))) {
        picker.load("");
      } else {
        statusLine(PathTooLong);
      }
      continue;
    }
    if (key == 0) {
      switch (readKey()) {
        case ScanUp: picker.move(picker.selected - 1); break;
        case ScanDown: picker.move(picker.selected + 1); break;
        case ScanHome: picker.move(0); break;
        case ScanEnd: picker.move(picker.count - 1); break;
        case ScanPageUp: picker.move(picker.selected - picker.visible()); break;
        case ScanPageDown: picker.move(picker.selected + picker.visible()); break;
        default: break;
      }
    } else if (key > ' ' && key < 127) {
      picker.jumpToLetter(static_cast<char>(key));
    }
  }
  closeWindow();
  return path[0] != 0;
}
