// The editor's machine as the editor, the window kit, the save and the build see it: the
// colour text screen and its cursor, the console output that writes into it, keys as DOS
// key codes, tones on the speaker, the program's exit, and the file names and directories
// the file list walks. Everything above this header is the same on every machine; below
// it, the host's terminal front end (platform/terminal) or DOS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The text screen: 25 lines of 80 cells, each a code page 437 character byte followed by
// an attribute byte (background in the high four bits, foreground in the low four), the
// hardware cursor, and the console output that writes into it at 1-based positions in
// the current colours. The machine shows this buffer; the editor only writes it.

constexpr int ScreenColumns = 80;
constexpr int ScreenLines = 25;
constexpr int TextScreenBytes = ScreenColumns * ScreenLines * 2;

// The PC's 16 text colours; backgrounds take the first eight.
enum PcColour : uint8_t {
  Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGrey,
  DarkGrey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White,
};

// The attribute byte of `foreground` on `background`.
constexpr uint8_t attr(uint8_t foreground, uint8_t background) {
  return static_cast<uint8_t>(background << 4 | foreground);
}

constexpr uint16_t CursorHidden = 0xFFFF;
constexpr uint16_t CursorUnderline = 0x0607;

struct TextScreen {
  uint8_t cells[TextScreenBytes];
  int cursorLine;    // 0-based
  int cursorColumn;  // 0-based
  uint16_t cursorShape;
};

extern TextScreen textScreen;

inline uint8_t& screenChar(int row, int column) {
  return textScreen.cells[(row * ScreenColumns + column) * 2];
}
inline uint8_t& screenAttr(int row, int column) {
  return textScreen.cells[(row * ScreenColumns + column) * 2 + 1];
}
inline bool cursorVisible() { return (textScreen.cursorShape & 0x2000) == 0; }

// BIOS video service 01h: the cursor's start/end scan lines; bit 5 of the start hides it.
void setCursorShape(uint16_t shape);
// 0-based hardware cursor position, clipped to the screen.
void setCursorPosition(int row, int column);
// The table's text cursor: the underline, or none.
inline void setTextCursor(bool visible) { setCursorShape(visible ? CursorUnderline : CursorHidden); }

// Console output, 1-based columns and lines like the DOS console library it stands for.
void consoleGoto(int column, int line);
void consoleTextColour(uint8_t foreground);
void consoleBackground(uint8_t background);
uint8_t consoleAttribute();
void consolePutChar(uint8_t c);
void consolePrint(const char* text);
// Fills the screen with spaces in the current colours and homes the cursor.
void consoleClear();
// Back to the start-up state: blank screen, light grey on black, cursor at the top left.
void resetTextScreen();

// Keys, as DOS console input hands them over: one byte for a plain key, 0 and then the
// scan code for an extended key.

constexpr uint8_t KeyCtrlC = 3, KeyCtrlG = 7, KeyBackspace = 8, KeyCtrlH = 8, KeyEnter = 13,
                  KeyEsc = 27;
// Scan codes of the extended keys, which follow a 0 byte.
constexpr uint8_t ScanF2 = 60, ScanHome = 71, ScanUp = 72, ScanPageUp = 73, ScanLeft = 75,
                  ScanRight = 77, ScanEnd = 79, ScanDown = 80, ScanPageDown = 81, ScanInsert = 82,
                  ScanDelete = 83;

// DOS function 07h: one key byte, no echo, no Ctrl+C check. The screen is shown first.
uint8_t readKey();
// DOS function 0Bh: whether a key byte is waiting.
bool keyWaiting();
// Reads and drops every key byte already waiting.
void flushKeys();

// A tone of `hz` for `ms` milliseconds on the PC speaker; returns when it has sounded.
void beep(uint16_t hz, uint16_t ms);

// A text for standard output once the program has ended and the screen is back.
void setExitMessage(const char* text);
const char* exitMessage();
// Ends the program with `code`, the screen, cursor and keyboard as they were.
[[noreturn]] void programExit(int code);

// File names and directories. Names are kept as the machine spells them (UTF-8 on the
// host); the screen shows them in code page 437.

// `name` as the text screen shows it.
std::string fileNameToScreen(const std::string& name);
// A name typed on the text screen as the machine spells it.
std::string screenToFileName(const std::string& text);

constexpr int PickerMaxEntries = 500;

struct PickerEntry {
  std::string name;
  bool directory;
};

// The absolute path of the current directory.
std::string currentDirectory();
// `name` inside `directory`.
std::string joinPath(const std::string& directory, const std::string& name);
// The directory above an absolute one.
std::string parentDirectory(const std::string& directory);
// The entries of one directory as the file list shows them: ".." (except at the root),
// then the subdirectories, then the files whose names match `pattern` without regard to
// case, each group sorted by name, hidden names left out, at most PickerMaxEntries.
// False when the directory cannot be read.
bool listDirectory(const std::string& directory, const char* pattern, std::vector<PickerEntry>& entries);
// The path the build opens for the file name a row holds; false when there is no such
// file. DOS opens the name itself; the host finds a name saved on DOS (a drive,
// backslashes, any case) with every drive on the current directory.
bool rowFilePath(const char* fileName, std::string& path);
