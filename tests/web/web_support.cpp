#include "tests/web/web_support.h"

#include <gtest/gtest.h>

#include "tests/support/png_file.h"


#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/support/run_tool.h"

namespace fs = std::filesystem;


bool chromiumAvailable() { return runTool({"chromium", "--version"}).exitCode == 0; }

PageReport loadOnVirtualTime(const std::string& url, const std::string& profile) {
  return driveInRealTime(url, profile, {"--virtual"});
}

// The driver's JSON: one object of strings, its keys in the dataset's camel case.
PageReport reportOfJson(const std::string& json) {
  PageReport report;
  report.dom = json;
  size_t i = json.find('{');
  auto text = [&](std::string& into) {
    if (i >= json.size() || json[i] != '"') return false;
    for (++i; i < json.size() && json[i] != '"'; ++i) {
      if (json[i] != '\\') {
        into += json[i];
        continue;
      }
      char c = json[++i];
      if (c == 'n') into += '\n';
      else if (c == 't') into += '\t';
      else if (c == 'u') {
        unsigned code = unsigned(std::stoul(json.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (code < 0x80) into += char(code);
        else if (code < 0x800) into += char(0xC0 | code >> 6), into += char(0x80 | (code & 63));
        else into += char(0xE0 | code >> 12), into += char(0x80 | (code >> 6 & 63)), into += char(0x80 | (code & 63));
      } else into += c;
    }
    ++i;
    return true;
  };
  if (i == std::string::npos) return report;
  ++i;
  for (;;) {
    while (i < json.size() && (json[i] == ',' || json[i] == ' ')) ++i;
    std::string key, value;
    if (!text(key) || i >= json.size() || json[i++] != ':' || !text(value)) break;
    std::string name;
    for (char c : key) name += c >= 'A' && c <= 'Z' ? std::string("-") + char(c - 'A' + 'a') : std::string(1, c);
    report.attributes[name] = value;
  }
  return report;
}

PageReport driveInRealTime(const std::string& url, const std::string& profile,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"timeout", "300", "node", CLIPSHOW_DRIVE_PAGE, url, profile};
  args.insert(args.end(), extra.begin(), extra.end());
  ToolRun run = runTool(args);
  PageReport report = reportOfJson(run.output);
  if (run.exitCode != 0) report.dom = run.errors;
  return report;
}

uint32_t fnv1a(const uint8_t* bytes, size_t count, uint32_t hash) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x01000193u;
  return hash;
}

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string pictureHash(const std::vector<uint8_t>& rgb) { return hex8(fnv1a(rgb.data(), rgb.size())); }

HeadlessRun playHeadless(const std::string& presentation, const std::string& scratch, const std::string& keys) {
  HeadlessRun run;
  const std::string frames = scratch + "/frames", wav = scratch + "/sound.wav";
  std::vector<std::string> args = {CLIPSHOW_PLAY, "--headless", "--frames", frames, "--wav", wav};
  if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
  args.push_back(presentation);
  ToolRun played = runTool(args);
  run.exitCode = played.exitCode;
  run.output = played.output;
  for (int k = 1;; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "/%06d.png", k);
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    if (!fs::exists(frames + name) || !readRgbPng(frames + name, rgb, width, height) || width != 320 || height != 200)
      break;
    run.frames.push_back(pictureHash(rgb));
  }
  std::vector<uint8_t> sound = readBytes(wav);
  if (sound.size() >= 44) {
    run.rate = sound[24] | sound[25] << 8 | sound[26] << 16 | uint32_t(sound[27]) << 24;
    // The data chunk's own size: an odd count is followed by a pad byte.
    run.samples = sound[40] | sound[41] << 8 | sound[42] << 16 | uint64_t(sound[43]) << 24;
    if (run.samples > sound.size() - 44) run.samples = sound.size() - 44;
    run.sampleHash = hex8(fnv1a(sound.data() + 44, size_t(run.samples)));
  }
  return run;
}

int writePage(const std::string& presentation, const std::string& page, std::string& errors) {
  ToolRun run = runTool({CLIPSHOW_PLAY, "--html", page, presentation});
  errors = run.errors;
  return run.exitCode;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

void sameAsNative(const PageReport& report, const HeadlessRun& native) {
  ASSERT_EQ(report.get("state"), "ended") << report.dom.substr(0, 2000);
  EXPECT_EQ(report.get("exit"), std::to_string(native.exitCode));
  EXPECT_EQ(report.get("output"), native.output);
  EXPECT_EQ(words(report.get("frames")), native.frames);
  EXPECT_EQ(report.get("samples"), std::to_string(native.samples));
  EXPECT_EQ(report.get("sample-hash"), native.sampleHash);
}
