/*
 * Holds the display's state and turns the machine's screen and DAC into an RGB picture on request.
 * The BIOS text calls just record what they are given; of that, screenToRgb uses the attribute
 * alone, and not in mode 0x13.
 */
#include "platform/host/machine_display.h"

#include "platform/host/machine_host.h"

HostDisplay hostDisplay;

namespace {

constexpr uint8_t TextBackgroundShift = 4;
constexpr uint8_t TextBackgroundMask = 0x07;
// The text modes' attribute controller sends the 8 background colours to these DAC
// entries (brown is the EGA's colour 20).
const uint8_t BackgroundEntries[8] = {0, 1, 2, 3, 4, 5, 20, 7};

uint8_t eightBits(uint8_t component) {
  component &= 0x3F;
  // The top two bits fill the low end, so full range is reached: 63 gives 252 | 3 = 255, 42 gives
  // 168 | 2 = 170.
  return uint8_t(component << 2 | component >> 4);
}

}  // namespace

void resetHostDisplay() {
  hostDisplay.framesShown = 0;
  hostDisplay.frameHook = nullptr;
  hostDisplay.textClears = 0;
  hostDisplay.textAttribute = 0x07;
  hostDisplay.cursorRow = 0;
  hostDisplay.cursorColumn = 0;
}

void screenToRgb(uint8_t* rgb) {
  const uint8_t* dac = hostMachine.dac;
  if (hostMachine.mode == VideoModeGraphics) {
    for (uint32_t i = 0; i < ScreenBytes; ++i) {
      const uint8_t* colour = dac + hostMachine.screen[i] * 3;
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = eightBits(colour[c]);
    }
    return;
  }
  // Bit 7 is masked off: 0x1F and 0x9F both give background 1.
  uint8_t background = hostDisplay.textAttribute >> TextBackgroundShift & TextBackgroundMask;
  const uint8_t* colour = dac + BackgroundEntries[background] * 3;
  for (uint32_t i = 0; i < ScreenBytes; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = eightBits(colour[c]);
}

void frameShown() {
  // Counted before the hook runs, so the hook sees this frame included; the new count also
  // outdates the deadline announced to the clock.
  ++hostDisplay.framesShown;
  if (hostDisplay.frameHook) hostDisplay.frameHook();
}

void biosClearTextScreen(uint8_t attribute) {
  ++hostDisplay.textClears;
  hostDisplay.textAttribute = attribute;
}

void biosSetCursor(uint8_t row, uint8_t column) {
  hostDisplay.cursorRow = row;
  hostDisplay.cursorColumn = column;
}
