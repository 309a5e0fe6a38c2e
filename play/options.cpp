#include "play/options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const char PlayHelp[] =
    "Usage: clipshow-play [--scale N] PRESENTATION\n"
    "       clipshow-play --headless [--frames DIR] [--wav FILE] [--keys MS:KEY,...]\n"
    "                     [--limit SECONDS] PRESENTATION\n"
    "       clipshow-play --video FILE [--scale N] [...] PRESENTATION\n"
    "       clipshow-play --html FILE PRESENTATION\n"
    "       clipshow-play --help | --version\n"
    "\n"
    "Plays a CLIPSHOW presentation (a DOS .exe built by the editor) as DOS would: the\n"
    "text screen's fades, the animations on the 320x200 screen, the sounds.\n"
    "PRESENTATION may also be a VOC sound or an FLI animation (told by its content,\n"
    "whatever its name), played as the one row of a presentation plays it: an animation\n"
    "once, a sound to its end, all of it however long (as a presentation built with\n"
    "clipshow-build --whole-sounds plays it). Any other kind of file is named (\"x.wav is a\n"
    "WAV file, not a presentation: convert it with clipshow-convert\").\n"
    "A presentation whose header asks for whole sounds plays each sound to its end in\n"
    "every mode; one without plays the first 64,000 bytes of each sound file, as on DOS.\n"
    "\n"
    "In a window (the default) the presentation plays at its real speed with sound; the\n"
    "text screen shows blank in its colours, so that the start and end fades are seen. Any\n"
    "key stops an animation, and Esc pressed then, or while it waits for a sound to end,\n"
    "ends the presentation; closing the window ends it at once. The window needs a display\n"
    "(DISPLAY or WAYLAND_DISPLAY); without one nothing plays and the exit code is 2.\n"
    "Without a sound device it plays silently.\n"
    "  --scale N          the window is N times 320x200 (default: the largest that fits)\n"
    "\n"
    "Headless, on a clock of its own that runs as fast as the machine can:\n"
    "  --headless         no window, no display and no sound device needed\n"
    "  --frames DIR       one PNG per animation frame shown, in the order shown:\n"
    "                     DIR/000001.png, 000002.png, ..., each 320x200 RGB, the screen\n"
    "                     after that frame through the palette. The frames of an earlier\n"
    "                     run in DIR (files named as frames are: six digits or more and\n"
    "                     .png) are removed first; other files stay\n"
    "  --wav FILE         the sound played, as 8-bit mono PCM at the first sound's rate,\n"
    "                     from the start of the presentation to its end; it stops, with\n"
    "                     a message, at the 4 GiB a WAV file can hold (71 minutes at\n"
    "                     1 MHz). Frames and sound are written as they come, each file\n"
    "                     under its name only once it is whole\n"
    "  --keys MS:KEY,...  keys pressed at these times in milliseconds from the start; a\n"
    "                     KEY is esc, space, enter, tab, backspace, a letter or a digit\n"
    "  --limit SECONDS    stop a presentation still playing after this much of its own\n"
    "                     time (default 3600; a sound may repeat for ever)\n"
    "  --video FILE       the presentation as a video with its sound, at its own timing,\n"
    "                     headless (--headless may be left out): H.264 and AAC in .mp4,\n"
    "                     .mov or .mkv (MP4 for a name without an extension), VP9 and\n"
    "                     Opus in .webm, or a .gif without sound; 70 frames a second\n"
    "                     (50 for a GIF), the 320x200 screen scaled to a 4:3 frame as a\n"
    "                     VGA monitor shows it, 320x240 times --scale N (default 3:\n"
    "                     960x720)\n"
    "\n"
    "  --html FILE        instead of playing, one web page that plays the presentation in a\n"
    "                     browser, from a web server or straight from the disk: the player\n"
    "                     and the presentation inside the one file; the same pictures and\n"
    "                     sound as headless, keys as on DOS, Alt+Enter or a double click\n"
    "                     for the full screen\n"
    "\n"
    "  --help             this text\n"
    "  --version          the version of clipshow-play\n"
    "\n"
    "Exit code: 0 for --help and --version, with --video when the video is written\n"
    "whole, and when --html wrote its page. In a window and headless, 1 when the\n"
    "presentation ends, as the player always ends (the window closed included). In every\n"
    "mode: 1 too when the file is no presentation, VOC or FLI, or no regular file (with a\n"
    "message); 2 for a bad command line, or when no window can be opened (\"cannot open a\n"
    "window: no display (use --headless)\"); 3 when --limit stopped the run (a video then\n"
    "holds the presentation up to there); 4 when a frame, the WAV file, the video or the\n"
    "page could not be written.\n";

namespace {

bool parseNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool parseKeys(const std::string& list, std::vector<ScheduledKey>& keys, std::string& error) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t colon = item.find(':');
    uint64_t ms;
    uint16_t word;
    if (colon == std::string::npos || !parseNumber(item.substr(0, colon), ms) ||
        !keyWordForName(item.substr(colon + 1).c_str(), word)) {
      error = "--keys wants MS:KEY items such as 1500:esc or 200:a, not \"" + item + "\"";
      return false;
    }
    keys.push_back({ms * 1000000, word});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScheduledKey& a, const ScheduledKey& b) { return a.atNs < b.atNs; });
  return true;
}

}  // namespace

bool parsePlayOptions(int argc, const char* const* argv, PlayOptions& options, std::string& error) {
  bool windowOnly = false;
  bool headlessOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    } else if (arg == "--version") {
      options.version = true;
      return true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--frames") {
      if (!value(options.framesDir)) return false;
      headlessOnly = true;
    } else if (arg == "--video") {
      if (!value(options.videoPath)) return false;
      if (options.videoPath.empty()) {
        error = "--video needs a file name";
        return false;
      }
    } else if (arg == "--html") {
      if (!value(options.htmlPath)) return false;
      if (options.htmlPath.empty()) {
        error = "--html needs a file name";
        return false;
      }
    } else if (arg == "--wav") {
      if (!value(options.wavPath)) return false;
      headlessOnly = true;
    } else if (arg == "--keys") {
      if (!value(text) || !parseKeys(text, options.keys, error)) return false;
    } else if (arg == "--limit") {
      uint64_t seconds;
      if (!value(text)) return false;
      if (!parseNumber(text, seconds) || seconds == 0) {
        error = "--limit wants a whole number of seconds above 0";
        return false;
      }
      options.limitSeconds = seconds;
      headlessOnly = true;
    } else if (arg == "--scale") {
      uint64_t scale;
      if (!value(text)) return false;
      if (!parseNumber(text, scale) || scale < 1 || scale > 16) {
        error = "--scale wants a whole factor from 1 to 16";
        return false;
      }
      options.scale = uint32_t(scale);
      windowOnly = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else if (options.presentation.empty()) {
      options.presentation = arg;
    } else {
      error = "one presentation at a time";
      return false;
    }
  }
  if (options.presentation.empty()) {
    error = "no presentation given";
    return false;
  }
  options.named = options.presentation;
  if (!options.videoPath.empty()) {
    // A video is made headless; --scale then sizes its frames.
    options.headless = true;
    windowOnly = false;
  }
  if (!options.htmlPath.empty()) {
    // A page is written, not played: nothing else to do with the run.
    if (options.headless || headlessOnly || windowOnly || !options.videoPath.empty() || !options.keys.empty()) {
      error = "--html writes a page and goes with no other option";
      return false;
    }
    options.headless = true;
    return true;
  }
  if (headlessOnly && !options.headless) {
    error = "--frames, --wav and --limit go with --headless";
    return false;
  }
  if (windowOnly && options.headless) {
    error = "--scale is for the window, not --headless";
    return false;
  }
  return true;
}
