#include "play/headless.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "platform/host/machine_host.h"
#include "platform/host/machine_program.h"
#include "platform/host/machine_voice.h"
#include "play/output_files.h"
#include "play/video_writer.h"
#include "player/start_up.h"

namespace {

std::string framesDir;
bool outputFailed;
bool limitReached;
bool makeVideo;
uint8_t rgb[RgbScreenBytes];

WavOutput wav;
struct stat played;  // the presentation's file, which no output may replace
struct stat source;  // and the sound or animation it was built of, when it was
const char* playedWhat;  // "presentation", or "file" for a sound or animation on its own

// Whether `path` names the presentation's own file, or the file it was built of, through
// any links.
bool isThePresentation(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  return (info.st_dev == played.st_dev && info.st_ino == played.st_ino) ||
         (info.st_dev == source.st_dev && info.st_ino == source.st_ino);
}

// Called from inside the player, so it keeps nothing with a destructor on the stack.
void saveFrame() {
  static char path[4096];
  static std::string why;
  std::snprintf(path, sizeof path, "%s/%06u.png", framesDir.c_str(), unsigned(hostDisplay.framesShown));
  screenToRgb(rgb);
  if (isThePresentation(path)) {
    std::fprintf(stderr, "clipshow-play: cannot write %s: it is the %s being played\n", path, playedWhat);
  } else if (writePng(path, rgb, ScreenWidth, ScreenHeight, why)) {
    return;
  } else {
    std::fprintf(stderr, "clipshow-play: cannot write %s\n", why.c_str());
  }
  outputFailed = true;
  exitProgram(uint8_t(PlayExitOutput));
}

// The clock moves the sound on, and the video past the frames shown until now.
void followClockWithVideo(uint64_t nowNs) {
  hostVoiceFollow(nowNs);
  videoFollowClock(nowNs);
}

// The tape as it is heard: straight into the WAV file and the video.
void hearTape(const uint8_t* samples, uint32_t count) {
  if (makeVideo) videoHearSound(samples, count, hostVoice.tapeRate);
  if (wav.file < 0) return;
  const bool wasFull = wav.full;
  appendWav(wav, samples, count);
  if (wav.full && !wasFull)
    std::fprintf(
        stderr,
        "clipshow-play: the WAV file stops at %llu samples (%.0f s of sound), the most its sizes can "
        "say; the presentation plays on\n",
        (unsigned long long)wav.most, double(wav.most) / hostVoice.tapeRate);
}

void stopAtLimit() {
  limitReached = true;
  exitProgram(uint8_t(PlayExitLimit));
}

bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

// A frame's name as saveFrame writes it: six digits or more, then ".png".
bool isFrameName(const char* name) {
  size_t digits = 0;
  while (name[digits] >= '0' && name[digits] <= '9') ++digits;
  return digits >= 6 && std::strcmp(name + digits, ".png") == 0;
}

// The frames of an earlier run into the same folder go, so that the folder holds this
// run's frames and no later ones of a longer run beside them; every other file stays.
// The error of the removal that failed, or 0.
int clearEarlierFrames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return errno;
  int failed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!isFrameName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (isThePresentation(path.c_str())) continue;  // refused when its frame comes
    if (unlink(path.c_str()) != 0) failed = errno;
  }
  closedir(dir);
  return failed;
}

}  // namespace

int playHeadless(const PlayOptions& options) {
  resetHostMachine();
  hostProgram.echo = true;
  for (const ScheduledKey& key : options.keys) scheduleKey(key.atNs, key.word);
  outputFailed = false;
  limitReached = false;
  if (stat(options.presentation.c_str(), &played) != 0) played = {};
  source = played;
  if (!options.media.empty() && stat(options.media.c_str(), &source) != 0) source = played;
  playedWhat = options.media.empty() ? "presentation" : "file";
  for (const auto& [option, path] :
       {std::pair{"--wav", &options.wavPath}, std::pair{"--video", &options.videoPath}})
    if (!path->empty() && isThePresentation(path->c_str())) {
      std::fprintf(stderr, "clipshow-play: the %s file %s is the %s itself; nothing was played\n", option,
                   path->c_str(), options.media.empty() ? "presentation" : "file played");
      return PlayExitUsage;
    }
  framesDir = options.framesDir;
  if (!framesDir.empty()) {
    if (!makeFolder(framesDir)) {
      std::fprintf(stderr, "clipshow-play: cannot make the folder %s\n", framesDir.c_str());
      return PlayExitOutput;
    }
    if (const int error = clearEarlierFrames(framesDir)) {
      std::fprintf(stderr, "clipshow-play: cannot remove the earlier frames in %s (%s)\n", framesDir.c_str(),
                   std::strerror(error));
      return PlayExitOutput;
    }
    hostDisplay.frameHook = saveFrame;
  }
  hostVoice.tapeOn = true;  // sounds move on with the virtual clock, heard or not
  makeVideo = !options.videoPath.empty();
  if (!options.wavPath.empty()) {
    std::string why;
    if (!openWav(wav, options.wavPath, why)) {
      std::fprintf(stderr, "clipshow-play: cannot write %s\n", why.c_str());
      return PlayExitOutput;
    }
  }
  if (!options.wavPath.empty() || makeVideo) hostVoice.tapeSink = hearTape;
  hostClock.advanceHook = hostVoiceFollow;
  if (makeVideo) {
    std::string error;
    if (!startVideo(options.videoPath, options.scale, error)) {
      std::fprintf(stderr, "clipshow-play: %s\n", error.c_str());
      return PlayExitOutput;
    }
    hostClock.advanceHook = followClockWithVideo;
  }
  hostClock.limitNs = options.limitSeconds * NanosecondsPerSecond;
  hostClock.limitHook = stopAtLimit;

  int code = hostRunProgram(StartPresentation, options.presentation.c_str());
  uint64_t end = hostNowNs();
  if (limitReached)
    std::fprintf(stderr, "clipshow-play: stopped after %llu s of presentation time (--limit)\n",
                 (unsigned long long)options.limitSeconds);
  if (hostVoice.tapeSink) {
    hostVoiceFinishTape(end);
    hostVoice.tapeSink = nullptr;
  }
  if (makeVideo) {
    std::string error;
    if (!finishVideo(end, error)) {
      std::fprintf(stderr, "clipshow-play: %s\n", error.c_str());
      abandonWav(wav);
      return PlayExitOutput;
    }
  }
  if (wav.file >= 0) {
    std::string why;
    if (!finishWav(wav, hostVoice.tapeRate, why)) {
      std::fprintf(stderr, "clipshow-play: cannot write %s\n", why.c_str());
      return PlayExitOutput;
    }
  }
  if (outputFailed) return PlayExitOutput;
  // A video made whole is the run's success, whatever the presentation's own end says.
  if (makeVideo && !limitReached) return 0;
  return code;
}
