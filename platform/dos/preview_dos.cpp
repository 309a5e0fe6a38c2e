// F5 on DOS: the presentation built to a file of a name DOS makes up, in the folder TEMP or
// TMP names (else the current one), and run by DOS's EXEC in the editor's place. The
// editor keeps only its own 64 KiB (start-up gave the rest back) and the kept screens, and
// lends its file list's memory, so the player gets all the memory DOS has left. Afterwards the directory search's area,
// the text mode, the editor's screen and the tones' clock are put back and the file is
// removed.
#include "console/console.h"
#include "files/files.h"
#include "platform/dos/console_dos.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/runtime.h"

namespace {

constexpr uint16_t PspFirstFcb = 0x5C, PspSecondFcb = 0x6C;

uint16_t nearOffset(const void* p) { return uint16_t(uintptr_t(p)); }

// EXEC's parameter block: the child gets a copy of the editor's environment, an empty
// command line and the editor's two FCBs.
struct [[gnu::packed]] ExecBlock {
  uint16_t environment;
  uint16_t tailOffset, tailSegment;
  uint16_t fcb1Offset, fcb1Segment;
  uint16_t fcb2Offset, fcb2Segment;
};

const char EmptyTail[] = {0, '\r'};

void copyDetail(char* detail, size_t size, const char* text) {
  size_t n = 0;
  for (; text && text[n] && n + 1 < size; ++n) detail[n] = text[n];
  detail[n] = 0;
}

// The folder for the file, ended by a backslash, into `path`: DOS wants room for the
// 13 bytes of the name it makes up behind it.
bool temporaryFolder(char* path) {
  constexpr uint16_t Room = PathBytes - 13;
  // A variable set to nothing names no folder.
  if (!(EnvironmentValue("TEMP", path, Room) && path[0]) && !(EnvironmentValue("TMP", path, Room) && path[0]) &&
      !currentDirectory(path))
    return false;
  int length = 0;
  while (path[length]) ++length;
  if (length == 0) return false;
  if (path[length - 1] != '\\' && path[length - 1] != ':') {
    if (length + 2 > Room) return false;
    path[length++] = '\\';
    path[length] = 0;
  }
  return true;
}

void removeFile(const char* path) {
  DosRegs regs = callRegisters();
  regs.ah = 0x41;
  regs.dx = nearOffset(path);
  callInterrupt(0x21, regs);
}

}  // namespace

PreviewResult previewPresentation(bool (*build)(const char* path, void* context), void* context, char* detail,
                                  size_t detailSize) {
  if (detailSize) detail[0] = 0;
  char path[PathBytes];
  if (!temporaryFolder(path)) {
    copyDetail(detail, detailSize, fileErrorText(lastFileError()));
    return PreviewResult::NoTemporary;
  }
  // A new file of a name no other file has (function 5Ah), closed: the build replaces it.
  DosRegs regs = callRegisters();
  regs.ah = 0x5A;
  regs.cx = 0;
  regs.dx = nearOffset(path);
  callInterrupt(0x21, regs);
  if (failed(regs)) {
    copyDetail(detail, detailSize, fileErrorText(regs.ax));
    return PreviewResult::NoTemporary;
  }
  closeFile(FileHandle(regs.ax));

  if (!build(path, context)) {
    removeFile(path);
    return PreviewResult::BuildFailed;
  }

  filesLend();  // the player gets the file list's memory too
  const uint16_t self = ownSegment();
  ExecBlock block = {0, nearOffset(EmptyTail), self, PspFirstFcb, self, PspSecondFcb, self};
  regs = callRegisters();
  regs.ax = 0x4B00;
  regs.dx = nearOffset(path);
  regs.bx = nearOffset(&block);
  callInterruptStub(&regs, interruptStubExec);
  const bool started = !failed(regs);
  const uint16_t error = regs.ax;
  filesBack();
  consoleBack();
  removeFile(path);
  // Once started, the presentation ends as presentations do: the player answers Ctrl+C
  // and disk errors itself, ends with code 1 whatever ended it and says why on its screen.
  if (started) return PreviewResult::Played;
  copyDetail(detail, detailSize, fileErrorText(error));
  return PreviewResult::NotRun;
}
