// The editor's machine on real-mode DOS. The text screen is a shadow of B800h in the
// program's own segment, copied to B800h whenever the editor waits for a key, sounds a
// tone or ends: the kit reads cells back as often as it writes them, and near reads are
// what compiled code does well. Keys through DOS 07h/0Bh, tones on the PC speaker (timer
// channel 2 and port 61h) timed on the BIOS tick count and timer counter 0, files through
// DOS handles, the file list through find first/next.
#include "console/console.h"

#include "platform/dos/console_dos.h"
#include "platform/dos/dos_calls.h"
#include "player/fine_clock.h"
#include "player/machine.h"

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

constexpr uint16_t PortTimerCounter2 = 0x42;
constexpr uint16_t PortSpeaker = 0x61;
constexpr uint8_t TimerCounter2SquareWave = 0xB6;  // counter 2, low then high byte, mode 3
constexpr uint32_t TimerHertz = 1193182;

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
  StartFineTimer();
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
  return dosReadKey();
}

bool keyWaiting() { return dosKeyWaiting(); }

void flushKeys() {
  while (keyWaiting()) dosReadKey();
}

void beep(uint16_t hz, uint16_t ms) {
  showScreen();
  if (hz < 19) hz = 19;  // the lowest the timer's 16-bit divisor reaches
  const uint16_t divisor = uint16_t(TimerHertz / hz);
  outPort(PortTimerControl, TimerCounter2SquareWave);
  outPort(PortTimerCounter2, uint8_t(divisor));
  outPort(PortTimerCounter2, uint8_t(divisor >> 8));
  const uint8_t speaker = inPort(PortSpeaker);
  outPort(PortSpeaker, uint8_t(speaker | 3));
  // The clock counts 1/256 of a tick: 1,193,182 / 65,536 / 1,000 * 256 = 4.661 a millisecond.
  const uint32_t units = (uint32_t(ms) * 4661 + 500) / 1000;
  const uint32_t start = ReadClock();
  while (ReadClock() - start < units) {
  }
  outPort(PortSpeaker, uint8_t(inPort(PortSpeaker) & ~3));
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
  if (pendingMessage) writeStdout(pendingMessage);
  exitProgram(uint8_t(code));
  for (;;) {
  }
}
