// The editor's machine on real-mode DOS. The text screen is a shadow of B800h in the
// program's own segment, copied to B800h whenever the editor waits for a key, sounds a
// tone or ends: the kit reads cells back as often as it writes them, and near reads are
// what compiled code does well. The status line goes over line 25 of B800h, which every
// screen of the editor leaves blank, never into the shadow. Keys through DOS 07h/0Bh, tones on the PC speaker
// (platform/dos/tone_dos.cpp), the exit message on standard output.
#include "console/console.h"
#include "console/status_line.h"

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

uint16_t nearOffset(const void* p) { return uint16_t(uintptr_t(p)); }

uint16_t slotSegment(int slot) { return uint16_t(keptSegment + slot * (KeptBytes / 16)); }

void setBiosCursorShape(uint16_t shape) {
  DosRegs regs = callRegisters();
  regs.ah = 0x01;
  regs.cx = shape;
  callInterrupt(0x10, regs);
}

void setBiosCursorPosition(uint16_t rowColumn) {
  DosRegs regs = callRegisters();
  regs.ah = 0x02;
  regs.bh = 0;
  regs.dx = rowColumn;
  callInterrupt(0x10, regs);
}

uint16_t shownShape = 0xFFFE;  // none yet
uint16_t shownPosition = 0xFFFF;

// The shadow and the status line to B800h, the cursor to the BIOS.
void showScreen() {
  farCopyWords(TextSegment, 0, ownSegment(), nearOffset(textScreen.cells), TextScreenBytes / 2);
  uint8_t status[ScreenColumns * 2];
  if (drawStatusLine(status))
    farCopyWords(TextSegment, (ScreenLines - 1) * ScreenColumns * 2, ownSegment(), nearOffset(status),
                 ScreenColumns);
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
  DosRegs regs = callRegisters();
  regs.ah = 0x07;
  callInterrupt(0x21, regs);
  return regs.al;
}

// `count` bytes of `text` on standard output (function 40h on handle 1); none is no write,
// which DOS would take for a truncation.
void writeOutput(const char* text, uint16_t count) {
  if (count == 0) return;
  DosRegs regs = callRegisters();
  regs.ah = 0x40;
  regs.bx = 1;
  regs.cx = count;
  regs.dx = nearOffset(text);
  callInterrupt(0x21, regs);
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
  DosRegs regs = callRegisters();
  regs.ah = 0x48;
  regs.bx = uint16_t((KeptScreenCount + 1) * (KeptBytes / 16));
  callInterrupt(0x21, regs);
  if (failed(regs)) return false;
  keptSegment = regs.ax;

  regs = callRegisters();
  regs.ah = 0x0F;
  callInterrupt(0x10, regs);
  startMode = regs.al;
  regs = callRegisters();
  regs.ah = 0x03;
  regs.bh = 0;
  callInterrupt(0x10, regs);
  startCursorShape = regs.cx;
  startCursorPosition = regs.dx;
  // The editor needs the 80x25 colour text screen; any other mode is left for it.
  if (startMode != 3) {
    regs = callRegisters();
    regs.ah = 0x00;
    regs.al = 0x03;
    callInterrupt(0x10, regs);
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
  const uint8_t key = dosKey();
  statusKeyTaken();
  return key;
}

// DOS function 0Bh.
bool keyWaiting() {
  DosRegs regs = callRegisters();
  regs.ah = 0x0B;
  callInterrupt(0x21, regs);
  return regs.al != 0;
}

void flushKeys() {
  while (keyWaiting()) {
    dosKey();
    statusKeyTaken();
  }
}

void beep(uint16_t hz, uint16_t ms) {
  showScreen();
  soundTone(hz, ms);
}

void consoleBack() {
  DosRegs regs = callRegisters();
  regs.ah = 0x00;
  regs.al = 0x03;
  callInterrupt(0x10, regs);
  // The mode set moved the cursor and gave it the mode's own shape.
  shownShape = 0xFFFE;
  shownPosition = 0xFFFF;
  showScreen();
  flushKeys();
  startToneClock();
}

void setExitMessage(const char* text) { pendingMessage = text; }

const char* exitMessage() { return pendingMessage; }

void programExit(int code) {
  if (started) {
    if (startMode != 3) {
      DosRegs regs = callRegisters();
      regs.ah = 0x00;
      regs.al = startMode;
      callInterrupt(0x10, regs);
    } else {
      farCopyWords(TextSegment, 0, slotSegment(StartScreenSlot), 0, TextScreenBytes / 2);
    }
    setBiosCursorShape(startCursorShape);
    setBiosCursorPosition(startCursorPosition);
  }
  if (pendingMessage) writeOutput(pendingMessage);
  DosRegs regs = callRegisters();
  regs.ah = 0x4C;
  regs.al = uint8_t(code);
  callInterrupt(0x21, regs);
  __builtin_unreachable();  // function 4Ch does not come back
}
