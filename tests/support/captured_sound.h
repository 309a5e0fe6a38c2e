// What a recorded WAV says: where sound is, how long it lasts and its pitch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct SoundSpan {
  size_t begin = 0;  // first sample whose level is above the threshold
  size_t end = 0;    // one past the last such sample; begin == end when all is silent
};

// The stretch from the first to the last sample louder than `threshold`.
SoundSpan soundSpan(const std::vector<int16_t>& samples, int threshold = 0);

// The stretches of sound separated by at least `gap` samples of silence.
std::vector<SoundSpan> soundStretches(const std::vector<int16_t>& samples, size_t gap, int threshold = 0);

double spanSeconds(const SoundSpan& span, int rate);

// The frequency of a tone from its rising zero crossings between `begin` and `end`.
double toneFrequency(const std::vector<int16_t>& samples, size_t begin, size_t end, int rate);
