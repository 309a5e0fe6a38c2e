// CLIPSHOW.EXE's main. The player image and the voice driver image ride behind the editor's
// own image in its file, where DOS does not load them: a build copies them from there, so
// the 64 KiB of the program hold only the editor, its table and its file list.
#include "builder/carried_images.h"
#include "console/console.h"
#include "editor/command_loop.h"
#include "editor/dialog_lines.h"
#include "editor/editor_hooks.h"
#include "editor/file_warnings.h"
#include "files/files.h"
#include "formats/little_endian.h"
#include "platform/dos/console_dos.h"
#include "platform/dos/runtime.h"

extern "C" char ImageBytes[];  // the linker's: its address is the image's length

namespace {

constexpr uint32_t DriverBytes = 5108;
char programPath[KeptPathBytes];

// The carried block behind the image: a player image (an MZ image whose bytes 28 to 31
// hold its length) and the driver image. None when the file does not hold exactly that.
CarriedBlock findCarried() {
  CarriedBlock none = {nullptr, 0, nullptr, 0};
  if (!ProgramPathFromEnvironment(programPath, sizeof programPath)) return none;
  const uint32_t offset = uint32_t(uintptr_t(ImageBytes));
  const FileHandle self = openFile(programPath);
  if (self < 0) return none;
  const int32_t length = fileLength(self);
  uint8_t header[32];
  const bool read =
      length > 0 && seekFile(self, offset) && readFile(self, header, sizeof header) == sizeof header;
  closeFile(self);
  if (!read || header[0] != 'M' || header[1] != 'Z') return none;
  const uint32_t carried = uint32_t(length) - offset;
  if (uint32_t(length) <= offset || loadU32(header + 28) + DriverBytes != carried) return none;
  return CarriedBlock{nullptr, carried, programPath, offset};
}

}  // namespace

const CarriedBlock carriedImages = findCarried();

extern "C" void DosMain() {
  // The kept screens first: the file list makes do with fewer names where memory is short.
  if (!consoleStart() || !filesStart()) {
    setExitMessage("No hay suficiente memoria...\n");
    programExit(1);
  }
  // The few media warnings its segment has room for.
  editorHooks.mediaWarnings = fileWarnings;
  editorHooks.dialogLine = dialogLine;
  statusStartKeys();
  commandLoop();
}
