// Pictures of the QEMU tests: clipshow-play's headless frames and QEMU's screendumps of the
// 320x200 mode, both as 6-bit components (QEMU widens the DAC's values its own way).
#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/presentation_files.h"
#include "tests/support/qemu_session.h"

// A 320x200 picture as 6-bit components.
typedef std::vector<uint8_t> Picture;

bool readPng(const std::filesystem::path& path, Picture& picture);

// clipshow-play's headless frames of a presentation, in the order shown.
std::vector<Picture> headlessFrames(const Bytes& presentation);

// A screendump of the 320x200 mode (QEMU may show it doubled) at 6 bits a component; empty
// for any other screen.
Picture graphicsPicture(const QemuScreen& s);
