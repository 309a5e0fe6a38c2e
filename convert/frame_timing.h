// Which picture of a video each FLI frame shows, from the pictures' time stamps alone, so
// that the pictures themselves need not be kept: the pace, the frames and the faults in the
// stamps that were mended on the way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int JiffiesPerSecond = 70;
// No picture of a video is on longer than this: a step past it is a fault in the stamps.
constexpr double LongestPictureSeconds = 60;
constexpr uint32_t FliMostFrames = 0x7FFF;  // what the player counts

struct TimingFacts {
  bool pictureSequence = false;  // pictures without timing: one frame each
  int requestedSpeed = 0;        // 0: from the stamps
  double declaredSeconds = 0;    // what the input says it lasts; 0: it does not say
  double declaredRate = 0;       // pictures a second it says; 0: it does not say
};

struct FrameTiming {
  uint16_t speed = 7;            // 1/70 s between frames
  double sourceSeconds = 0;      // the video's length as its mended stamps give it
  uint64_t frames = 0;           // FLI frames it takes (even when too many to list)
  std::vector<uint32_t> shown;   // each frame's picture, by its index in the input
  uint32_t faults = 0;           // steps between stamps taken as faults
  std::string firstFault;        // the first, in words
};

// `times`: each picture's stamp in seconds, NaN where it has none. False, with `frames`
// set and `shown` empty, when the animation would take more than `mostFrames` frames.
bool planFrames(const std::vector<double>& times, const TimingFacts& facts, uint64_t mostFrames,
                FrameTiming& timing);
