#include "platform/terminal/terminal.h"

#include <curses.h>
#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/console.h"
#include "console/status_line.h"
#include "files/codepage.h"
#include "platform/terminal/console_hooks.h"
#include "platform/terminal/speaker.h"

namespace {

// Most terminals send a lone Esc with nothing behind it; waiting longer for the rest of
// a sequence only makes Esc feel slow.
constexpr int EscapeDelayMs = 25;
// A resize whose signal arrives just before the key read starts to wait does not wake it;
// the read wakes this often to look for one.
constexpr int ResizeLookMs = 200;

SCREEN* cursesScreen = nullptr;
bool active = false;
bool utf8Output = true;
ColourDepth depth = ColourDepth::Mono;
bool tooSmall = false;
bool forceRedraw = true;
HostHooks savedHooks;

// What was last drawn, so that polling for keys does not redraw an unchanged screen.
uint8_t shownCells[TextScreenBytes];
char shownStatus[ScreenColumns + 1];
int shownCursorLine = -1;
int shownCursorColumn = -1;
bool shownCursorVisible = false;

// The bytes of the extended key being handed out.
uint8_t queuedKey[2];
int queuedCount = 0;
int queuedNext = 0;

// Restoring from a signal handler may only use async-signal-safe calls, so the terminal
// settings and the escape sequences that undo the full-screen mode are prepared here.
int ttyFd = -1;
struct termios savedTermios;
char restoreSequence[256];
volatile sig_atomic_t restoreLength = 0;
volatile sig_atomic_t restoreArmed = 0;

constexpr int ExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction savedExitActions[std::size(ExitSignals)];
struct sigaction savedCrashActions[std::size(CrashSignals)];
bool atexitDone = false;

void restoreFromSignal() {
  if (!restoreArmed) return;
  restoreArmed = 0;
  ssize_t ignored = write(ttyFd, restoreSequence, static_cast<size_t>(restoreLength));
  (void)ignored;
  tcsetattr(ttyFd, TCSANOW, &savedTermios);
}

void onExitSignal(int sig) {
  restoreFromSignal();
  _exit(128 + sig);
}

void onCrashSignal(int sig) {
  restoreFromSignal();
  // The default action then ends the program as the crash would have, with its core.
  signal(sig, SIG_DFL);
  raise(sig);
}

void appendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  size_t length = std::strlen(value);
  size_t used = static_cast<size_t>(restoreLength);
  if (used + length > sizeof restoreSequence) return;
  std::memcpy(restoreSequence + used, value, length);
  restoreLength = static_cast<sig_atomic_t>(used + length);
}

void prepareSignalRestore() {
  restoreLength = 0;
  // CAN first: it aborts an escape sequence that ncurses may have been halfway through.
  restoreSequence[0] = 0x18;
  restoreLength = 1;
  appendCapability("sgr0");
  appendCapability("op");
  appendCapability("cnorm");
  appendCapability("rmkx");
  appendCapability("rmcup");
}

void installSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int sig : ExitSignals) sigaddset(&action.sa_mask, sig);
  action.sa_handler = onExitSignal;
  for (size_t i = 0; i < std::size(ExitSignals); ++i)
    sigaction(ExitSignals[i], &action, &savedExitActions[i]);
  action.sa_handler = onCrashSignal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (size_t i = 0; i < std::size(CrashSignals); ++i)
    sigaction(CrashSignals[i], &action, &savedCrashActions[i]);
}

void removeSignalHandlers() {
  for (size_t i = 0; i < std::size(ExitSignals); ++i)
    sigaction(ExitSignals[i], &savedExitActions[i], nullptr);
  for (size_t i = 0; i < std::size(CrashSignals); ++i)
    sigaction(CrashSignals[i], &savedCrashActions[i], nullptr);
}

void setUpColours() {
  depth = ColourDepth::Mono;
  if (!has_colors() || start_color() != OK) return;
  depth = chooseColourDepth(true, COLORS, COLOR_PAIRS);
  if (depth == ColourDepth::Mono) return;
  // Pair 0 cannot be set with init_pair; make it the PC's start-up light grey on black.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  for (int attribute = 0; attribute < 0x80; ++attribute) {
    CellColour c = cellColour(static_cast<uint8_t>(attribute), depth);
    if (c.pair != 0) init_pair(c.pair, c.foreground, c.background);
  }
}

void drawTooSmall(int columns, int lines) {
  char message[256];
  tooSmallMessage(columns, lines, message, sizeof message);
  erase();
  attrset(A_NORMAL);
  // Wrap at the terminal's width between words so the message stays readable.
  int row = 0, column = 0;
  const char* p = message;
  while (*p != 0 && row < lines) {
    if (*p == '\n') {
      ++row;
      column = 0;
      ++p;
      continue;
    }
    const char* wordEnd = p;
    int width = 0;  // in characters: the text is UTF-8
    while (*wordEnd != 0 && *wordEnd != ' ' && *wordEnd != '\n') {
      if ((static_cast<unsigned char>(*wordEnd) & 0xC0) != 0x80) ++width;
      ++wordEnd;
    }
    if (column > 0 && column + width > columns) {
      ++row;
      column = 0;
      if (row >= lines) break;
    }
    mvaddnstr(row, column, p, static_cast<int>(wordEnd - p));
    column += width;
    p = wordEnd;
    if (*p == ' ') {
      if (column > 0 && column < columns) ++column;
      ++p;
    }
  }
  curs_set(0);
  refresh();
}

void render() {
  int lines, columns;
  getmaxyx(stdscr, lines, columns);
  if (lines < TerminalMinLines || columns < TerminalMinColumns) {
    if (!tooSmall || forceRedraw) drawTooSmall(columns, lines);
    tooSmall = true;
    forceRedraw = false;
    return;
  }
  if (tooSmall) {
    tooSmall = false;
    forceRedraw = true;
  }
  bool visible = cursorVisible();
  const char* status = currentStatusLine();
  if (!forceRedraw && std::memcmp(shownCells, textScreen.cells, TextScreenBytes) == 0 &&
      std::strcmp(shownStatus, status) == 0 && shownCursorVisible == visible &&
      (!visible ||
       (shownCursorLine == textScreen.cursorLine && shownCursorColumn == textScreen.cursorColumn))) {
    return;
  }
  if (forceRedraw) erase();
  const int statusRow = status[0] ? statusLineRow(lines) : -1;
  const size_t statusLength = std::strlen(status);
  cchar_t row[ScreenColumns];
  for (int line = 0; line < ScreenLines && line < lines; ++line) {
    for (int column = 0; column < ScreenColumns; ++column) {
      // The status line is drawn over the screen's cells, never into them.
      const bool onStatus = line == statusRow;
      uint8_t character = onStatus ? (column >= 1 && static_cast<size_t>(column - 1) < statusLength
                                          ? static_cast<uint8_t>(status[column - 1])
                                          : ' ')
                                   : screenChar(line, column);
      CellColour colour = cellColour(onStatus ? StatusLineAttribute : screenAttr(line, column), depth);
      attr_t attributes = A_NORMAL;
      if (colour.bold) attributes |= A_BOLD;
      if (colour.reverse) attributes |= A_REVERSE;
      wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(character)), 0};
      if (!utf8Output && text[0] >= 0x80) text[0] = L'?';
      setcchar(&row[column], text, attributes, colour.pair, nullptr);
    }
    mvadd_wchnstr(line, 0, row, ScreenColumns);
  }
  std::memcpy(shownCells, textScreen.cells, TextScreenBytes);
  std::snprintf(shownStatus, sizeof shownStatus, "%s", status);
  shownCursorVisible = visible;
  shownCursorLine = textScreen.cursorLine;
  shownCursorColumn = textScreen.cursorColumn;
  if (visible && textScreen.cursorLine < lines) {
    move(textScreen.cursorLine, textScreen.cursorColumn);
    curs_set(1);
  } else {
    curs_set(0);
  }
  forceRedraw = false;
  refresh();
}

// After a lone Esc ncurses has waited for the rest of a known sequence. Whatever follows
// at once is an Alt combination or a sequence of a key this terminal description does not
// know; both are dropped whole rather than leaking into the editor as letters.
// Returns true when the Esc stands alone.
bool escapeStandsAlone() {
  timeout(0);
  wint_t next;
  int kind = get_wch(&next);
  if (kind == ERR) return true;
  if (kind == KEY_CODE_YES) {
    if (next == KEY_RESIZE) forceRedraw = true;
    return false;
  }
  if (next == 27) {
    // Two Esc presses in quick succession: keep both.
    unget_wch(next);
    return true;
  }
  if (next == '[' || next == 'O') {
    // Parameters and intermediates, then one final byte.
    bool csi = next == '[';
    for (int guard = 0; guard < 32; ++guard) {
      if (get_wch(&next) == ERR) break;
      if (!csi || (next >= 0x40 && next <= 0x7E)) break;
    }
  }
  return false;
}

// Reads keys until one has DOS bytes (stored in `out`, count returned) or, without
// `wait`, until none is waiting (0).
int readKey(bool wait, uint8_t out[2]) {
  int failures = 0;
  for (;;) {
    timeout(wait ? ResizeLookMs : 0);
    wint_t ch;
    errno = 0;
    const auto asked = std::chrono::steady_clock::now();
    int kind = get_wch(&ch);
    if (kind == ERR) {
      if (!wait) return 0;
      if (std::chrono::steady_clock::now() - asked >= std::chrono::milliseconds(ResizeLookMs / 2)) {
        failures = 0;  // the wait ran out: the next read looks for a resize
        continue;
      }
      // A blocking read fails for good only when the terminal has gone away.
      if (errno != EINTR && ++failures > 100) {
        terminalStop();
        std::exit(1);
      }
      continue;
    }
    failures = 0;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
      forceRedraw = true;
      render();
      continue;
    }
    if (tooSmall) continue;  // the user cannot see what the keys would do
    bool isKeyCode = kind == KEY_CODE_YES;
    if (!isKeyCode && ch == 27 && !escapeStandsAlone()) {
      if (forceRedraw) render();
      continue;
    }
    int count = translateKey(static_cast<int>(ch), isKeyCode, out);
    if (count > 0) return count;
  }
}

int terminalNextKey(bool wait) {
  if (queuedNext < queuedCount) return queuedKey[queuedNext++];
  if (!active) return savedHooks.nextKey(wait);
  render();
  uint8_t bytes[2];
  int count = readKey(wait, bytes);
  if (count == 0) return -1;
  queuedKey[0] = bytes[0];
  queuedKey[1] = bytes[1];
  queuedCount = count;
  queuedNext = 1;
  return bytes[0];
}

void terminalTone(uint16_t hz, uint16_t ms) {
  if (active) render();
  speakerPlay(hz, ms);
}

void terminalBell() {
  if (!active) return;
  beep();
}

[[noreturn]] void terminalExit(int code) {
  terminalStop();
  std::exit(code);
}

bool localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

size_t tooSmallMessage(int columns, int lines, char* out, size_t capacity) {
  int n = std::snprintf(out, capacity,
                        "CLIPSHOW necesita una terminal de al menos %dx%d; ésta es de %dx%d. "
                        "Agrándela.\n\n"
                        "CLIPSHOW needs a terminal of at least %dx%d; this one is %dx%d. "
                        "Enlarge it.",
                        TerminalMinColumns, TerminalMinLines, columns, lines, TerminalMinColumns,
                        TerminalMinLines, columns, lines);
  if (n < 0) return 0;
  return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

int translateKey(int ch, bool isKeyCode, uint8_t out[2]) {
  if (isKeyCode) {
    int scan = -1;
    switch (ch) {
      case KEY_BACKSPACE: out[0] = 8; return 1;
      case KEY_ENTER: out[0] = 13; return 1;
      case KEY_UP: scan = 72; break;
      case KEY_DOWN: scan = 80; break;
      case KEY_LEFT: scan = 75; break;
      case KEY_RIGHT: scan = 77; break;
      case KEY_HOME:
      case KEY_A1:
      case KEY_FIND: scan = 71; break;
      case KEY_END:
      case KEY_C1:
      case KEY_SELECT: scan = 79; break;
      case KEY_PPAGE:
      case KEY_A3: scan = 73; break;
      case KEY_NPAGE:
      case KEY_C3: scan = 81; break;
      case KEY_B2: scan = 76; break;
      case KEY_IC: scan = 82; break;
      case KEY_DC: scan = 83; break;
      case KEY_BTAB: scan = 15; break;
      case KEY_F(11): scan = 133; break;
      case KEY_F(12): scan = 134; break;
      default:
        if (ch >= KEY_F(1) && ch <= KEY_F(10)) scan = 59 + (ch - KEY_F(1));
        break;
    }
    if (scan < 0) return 0;
    out[0] = 0;
    out[1] = static_cast<uint8_t>(scan);
    return 2;
  }
  if (ch < 0) return 0;
  if (ch == 0) {
    // Ctrl+@ (Ctrl+Space): DOS reports it as an extended key, never as a plain 0.
    out[0] = 0;
    out[1] = 3;
    return 2;
  }
  if (ch == 10 || ch == 13) {
    out[0] = 13;
    return 1;
  }
  if (ch == 127) {
    out[0] = 8;
    return 1;
  }
  if (ch < 0x80) {
    out[0] = static_cast<uint8_t>(ch);
    return 1;
  }
  // A typed character outside ASCII: its CP437 letter, if the code page has one. The
  // glyphs below 0x20 share their codes with the control keys, so they do not count.
  int c = unicodeToCp437(static_cast<char32_t>(ch));
  if (c < 0x80) return 0;
  out[0] = static_cast<uint8_t>(c);
  return 1;
}

ColourDepth chooseColourDepth(bool hasColours, int colours, int colourPairs) {
  if (!hasColours) return ColourDepth::Mono;
  if (colours >= 16 && colourPairs >= 128) return ColourDepth::Sixteen;
  if (colours >= 8 && colourPairs >= 64) return ColourDepth::Eight;
  return ColourDepth::Mono;
}

short pcColourToCurses(int pc) {
  static constexpr short Curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return Curses[pc & 7];
}

CellColour cellColour(uint8_t attribute, ColourDepth mode) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  CellColour c{};
  switch (mode) {
    case ColourDepth::Sixteen:
      // Numbered so that light grey on black (attribute 07h) falls on pair 0.
      c.pair = static_cast<short>((background * 16 + foreground) ^ 7);
      c.foreground = static_cast<short>(pcColourToCurses(foreground) + (foreground & 8));
      c.background = pcColourToCurses(background);
      break;
    case ColourDepth::Eight:
      c.pair = static_cast<short>((background * 8 + (foreground & 7)) ^ 7);
      c.foreground = pcColourToCurses(foreground);
      c.background = pcColourToCurses(background);
      c.bold = (foreground & 8) != 0;
      break;
    case ColourDepth::Mono:
      c.foreground = COLOR_WHITE;
      c.background = COLOR_BLACK;
      c.bold = (foreground & 8) != 0;
      c.reverse = background != 0;
      break;
  }
  return c;
}

bool terminalStart() {
  if (active) return true;
  if (cursesScreen != nullptr) {
    // Back after terminalStop: the screen still exists.
    reset_prog_mode();
    forceRedraw = true;
  } else {
    int inFd = STDIN_FILENO, outFd = STDOUT_FILENO;
    if (!isatty(inFd) || !isatty(outFd)) return false;
    if (tcgetattr(outFd, &savedTermios) != 0) return false;
    ttyFd = outFd;
    std::setlocale(LC_ALL, "");
    if (!localeIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8Output = localeIsUtf8();
    // Set before the screen exists: ncurses reads it when the screen is created.
    set_escdelay(EscapeDelayMs);
    cursesScreen = newterm(nullptr, stdout, stdin);
    if (cursesScreen == nullptr) return false;
    set_term(cursesScreen);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    meta(stdscr, TRUE);
    setUpColours();
    prepareSignalRestore();
  }
  set_escdelay(EscapeDelayMs);
  installSignalHandlers();
  restoreArmed = 1;
  if (!atexitDone) {
    std::atexit(terminalStop);
    atexitDone = true;
  }
  savedHooks = hostHooks;
  hostHooks.nextKey = terminalNextKey;
  hostHooks.tone = terminalTone;
  hostHooks.exit = terminalExit;
  speakerSetBell(terminalBell);
  active = true;
  tooSmall = false;
  forceRedraw = true;
  render();
  return true;
}

void terminalStop() {
  if (!active) return;
  active = false;
  restoreArmed = 0;
  curs_set(1);
  endwin();
  removeSignalHandlers();
  hostHooks = savedHooks;
  speakerSetBell(nullptr);
}
