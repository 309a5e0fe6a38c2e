// The editor's machine as the editor, the window kit, the save and the build see it: the
// colour text screen and its cursor, the console output that writes into it, keys as DOS
// key codes, tones on the speaker, the program's exit, the files the save and the build
// write and read, and the file names and directories the file list walks. Everything
// above this header is the same on every machine and needs no standard library; below it,
// the host's terminal front end (platform/terminal) or DOS (platform/dos).
#pragma once
#include <stddef.h>
#include <stdint.h>

// The C library's memory and text functions, which the 16-bit build has no headers for:
// the compiler's own forms, which call the run-time library where they are not inlined.
inline void copyBytes(void* to, const void* from, size_t count) { __builtin_memcpy(to, from, count); }
inline void fillBytes(void* to, int value, size_t count) { __builtin_memset(to, value, count); }
inline size_t textLength(const char* text) { return __builtin_strlen(text); }
inline const char* findChar(const char* text, char c) { return __builtin_strchr(text, c); }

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
constexpr uint8_t ScanF1 = 59, ScanF5 = 63;

// DOS function 07h: one key byte, no echo, no Ctrl+C check. The screen is shown first.
uint8_t readKey();
// DOS function 0Bh: whether a key byte is waiting.
bool keyWaiting();
// Reads and drops every key byte already waiting.
void flushKeys();

// A tone of `hz` for `ms` milliseconds on the PC speaker; returns when it has sounded.
void beep(uint16_t hz, uint16_t ms);

// One line in words about what the last command did, shown by the machine outside the
// text screen (the host's terminal draws it on line 25, or over line 24 when it has only
// 24) until the next key. Code page 437, at most 80 characters; null or empty takes it
// away. A machine without such a line (DOS) does nothing.
void statusLine(const char* cp437Text);

// A file operation's failure in a few words of code page 437 Spanish ("no existe", "sin
// permiso", "disco lleno"), from the machine's error number; null for 0.
const char* fileErrorText(int error);
// The machine's error number of the last file call that failed (errno on the host, the
// DOS error code on DOS); 0 after clearFileError until a call fails.
int lastFileError();
void clearFileError();
// lastFileError, or, where `path` names a folder or a file of another kind that a file
// call refused without an error of its own, the number that says so.
int fileRefusalError(const char* path);
// Records "no such file" as the last file error.
void noteNoSuchFile();

// printf's formatting for the editor's texts: %s, %c, %d, %u, %ld, %lu and %%, with
// `-` and a width; the result cut to `size` bytes with its terminator. The length the
// whole text would have.
int formatText(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// F5: the presentation of the current table built to a file of the machine's choosing
// and shown by the machine's player in a window of its own; the screen, the keys and
// the status line come back as they were.
enum class PreviewResult : uint8_t {
  Played,        // the player showed it and ended
  NotAvailable,  // the machine has no preview (DOS): F5 does nothing
  BuildFailed,   // the build callback returned false
  NoTemporary,   // no place for the file; `detail` says why
  NoDisplay,     // no window can be opened here; `detail` holds the player's why, if it said one
  NoPlayer,      // clipshow-play is neither beside the editor nor on the PATH
  PlayerFailed,  // the player could not start or ended otherwise than a presentation does; `detail` says how
};
// `build` writes the presentation to `path`, returning whether it did. `detail` (code
// page 437, `detailSize` bytes) gets the why of NoTemporary, NoDisplay and PlayerFailed.
PreviewResult previewPresentation(bool (*build)(const char* path, void* context), void* context, char* detail,
                                  size_t detailSize);

struct ScriptTable;
// The build's warnings about what the files of a table's rows hold: a file that is not the
// VOC or FLI its row plays, an FLC, a sound longer than the player loads, sound blocks the
// driver skips, a frame the player cannot hold... How many there are, and of the first
// one its 0-based row into `row` and its words (code page 437 Spanish, without the row
// or the file's name) into `what` ("es un WAV") and `more`, what to do or what follows
// ("use clipshow-convert"; empty when there is nothing), each cut to `size` bytes. A
// file that cannot be read is the build's own failure, not a warning. A machine that
// does not read media (DOS) finds none.
int mediaWarnings(const ScriptTable& table, int* row, char* what, char* more, size_t size);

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

// Files, through handles as DOS hands them out. A handle is -1 when there is none.
using FileHandle = int;

// Opens an existing file for reading; -1 when it cannot be opened or is not a file of
// data (a directory, a device, a pipe). Reads do not wait for a writer.
FileHandle openFile(const char* path);
// Up to `count` bytes from the position on: the number read, 0 at the end, -1 on an error.
int32_t readFile(FileHandle file, void* bytes, uint16_t count);
// The number written, which is less than `count` when the disk is full; -1 on an error.
int32_t writeFile(FileHandle file, const void* bytes, uint16_t count);
// The position from the start; false when it cannot be set.
bool seekFile(FileHandle file, uint32_t position);
// The file's length, the position left at its start; -1 when it cannot be measured or
// does not fit a 32-bit record length (2 GiB and more).
int32_t fileLength(FileHandle file);
void closeFile(FileHandle file);
// Whether two names reach the same file, through links and other spellings (on the host
// the same device and inode; on DOS the same full name); false when either is missing.
bool sameFile(const char* a, const char* b);

// A file written in place of another: a new file in the target's directory that takes the
// target's name only once it is complete and on the disk.
// The handle to write the new file through, or -1 when the target is not a file that can
// be replaced (a directory, a device, a file its owner made read-only) or its directory
// takes no new file. A symbolic link is followed; the new file keeps the owner and
// permissions of the one it replaces.
FileHandle createReplacement(const char* path);
// After createReplacement returned -1: whether the target was a file it could replace but
// its folder took no new file beside it.
bool replacementFolderRefused();
// Commits the new file to the disk, closes it and puts it in place of the target. False
// when anything failed, an earlier write included; the new file is then removed and the
// target left as it was.
bool commitReplacement(FileHandle file);
// Closes and removes the new file; the target stays as it was.
void abandonReplacement(FileHandle file);
// Starts the disk writes of what the new file holds so far without waiting for them, so
// that its commit has less left to wait for.
void startReplacementWrites(FileHandle file);

// Why a copy between files ended.
enum class CopyEnd : uint8_t {
  Done,  // at the end of the source, or the limit reached
  ReadFailed,
  WriteFailed,  // an error or a full disk
  NoMemory,     // it needed a buffer and none could be had
};
// Copies at most `limit` bytes of `source`, from its position on, onto `output` at its
// position, the machine's own way: on the host in the kernel where it can, else through a
// buffer of 1 MiB; on DOS through a memory block of 10,000 bytes of its own. The bytes
// copied, at most INT32_MAX; `end` says why it stopped. Both files stay open, each past
// what was copied.
int32_t copyBetweenFiles(FileHandle output, FileHandle source, uint32_t limit, CopyEnd& end);

// File names and directories. Names are kept as the machine spells them (UTF-8 on the
// host, code page 437 on DOS); the screen shows them in code page 437. Texts are
// zero-terminated and cut to the `size` bytes they are given.

// Room for a path and its terminator.
constexpr int PathBytes = 512;
// Room for a path the editor keeps from one command to the next: DOS's full names stop
// well within 128 bytes, and its one data segment has little room left.
#ifdef CLIPSHOW_DOS
constexpr int KeptPathBytes = 128;
#else
constexpr int KeptPathBytes = PathBytes;
#endif

// `name` as the text screen shows it.
void fileNameToScreen(const char* name, char* text, int size);
// A name typed on the text screen as the machine spells it.
void screenToFileName(const char* text, char* name, int size);

constexpr int PickerMaxEntries = 500;

// The absolute path of the current directory into `path` (PathBytes); false when the
// machine cannot say or it does not fit.
bool currentDirectory(char* path);
// `name` added to the directory in `path` (PathBytes); false, with `path` as it was,
// when the result does not fit.
bool joinPath(char* path, const char* name);
// `path` (PathBytes), an absolute directory, made the directory above it; the name it
// left goes to `left` (PathBytes), empty at the root.
void parentDirectory(char* path, char* left);
// `fullPath` relative to the current directory into `relative` (`size` bytes); false
// when it cannot be said that way or does not fit.
bool relativeToCurrentDirectory(const char* fullPath, char* relative, int size);

// The entries of one directory as the file list shows them: ".." (except at the root),
// then the subdirectories, then the files whose names match `pattern` without regard to
// case, each group sorted by name, hidden names left out, at most PickerMaxEntries. The
// machine keeps them until the next listing. The number of entries, or -1 when the
// directory cannot be read (then "..", except at the root, is the one entry kept).
int listDirectory(const char* directory, const char* pattern);
int listedCount();
// The name of an entry; the text may last only until the next call.
const char* listedName(int entry);
bool listedIsDirectory(int entry);
// The path the build opens for the file name a row holds, into `path` (PathBytes); false
// when there is no such file. DOS opens the name itself; the host finds a name saved on
// DOS (a drive, backslashes, any case) with every drive on the current directory.
bool rowFilePath(const char* fileName, char* path);
