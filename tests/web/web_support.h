// The web page of a presentation in headless Chromium, and what the page reports of its
// run (#report's data- attributes), beside the same presentation played headless.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a page reported; `attributes` by their names after "data-", empty when the page
// never reported.
struct PageReport {
  std::map<std::string, std::string> attributes;
  std::string dom;  // what the driver printed, or its errors, for messages
  std::string get(const std::string& name) const {
    auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
  }
};

bool chromiumAvailable();
// Loads `url` in headless Chromium and puts it on virtual time, which moves on whenever the
// page waits, once the player runs; reports the page at the run's end.
PageReport loadOnVirtualTime(const std::string& url, const std::string& profile);

// Loads `url` in headless Chromium in real time through tests/web/drive_page.mjs, which
// takes the extra arguments (--file, --screenshot, --at-frame), until the run ends.
PageReport driveInRealTime(const std::string& url, const std::string& profile,
                           const std::vector<std::string>& extra = {});

// The page's hash of a picture: 32-bit FNV-1a over its RGB bytes, as 8 hex digits.
std::string pictureHash(const std::vector<uint8_t>& rgb);
uint32_t fnv1a(const uint8_t* bytes, size_t count, uint32_t hash = 0x811c9dc5);
std::string hex8(uint32_t value);
// The blank-separated words of a report's value.
std::vector<std::string> words(const std::string& text);

// A headless run of clipshow-play with frames and sound, as the page should repeat it.
struct HeadlessRun {
  int exitCode = -1;
  std::string output;           // the player's standard output
  std::vector<std::string> frames;  // pictureHash of each PNG, in order
  uint64_t samples = 0;
  std::string sampleHash;
  uint32_t rate = 0;
};
HeadlessRun playHeadless(const std::string& presentation, const std::string& scratch,
                         const std::string& keys = "");
// The page's report agrees with the native run: the end, the exit, the output, every frame
// and every sample (a test failure for each that does not).
void sameAsNative(const PageReport& report, const HeadlessRun& native);

// clipshow-play --html; its exit code and standard error.
int writePage(const std::string& presentation, const std::string& page, std::string& errors);
