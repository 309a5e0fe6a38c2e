/*
 * Runs a file list in a pop-up window until the user picks a file or presses Esc. pickFile loads
 * the current directory into a Picker, then repeats draw, read a key, act: movement keys shift the
 * bar, Enter on a directory reloads the list there, and Enter on a file ends the loop with its
 * full path. The draw step needs the kit window to be open, because it writes to whichever window
 * is active.
 */
#include "kit/file_picker.h"

#include <algorithm>
#include <cctype>

#include "console/console.h"
#include "kit/window.h"

namespace {

constexpr int Top = 2, Left = 20, Bottom = 16, Right = 60;
constexpr uint8_t WindowAttr = attr(White, Green), BarAttr = attr(Black, Cyan);

// The slash marks a directory on screen only; entry.name stays bare for comparing and joining
// paths.
std::string entryLabel(const PickerEntry& entry) {
  return fileNameToScreen(entry.directory ? entry.name + "/" : entry.name);
}

struct Picker {
  std::string directory;
  const char* pattern;
  std::vector<PickerEntry> entries;
  int selected = 0, first = 0;

  // Lines between the two borders: 16 - 2 - 1 = 13.
  int visible() const { return Bottom - Top - 1; }

  // `name` is the subdirectory just left, so that the bar lands on it in the parent's list.
  // Without a match the bar stays on the first entry.
  void load(const std::string& name) {
    listDirectory(directory, pattern, entries);
    selected = first = 0;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (entries[i].directory && entries[i].name == name) selected = i;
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
    windowTitle((" " + fileNameToScreen(joinPath(directory, pattern)) + " ").c_str());
    // Each line is blanked in its own attribute before its label, so the bar spans the full width
    // and a shorter name leaves nothing of a longer one.
    const std::string blank(width, ' ');
    for (int line = 0; line < visible(); ++line) {
      const int index = first + line;
      const uint8_t attribute = index == selected ? BarAttr : WindowAttr;
      windowWriteAt(line, 0, blank.c_str(), attribute);
      if (index < static_cast<int>(entries.size()))
        windowWriteAt(line, 1, entryLabel(entries[index]).substr(0, width - 2).c_str(), attribute);
    }
  }

  // Callers may overshoot either end, as the page keys do. The empty list must return first, since
  // std::clamp needs its lower bound not to exceed the upper.
  void move(int to) {
    const int last = static_cast<int>(entries.size()) - 1;
    if (last < 0) return;
    selected = std::clamp(to, 0, last);
    keepSelectedVisible();
  }

  // The search begins after the selected entry and wraps, so repeating a letter steps through its
  // matches. With 5 entries and entry 3 selected it tries 4, 0, 1, 2, 3.
  void jumpToLetter(char letter) {
    const int n = static_cast<int>(entries.size());
    for (int step = 1; step <= n; ++step) {
      const int i = (selected + step) % n;
      const char c = entries[i].name.empty() ? 0 : entries[i].name[0];
      if (c && std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(letter))) {
        move(i);
        return;
      }
    }
  }
};

}  // namespace

std::string pickFile(const char* pattern) {
  Picker picker;
  picker.directory = currentDirectory();
  picker.pattern = pattern;
  picker.load("");
  // Nothing has been opened yet, so these early returns need no closeWindow.
  if (picker.entries.empty()) return "";
  if (!openWindow(Top, Left, Bottom, Right, 0, WindowAttr, WindowAttr)) return "";

  std::string result;
  for (;;) {
    picker.draw();
    const uint8_t key = readKey();
    if (key == KeyEsc) break;
    if (key == KeyEnter && !picker.entries.empty()) {
      const PickerEntry entry = picker.entries[picker.selected];
      if (!entry.directory) {
        result = joinPath(picker.directory, entry.name);
        break;
      }
      if (entry.name == "..") {
        // The last path component must be taken before the directory is replaced: leaving /a/b
        // puts the bar on b in the list of /a.
        const std::string from = picker.directory.substr(picker.directory.find_last_of('/') + 1);
        picker.directory = parentDirectory(picker.directory);
        picker.load(from);
      } else {
        picker.directory = joinPath(picker.directory, entry.name);
        picker.load("");
      }
      continue;
    }
    // A 0 announces an extended key, whose scan code is the next byte read.
    if (key == 0) {
      switch (readKey()) {
        case ScanUp: picker.move(picker.selected - 1); break;
        case ScanDown: picker.move(picker.selected + 1); break;
        case ScanHome: picker.move(0); break;
        case ScanEnd: picker.move(static_cast<int>(picker.entries.size()) - 1); break;
        case ScanPageUp: picker.move(picker.selected - picker.visible()); break;
        case ScanPageDown: picker.move(picker.selected + picker.visible()); break;
        default: break;
      }
    } else if (key > ' ' && key < 127) {
      picker.jumpToLetter(static_cast<char>(key));
    }
  }
  closeWindow();
  return result;
}
