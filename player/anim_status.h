// The status of reading and showing animation data: 0 for success, failures negative.
#pragma once
#include <stdint.h>

typedef int16_t AnimStatus;

constexpr AnimStatus AnimOk = 0;
constexpr AnimStatus AnimNoMemory = -2;    // no heap block for a frame's body
constexpr AnimStatus AnimCannotOpen = -3;  // the presentation file does not open
constexpr AnimStatus AnimNotFli = -5;      // not an FLI file header
constexpr AnimStatus AnimDamaged = -6;     // a frame record that cannot be right
constexpr AnimStatus AnimTooShort = -8;    // the data ended too soon
