// What a display attached to the host machine shows, and the BIOS text services the
// player uses on the text screen before and after its graphics.
#pragma once
#include <cstdint>

constexpr uint32_t RgbScreenBytes = 64000 * 3;

struct HostDisplay {
  uint32_t framesShown;  // animation frames completed on the screen
  void (*frameHook)();   // called as each is completed
  uint32_t textClears;
  uint8_t textAttribute;  // of the last clear
  uint8_t cursorRow;
  uint8_t cursorColumn;
};

extern HostDisplay hostDisplay;

void resetHostDisplay();

// The picture as 320x200 RGB, 8 bits a component from the DAC's 6 ((v << 2) | (v >> 4)).
// In mode 0x13 the screen through the DAC; in a text mode the screen is shown blank in its
// background colour, so that fades of the text screen's palette are seen.
void screenToRgb(uint8_t* rgb);
