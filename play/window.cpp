#include "play/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_keyboard.h"
#include "platform/host/machine_program.h"
#include "platform/host/machine_voice.h"
#include "play/library_loader.h"
#include "player/start_up.h"

namespace {

// SDL is loaded for a window only: linked in, it would cost every headless run some 9 ms
// of start-up.
#define CLIPSHOW_SDL_CALLS(X)   \
  X(SDL_CloseAudioDevice)       \
  X(SDL_CreateRenderer)         \
  X(SDL_CreateTexture)          \
  X(SDL_CreateWindow)           \
  X(SDL_DestroyRenderer)        \
  X(SDL_DestroyTexture)         \
  X(SDL_DestroyWindow)          \
  X(SDL_GetCurrentVideoDriver)  \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_GetError)               \
  X(SDL_Init)                   \
  X(SDL_InitSubSystem)          \
  X(SDL_LockAudioDevice)        \
  X(SDL_OpenAudioDevice)        \
  X(SDL_PauseAudioDevice)       \
  X(SDL_PollEvent)              \
  X(SDL_Quit)                   \
  X(SDL_RenderClear)            \
  X(SDL_RenderCopy)             \
  X(SDL_RenderPresent)          \
  X(SDL_RenderSetIntegerScale)  \
  X(SDL_RenderSetLogicalSize)   \
  X(SDL_UnlockAudioDevice)      \
  X(SDL_UpdateTexture)

CLIPSHOW_LIBRARY_TABLE(SdlCalls, CLIPSHOW_SDL_CALLS) sdl;

const char* const sdlLibraries[] = {CLIPSHOW_LIBSDL2};
const LibrarySet Sdl = {sdlLibraries, std::size(sdlLibraries), "cannot load ", CLIPSHOW_LIBSDL2 " lacks "};

constexpr int DeviceRate = 44100;
// At 70 retraces a second this is 14,285,714 ns, rounded down.
constexpr uint64_t PresentEveryNs = NanosecondsPerSecond / RetraceHertz;

// These stay null or 0 until opened, and closeAll relies on that to tell how far the opening got.
SDL_Window* window;
SDL_Renderer* renderer;
SDL_Texture* texture;
SDL_AudioDeviceID audio;
uint64_t lastPresentNs;
bool presentedOnce;
uint8_t rgb[RgbScreenBytes];

void present() {
  screenToRgb(rgb);
  // The last argument is the length of a row in bytes: three per pixel, 960 for a 320-pixel line.
  sdl.SDL_UpdateTexture(texture, nullptr, rgb, ScreenWidth * 3);
  sdl.SDL_RenderClear(renderer);
  sdl.SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  sdl.SDL_RenderPresent(renderer);
  lastPresentNs = hostNowNs();
  presentedOnce = true;
}

// The key word a PC keyboard would put in the BIOS buffer for an SDL key.
uint16_t keyWord(const SDL_Keysym& key) {
  // Stays 0 until a name is matched, which is how the fallback at the end knows that it is needed.
  uint16_t word = 0;
  const SDL_Keycode sym = key.sym;
  char name[2] = {0, 0};
  if (sym == SDLK_ESCAPE) return KeyWordEsc;
  if (sym == SDLK_SPACE)
    keyWordForName("space", word);
  else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)
    keyWordForName("enter", word);
  else if (sym == SDLK_TAB)
    keyWordForName("tab", word);
  else if (sym == SDLK_BACKSPACE)
    keyWordForName("backspace", word);
  else if ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9)) {
    // SDL's codes for letters and digits are their ASCII characters, so the code serves as the
    // key's one-letter name.
    name[0] = char(sym);
    keyWordForName(name, word);
    // Only the low byte, the character, changes to the capital; the scan code in the high byte
    // stays. The BIOS word 0x1E61 for a becomes 0x1E41.
    if (sym >= SDLK_a && sym <= SDLK_z && (key.mod & (KMOD_SHIFT | KMOD_CAPS)))
      word = uint16_t((word & 0xFF00) | uint8_t(sym - 'a' + 'A'));
  }
  // Anything else arrives as an extended key: a scan code and character 0.
  if (word == 0) word = uint16_t((key.scancode & 0x7F) << 8 | 0);
  // A word of 0 means that no key is waiting, so a key that would come out as 0 is given 0x0100
  // instead.
  return word == 0 ? uint16_t(0x0100) : word;
}

// Shows the picture every 1/70 s and takes the keys; closing the window ends the run.
void poll() {
  // The first call always draws, since lastPresentNs means nothing before a picture has been shown
  // in this run.
  if (!presentedOnce || hostNowNs() - lastPresentNs >= PresentEveryNs) present();
  SDL_Event event;
  // Acted on after the queue is empty, so key presses queued along with the close are still passed
  // on.
  bool quit = false;
  while (sdl.SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) quit = true;
    if (event.type == SDL_KEYDOWN) pressKey(keyWord(event.key.keysym));
  }
  if (quit) exitProgram(1);
}

// Both hooks may call poll close together; its time test keeps that from drawing more often than
// PresentEveryNs allows.
void onRetrace() { poll(); }

// The device is opened as 8-bit mono, so the byte count SDL asks for is also the sample count.
void pull(void*, Uint8* stream, int bytes) { hostVoiceFill(stream, uint32_t(bytes), DeviceRate); }
void lockAudio() { sdl.SDL_LockAudioDevice(audio); }
void unlockAudio() { sdl.SDL_UnlockAudioDevice(audio); }

// The largest whole factor that keeps the window within nine tenths of the usable screen each way,
// and at least 1. For 1920x1080 the limits are 1728 and 972: the width allows 5 (1600), the height
// only 4 (800), so the result is 4.
uint32_t fittingScale() {
  SDL_Rect bounds;
  if (sdl.SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 2;
  uint32_t scale = 1;
  while (ScreenWidth * (scale + 1) <= uint32_t(bounds.w) * 9 / 10 &&
         ScreenHeight * (scale + 1) <= uint32_t(bounds.h) * 9 / 10)
    ++scale;
  return scale;
}

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA, which SDL opens by name, writes every step of a failed search for a card to
// standard error; the one line that says there is no sound is ours. Opened first and kept,
// so that SDL's own opening finds this copy with its handler set.
void quietAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(ignoreAlsaError);
}

bool openAudio() {
  quietAlsa();
  if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = DeviceRate;
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = 1024;
  want.callback = pull;
  audio = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (audio == 0) return false;
  hostVoice.lock = lockAudio;
  hostVoice.unlock = unlockAudio;
  sdl.SDL_PauseAudioDevice(audio, 0);
  return true;
}

// A variable set to an empty string counts as not set.
bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Without a display SDL falls back to drivers that draw for nobody (offscreen, dummy), and
// the presentation would play unseen to its end. A driver chosen by hand (a console's KMS)
// is SDL's to try.
bool displayAbsent() { return !isSet("SDL_VIDEODRIVER") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"); }

bool drawsForNobody() {
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  return !driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy");
}

// Returns false in every case, so that openDisplay can report and fail in one statement.
bool noDisplay(const char* reason) {
  std::fputs("clipshow-play: cannot open a window: no display (use --headless)\n", stderr);
  if (reason && *reason) std::fprintf(stderr, "clipshow-play: (%s)\n", reason);
  return false;
}

// Also used after an opening that failed halfway, hence the tests. The audio device goes first, so
// that pull has stopped before its lock hooks are cleared; then the texture, renderer and window,
// each before the one it was made from.
void closeAll() {
  if (audio) sdl.SDL_CloseAudioDevice(audio);
  audio = 0;
  hostVoice.lock = hostVoice.unlock = nullptr;
  if (texture) sdl.SDL_DestroyTexture(texture);
  if (renderer) sdl.SDL_DestroyRenderer(renderer);
  if (window) sdl.SDL_DestroyWindow(window);
  texture = nullptr;
  renderer = nullptr;
  window = nullptr;
  sdl.SDL_Quit();
}

}  // namespace

bool openDisplay() {
  if (displayAbsent()) return noDisplay(nullptr);
  std::string missing;
  if (!loadLibraries(Sdl, sdl, missing)) return noDisplay(missing.c_str());
  if (sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::string reason = sdl.SDL_GetError();
    sdl.SDL_Quit();
    return noDisplay(reason.c_str());
  }
  if (drawsForNobody()) {
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    std::string reason = std::string("SDL's video driver is ") + (driver ? driver : "none");
    sdl.SDL_Quit();
    return noDisplay(reason.c_str());
  }
  return true;
}

// Needs an openDisplay that loaded SDL, as the pointer is null otherwise.
void closeDisplay() { sdl.SDL_Quit(); }

int playInWindow(const PlayOptions& options) {
  resetHostMachine();
  hostProgram.echo = true;
  uint32_t scale = options.scale ? options.scale : fittingScale();
  std::string title = "clipshow-play - " + options.named;
  window = sdl.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                int(ScreenWidth * scale), int(ScreenHeight * scale), 0);
  if (window) renderer = sdl.SDL_CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer)
    texture = sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, ScreenWidth,
                                    ScreenHeight);
  if (!texture) {
    std::fprintf(stderr, "clipshow-play: cannot open a window (%s); use --headless\n", sdl.SDL_GetError());
    closeAll();
    return PlayExitUsage;
  }
  sdl.SDL_RenderSetLogicalSize(renderer, ScreenWidth, ScreenHeight);
  sdl.SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
  // A machine without a sound device is one without a card: the driver does not start
  // and the presentation plays silently.
  if (!openAudio()) {
    std::fprintf(stderr, "clipshow-play: no sound device (%s); playing without sound\n", sdl.SDL_GetError());
    hostVoice.initialiseResult = 1;
  }
  useRealClock();
  for (const ScheduledKey& key : options.keys) scheduleKey(key.atNs, key.word);
  hostClock.pollHook = poll;
  hostMachine.retraceHook = onRetrace;
  presentedOnce = false;

  int code = hostRunProgram(StartPresentation, options.presentation.c_str());
  present();  // the last picture, for the moment before the window goes
  hostClock.pollHook = nullptr;
  hostMachine.retraceHook = nullptr;
  closeAll();
  return code;
}
