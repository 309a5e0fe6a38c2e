/*
 * Turns an FFmpeg error code into a string through the given function.
 */
#include "ffmpeg/error_text.h"

extern "C" {
#include <libavutil/error.h>
}

std::string averror(int code, AvStrerror strerror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  strerror(code, text, sizeof text);
  return text;
}
