// The player's machine in a web page: the host machine as it is (the presentation in the
// page's in-memory file system, the virtual clock), paced to the page's own clock, with the
// page's canvas for the display, Web Audio for the voice and its key events for the keys.
// The virtual clock keeps every frame and sample what a headless run makes of the file; the
// player runs a little ahead of the page, which shows each picture and plays each piece of
// sound at the time the clock gave it (web/page.js).
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_program.h"
#include "platform/host/machine_voice.h"
#include "player/start_up.h"

// The page's side of the machine, in web/page.js.
EM_JS(void, pageShowPicture, (double atMs, const uint8_t* rgba, int frame), {
  Module.clipshowPage.picture(atMs, rgba, frame);
});
EM_JS(void, pageHearSound, (const uint8_t* samples, uint32_t count, uint32_t rate), {
  Module.clipshowPage.sound(samples, count, rate);
});
EM_JS(void, pageSoundDue, (), { Module.clipshowPage.flushSound(); });
EM_JS(void, pageEnded, (double atMs, int code, const char* output), {
  Module.clipshowPage.ended(atMs, code, output);
});

namespace {

// How far the player may run ahead of the page: room to hand the sound over before it is
// due, and little enough that a key pressed reaches the player about when it would on DOS.
constexpr double LeadMs = 60;
// A player that falls behind still gives the page its turn this often, to show and listen.
constexpr double MostBusyMs = 30;
constexpr uint32_t RgbaBytes = ScreenBytes * 4;

uint8_t rgb[RgbScreenBytes];
uint8_t rgba[RgbaBytes];
double startMs;
double yieldedMs;

void show(int frame) {
  screenToRgb(rgb);
  for (uint32_t i = 0; i < ScreenBytes; ++i) {
    std::memcpy(rgba + i * 4, rgb + i * 3, 3);
    rgba[i * 4 + 3] = 0xFF;
  }
  pageShowPicture(double(hostNowNs()) / 1e6, rgba, frame);
}

void onRetrace() { show(0); }
void onFrame() { show(1); }

// The clock moved: the sound follows it, and the player waits while it is too far ahead.
void followClock(uint64_t nowNs) {
  hostVoiceFollow(nowNs);
  double pageMs = emscripten_get_now();
  double ahead = double(nowNs) / 1e6 - (pageMs - startMs) - LeadMs;
  if (ahead >= 1 || pageMs - yieldedMs >= MostBusyMs) {
    pageSoundDue();
    emscripten_sleep(ahead >= 1 ? unsigned(ahead) : 0);
    yieldedMs = emscripten_get_now();
  }
}

void hearTape(const uint8_t* samples, uint32_t count) { pageHearSound(samples, count, hostVoice.tapeRate); }

// "MS:KEY,..." as clipshow-play --keys takes them, for a page told to press keys.
void scheduleKeys(const char* list) {
  std::string items(list);
  size_t at = 0;
  while (at < items.size()) {
    size_t comma = items.find(',', at);
    std::string item = items.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? items.size() : comma + 1;
    size_t colon = item.find(':');
    uint16_t word = 0;
    if (colon == std::string::npos || !keyWordForName(item.c_str() + colon + 1, word)) continue;
    scheduleKey(std::strtoull(item.c_str(), nullptr, 10) * 1000000, word);
  }
}

}  // namespace

// A key of the page's keyboard, by its name (keyWordForName) or, for any other key, as an
// extended key with that scan code.
extern "C" EMSCRIPTEN_KEEPALIVE void clipshowKey(const char* name, int upper, int scan) {
  uint16_t word = 0;
  if (!keyWordForName(name, word)) word = uint16_t((scan & 0x7F ? scan & 0x7F : 1) << 8);
  if (upper && word >= 0x0100 && uint8_t(word) >= 'a' && uint8_t(word) <= 'z')
    word = uint16_t((word & 0xFF00) | uint8_t(word - 'a' + 'A'));
  pressKey(word);
}

// argv: the presentation's path in the page's file system, and keys to press, if any.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  resetHostMachine();
  if (argc > 2) scheduleKeys(argv[2]);
  hostVoice.tapeOn = true;
  hostVoice.tapeSink = hearTape;
  hostClock.advanceHook = followClock;
  hostMachine.retraceHook = onRetrace;
  hostDisplay.frameHook = onFrame;
  startMs = yieldedMs = emscripten_get_now();
  int code = hostRunProgram(StartPresentation, argv[1]);
  uint64_t end = hostNowNs();
  hostVoiceFinishTape(end);
  pageSoundDue();
  show(0);  // the text screen the player leaves
  pageEnded(double(end) / 1e6, code, hostProgram.output.c_str());
  return code;
}
