// clipshow-play --html: the presentation as one web page that plays it, the player and
// the presentation inside the page's own file.
#pragma once
#include <string>

// Writes the page for the presentation at `presentation` to `path`, titled by the last part
// of `named` (the file the user gave). False, with `why` set, when this build has no web
// player or the file could not be read or written whole.
bool writeHtmlPage(const std::string& presentation, const std::string& named, const std::string& path,
                   std::string& why);
