// The editor's machine on real-mode DOS. The text screen is a shadow of B800h in the
// program's own segment, copied to B800h whenever the editor waits for a key, sounds a
// tone or ends: the kit reads cells back as often as it writes them, and near reads are
// what compiled code does well. Keys through DOS 07h/0Bh, tones on the PC speaker
// (platform/dos/tone_dos.cpp), the exit message on standard output.
#include "console/console.h"

#include "platform/dos/console_dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/tone_dos.h"

namespace {

constexpr uint16_t TextSegment = 0xB800;
constexpr uint16_t KeptBytes = TextScreenBytes;
constexpr int StartScreenSlot = KeptScreenCount;  // the screen as DOS left it

uint16_t keptSegment;  // KeptScreenCount + 1 copies of the screen
bool started;
uint8_t startMode;
uint16_t startCursorShape;
uint16_t startCursorPosition;
const char* pendingMessage;

DosRegs registersFor(uint16_t ax) {
  DosRegs regs = {};
  regs.ax = ax;
  regs.ds = regs.es = ownSegment();
  return regs;
}

bool failed(const DosRegs& regs) { return (regs.flags & FlagCarry) != 0; }

uint16_t nearOffset(const void* p) { return uint16_t(uintptr_t(p)); }

uint16_t slotSegment(int slot) { return uint16_t(keptSegment + slot * (KeptBytes / 16)); }

void setBiosCursorShape(uint16_t shape) {
  DosRegs regs = registersFor(0x0100);
  regs.cx = shape;
  callVideoBios(&regs);
}

void setBiosCursorPosition(uint16_t rowColumn) {
  DosRegs regs = registersFor(0x0200);
  regs.bx = 0;
  regs.dx = rowColumn;
  callVideoBios(&regs);
}

uint16_t shownShape = 0xFFFE;  // none yet
uint16_t shownPosition = 0xFFFF;

// The shadow to B800h, the cursor to the BIOS.
void showScreen() {
  farCopyWords(TextSegment, 0, ownSegment(), nearOffset(textScreen.cells), TextScreenBytes / 2);
  const uint16_t position = uint16_t(textScreen.cursorLine << 8 | textScreen.cursorColumn);
  if (position != shownPosition) {
    setBiosCursorPosition(position);
    shownPosition = position;
  }
  if (textScreen.cursorShape != shownShape) {
    setBiosCursorShape(textScreen.cursorShape);
    shownShape = textScreen.cursorShape;
  }
}

// DOS function 07h: one key byte, no echo, no Ctrl+C check.
uint8_t dosKey() {
  DosRegs regs = registersFor(0x0700);
  callDos(&regs);
  return uint8_t(regs.ax);
}

// `count` bytes of `text` on standard output (function 40h on handle 1); none is no write,
// which DOS would take for a truncation.
void writeOutput(const char* text, uint16_t count) {
  if (count == 0) return;
  DosRegs regs = registersFor(0x4000);
  regs.bx = 1;
  regs.cx = count;
  regs.dx = nearOffset(text);
  callDos(&regs);
}

// `text` on standard output, its lines ended with CR LF as DOS ends them.
void writeOutput(const char* text) {
  const char* run = text;
  for (const char* at = text;; ++at) {
    if (*at != '\n' && *at != 0) continue;
    writeOutput(run, uint16_t(at - run));
    if (*at == 0) return;
    writeOutput("\r\n", 2);
    run = at + 1;
  }
}

}  // namespace

bool consoleStart() {
  DosRegs regs = registersFor(0x4800);
  regs.bx = uint16_t((KeptScreenCount + 1) * (KeptBytes / 16));
  callDos(&regs);
  if (failed(regs)) return false;
  keptSegment = regs.ax;

  regs = registersFor(0x0F00);
  callVideoBios(&regs);
  startMode = uint8_t(regs.ax);
  regs = registersFor(0x0300);
  regs.bx = 0;
  callVideoBios(&regs);
  startCursorShape = regs.cx;
  startCursorPosition = regs.dx;
  // The editor needs the 80x25 colour text screen; any other mode is left for it.
  if (startMode != 3) {
    regs = registersFor(0x0003);
    callVideoBios(&regs);
  } else {
    farCopyWords(slotSegment(StartScreenSlot), 0, TextSegment, 0, TextScreenBytes / 2);
  }
  startToneClock();
  started = true;
  return true;
}

void keepScreen(int slot) {
  if (slot < 0 || slot >= KeptScreenCount || !keptSegment) return;
  farCopyWords(slotSegment(slot), 0, ownSegment(), nearOffset(textScreen.cells), TextScreenBytes / 2);
}

void restoreScreenArea(int slot, int top, int left, int bottom, int right) {
  if (slot < 0 || slot >= KeptScreenCount || !keptSegment) return;
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom >= ScreenLines) bottom = ScreenLines - 1;
  if (right >= ScreenColumns) right = ScreenColumns - 1;
  for (int row = top; row <= bottom; ++row) {
    if (right < left) break;
    const uint16_t at = uint16_t((row * ScreenColumns + left) * 2);
    farCopyWords(ownSegment(), uint16_t(nearOffset(textScreen.cells) + at), slotSegment(slot), at,
                 uint16_t(right - left + 1));
  }
}

uint8_t readKey() {
  showScreen();
  return dosKey();
}

// DOS function 0Bh.
bool keyWaiting() {
  DosRegs regs = registersFor(0x0B00);
  callDos(&regs);
  return uint8_t(regs.ax) != 0;
}

void flushKeys() {
  while (keyWaiting()) dosKey();
}

void beep(uint16_t hz, uint16_t ms) {
  showScreen();
  soundTone(hz, ms);
}

// DOS has no line outside the text screen for it.
void statusLine(const char*) {}

// Nor a second screen for a player beside the editor: F5 does nothing.
PreviewResult previewPresentation(bool (*)(const char*, void*), void*, char* detail, size_t detailSize) {
  if (detailSize) detail[0] = 0;
  return PreviewResult::NotAvailable;
}

void setExitMessage(const char* text) { pendingMessage = text; }

const char* exitMessage() { return pendingMessage; }

void programExit(int code) {
  if (started) {
    if (startMode != 3) {
      DosRegs regs = registersFor(startMode);
      callVideoBios(&regs);
    } else {
      farCopyWords(TextSegment, 0, slotSegment(StartScreenSlot), 0, TextScreenBytes / 2);
    }
    setBiosCursorShape(startCursorShape);
    setBiosCursorPosition(startCursorPosition);
  }
  if (pendingMessage) writeOutput(pendingMessage);
  DosRegs regs = registersFor(uint16_t(0x4C00 | uint8_t(code)));
  callDos(&regs);
  for (;;) {
  }
}
