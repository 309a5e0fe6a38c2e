// The web page that plays a presentation, as the build made it: the player compiled to
// WebAssembly and the page's own script, in three parts around the page's title and the
// presentation itself. Empty, and WebPlayerBuilt false, where emscripten was absent.
#pragma once

extern const bool WebPlayerBuilt;
extern const char WebPageBeforeTitle[];
extern const char WebPageBeforeShow[];
extern const char WebPageAfterShow[];
