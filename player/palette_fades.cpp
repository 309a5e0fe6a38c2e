#include "player/palette_fades.h"

#include "player/retrace.h"
#include "player/sound.h"

uint8_t ReferencePalette[PaletteBytes];
uint8_t WorkingPalette[PaletteBytes];

namespace {

constexpr uint8_t ComponentMax = 63;

enum FadeKind : uint8_t { ToWhite, ToBlack, DownToReference, UpToReference };

bool fades(uint8_t mode) { return mode == uint8_t(FadeMode::In) || mode == uint8_t(FadeMode::Out); }

// Each component moves on its own and stops at its target, so colours arrive at
// different steps. The fade-backs only ever move towards the reference, whatever the
// working palette holds.
void stepFade(FadeKind kind) {
  for (uint8_t step = 0; step < FadeSteps; ++step) {
    for (uint16_t i = 0; i < PaletteBytes; ++i) {
      uint8_t w = WorkingPalette[i];
      uint8_t r = ReferencePalette[i];
      switch (kind) {
        case ToWhite:
          if (w < ComponentMax) ++w;
          break;
        case ToBlack:
          if (w != 0) --w;
          break;
        case DownToReference:
          if (w > r) --w;
          break;
        case UpToReference:
          if (w < r) ++w;
          break;
      }
      WorkingPalette[i] = w;
    }
    KeepSoundFed();
    WaitForRetrace();
    WritePalette();
  }
}

void readDac(uint8_t* palette) { biosReadDacBlock(0, 256, palette); }

void fadeAway(uint8_t mode) {
  if (mode == uint8_t(FadeMode::In)) FadeToWhite();
  if (mode == uint8_t(FadeMode::Out)) FadeToBlack();
}

void fadeBack(uint8_t mode) {
  if (mode == uint8_t(FadeMode::In)) FadeDownToReference();
  if (mode == uint8_t(FadeMode::Out)) FadeUpToReference();
}

}  // namespace

void WritePalette() {
  outPort(PortDacWriteIndex, 0);
  for (uint16_t i = 0; i < PaletteBytes; ++i) {
    outPort(PortDacData, WorkingPalette[i]);
    portPause();
  }
}

void FadeToWhite() { stepFade(ToWhite); }
void FadeToBlack() { stepFade(ToBlack); }
void FadeDownToReference() { stepFade(DownToReference); }
void FadeUpToReference() { stepFade(UpToReference); }

void FadeAwayAtStart(uint8_t fadeIn, uint8_t fadeOut) {
  // The reference is taken even when only the end fades, so that the text screen comes
  // back in its own colours then.
  if (fades(fadeIn) || fades(fadeOut)) {
    readDac(ReferencePalette);
    for (uint16_t i = 0; i < PaletteBytes; ++i) WorkingPalette[i] = ReferencePalette[i];
  }
  fadeAway(fadeIn);
}

void FadeBackAtStart(uint8_t fadeIn) { fadeBack(fadeIn); }

void FadeAwayAtEnd(uint8_t fadeOut) {
  if (fades(fadeOut)) readDac(WorkingPalette);
  fadeAway(fadeOut);
}

void FadeBackAtEnd(uint8_t fadeOut) { fadeBack(fadeOut); }
