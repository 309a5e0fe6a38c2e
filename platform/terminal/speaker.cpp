#include "platform/terminal/speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int SampleRate = 48000;
constexpr int16_t Amplitude = 6000;  // a square wave at full scale is painfully loud

enum class DeviceState { Unopened, Open, Missing };
DeviceState deviceState = DeviceState::Unopened;
SDL_AudioDeviceID device = 0;
void (*bellFunction)() = nullptr;
std::vector<int16_t> samples;

// Audio back ends (ALSA above all) print their complaints to stderr, which is the
// terminal the editor is drawing on: keep stderr shut while SDL looks for a device.
struct QuietStderr {
  int saved = -1;
  QuietStderr() {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved = dup(STDERR_FILENO);
    if (saved >= 0) dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStderr() {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
};

bool openDevice() {
  if (deviceState != DeviceState::Unopened) return deviceState == DeviceState::Open;
  deviceState = DeviceState::Missing;
  // The terminal front end owns SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "CLIPSHOW");
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = SampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 512;  // short device buffer: little silence between tones of a series
  SDL_AudioSpec obtained{};
  device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device, 0);
  deviceState = DeviceState::Open;
  static bool closeAtExit = false;
  if (!closeAtExit) {
    std::atexit(speakerClose);
    closeAtExit = true;
  }
  return true;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

size_t squareWaveLength(uint16_t ms, int rate) {
  return static_cast<size_t>(static_cast<uint64_t>(rate) * ms / 1000);
}

size_t squareWave(uint16_t hz, uint16_t ms, int rate, int16_t amplitude, int16_t* out, size_t capacity) {
  size_t count = squareWaveLength(ms, rate);
  if (count > capacity) count = capacity;
  bool silent = hz == 0 || 2 * static_cast<int64_t>(hz) > rate;
  for (size_t i = 0; i < count; ++i) {
    if (silent) {
      out[i] = 0;
      continue;
    }
    // Sample i lies in half-period floor(2 * hz * i / rate); even halves are high.
    uint64_t half = 2 * static_cast<uint64_t>(hz) * i / static_cast<uint64_t>(rate);
    out[i] = (half & 1) == 0 ? amplitude : static_cast<int16_t>(-amplitude);
  }
  return count;
}

void speakerSetBell(void (*bell)()) { bellFunction = bell; }

bool speakerHasAudioDevice() { return openDevice(); }

void speakerClose() {
  if (deviceState == DeviceState::Open) {
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  device = 0;
  deviceState = DeviceState::Unopened;
}

void speakerPlay(uint16_t hz, uint16_t ms) {
  // Looking for a device the first time takes a while; it counts towards the duration.
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::milliseconds(ms);
  if (!openDevice()) {
    if (hz != 0 && bellFunction != nullptr) bellFunction();
    std::this_thread::sleep_until(end);
    return;
  }
  if (hz != 0 && ms != 0) {
    samples.resize(squareWaveLength(ms, SampleRate));
    size_t count = squareWave(hz, ms, SampleRate, Amplitude, samples.data(), samples.size());
    if (SDL_QueueAudio(device, samples.data(), static_cast<Uint32>(count * sizeof(int16_t))) != 0) {
      if (bellFunction != nullptr) bellFunction();
    }
  }
  std::this_thread::sleep_until(end);
  // The device may run a little behind the clock; wait until it has taken the whole tone
  // so the next one starts after it, but never hang on a stalled device.
  auto limit = end + std::chrono::milliseconds(500);
  while (SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < limit) sleepMs(2);
  if (SDL_GetQueuedAudioSize(device) > 0) SDL_ClearQueuedAudio(device);
}
