// Animations made by the DOS tests for what the real files do not show.
#pragma once
#include <cstdint>
#include <vector>

// Three frames: the first as large as a frame gets (the whole palette and a 64,000-byte
// copy of the screen, a body read in more than one piece), then a black frame and a
// byte-run frame.
std::vector<uint8_t> largeFrameAnimation();
