// clipshow-play: a presentation played on this machine, in a window or headless.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/files.h"
#include "play/check.h"
#include "play/headless.h"
#include "play/html_page.h"
#include "play/options.h"
#include "play/single_file.h"
#include "play/window.h"
#include "player/player_state.h"

namespace {

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  return getcwd(here, sizeof here) ? std::string(here) + "/" + path : path;
}

// The player keeps its path in what DOS allows, 127 characters; a longer host path is
// reached from its own folder, the outputs staying where they were asked for.
bool shortenPath(PlayOptions& options) {
  std::string& path = options.presentation;
  if (path.size() < ProgramPathBytes) return true;
  options.framesDir = absolute(options.framesDir);
  options.wavPath = absolute(options.wavPath);
  options.videoPath = absolute(options.videoPath);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (chdir(folder.c_str()) != 0) return false;
  path = path.substr(slash + 1);
  return path.size() < ProgramPathBytes;
}

}  // namespace

int main(int argc, char** argv) {
  removeReplacementsOnSignals();  // an interrupted --wav or --frames leaves no part of a file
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
  if (options.version) {
    std::puts("clipshow-play " CLIPSHOW_VERSION);
    return PlayExitHelp;
  }
  // No display is a matter of how the program was started, like a bad command line, and
  // is said before anything about the file.
  if (!options.headless && !openDisplay()) return PlayExitUsage;
  auto refuse = [&](int code) {
    if (!options.headless) closeDisplay();
    return code;
  };
  auto writePage = [&](const std::string& presentation) {
    std::string why;
    if (writeHtmlPage(presentation, options.named, options.htmlPath, why)) return 0;
    std::fprintf(stderr, "clipshow-play: %s\n", why.c_str());
    return PlayExitOutput;
  };
  // A sound or an animation on its own plays as the one row of a show.
  const MediaKind kind = fileKind(options.presentation);
  if (kind == MediaKind::Voc || kind == MediaKind::Fli) {
    SingleFile single;
    std::string error;
    if (!buildSingleFile(options.presentation, kind, single, error)) {
      std::fprintf(stderr, "clipshow-play: %s\n", error.c_str());
      return refuse(1);
    }
    for (const std::string& warning : single.warnings)
      std::fprintf(stderr, "clipshow-play: %s: %s\n", options.named.c_str(), warning.c_str());
    options.media = options.presentation;
    options.presentation = single.presentation;
    if (!options.htmlPath.empty()) return writePage(options.presentation);
    return options.headless ? playHeadless(options) : playInWindow(options);
  }
  std::string problem;
  std::vector<std::string> warnings;
  switch (checkPresentation(options.presentation, problem, warnings)) {
    case PresentationCheck::NotPresentation:
      std::fprintf(stderr, "clipshow-play: %s\n", problem.c_str());
      return refuse(1);  // as the player ends on such a file
    case PresentationCheck::CutShort:
      std::fprintf(stderr, "clipshow-play: %s; it plays up to there\n", problem.c_str());
      break;
    case PresentationCheck::Good: break;
  }
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "clipshow-play: %s: %s\n", options.named.c_str(), warning.c_str());
  if (!options.htmlPath.empty()) return writePage(options.presentation);
  if (!shortenPath(options)) {
    std::fprintf(stderr, "clipshow-play: the file name %s is too long to play\n", options.named.c_str());
    return refuse(1);
  }
  return options.headless ? playHeadless(options) : playInWindow(options);
}
