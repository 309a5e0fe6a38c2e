// A headless run recorded as a video file: the display sampled at the video's frame
// times on the presentation's own clock, the 320x200 picture scaled by a whole factor to a
// 4:3 frame as a VGA monitor shows it, and the sound the listener heard. H.264 and AAC in
// MP4 by default; the container and codecs follow the name (.mp4, .mov, .mkv: H.264 and
// AAC; .webm: VP9 and Opus; .gif: the screen's own 256 colours, without sound).
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t VideoDefaultScale = 3;  // 960x720

// Opens the file's encoders; false with `error` set when the name or the libraries
// cannot make such a video.
bool startVideo(const std::string& path, uint32_t scale, std::string& error);
// Frames for every frame time before `nowNs`, showing the display as it stands; called as
// virtual time moves, before anything is drawn at the new time.
void videoFollowClock(uint64_t nowNs);
// The sound as it is heard: unsigned 8-bit mono samples at `rate` (the same for the whole
// run), following those before, the first at time 0. They are resampled and encoded as
// they come, after the frames of their time, so that nothing piles up in memory.
void videoHearSound(const uint8_t* samples, uint32_t count, uint32_t rate);
// The frames up to `endNs` and the rest of the sound, then the file is closed. False with
// `error` set when anything failed; then no part of the file is left.
bool finishVideo(uint64_t endNs, std::string& error);
// Frames a second of the video being written (70, the VGA's own, or 50 for a GIF).
uint32_t videoFrameRate();
