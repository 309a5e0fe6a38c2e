// FFmpeg's text for an error code.
#pragma once
#include <cstddef>
#include <string>

// Through the program's own av_strerror: linked in (clipshow-convert) or loaded with the
// libraries (clipshow-play, which links none of them).
using AvStrerror = int (*)(int code, char* text, size_t size);
std::string averror(int code, AvStrerror strerror);
