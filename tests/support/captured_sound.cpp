#include "tests/support/captured_sound.h"

#include <cstdlib>

SoundSpan soundSpan(const std::vector<int16_t>& samples, int threshold) {
  SoundSpan span;
  size_t first = 0;
  while (first < samples.size() && std::abs(samples[first]) <= threshold) ++first;
  if (first == samples.size()) return span;
  size_t end = samples.size();
  while (end > first && std::abs(samples[end - 1]) <= threshold) --end;
  span.begin = first;
  span.end = end;
  return span;
}

std::vector<SoundSpan> soundStretches(const std::vector<int16_t>& samples, size_t gap, int threshold) {
  std::vector<SoundSpan> stretches;
  size_t quiet = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) <= threshold) {
      ++quiet;
      continue;
    }
    if (stretches.empty() || quiet >= gap) {
      stretches.push_back({i, i + 1});
    } else {
      stretches.back().end = i + 1;
    }
    quiet = 0;
  }
  return stretches;
}

double spanSeconds(const SoundSpan& span, int rate) {
  return rate > 0 ? double(span.end - span.begin) / rate : 0;
}

double toneFrequency(const std::vector<int16_t>& samples, size_t begin, size_t end, int rate) {
  // Crossings counted from the first to the last, so partial periods at the ends do not
  // bend the answer.
  long first = -1, last = -1, crossings = 0;
  for (size_t i = begin + 1; i < end && i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = long(i);
      last = long(i);
      ++crossings;
    }
  }
  if (crossings < 2 || rate <= 0) return 0;
  return double(crossings - 1) * rate / double(last - first);
}
