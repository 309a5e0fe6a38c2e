// The command line of clipshow-play.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine_keyboard.h"

constexpr uint64_t PlayDefaultLimitSeconds = 3600;

// Exit codes of clipshow-play beside the player's own 1.
constexpr int PlayExitHelp = 0;
constexpr int PlayExitUsage = 2;   // a bad command line, or no window could be opened
constexpr int PlayExitLimit = 3;   // a headless run reached its --limit
constexpr int PlayExitOutput = 4;  // a frame or the WAV file could not be written

struct PlayOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::string framesDir;
  std::string wavPath;
  std::string videoPath;           // headless, whether --headless is given or not
  std::string htmlPath;            // a web page that plays it, written instead of playing
  std::vector<ScheduledKey> keys;  // in time order
  uint32_t scale = 0;              // 0: the largest whole factor that fits the display
  uint64_t limitSeconds = PlayDefaultLimitSeconds;
  std::string presentation;  // the file the player opens
  std::string named;         // the file named on the command line, for messages
  std::string media;         // the VOC or FLI the presentation was built of, if it was
};

extern const char PlayHelp[];

// False, with `error` set, for a command line that asks for nothing playable.
bool parsePlayOptions(int argc, const char* const* argv, PlayOptions& options, std::string& error);
