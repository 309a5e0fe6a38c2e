// The editor's screen and keyboard in a terminal: an ncurses front end that shows the
// text screen buffer and turns terminal keys into DOS key codes. Curses stays out of
// this header so the editor, which has a beep of its own, can include it.
#pragma once
#include <cstddef>
#include <cstdint>

// Takes over the terminal and installs the host hooks: a key read first shows the text
// screen, a tone shows it and then plays, and exit restores the terminal before leaving.
// Also restores the terminal on return from main, std::exit and the usual fatal signals.
// Returns false (terminal untouched) when standard input or output is not a terminal
// or the terminal type is unknown.
bool terminalStart();

// Gives the terminal back and reinstalls the hooks that were there before. Idempotent.
void terminalStop();

// The smallest terminal that shows the whole screen.
constexpr int TerminalMinColumns = 80;
constexpr int TerminalMinLines = 25;

// The text shown instead of the screen while the terminal is too small.
size_t tooSmallMessage(int columns, int lines, char* out, size_t capacity);

// Turns one key as ncurses reports it (`isKeyCode`: a KEY_* code; otherwise a Unicode
// character) into DOS key bytes: one byte for a plain key, 0 and the scan code for an
// extended key. Returns the count written to `out`, 0 for a key DOS has no code for.
int translateKey(int ch, bool isKeyCode, uint8_t out[2]);

// How the terminal shows the PC's 16 colours.
enum class ColourDepth : uint8_t {
  Mono,     // no colours: reverse video for a coloured background, bold for bright
  Eight,    // 8 colours: bright foregrounds as bold
  Sixteen,  // colours 8-15 for the bright foregrounds
};
ColourDepth chooseColourDepth(bool hasColours, int colours, int colourPairs);

// The curses colour number of PC colour 0-7 (the two orders differ: PC 1 is blue,
// curses 1 is red).
short pcColourToCurses(int pc);

// How one attribute byte is drawn: colour pair `pair` made of curses colours
// `foreground` on `background`, plus bold and reverse. Attribute bit 7 is ignored.
// Pair 0 is light grey on black, the terminal's assumed default colours.
struct CellColour {
  short pair;
  short foreground;
  short background;
  bool bold;
  bool reverse;
};
CellColour cellColour(uint8_t attribute, ColourDepth depth);
