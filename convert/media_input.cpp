#include "convert/media_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg/error_text.h"
#include "media/media_info.h"

namespace {

constexpr int ScreenWidth = 320, ScreenHeight = 200;
// A 320x200 picture fills a 4:3 monitor, so its pixels are 5/6 as wide as they are tall.
constexpr double ScreenPixelAspect = (4.0 / 3.0) / (320.0 / 200.0);
constexpr int JiffiesPerSecond = 70;
constexpr size_t MostFliFrames = 0x7FFF;

// An opened input and the decoder of one of its streams, closed together.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  ~Input() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

// The protocol FFmpeg would take a name's "NAME:" start for, when it knows one by that
// name ("" for none).
std::string protocolPrefix(const std::string& path) {
  size_t colon = path.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  std::string prefix = path.substr(0, colon);
  void* opaque = nullptr;
  while (const char* name = avio_enum_protocols(&opaque, 0))
    if (prefix == name) return prefix;
  return "";
}

// The most FFmpeg may take in one piece: above an 8K picture as RGBA (133 MB), below what a
// damaged size field asks for (a 338-byte FLI once asked 707 MB for one frame).
constexpr size_t LargestPiece = size_t(192) << 20;

bool openInput(const std::string& path, AVMediaType type, Input& in, std::string& error) {
  av_max_alloc(LargestPiece);
  // INPUT is a file's name as it stands: FFmpeg's file protocol takes what follows its
  // "file:" literally, so "pipe:0", "http://..." or "file:x" are names of files here, and
  // the check that OUTPUT is not INPUT sees the file FFmpeg reads. No other protocol may be
  // opened, not even by a playlist inside the file.
  const std::string url = "file:" + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int result = avformat_open_input(&in.format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (result < 0) {
    error = "cannot open " + path + ": " + averror(result, av_strerror);
    const std::string protocol = protocolPrefix(path);
    if (result == AVERROR(ENOENT) && !protocol.empty())
      error += " (INPUT is always a file's name; FFmpeg's protocols, " + protocol + ": among them, are not used)";
    return false;
  }
  if ((result = avformat_find_stream_info(in.format, nullptr)) < 0) {
    error = "cannot read " + path + ": " + averror(result, av_strerror);
    return false;
  }
  const AVCodec* decoder = nullptr;
  in.stream = av_find_best_stream(in.format, type, -1, -1, &decoder, 0);
  if (in.stream < 0) {
    error = path + (type == AVMEDIA_TYPE_AUDIO ? " holds no sound" : " holds no picture");
    return false;
  }
  in.codec = avcodec_alloc_context3(decoder);
  if (!in.codec || avcodec_parameters_to_context(in.codec, in.format->streams[in.stream]->codecpar) < 0 ||
      avcodec_open2(in.codec, decoder, nullptr) < 0) {
    error = "cannot decode " + path;
    return false;
  }
  return true;
}

// Every decoded frame of the input's stream, handed to `take`; false after a read or
// decode error (the frames before it were handed over).
template <typename Take>
bool decodeAll(Input& in, std::string& error, Take take) {
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = true;
  auto drain = [&]() {
    int r;
    while ((r = avcodec_receive_frame(in.codec, frame)) >= 0) {
      bool go = take(frame);
      av_frame_unref(frame);
      if (!go) return false;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
  };
  // A packet (none: the end) to the decoder and the frames it lets out; false to stop. A
  // damaged packet in the middle is passed over, as players do; any other refusal is an error.
  auto decode = [&](const AVPacket* p) {
    int s = avcodec_send_packet(in.codec, p);
    if (s == AVERROR(EAGAIN)) {
      // Full: the frames it holds go first, then the packet again.
      if (!drain()) return false;
      s = avcodec_send_packet(in.codec, p);
    }
    if (s == AVERROR_EOF) return false;  // it has given its last frame already
    if (s < 0 && s != AVERROR_INVALIDDATA) {
      if (ok) error = "reading the input failed: " + averror(s, av_strerror);
      ok = false;
      return false;
    }
    return drain();
  };
  int r;
  bool stopped = false;
  while ((r = av_read_frame(in.format, packet)) >= 0) {
    if (packet->stream_index == in.stream) stopped = !decode(packet);
    av_packet_unref(packet);
    if (stopped) break;
  }
  if (r < 0 && r != AVERROR_EOF) {
    error = "reading the input failed: " + averror(r, av_strerror);
    ok = false;
  }
  if (!stopped) decode(nullptr);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return ok;
}

double streamDuration(const Input& in) {
  const AVStream* s = in.format->streams[in.stream];
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return s->duration * av_q2d(s->time_base);
  if (in.format->duration != AV_NOPTS_VALUE && in.format->duration > 0)
    return in.format->duration / double(AV_TIME_BASE);
  return 0;
}

}  // namespace

namespace {

// Sources from telephone rates up to the highest any recorder takes; below, nothing meant to
// be heard, above, a damaged header.
constexpr int LowestSourceRate = 1000, HighestSourceRate = 768000;
// Kept at most at this rate: far above any the card plays, and an hour of it fits in memory.
constexpr int HighestKeptRate = 48000;

// The mixer of one stretch of the input: its frames' layout, format and rate to mono at the
// sound's rate. A stream that changes any of them midway gets a new one from there on.
struct Mixer {
  SwrContext* swr = nullptr;
  AVChannelLayout layout{};
  int format = -1, rate = 0;
  ~Mixer() {
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
  }
  bool fits(const AVFrame* frame) const {
    return swr && frame->format == format && frame->sample_rate == rate &&
           !av_channel_layout_compare(&frame->ch_layout, &layout);
  }
};

std::string hertz(int64_t rate) {
  std::string digits = std::to_string(rate), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string tooLong(const std::string& path) {
  return path +
         " lasts more than an hour, too long for a VOC a presentation can play: it plays at most 64,000 bytes "
         "of one sound (16.4 s at the slowest rate), and all the rows of a script together less than an hour. "
         "Cut out the part to be heard.";
}

// What the mixer still holds (the resampler's delay) added to the sound.
bool drain(Mixer& mixer, DecodedSound& sound) {
  if (!mixer.swr) return true;
  std::vector<float> buffer(size_t(swr_get_out_samples(mixer.swr, 0)) + 32);
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
  int got = swr_convert(mixer.swr, out, int(buffer.size()), nullptr, 0);
  if (got < 0) return false;
  sound.samples.insert(sound.samples.end(), buffer.begin(), buffer.begin() + got);
  return true;
}

}  // namespace

bool decodeSound(const std::string& path, DecodedSound& sound, std::string& error, ConvertProgress progress) {
  Input in;
  if (!openInput(path, AVMEDIA_TYPE_AUDIO, in, error)) return false;
  double duration = streamDuration(in);
  // Said at once when the file tells its length; the count below catches one that lies.
  if (duration > MaxSoundSeconds + 1) {
    error = tooLong(path);
    return false;
  }
  Mixer mixer;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  std::vector<float> buffer;
  bool failed = false;
  auto refuse = [&](std::string text) {
    error = std::move(text);
    failed = true;
    return false;
  };
  bool ok = decodeAll(in, error, [&](AVFrame* frame) {
    if (frame->sample_rate < LowestSourceRate || frame->sample_rate > HighestSourceRate)
      return refuse(path + " is sampled at " + hertz(frame->sample_rate) + " Hz; sounds sampled at " +
                    hertz(LowestSourceRate) + " to " + hertz(HighestSourceRate) + " Hz are converted");
    if (!mixer.fits(frame)) {
      if (!sound.rate) sound.rate = uint32_t(std::min(frame->sample_rate, HighestKeptRate));
      if (!drain(mixer, sound)) return refuse("cannot mix the sound to mono");
      swr_free(&mixer.swr);
      av_channel_layout_uninit(&mixer.layout);
      if (av_channel_layout_copy(&mixer.layout, &frame->ch_layout) < 0)
        return refuse("cannot mix the sound to mono");
      mixer.format = frame->format;
      mixer.rate = frame->sample_rate;
      if (swr_alloc_set_opts2(&mixer.swr, &mono, AV_SAMPLE_FMT_FLT, int(sound.rate), &frame->ch_layout,
                              AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
          swr_init(mixer.swr) < 0)
        return refuse("cannot mix the sound to mono");
    }
    buffer.resize(size_t(swr_get_out_samples(mixer.swr, frame->nb_samples)) + 32);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
    int got = swr_convert(mixer.swr, out, int(buffer.size()), const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    if (got < 0) return refuse("cannot mix the sound to mono");
    sound.samples.insert(sound.samples.end(), buffer.begin(), buffer.begin() + got);
    if (sound.seconds() > MaxSoundSeconds) return refuse(tooLong(path));
    if (duration > 0) progress(std::min(1.0, sound.seconds() / duration));
    return true;
  });
  if (!failed && !drain(mixer, sound)) {
    error = "cannot mix the sound to mono";
    failed = true;
  }
  if (failed || !ok) return false;
  if (sound.samples.empty()) {
    error = path + " holds no sound samples";
    return false;
  }
  return true;
}

bool resampleSound(const DecodedSound& sound, uint8_t timeConstant, std::vector<uint8_t>& samples,
                   std::string& error) {
  // The card's rate is 1,000,000 / (256 - tc), seldom a whole number: the resampler is
  // given both rates times (256 - tc), which keeps their ratio exact.
  const int64_t divisor = 256 - timeConstant;
  const int64_t scaledRate = int64_t(sound.rate) * divisor;
  if (sound.rate == 0 || scaledRate > INT32_MAX) {
    error = "cannot resample a sound of " + hertz(sound.rate) + " samples a second";
    return false;
  }
  SwrContext* swr = nullptr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, 1000000, &mono, AV_SAMPLE_FMT_FLT, int(scaledRate), 0,
                          nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    error = "cannot resample the sound";
    return false;
  }
  std::vector<float> out;
  size_t capacity = size_t(double(sound.samples.size()) * 1e6 / double(scaledRate)) + 4096;
  out.resize(capacity);
  // Handed over a piece at a time: the resampler counts its samples in ints.
  constexpr size_t Piece = size_t(1) << 20;
  size_t made = 0;
  bool ok = true;
  for (size_t from = 0; ok && from <= sound.samples.size(); from += Piece) {
    const bool last = from + Piece > sound.samples.size();
    const int n = int(std::min(Piece, sound.samples.size() - from));
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data() + made)};
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(sound.samples.data() + from)};
    int got = swr_convert(swr, outPlanes, int(capacity - made), inPlanes, n);
    ok = got >= 0;
    if (ok) made += size_t(got);
    if (ok && last) {
      // And what the resampler still holds.
      outPlanes[0] = reinterpret_cast<uint8_t*>(out.data() + made);
      got = swr_convert(swr, outPlanes, int(capacity - made), nullptr, 0);
      ok = got >= 0;
      if (ok) made += size_t(got);
    }
  }
  swr_free(&swr);
  if (!ok) {
    error = "cannot resample the sound";
    return false;
  }
  if (made == 0) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "the sound lasts %.6f s, less than one sample at %s Hz: a VOC of it would play nothing",
                  sound.seconds(), hertz(std::lround(1e6 / double(divisor))).c_str());
    error = text;
    return false;
  }
  out.resize(made);
  samples.resize(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    long v = lrintf(out[i] * 128.0f) + 128;
    samples[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return true;
}

namespace {

struct Scaler {
  SwsContext* sws = nullptr;
  int width = 0, height = 0, format = -1;
  int outWidth = 0, outHeight = 0;  // the scaled picture
  int cropX = 0, cropY = 0;         // of it, where the screen's top left falls (fill)
  int placeX = 0, placeY = 0;       // on the screen, where it goes (fit)
  std::vector<uint8_t> scaled;
  ~Scaler() { sws_freeContext(sws); }
};

// Where a picture of `width` x `height` at sample aspect `sar` goes on the 4:3 screen.
void layOut(Scaler& s, int width, int height, double sar, ScaleMode mode) {
  if (width == ScreenWidth && height == ScreenHeight) {
    // Made for this screen already: taken pixel for pixel.
    s.outWidth = width, s.outHeight = height;
    s.cropX = s.cropY = s.placeX = s.placeY = 0;
    return;
  }
  double aspect = width * sar / height;  // as the picture is meant to be seen
  double w = ScreenWidth, h = ScreenWidth * ScreenPixelAspect / aspect;
  bool byWidth = mode == ScaleMode::Fit ? h <= ScreenHeight : h >= ScreenHeight;
  if (!byWidth) {
    h = ScreenHeight;
    w = ScreenHeight * aspect / ScreenPixelAspect;
  }
  s.outWidth = std::max(1, int(std::lround(w)));
  s.outHeight = std::max(1, int(std::lround(h)));
  s.placeX = std::max(0, (ScreenWidth - s.outWidth) / 2);
  s.placeY = std::max(0, (ScreenHeight - s.outHeight) / 2);
  s.cropX = std::max(0, (s.outWidth - ScreenWidth) / 2);
  s.cropY = std::max(0, (s.outHeight - ScreenHeight) / 2);
}

bool toScreen(Scaler& s, const AVFrame* frame, double sar, ScaleMode mode, std::vector<uint8_t>& rgba) {
  if (!s.sws || frame->width != s.width || frame->height != s.height || frame->format != s.format) {
    sws_freeContext(s.sws);
    s.width = frame->width, s.height = frame->height, s.format = frame->format;
    layOut(s, frame->width, frame->height, sar, mode);
    int flags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    s.sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), s.outWidth, s.outHeight,
                           AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
    if (!s.sws) return false;
    s.scaled.assign(size_t(s.outWidth) * s.outHeight * 4, 0);
  }
  uint8_t* dst[4] = {s.scaled.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {s.outWidth * 4, 0, 0, 0};
  if (sws_scale(s.sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0) return false;
  rgba.assign(size_t(ScreenWidth) * ScreenHeight * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  int rows = std::min(ScreenHeight, s.outHeight), cols = std::min(ScreenWidth, s.outWidth);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* from = s.scaled.data() + (size_t(y + s.cropY) * s.outWidth + s.cropX) * 4;
    uint8_t* to = rgba.data() + (size_t(y + s.placeY) * ScreenWidth + s.placeX) * 4;
    std::memcpy(to, from, size_t(cols) * 4);
  }
  // A picture with transparency is shown over black, as the screen behind it is.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[i + c] = uint8_t((rgba[i + c] * a + 127) / 255);
    rgba[i + 3] = 255;
  }
  return true;
}

bool isPictureSequence(const AVFormatContext* format) {
  const char* name = format->iformat->name;
  size_t n = std::strlen(name);
  return !std::strcmp(name, "image2") || (n > 5 && !std::strcmp(name + n - 5, "_pipe"));
}

struct TimedPicture {
  double time;
  VideoPicture picture;
};

}  // namespace

bool decodeVideo(const std::string& path, const VideoRequest& request, DecodedVideo& video,
                 std::string& error, ConvertProgress progress) {
  Input in;
  if (!openInput(path, AVMEDIA_TYPE_VIDEO, in, error)) return false;
  const AVStream* stream = in.format->streams[in.stream];
  video.pictureSequence = isPictureSequence(in.format);
  video.sourceWidth = in.codec->width;
  video.sourceHeight = in.codec->height;
  // An FLI read by FFmpeg gives its ring frame too; the header says where the animation ends.
  uint32_t frameLimit = UINT32_MAX;
  if (!std::strcmp(in.format->iformat->name, "flic")) {
    video.flicInput = true;
    FILE* file = std::fopen(path.c_str(), "rb");
    uint8_t header[128];
    if (file && std::fread(header, 1, sizeof header, file) == sizeof header) {
      FliInfo info = inspectFli(header, sizeof header);
      if (int16_t(info.headerFrames) > 0) frameLimit = info.headerFrames;
    }
    if (file) std::fclose(file);
  }
  double duration = streamDuration(in);
  Scaler scaler;
  std::vector<TimedPicture> timed;
  bool failed = false;
  double lastTime = -1;
  bool ok = decodeAll(in, error, [&](AVFrame* frame) {
    if (timed.size() >= frameLimit) return false;
    int64_t pts = frame->best_effort_timestamp;
    double time = pts == AV_NOPTS_VALUE ? lastTime + 0.04 : pts * av_q2d(stream->time_base);
    if (time <= lastTime) time = lastTime + 1e-6;  // keep them in order whatever the stamps say
    lastTime = time;
    TimedPicture t;
    t.time = time;
    AVRational sarRational =
        frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : stream->sample_aspect_ratio;
    double sar = sarRational.num && sarRational.den ? av_q2d(sarRational) : 1.0;
    if (!toScreen(scaler, frame, sar, request.scale, t.picture.rgba)) {
      error = "cannot scale the pictures of " + path;
      failed = true;
      return false;
    }
    if (frame->format == AV_PIX_FMT_PAL8 && frame->width == ScreenWidth && frame->height == ScreenHeight) {
      t.picture.indexed = true;
      t.picture.indices.resize(size_t(ScreenWidth) * ScreenHeight);
      for (int y = 0; y < ScreenHeight; ++y)
        std::memcpy(t.picture.indices.data() + y * ScreenWidth, frame->data[0] + y * frame->linesize[0],
                    ScreenWidth);
      const uint32_t* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
      for (int i = 0; i < 256; ++i) {
        t.picture.palette[3 * i] = uint8_t(palette[i] >> 16);
        t.picture.palette[3 * i + 1] = uint8_t(palette[i] >> 8);
        t.picture.palette[3 * i + 2] = uint8_t(palette[i]);
      }
    }
    timed.push_back(std::move(t));
    if (duration > 0) progress(std::min(1.0, time / duration) * 0.5);
    return true;
  });
  if (failed || (!ok && timed.empty())) return false;
  if (timed.empty()) {
    error = path + " holds no pictures";
    return false;
  }
  video.sourceFrames = uint32_t(timed.size());
  // How long the last picture stays: the step before it, else the stream's own rate.
  double frameRate = av_q2d(stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate);
  std::vector<double> steps;
  for (size_t i = 1; i < timed.size(); ++i) steps.push_back(timed[i].time - timed[i - 1].time);
  double typical = 0;
  if (!steps.empty()) {
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    typical = sorted[sorted.size() / 2];
  } else if (frameRate > 0) {
    typical = 1 / frameRate;
  }
  int speed = request.speed;
  if (speed <= 0) {
    speed = video.pictureSequence || typical <= 0 ? 7 : int(std::lround(typical * JiffiesPerSecond));
    speed = std::clamp(speed, 1, 1000);
  }
  video.speed = uint16_t(speed);
  if (video.pictureSequence) {
    // Pictures carry no timing: each is one frame.
    for (TimedPicture& t : timed) video.pictures.push_back(std::move(t.picture));
    video.sourceSeconds = timed.size() * double(speed) / JiffiesPerSecond;
    return true;
  }
  double lastStep = !steps.empty() ? steps.back() : typical > 0 ? typical : double(speed) / JiffiesPerSecond;
  double start = timed.front().time;
  video.sourceSeconds = timed.back().time + lastStep - start;
  // Frames at the FLI's pace: each shows the picture that is on at its moment, so the
  // animation lasts as long as the video whatever the two rates.
  double step = double(speed) / JiffiesPerSecond;
  size_t slots = std::max<size_t>(1, size_t(std::lround(video.sourceSeconds / step)));
  // Said before the frames are made: far-apart time stamps in a small file would otherwise
  // ask for more pictures than any memory holds.
  if (slots > MostFliFrames) {
    error = "the animation would have " + hertz(int64_t(slots)) +
            " frames; an FLI holds at most 32,767. Use a larger --speed or a shorter input.";
    return false;
  }
  size_t source = 0;
  std::vector<size_t> chosen;
  for (size_t slot = 0; slot < slots; ++slot) {
    double at = start + slot * step + step / 2;
    while (source + 1 < timed.size() && timed[source + 1].time <= at) ++source;
    chosen.push_back(source);
  }
  for (size_t i = 0; i < chosen.size(); ++i) {
    bool lastUse = i + 1 == chosen.size() || chosen[i + 1] != chosen[i];
    if (lastUse)
      video.pictures.push_back(std::move(timed[chosen[i]].picture));
    else
      video.pictures.push_back(timed[chosen[i]].picture);
  }
  return true;
}
