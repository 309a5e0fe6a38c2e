// clipshow-convert INPUT OUTPUT: the user's own sounds, videos and pictures made into the
// VOC and FLI files a presentation plays.
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "convert/colours.h"
#include "convert/fli_writer.h"
#include "convert/frame_timing.h"
#include "convert/media_input.h"
#include "convert/voc_writer.h"
#include "ffmpeg/file_names.h"
#include "files/files.h"
#include "formats/fli.h"
#include "media/media_info.h"

namespace {

constexpr int ExitFailed = 1, ExitUsage = 2;
constexpr double DefaultCardSeconds = 3;
// No container holds a picture in fewer bytes (a block's header and an empty frame).
constexpr double LeastPictureBytes = 4;

const char Help[] =
    "usage: clipshow-convert [OPTIONS] INPUT OUTPUT\n"
    "Makes a sound, video or picture into the VOC or FLI file a CLIPSHOW presentation plays.\n"
    "The kind comes from OUTPUT's extension:\n"
    "  .voc  any sound FFmpeg reads (WAV, MP3, OGG, FLAC, the sound of a video...): 8-bit mono\n"
    "        at a rate the Sound Blaster plays exactly\n"
    "  .fli  any video, animated GIF, picture, or numbered pictures (frames/%04d.png): 320x200,\n"
    "        256 colours, as a VGA monitor shows it (4:3)\n"
    "Options for sounds:\n"
    "  --rate HZ    samples a second, 3906 to 22222 (default 11111); the nearest the card plays\n"
    "  --fit        lower the rate so that the whole sound fits the 64,000 bytes a presentation\n"
    "               plays of one sound; one that fits at no rate keeps its rate\n"
    "A longer sound is written whole all the same: a presentation plays its first 64,000 bytes, or\n"
    "all of it when built with clipshow-build --whole-sounds (or the editor's whole-sounds option).\n"
    "Options for animations:\n"
    "  --fit        scale the picture to fit the screen, black bars where the shapes differ (default)\n"
    "  --fill       scale it to fill the screen, cutting off what reaches past it\n"
    "  --speed N    N/70 s between frames (default: the video's own rate; 7 for numbered pictures)\n"
    "  --fps R      frames a second, as --speed round(70 / R)\n"
    "  --dither D   error diffusion from 0 (none) to 1 (full) where colours must be chosen\n"
    "               (default 0.5: smooth gradients without grain that flickers frame to frame)\n"
    "  --seconds S  a still card: the first picture alone, shown S seconds (0.1 to 3600); a\n"
    "               single picture is a card of 3 s unless --speed or --fps paces it\n"
    "  --hold       end an FLI or FLC input with a hold frame too\n"
    "An animation ends with a hold frame, one that changes nothing, so that its last picture\n"
    "stays for its time and a playing lasts as long as the input; an FLI or FLC input is copied\n"
    "frame for frame, without one, unless --hold is given.\n"
    "An existing OUTPUT is replaced only by a complete new file; INPUT is never written.\n"
    "--version tells the version, --help this text.\n"
    "Exit status 0 when OUTPUT was written, 1 with a message when it could not be, 2 for bad usage.\n";

struct Options {
  std::string input, output;
  bool voc = false;
  double rate = 0;
  bool fit = false, fill = false;
  int speed = 0;
  bool speedGiven = false;
  double seconds = 0;  // a still card of these seconds; 0: none asked for
  bool hold = false;
  float dithering = DefaultDithering;
};

int usage(const std::string& message) {
  std::fprintf(stderr, "clipshow-convert: %s\n(clipshow-convert --help tells the options)\n",
               message.c_str());
  return ExitUsage;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "clipshow-convert: %s\n", message.c_str());
  return ExitFailed;
}

// 12345 as "12,345".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three, except before the
    // first: in 12345 that is at i = 2, with three left.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Takes the text only when strtod reads it to its end, so "", "12x" and "inf" are refused. `value`
// is written even then and means something only after true.
bool number(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == 0 && std::isfinite(value);
}

// A bar on the terminal, drawn only when the work takes long enough to want one.
struct ProgressBar {
  // With stderr sent to a file or pipe the bar stays off, which keeps carriage returns out of
  // logs.
  bool terminal = isatty(STDERR_FILENO);
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  int shown = -1;
  bool drawn = false;
  static void show(double done, void* context) {
    // `context` is the ProgressBar that progress() put there; a plain function pointer cannot
    // carry it otherwise.
    ProgressBar& bar = *static_cast<ProgressBar*>(context);
    if (!bar.terminal) return;
    int percent = int(done * 100);
    if (percent == bar.shown) return;
    // Nothing is drawn in the first half second, but once the bar is on the screen each new
    // percentage redraws it. `shown` changes only on a drawing, so a percentage held back here can
    // still appear later.
    if (!bar.drawn && std::chrono::steady_clock::now() - bar.start < std::chrono::milliseconds(500)) return;
    bar.shown = percent;
    bar.drawn = true;
    char line[80];
    int filled = percent * 40 / 100;
    // The precision takes the first `filled` of the 40 marks and the width pads the rest with
    // blanks: 50% gives 20 marks and 20 blanks. The leading return draws over the former bar.
    std::snprintf(line, sizeof line, "\r[%-40.*s] %3d%%", filled, "########################################",
                  percent);
    std::fputs(line, stderr);
    std::fflush(stderr);
  }
  // Wipes the bar so that a message starts on a clean line; it must come before anything is
  // printed. Calling it twice, or when nothing was drawn, does no harm.
  void finish() {
    if (drawn) std::fputs("\r                                                  \r", stderr);
    drawn = false;
  }
  // The result points at this object, so the bar must stay where it is for as long as a conversion
  // may report to it; main keeps it on its stack for the whole run.
  ConvertProgress progress() { return {&ProgressBar::show, this}; }
};

// Written through the replacement writer: beside OUTPUT, on the disk and in its place only
// once it is whole; a failed or interrupted run leaves OUTPUT as it was and no part behind.
struct Output {
  FileHandle file = -1;
  ~Output() {
    if (file >= 0) abandonReplacement(file);
  }
  static bool append(const uint8_t* bytes, size_t size, void* context) {
    FileHandle f = static_cast<Output*>(context)->file;
    for (size_t done = 0; done < size;) {
      const size_t piece = std::min<size_t>(size - done, size_t(1) << 30);
      if (writeFile(f, bytes + done, FileCount(piece)) != FileResult(piece)) return false;
      done += piece;
    }
    return true;
  }
  static bool rewrite(const uint8_t* bytes, size_t size, void* context) {
    Output& o = *static_cast<Output*>(context);
    return seekFile(o.file, 0) && append(bytes, size, context);
  }
};

// The sound made into a VOC at a time constant, as it is decoded: into OUTPUT when `output`
// is given, else only measured. Its first bytes are kept to say what a presentation plays.
struct SoundPass {
  uint8_t timeConstant = 0;
  Output* output = nullptr;
  bool stopOver = false;  // stop once it is known not to fit a presentation
  ConvertProgress progress;
  // what it made
  uint64_t sourceSamples = 0, samples = 0, bytes = 0;
  uint32_t sourceRate = 0;
  std::vector<uint8_t> first;  // the first PresentationSoundBytes of the file
  bool over = false;           // stopped over the limit
  double seconds() const { return sourceRate ? double(sourceSamples) / sourceRate : 0; }
  bool fits() const { return !over && bytes <= PresentationSoundBytes; }
};

bool makeVoc(const std::string& input, SoundPass& pass, std::string& error) {
  struct State {
    SoundPass* pass = nullptr;
    CardResampler resampler;
    std::vector<uint8_t> samples;
    VocStream* voc = nullptr;
    std::string* error = nullptr;
    bool writeFailed = false;
  };
  auto append = [](const uint8_t* bytes, size_t size, void* context) {
    State& s = *static_cast<State*>(context);
    SoundPass& p = *s.pass;
    if (p.first.size() < PresentationSoundBytes)
      p.first.insert(p.first.end(), bytes, bytes + std::min<size_t>(size, PresentationSoundBytes - p.first.size()));
    p.bytes += size;
    if (p.output && !Output::append(bytes, size, p.output)) return s.writeFailed = true, false;
    // A sound no presentation holds whole: a file of 2 GiB says no more of it.
    return p.bytes <= FliMostBytes;
  };
  State state;
  state.pass = &pass;
  state.error = &error;
  VocStream voc(pass.timeConstant, append, &state);
  state.voc = &voc;
  pass.sourceSamples = pass.samples = pass.bytes = 0;
  pass.first.clear();
  pass.over = false;
  auto take = [](const float* in, size_t count, uint32_t rate, void* context) {
    State& s = *static_cast<State*>(context);
    SoundPass& p = *s.pass;
    if (!p.sourceRate || p.sourceRate != rate || !s.resampler.swr) {
      p.sourceRate = rate;
      if (!s.resampler.start(rate, p.timeConstant, *s.error)) return false;
    }
    p.sourceSamples += count;
    s.samples.clear();
    if (!s.resampler.convert(in, count, s.samples, *s.error) || !s.voc->add(s.samples.data(), s.samples.size()))
      return false;
    if (p.stopOver && p.bytes > PresentationSoundBytes) return p.over = true, false;
    return true;
  };
  pass.sourceRate = 0;
  bool read = readSound(input, {take, &state}, error, pass.progress);
  if (!read && (!error.empty() || !pass.over)) {
    if (error.empty()) error = state.writeFailed ? std::string() : "the sound is larger than the 2 GiB a file may be";
    return false;
  }
  if (!pass.over) {
    state.samples.clear();
    if (!state.resampler.finish(state.samples, error) || !voc.add(state.samples.data(), state.samples.size()) ||
        !voc.finish()) {
      if (error.empty() && !state.writeFailed) error = "the sound is larger than the 2 GiB a file may be";
      return false;
    }
  }
  pass.samples = voc.samples;
  if (!pass.over && pass.samples == 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the sound lasts %.6f s, less than one sample at %s Hz: a VOC of it would play nothing",
                  pass.seconds(), grouped(uint64_t(std::lround(rateOfTimeConstant(pass.timeConstant)))).c_str());
    error = text;
    return false;
  }
  return true;
}

// The highest rate at most `from`'s at which the whole sound fits a presentation; -1 when
// it does not fit even at the slowest (`pass` is then the measure at the slowest). Silence
// blocks make the size depend on the sound, so candidates are made and measured, each as
// the sound is read again, never held.
int fitTimeConstant(const std::string& input, uint8_t from, SoundPass& pass, std::string& error) {
  auto fits = [&](int tc, bool whole) {
    pass.timeConstant = uint8_t(tc);
    pass.stopOver = !whole;
    return makeVoc(input, pass, error) && pass.fits();
  };
  if (fits(from, true)) return from;
  if (!error.empty()) return -1;
  const double seconds = pass.seconds();
  // Without silence the file is largest: the rate at which even that fits is a floor.
  int low = VocSlowestTimeConstant;
  for (int tc = from - 1; tc >= VocSlowestTimeConstant; --tc)
    if (seconds * rateOfTimeConstant(uint8_t(tc)) + 1 <= SamplesThatFit) {
      low = tc;
      break;
    }
  if (!fits(low, true)) return -1;
  int high = from;  // does not fit
  while (high - low > 1) {
    int middle = (low + high) / 2;
    if (fits(middle, false))
      low = middle;
    else if (!error.empty())
      return -1;
    else
      high = middle;
  }
  return low;
}

int convertSound(const Options& o, ProgressBar& bar) {
  const uint8_t requested = o.rate > 0 ? timeConstantFor(o.rate) : VocDefaultTimeConstant;
  uint8_t tc = requested;
  std::string error;
  SoundPass pass;
  pass.timeConstant = tc;
  pass.progress = bar.progress();
  bool unfitting = false;  // --fit found no rate at which it fits
  if (o.fit) {
    int fitting = fitTimeConstant(o.input, tc, pass, error);
    if (!error.empty()) {
      bar.finish();
      return fail(error);
    }
    // Too long to fit at any rate: lowering it would only lose what a presentation that
    // plays whole sounds hears, so the rate asked for stays, and the note below says so.
    if (fitting >= 0) tc = uint8_t(fitting);
    unfitting = fitting < 0;
  }
  // The file itself, made as the sound is read.
  Output output;
  output.file = createReplacement(o.output.c_str());
  if (output.file < 0) {
    bar.finish();
    const int why = fileRefusalError(o.output.c_str());
    return fail("cannot create " + o.output + ": " + std::strerror(why ? why : EIO));
  }
  pass.timeConstant = tc;
  pass.stopOver = false;
  pass.output = &output;
  errno = 0;
  bool made = makeVoc(o.input, pass, error);
  bar.finish();
  if (!made && !error.empty()) return fail(error);
  if (!made || !commitReplacement(output.file)) {
    output.file = -1;
    return fail("could not write " + o.output + " whole: " + std::strerror(errno ? errno : EIO));
  }
  output.file = -1;
  pass.output = nullptr;
  double rate = rateOfTimeConstant(tc);
  double out = pass.samples / rate;
  std::printf("%s: %.2f s of sound, 8-bit mono at %s Hz, %s bytes\n", o.output.c_str(), out,
              grouped(uint64_t(std::lround(rate))).c_str(), grouped(pass.bytes).c_str());
  if (o.rate > 0 && tc == requested && std::fabs(rate - o.rate) >= 1)
    std::printf("%s Hz is the rate the Sound Blaster plays nearest to the %s Hz asked for.\n",
                grouped(uint64_t(std::lround(rate))).c_str(), grouped(uint64_t(std::lround(o.rate))).c_str());
  if (o.fit && tc != requested)
    std::printf("The rate was lowered to %s Hz so that all of it fits a presentation.\n",
                grouped(uint64_t(std::lround(rate))).c_str());
  if (pass.bytes > PresentationSoundBytes) {
    VocInfo info = inspectVoc(pass.first.data(), pass.first.size());
    std::printf(
        "A presentation plays only the first 64,000 bytes of a sound: %.2f s of these %.2f s are heard.\n",
        info.heardSeconds, out);
    const std::string slowest = grouped(uint64_t(rateOfTimeConstant(0)));
    if (unfitting) {
      std::printf("It does not fit even at %s Hz (%.1f s of sound without silences fit), so the rate was "
                  "kept at %s Hz.\n",
                  slowest.c_str(), SamplesThatFit / rateOfTimeConstant(0),
                  grouped(uint64_t(std::lround(rate))).c_str());
    } else {
      SoundPass fitting;
      int fit = fitTimeConstant(o.input, tc, fitting, error);
      if (fit >= 0)
        std::printf("With --fit (%s Hz) all of it fits.\n",
                    grouped(uint64_t(std::lround(rateOfTimeConstant(uint8_t(fit))))).c_str());
      else
        std::printf("It is too long to fit even at %s Hz.\n", slowest.c_str());
    }
    std::printf("To hear all of it, build the presentation with clipshow-build --whole-sounds (or the "
                "editor's whole-sounds option): it then plays every sound to its end.\n");
  }
  return 0;
}

// "1 frame", "2 frames".
std::string counted(uint64_t n, const char* one, const char* many) {
  return grouped(n) + " " + (n == 1 ? one : many);
}

// The player waits 65/256 of a BIOS tick for each unit of speed (13.95 ms, its rendering
// of 1/70 s). A card longer than the longest pace --speed takes holds for several frames.
constexpr double PlayerSecondsPerSpeed = 65.0 / 256 * 65536 / 1193182;
constexpr int PlayerLongestSpeed = 1000;

struct CardPace {
  uint16_t speed, holdFrames;
  double seconds;  // as the player shows it
};

// The hold frames and speed whose waits come nearest to `seconds` on the player's clock;
// of those as near, the fewest frames.
CardPace cardPace(double seconds) {
  int fewest = std::max(1, int(std::ceil(seconds / (PlayerLongestSpeed * PlayerSecondsPerSpeed) - 1e-9)));
  CardPace best{0, 0, 0};
  double bestError = INFINITY;
  for (int frames = fewest; frames < fewest + 16; ++frames) {
    int speed = std::clamp(int(std::lround(seconds / (frames * PlayerSecondsPerSpeed))), 1, PlayerLongestSpeed);
    double shown = frames * speed * PlayerSecondsPerSpeed;
    if (std::fabs(shown - seconds) < bestError - 1e-9) {
      bestError = std::fabs(shown - seconds);
      best = {uint16_t(speed), uint16_t(frames), shown};
    }
  }
  return best;
}

const char* methodText(ColourMethod method) {
  switch (method) {
    case ColourMethod::Indexed: return "the input's own palette, kept as it is";
    case ColourMethod::Exact: return "its own colours (256 or fewer), kept exactly";
    case ColourMethod::Quantised: break;
  }
  return "256 colours chosen by libimagequant";
}

// A part of the work, `from` to `from + span` of the bar.
struct Stage {
  ConvertProgress whole;
  double from, span;
  static void show(double done, void* context) {
    const Stage& s = *static_cast<const Stage*>(context);
    s.whole(s.from + s.span * done);
  }
  ConvertProgress progress() const { return {&Stage::show, const_cast<Stage*>(this)}; }
};

// "2:00:00", "4:05", "12.5 s"
std::string lengthText(double seconds) {
  char text[40];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else {
    uint64_t s = uint64_t(std::llround(std::min(seconds, 1e15)));
    if (s >= 3600)
      std::snprintf(text, sizeof text, "%llu:%02u:%02u", (unsigned long long)(s / 3600), unsigned(s / 60 % 60),
                    unsigned(s % 60));
    else
      std::snprintf(text, sizeof text, "%u:%02u", unsigned(s / 60), unsigned(s % 60));
  }
  return text;
}

// Too many frames for an FLI, in words: how many at this pace, and the pace that would do.
std::string tooManyFrames(const std::string& input, uint64_t frames, double seconds, unsigned speed,
                          uint16_t holdFrames, bool sequence, bool declared) {
  std::string text = input + (declared ? " says it lasts " : " lasts ") + lengthText(seconds);
  if (sequence) {
    text = input + (declared ? " says it holds " : " holds ") + counted(frames, "picture", "pictures") +
           ", one frame each;";
  } else {
    char pace[80];
    std::snprintf(pace, sizeof pace, "; at %u/70 s a frame", speed);
    text += pace;
  }
  text += " the FLI would have " + grouped(frames + holdFrames) + " frames, more than the 32,767 it holds.";
  // The slowest pace the player keeps is 1000/70 s a frame.
  double needed = std::ceil(seconds * JiffiesPerSecond / (FliMostFrames - holdFrames) - 1e-9);
  if (!sequence && needed <= 1000)
    text += " Use --speed " + std::to_string(int(needed)) + " or more, or a shorter part of it.";
  else
    text += " Use a shorter part of it.";
  return text + " Nothing was written.";
}


// What each reading of the pictures does with them.
struct Reading {
  ColourChooser* colours = nullptr;
  std::string* error = nullptr;
  // the survey
  std::vector<double> times;
  VideoPicture first;
  // the last reading
  const std::vector<uint32_t>* shown = nullptr;
  size_t index = 0, frame = 0;
  std::array<uint8_t, 768> palette{};
  unsigned palettes = 0;
  FliStream* stream = nullptr;

  static bool survey(const VideoPicture& p, double time, void* context) {
    Reading& r = *static_cast<Reading*>(context);
    if (r.times.empty()) r.first = p;
    r.times.push_back(time);
    return r.colours->survey(p, *r.error);
  }
  int round = 0;
  static bool judge(const VideoPicture& p, double, void* context) {
    Reading& r = *static_cast<Reading*>(context);
    return r.gather(p, r.index++, 0) || r.flush();
  }
  // The pictures that make frames, a few at a time, coloured side by side.
  std::vector<VideoPicture> batch;
  std::vector<size_t> batchIndices;
  std::vector<size_t> batchFrames;  // frames each makes
  std::vector<FliPicture> coloured;
  size_t batched = 0;
  // True while the batch has room; false when it is full (or the last), to be flushed.
  bool gather(const VideoPicture& p, size_t index, size_t frames) {
    size_t size = colours->batchSize();
    if (batch.size() < size) {
      batch.resize(size);
      batchIndices.resize(size);
      batchFrames.resize(size);
    }
    batch[batched] = p;
    batchIndices[batched] = index;
    batchFrames[batched] = frames;
    return ++batched < size;
  }
  bool judging = false;
  bool flush() {
    if (!batched) return true;
    if (judging) {
      size_t n = batched;
      batched = 0;
      return colours->judgeBatch(batch, batchIndices, n, round, *error);
    }
    if (!colours->colourBatch(batch, batchIndices, batched, coloured, *error)) return false;
    for (size_t i = 0; i < batched; ++i) {
      if (!palettes || coloured[i].palette != palette) ++palettes;
      palette = coloured[i].palette;
      for (size_t n = 0; n < batchFrames[i]; ++n)
        if (!stream->add(coloured[i])) return false;
    }
    batched = 0;
    return true;
  }
  static bool write(const VideoPicture& p, double, void* context) {
    Reading& r = *static_cast<Reading*>(context);
    const std::vector<uint32_t>& shown = *r.shown;
    size_t index = r.index++;
    if (r.frame < shown.size() && shown[r.frame] == index) {
      size_t frames = 0;
      for (; r.frame < shown.size() && shown[r.frame] == index; ++r.frame) ++frames;
      if (!r.gather(p, index, frames) && !r.flush()) return false;
    }
    return r.frame < shown.size();
  }
};

int convertAnimation(const Options& o, ProgressBar& bar) {
  VideoRequest request;
  request.scale = o.fill ? ScaleMode::Fill : ScaleMode::Fit;
  request.speed = o.speed;
  VideoReader video;
  std::string error;
  auto failed = [&](const std::string& message) {
    bar.finish();
    return fail(message);
  };
  if (!openVideo(o.input, request, video, error)) return failed(error);
  uint16_t holdFrames = video.flicInput && !o.hold ? 0 : 1;
  // What the input says of its length is enough to refuse it before a picture is read,
  // where its size could hold that many pictures: a few bytes that say a million seconds
  // are read, and their few pictures each held a minute at most.
  if (!o.seconds) {
    double rate = video.declaredRate;
    double pictures = video.declaredPictures ? double(video.declaredPictures) : video.declaredSeconds * rate;
    bool believable = pictures > 0 && (!video.fileBytes || pictures <= double(video.fileBytes) / LeastPictureBytes);
    uint64_t frames = 0;
    double seconds = std::min(video.declaredSeconds, pictures * LongestPictureSeconds);
    int speed = o.speed ? o.speed : rate > 0 ? std::clamp(int(std::lround(JiffiesPerSecond / rate)), 1, 1000) : 0;
    if (!believable)
      frames = 0;
    else if (video.pictureSequence)
      frames = uint64_t(std::min(pictures, 1e15));
    else if (speed && seconds > 0)
      frames = uint64_t(std::min(std::round(seconds * JiffiesPerSecond / speed), 1e15));
    if (frames + holdFrames > FliMostFrames)
      return failed(
          tooManyFrames(o.input, frames, seconds, unsigned(speed), holdFrames, video.pictureSequence, true));
  }
  ColourChooser colours(o.dithering);
  Reading reading;
  reading.colours = &colours;
  reading.error = &error;
  ConvertProgress whole = bar.progress();
  Stage surveying{whole, 0, 0.4};
  // A card needs its first picture only.
  uint64_t limit = o.seconds ? 1 : UINT64_MAX;
  if (!readPictures(video, {&Reading::survey, &reading}, limit, error, surveying.progress()))
    return failed(error.empty() ? "cannot read " + o.input : error);
  // A single picture is a card, unless a pace was asked for it; --seconds makes one of any input.
  double cardSeconds = o.seconds;
  if (!cardSeconds && reading.times.size() == 1 && !video.flicInput && !o.speedGiven)
    cardSeconds = DefaultCardSeconds;
  FrameTiming timing;
  CardPace card{0, holdFrames, 0};
  if (cardSeconds) {
    card = cardPace(cardSeconds);
    timing.speed = card.speed;
    timing.frames = 1;
    timing.shown = {0};
  } else {
    TimingFacts facts;
    facts.pictureSequence = video.pictureSequence;
    facts.requestedSpeed = o.speed;
    facts.declaredSeconds = video.declaredSeconds;
    facts.declaredRate = video.declaredRate;
    if (!planFrames(reading.times, facts, FliMostFrames - holdFrames, timing))
      return failed(tooManyFrames(o.input, timing.frames, timing.sourceSeconds, timing.speed, holdFrames,
                                  video.pictureSequence, false));
    card.speed = timing.speed;
  }
  bool judging = colours.endSurvey(error);
  if (!error.empty()) return failed(error);
  const uint64_t sourcePictures = reading.times.size();
  reading.times = std::vector<double>();
  for (int round = 0; judging && round < ColourChooser::JudgingRounds; ++round) {
    Stage stage{whole, 0.4 + 0.1 * round, 0.1};
    reading.index = 0;
    reading.round = round;
    reading.judging = true;
    if (!readPictures(video, {&Reading::judge, &reading}, sourcePictures, error, stage.progress()) ||
        !reading.flush())
      return failed(error.empty() ? "cannot read " + o.input : error);
    reading.judging = false;
  }
  if (judging) colours.endJudging();
  // Colours kept as they came are packed smallest (an animation encoded again is no larger
  // than it was); chosen ones, video mostly, are packed to play at their pace on a 386.
  FliPacking packing = colours.method == ColourMethod::Quantised ? FliPacking::QuickToPlay : FliPacking::Smallest;
  Output output;
  output.file = createReplacement(o.output.c_str());
  if (output.file < 0) {
    const int why = fileRefusalError(o.output.c_str());
    return failed("cannot create " + o.output + ": " + std::strerror(why ? why : EIO));
  }
  FliStream stream({&Output::append, &Output::rewrite, &output}, uint16_t(timing.frames), card.speed, packing,
                   card.holdFrames);
  reading.stream = &stream;
  reading.shown = &timing.shown;
  reading.index = 0;
  errno = 0;
  if (cardSeconds) {
    // The first picture, read already.
    Reading::write(reading.first, 0, &reading);
  } else {
    Stage stage{whole, judging ? 0.6 : 0.4, judging ? 0.4 : 0.6};
    readPictures(video, {&Reading::write, &reading}, sourcePictures, error, stage.progress());
  }
  // The last few pictures; a failure of theirs is said below, as the others'.
  if (error.empty()) reading.flush();
  if (stream.tooLarge)
    return failed("the animation would be larger than the 2 GiB a presentation holds of one file. Use a larger "
                  "--speed or a shorter input. Nothing was written.");
  if (!error.empty()) return failed(error);
  if (reading.frame < timing.shown.size())
    return failed("the pictures of " + o.input + " changed while it was read; nothing was written");
  if (!stream.finish() || !commitReplacement(output.file)) {
    output.file = -1;
    return failed("could not write " + o.output + " whole: " + std::strerror(errno ? errno : EIO));
  }
  output.file = -1;
  bar.finish();
  if (cardSeconds) {
    std::printf("%s: a still picture of 320x200 shown %.2f s (%s at speed %u), %s bytes\n", o.output.c_str(),
                card.seconds, counted(card.holdFrames, "hold frame", "hold frames").c_str(), card.speed,
                grouped(stream.written).c_str());
  } else {
    // The player waits before every frame but the first.
    double seconds = double(timing.frames + card.holdFrames - 1) * card.speed / 70;
    std::printf("%s: %s of 320x200 every %u/70 s (%.1f a second)%s, %.2f s, %s bytes\n", o.output.c_str(),
                counted(timing.frames, "frame", "frames").c_str(), card.speed, 70.0 / card.speed,
                card.holdFrames ? " and a hold frame" : "", seconds, grouped(stream.written).c_str());
  }
  std::printf("Colours: %s", methodText(colours.method));
  if (reading.palettes > 1)
    std::printf("; %u palettes, each new one where the picture needed it", reading.palettes);
  std::printf(".\n");
  if (timing.faults)
    std::printf("Warning: %s of %s seemed faulty (%s); %s given the usual step between pictures.\n",
                counted(timing.faults, "time stamp", "time stamps").c_str(), o.input.c_str(),
                timing.firstFault.c_str(), timing.faults == 1 ? "it was" : "they were");
  if (stream.largestRecord > FrameHeaderSize + FliInfo::playerFrameBody)
    std::printf("Warning: a frame is larger than the 65,535 bytes the player holds; the animation stops there.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // FFmpeg tells of errors only: the converter words the failures itself.
  av_log_set_level(AV_LOG_ERROR);
  // The colour quantiser on one thread: the same input gives the same file, and no threads
  // spin waiting for work on a busy machine (that made conversions slower, not faster).
  omp_set_num_threads(1);
  Options o;
  std::vector<std::string> paths;
  bool rateGiven = false, speedGiven = false, ditherGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](double& v) {
      if (i + 1 >= argc) return false;
      return number(argv[++i], v);
    };
    double v;
    if (a == "--help" || a == "-h") {
      std::fputs(Help, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("clipshow-convert %s\n", CLIPSHOW_VERSION);
      return 0;
    } else if (a == "--rate") {
      if (!value(v) || v < 3900 || v > 22300)
        return usage("--rate wants a number of hertz from 3906 to 22222");
      o.rate = v;
      rateGiven = true;
    } else if (a == "--fit") {
      o.fit = true;
    } else if (a == "--fill") {
      o.fill = true;
    } else if (a == "--speed") {
      if (!value(v) || v != std::floor(v) || v < 1 || v > 1000)
        return usage("--speed wants a whole number from 1 to 1000");
      o.speed = int(v);
      speedGiven = true;
    } else if (a == "--fps") {
      if (!value(v) || v < 0.07 || v > 70) return usage("--fps wants a number from 0.07 to 70");
      o.speed = int(std::lround(70 / v));
      speedGiven = true;
    } else if (a == "--seconds") {
      if (!value(v) || v < 0.1 || v > 3600) return usage("--seconds wants a number from 0.1 to 3600");
      o.seconds = v;
    } else if (a == "--hold") {
      o.hold = true;
    } else if (a == "--dither") {
      if (!value(v) || v < 0 || v > 1) return usage("--dither wants a number from 0 to 1");
      o.dithering = float(v);
      ditherGiven = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) paths.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) return usage("give one INPUT and one OUTPUT");
  o.input = paths[0];
  o.output = paths[1];
  std::string ext = lowerExtension(o.output);
  if (ext != "voc" && ext != "fli") return usage("OUTPUT must end in .voc (a sound) or .fli (an animation)");
  o.voc = ext == "voc";
  if (o.voc && (o.fill || speedGiven || ditherGiven || o.seconds || o.hold))
    return usage("--fill, --speed, --fps, --dither, --seconds and --hold are for animations (.fli)");
  if (o.seconds && speedGiven) return usage("--seconds makes a still card; --speed and --fps pace an animation");
  o.speedGiven = speedGiven;
  if (!o.voc && rateGiven) return usage("--rate is for sounds (.voc)");
  if (o.fit && o.fill) return usage("--fit and --fill exclude each other");
  if (sameFile(o.input.c_str(), o.output.c_str()))
    return fail("OUTPUT is the INPUT file; it is never written over");
  removeReplacementsOnSignals();  // an interrupted conversion leaves no part of OUTPUT
  ProgressBar bar;
  return o.voc ? convertSound(o, bar) : convertAnimation(o, bar);
}
