// A VOC or an FLI played on its own: the one-row presentation a show would make of it (an
// animation once; a sound played to its end however long it is, as a show built with
// whole sounds plays it, then waited for), built by the builder's own code, so that what
// is seen and heard is what the file gives in a show.
#pragma once
#include <string>
#include <vector>

#include "media/media_info.h"

// What the file at `path` is, by its content.
MediaKind fileKind(const std::string& path);

struct SingleFile {
  std::string presentation;           // the path the player opens, while the run lasts
  std::vector<std::string> warnings;  // how the file will not play as expected, in sentences
  int descriptor = -1;                // keeps the built presentation, which has no name
};

// Builds the presentation of the VOC or FLI at `path`. False, with `error` set, when it
// cannot be built.
bool buildSingleFile(const std::string& path, MediaKind kind, SingleFile& single, std::string& error);
