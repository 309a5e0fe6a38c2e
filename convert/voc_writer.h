// A Creative Voice file of 8-bit unsigned mono samples at one of the rates the Sound
// Blaster plays exactly (1,000,000 / (256 - time constant) samples a second).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/voc.h"

// The slowest and fastest rates offered: time constants 0 (3,906 Hz) to 211 (22,222 Hz),
// the fastest every card plays with the driver's single-cycle transfers.
constexpr uint8_t VocSlowestTimeConstant = 0, VocFastestTimeConstant = 211;
constexpr uint8_t VocDefaultTimeConstant = 166;  // 11,111 Hz
// What one sound may take in a presentation, and of it the samples of a file of one block.
constexpr uint32_t PresentationSoundBytes = 64000;
constexpr uint32_t VocOverheadBytes = VocHeaderSize + VocBlockHeaderSize + VocSoundFields + 1;  // and the end
// (as many as fit when none of them is silent)
constexpr uint32_t SamplesThatFit = PresentationSoundBytes - VocOverheadBytes;

// The time constant of the nearest rate the card plays, held to the range above.
uint8_t timeConstantFor(double rate);
double rateOfTimeConstant(uint8_t timeConstant);

// Runs of at least this many silent samples (80h) are written as silence blocks.
constexpr uint8_t VocSilentSample = 0x80;
constexpr size_t VocSilenceMin = 32;

// The samples in sound blocks, with runs of silence as silence blocks, and the end block.
std::vector<uint8_t> writeVoc(const std::vector<uint8_t>& samples, uint8_t timeConstant);
