#include "convert/frame_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Pictures without a stamp come a twenty-fifth of a second after the one before; a stamp
// that does not move on is kept a millionth after it until it is mended.
constexpr double UnstampedStep = 0.04, EqualStep = 1e-6;

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

bool planFrames(const std::vector<double>& times, const TimingFacts& facts, uint64_t mostFrames,
                FrameTiming& timing) {
  timing = FrameTiming();
  if (times.empty()) return true;
  // The stamps as they are kept in order (the time each picture comes on), the steps
  // between them, and which stamps went back.
  std::vector<double> at(times.size()), steps;
  std::vector<bool> back;
  at[0] = std::isnan(times[0]) ? 0 : times[0];
  for (size_t i = 1; i < times.size(); ++i) {
    double t = std::isnan(times[i]) ? at[i - 1] + UnstampedStep : times[i];
    back.push_back(t <= at[i - 1]);
    if (t <= at[i - 1]) t = at[i - 1] + EqualStep;
    at[i] = t;
    steps.push_back(t - at[i - 1]);
  }
  double frameRate = facts.declaredRate;
  // The usual step from the stamps that move on.
  std::vector<double> moving;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i] > EqualStep) moving.push_back(steps[i]);
  double usual = !moving.empty() ? median(moving) : frameRate > 0 ? 1 / frameRate : 0;
  if (usual > LongestPictureSeconds)
    usual = frameRate > 1 / LongestPictureSeconds ? 1 / frameRate : double(7) / JiffiesPerSecond;
  int speed = facts.requestedSpeed;
  if (speed <= 0) {
    speed = facts.pictureSequence || usual <= 0 ? 7 : int(std::lround(usual * JiffiesPerSecond));
    speed = std::clamp(speed, 1, 1000);
  }
  timing.speed = uint16_t(speed);
  double step = double(speed) / JiffiesPerSecond;
  if (facts.pictureSequence) {
    // Pictures carry no timing: each is one frame.
    timing.frames = times.size();
    timing.sourceSeconds = double(times.size()) * step;
    if (timing.frames > mostFrames) return false;
    timing.shown.resize(times.size());
    for (size_t i = 0; i < times.size(); ++i) timing.shown[i] = uint32_t(i);
    return true;
  }
  // A stamp that does not move on, a picture on longer than a minute, or one a hundred usual steps
  // long that alone outlasts what the input says it lasts: a fault, the usual step instead.
  double mended = usual > 0 ? usual : step, shift = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    double s = steps[i];
    bool jump = s > LongestPictureSeconds ||
                (s > 1 && s > 100 * usual && facts.declaredSeconds > 0 && s > facts.declaredSeconds);
    if (back[i] || jump) {
      if (!timing.faults++) {
        char text[160];
        if (back[i])
          std::snprintf(text, sizeof text, "picture %zu is stamped no later than the one before", i + 2);
        else
          std::snprintf(text, sizeof text, "the stamps jump by %.1f s after picture %zu", s, i + 1);
        timing.firstFault = text;
      }
      shift += mended - s;
      steps[i] = mended;
    }
    at[i + 1] += shift;
  }
  double lastStep = !steps.empty() ? steps.back() : usual > 0 ? usual : step;
  double start = at.front();
  timing.sourceSeconds = at.back() + lastStep - start;
  // Frames at the FLI's pace: each shows the picture that is on at its moment, so the
  // animation lasts as long as the video whatever the two rates.
  double slots = std::max(1.0, std::round(timing.sourceSeconds / step));
  timing.frames = uint64_t(std::min(slots, 1e18));
  if (timing.frames > mostFrames) return false;
  timing.shown.reserve(timing.frames);
  size_t source = 0;
  for (uint64_t slot = 0; slot < timing.frames; ++slot) {
    double moment = start + double(slot) * step + step / 2;
    while (source + 1 < at.size() && at[source + 1] <= moment) ++source;
    timing.shown.push_back(uint32_t(source));
  }
  return true;
}
