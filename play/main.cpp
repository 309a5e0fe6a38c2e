// clipshow-play: a presentation played on this machine, in a window or headless.
#include <cstdio>
#include <string>

#include "platform/host/play_check.h"
#include "platform/host/play_headless.h"
#include "platform/host/play_options.h"
#include "platform/host/play_window.h"

int main(int argc, char** argv) {
  PlayOptions options;
  std::string error;
  if (!parsePlayOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "clipshow-play: %s\nTry clipshow-play --help\n", error.c_str());
    return PlayExitUsage;
  }
  if (options.help) {
    std::fputs(PlayHelp, stdout);
    return PlayExitHelp;
  }
  std::string problem;
  switch (checkPresentation(options.presentation, problem)) {
    case PresentationCheck::NotPresentation:
      std::fprintf(stderr, "clipshow-play: %s\n", problem.c_str());
      return 1;  // as the player ends on such a file
    case PresentationCheck::CutShort:
      std::fprintf(stderr, "clipshow-play: %s; it plays up to there\n", problem.c_str());
      break;
    case PresentationCheck::Good:
      break;
  }
  return options.headless ? playHeadless(options) : playInWindow(options);
}
