// The editor's machine as the editor and the window kit see it: the colour text screen
// and its cursor, the console output that writes into it, keys as DOS key codes, tones on
// the speaker, the status line, the preview and the program's exit. Files are a seam of
// their own (files/files.h). Everything above this header is the same on every machine
// and needs no standard library; below it, the host's terminal front end
// (platform/terminal) or DOS (platform/dos).
#pragma once
#include <stddef.h>
#include <stdint.h>

// The text screen: 25 lines of 80 cells, each a code page 437 character byte followed by
// an attribute byte (background in the high four bits, foreground in the low four), the
// hardware cursor, and the console output that writes into it at 1-based positions in
// the current colours. The machine shows this buffer; the editor only writes it.

constexpr int ScreenColumns = 80;
constexpr int ScreenLines = 25;
constexpr int TextScreenBytes = ScreenColumns * ScreenLines * 2;

// The PC's 16 text colours; backgrounds take the first eight.
enum PcColour : uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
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

constexpr uint8_t KeyCtrlC = 3, KeyCtrlG = 7, KeyBackspace = 8, KeyCtrlH = 8, KeyEnter = 13, KeyEsc = 27;
// Scan codes of the extended keys, which follow a 0 byte.
constexpr uint8_t ScanF2 = 60, ScanHome = 71, ScanUp = 72, ScanPageUp = 73, ScanLeft = 75, ScanRight = 77,
                  ScanEnd = 79, ScanDown = 80, ScanPageDown = 81, ScanInsert = 82, ScanDelete = 83;
constexpr uint8_t ScanF1 = 59, ScanF4 = 62, ScanF5 = 63;

// DOS function 07h: one key byte, no echo, no Ctrl+C check. The screen is shown first.
uint8_t readKey();
// DOS function 0Bh: whether a key byte is waiting.
bool keyWaiting();
// Reads and drops every key byte already waiting.
void flushKeys();

// A tone of `hz` for `ms` milliseconds on the PC speaker; returns when it has sounded.
void beep(uint16_t hz, uint16_t ms);

// One line in words about what the last command did, shown by the machine over the text
// screen, never in its cells (line 25; the host's terminal draws it over line 24 when it
// has only 24) until the next key. Code page 437, at most 80 characters; null or empty
// takes it away.
void statusLine(const char* cp437Text);
// A line that stays while a dialog is open: shown at once and again whenever the line
// about the last key has gone, until another takes its place or null takes it away (and
// with it the line, if that is what shows). The same limits as statusLine's.
void statusHold(const char* cp437Text);

// F5: the presentation of the current table built to a file of the machine's choosing
// and shown by the machine's player (on the host in a window of its own, on DOS in the
// editor's place); the screen, the keys and the status line come back as they were.
enum class PreviewResult : uint8_t {
  Played,        // the player showed it and ended
  BuildFailed,   // the build callback returned false
  NoTemporary,   // no place for the file; `detail` says why
  NoDisplay,     // no window can be opened here; `detail` holds the player's why, if it said one
  NoPlayer,      // clipshow-play is neither beside the editor nor on the PATH
  PlayerFailed,  // the player could not start or ended otherwise than a presentation does; `detail` says how
  NotRun,        // DOS could not run the presentation; `detail` says why
};
// `build` writes the presentation to `path`, returning whether it did. `detail` (code
// page 437, `detailSize` bytes) gets the why of NoTemporary, NoDisplay and PlayerFailed.
PreviewResult previewPresentation(bool (*build)(const char* path, void* context), void* context, char* detail,
                                  size_t detailSize);

// A text for standard output once the program has ended and the screen is back.
void setExitMessage(const char* text);
const char* exitMessage();
// Ends the program with `code`, the screen, cursor and keyboard as they were.
[[noreturn]] void programExit(int code);

// Copies of the text screen kept while windows cover it, one per open window of the kit.
// The machine keeps them (on DOS outside the program's own 64 KiB).
constexpr int KeptScreenCount = 10;
// The whole screen into copy `slot`.
void keepScreen(int slot);
// The cells of one rectangle (0-based screen rows and columns, inclusive) back from copy
// `slot`.
void restoreScreenArea(int slot, int top, int left, int bottom, int right);
