/*
 * Shows both fades in a window and lets the arrow keys change them. Each change goes straight into
 * fadeSettings, so Esc only closes and undoes nothing. Colour carries the state: the chosen modes
 * stand on red, the label of the row at fadeCursor on green.
 */
#include "editor/fade_dialog.h"

#include "console/console.h"
#include "editor/table_view.h"
#include "kit/window.h"

namespace {

const char* const modeLabels[FadeModeCount] = {"NADA", " IN ", "OUT "};
const char* const rowLabels[2] = {"Fade de Entrada", "Fade de Salida"};
// Label positions indexed by row * 3 + mode.
const uint8_t labelLines[6] = {14, 14, 14, 15, 15, 15};
// Columns within the lines printed from column 27: NADA at 27 + 17 = 44, while " IN " starts at 49
// because of its leading blank.
const uint8_t labelColumns[6] = {44, 49, 54, 44, 49, 54};

uint8_t& setting(int row) { return row == 0 ? fadeSettings.fadeIn : fadeSettings.fadeOut; }

// A mode no dialog position exists for is shown and stepped as NADA.
uint8_t shownMode(uint8_t mode) { return mode < FadeModeCount ? mode : 0; }

// Overprints just the two chosen modes in the background the caller has set: magenta unmarks them,
// red marks them.
void printModes() {
  for (int row = 0; row < 2; ++row) {
    const int at = row * 3 + shownMode(setting(row));
    consoleGoto(labelColumns[at], labelLines[at]);
    consolePrint(modeLabels[shownMode(setting(row))]);
  }
}

void printRowLabel(int row) {
  consoleGoto(labelColumns[row * 3] - 17, labelLines[row * 3]);
  consolePrint(rowLabels[row]);
}

}  // namespace

void fadeOptionsDialog() {
  openWindow(12, 25, 15, 57, 0, attr(White, Magenta), attr(White, Magenta));
  addShadow(attr(DarkGrey, Black));
  consoleTextColour(White);
  consoleBackground(Magenta);
  consoleGoto(27, 14);
  consolePrint("Fade de Entrada  NADA  IN  OUT");
  consoleGoto(27, 15);
  consolePrint("Fade de Salida   NADA  IN  OUT");
  consoleBackground(Red);
  printModes();
  consoleBackground(Green);
  printRowLabel(fadeCursor);

  for (;;) {
    const uint8_t key = readKey();
    if (key == KeyEsc) {
      closeWindow();
      return;
    }
    if (key != 0) continue;
    const uint8_t scan = readKey();
    if (scan == ScanUp || scan == ScanDown) {
      consoleBackground(Magenta);
      printRowLabel(fadeCursor);
      fadeCursor = fadeCursor == 0 ? 1 : 0;
      consoleBackground(Green);
      printRowLabel(fadeCursor);
    } else if (scan == ScanLeft || scan == ScanRight) {
      consoleBackground(Magenta);
      // Must run before the setting changes, since the old position is found from it.
      printModes();
      uint8_t& mode = setting(fadeCursor);
      const uint8_t m = shownMode(mode);
      // Adding the mode count before the modulo keeps Left from NADA in range: (0 + 3 - 1) % 3 =
      // 2, OUT.
      mode = static_cast<uint8_t>(scan == ScanRight ? (m + 1) % FadeModeCount
                                                    : (m + FadeModeCount - 1) % FadeModeCount);
      consoleBackground(Red);
      printModes();
    }
  }
}
