// The build had no emscripten: clipshow-play --html says so.
#include "platform/web/web_page.h"

const bool WebPlayerBuilt = false;
const char WebPageBeforeTitle[] = "";
const char WebPageBeforeShow[] = "";
const char WebPageAfterShow[] = "";
