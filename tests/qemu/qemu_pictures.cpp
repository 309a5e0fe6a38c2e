#include "tests/qemu/qemu_pictures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/dosbox_runner.h"
#include "tests/support/png_file.h"

namespace fs = std::filesystem;

bool readPng(const fs::path& path, Picture& picture) {
  std::vector<uint8_t> rgb;
  uint32_t width = 0, height = 0;
  if (!readRgbPng(path, rgb, width, height) || width != 320 || height != 200) return false;
  picture.resize(rgb.size());
  for (size_t i = 0; i < rgb.size(); ++i) picture[i] = uint8_t(rgb[i] >> 2);
  return true;
}

std::vector<Picture> headlessFrames(const Bytes& presentation) {
  TempFolder folder;
  writeBytes(folder.path / "SHOW.EXE", presentation);
  std::string command = std::string(CLIPSHOW_PLAY) + " --headless --frames '" + (folder.path / "f").string() +
                        "' '" + (folder.path / "SHOW.EXE").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()) >> 8, 1) << command;
  std::vector<Picture> frames;
  for (int n = 1;; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", n);
    Picture p;
    if (!readPng(folder.path / "f" / name, p)) break;
    frames.push_back(std::move(p));
  }
  return frames;
}

Picture graphicsPicture(const QemuScreen& s) {
  Picture p;
  uint32_t step = s.width == 320 && s.height == 200 ? 1 : s.width == 640 && s.height == 400 ? 2 : 0;
  if (step == 0) return p;
  p.resize(320 * 200 * 3);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x)
      for (int c = 0; c < 3; ++c)
        p[(y * 320 + x) * 3 + c] = uint8_t(s.rgb[((y * step) * s.width + x * step) * 3 + c] >> 2);
  return p;
}
