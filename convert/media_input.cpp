#include "convert/media_input.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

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

// The size of an FLI frame; the screen buffers and the copy of indexed pictures are laid out by
// it.
constexpr int ScreenWidth = 320, ScreenHeight = 200;
// A 320x200 picture fills a 4:3 monitor, so its pixels are 5/6 as wide as they are tall.
constexpr double ScreenPixelAspect = (4.0 / 3.0) / (320.0 / 200.0);
// FLI speeds count these: a speed of 7 shows 10 frames a second.
constexpr int JiffiesPerSecond = 70;

// An opened input and the decoder of one of its streams, closed together.
struct Input {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  void close() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    stream = -1;
  }
  ~Input() { close(); }
};

// "16,000"
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A picture size the converter takes; `error` says why not.
bool sizeTaken(const std::string& path, int width, int height, std::string& error) {
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) <= MostSourcePixels) return true;
  error = path + " has pictures of " + grouped(uint64_t(width)) + " x " + grouped(uint64_t(height)) +
          " pixels, more than the 4,096 x 4,096 (16.8 million) the converter takes; scale it down first "
          "(a 4K video has 8.3 million)";
  return false;
}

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
  in.close();
  av_max_alloc(LargestPiece);
  // INPUT is a file's name as it stands: FFmpeg's file protocol takes what follows its
  // "file:" literally, so "pipe:0", "http://..." or "file:x" are names of files here, and
  // the check that OUTPUT is not INPUT sees the file FFmpeg reads. No other protocol may be
  // opened, not even by a playlist inside the file.
  const std::string url = "file:" + path;
  AVDictionary* openOptions = nullptr;
  av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
  int result = avformat_open_input(&in.format, url.c_str(), nullptr, &openOptions);
  av_dict_free(&openOptions);
  if (result < 0) {
    error = "cannot open " + path + ": " + averror(result, av_strerror);
    const std::string protocol = protocolPrefix(path);
    if (result == AVERROR(ENOENT) && !protocol.empty())
      error += " (INPUT is always a file's name; FFmpeg's protocols, " + protocol + ": among them, are not used)";
    return false;
  }
  // A picture too large is refused as soon as the container tells its size (a GIF does in
  // its first bytes), and the decoders that look into the streams refuse one too.
  std::vector<AVDictionary*> options(in.format->nb_streams, nullptr);
  bool sized = true;
  for (unsigned i = 0; i < in.format->nb_streams; ++i) {
    const AVCodecParameters* p = in.format->streams[i]->codecpar;
    if (type == AVMEDIA_TYPE_VIDEO && p->codec_type == AVMEDIA_TYPE_VIDEO && sized)
      sized = sizeTaken(path, p->width, p->height, error);
    av_dict_set_int(&options[i], "max_pixels", int64_t(MostSourcePixels), 0);
  }
  if (sized) result = avformat_find_stream_info(in.format, options.data());
  for (AVDictionary*& d : options) av_dict_free(&d);
  if (!sized) return false;
  if (result < 0) {
    error = "cannot read " + path + ": " + averror(result, av_strerror);
    return false;
  }
  const AVCodec* decoder = nullptr;
  in.stream = av_find_best_stream(in.format, type, -1, -1, &decoder, 0);
  if (in.stream < 0) {
    error = path + (type == AVMEDIA_TYPE_AUDIO ? " holds no sound" : " holds no picture");
    return false;
  }
  const AVCodecParameters* p = in.format->streams[in.stream]->codecpar;
  if (type == AVMEDIA_TYPE_VIDEO && !sizeTaken(path, p->width, p->height, error)) return false;
  in.codec = avcodec_alloc_context3(decoder);
  if (!in.codec || avcodec_parameters_to_context(in.codec, p) < 0) {
    error = "cannot decode " + path;
    return false;
  }
  // The decoder itself refuses a picture larger than the converter takes.
  in.codec->max_pixels = int64_t(MostSourcePixels);
  if (avcodec_open2(in.codec, decoder, nullptr) < 0) {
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

// The length in seconds, from the stream if it states one, else from the container; 0 when neither
// does. It only scales the progress shown, so a wrong or missing length does not change the
// result.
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
// Kept at most at this rate: far above any the card plays.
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

std::string hertz(int64_t rate) { return rate < 0 ? "-" + grouped(uint64_t(-rate)) : grouped(uint64_t(rate)); }

std::string tooLong(const std::string& path) {
  return path +
         " lasts more than an hour, longer than clipshow-convert makes one VOC of (an hour at 22,222 Hz is "
         "80 MB, played from the presentation only when it is built with clipshow-build --whole-sounds). "
         "Cut out the part to be heard.";
}

}  // namespace

bool readSound(const std::string& path, SoundTaker taker, std::string& error, ConvertProgress progress) {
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
  uint32_t rate = 0;  // the sound's, from its first frame
  uint64_t samples = 0;
  bool failed = false, stopped = false;
  auto refuse = [&](std::string text) {
    error = std::move(text);
    failed = true;
    return false;
  };
  // Mixed samples handed on; false to stop.
  auto hand = [&](int got) {
    if (got <= 0) return true;
    samples += uint64_t(got);
    if (double(samples) / rate > MaxSoundSeconds) return refuse(tooLong(path));
    if (!taker.take(buffer.data(), size_t(got), rate, taker.context)) {
      stopped = true;
      return false;
    }
    return true;
  };
  // What the mixer still holds (the resampler's delay).
  auto drain = [&]() {
    if (!mixer.swr) return true;
    buffer.resize(size_t(swr_get_out_samples(mixer.swr, 0)) + 32);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
    int got = swr_convert(mixer.swr, out, int(buffer.size()), nullptr, 0);
    if (got < 0) return refuse("cannot mix the sound to mono");
    return hand(got);
  };
  bool ok = decodeAll(in, error, [&](AVFrame* frame) {
    if (frame->sample_rate < LowestSourceRate || frame->sample_rate > HighestSourceRate)
      return refuse(path + " is sampled at " + hertz(frame->sample_rate) + " Hz; sounds sampled at " +
                    hertz(LowestSourceRate) + " to " + hertz(HighestSourceRate) + " Hz are converted");
    if (!mixer.fits(frame)) {
      if (!rate) rate = uint32_t(std::min(frame->sample_rate, HighestKeptRate));
      if (!drain()) return false;
      swr_free(&mixer.swr);
      av_channel_layout_uninit(&mixer.layout);
      if (av_channel_layout_copy(&mixer.layout, &frame->ch_layout) < 0)
        return refuse("cannot mix the sound to mono");
      mixer.format = frame->format;
      mixer.rate = frame->sample_rate;
      if (swr_alloc_set_opts2(&mixer.swr, &mono, AV_SAMPLE_FMT_FLT, int(rate), &frame->ch_layout,
                              AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
          swr_init(mixer.swr) < 0)
        return refuse("cannot mix the sound to mono");
    }
    buffer.resize(size_t(swr_get_out_samples(mixer.swr, frame->nb_samples)) + 32);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(buffer.data())};
    int got = swr_convert(mixer.swr, out, int(buffer.size()), const_cast<const uint8_t**>(frame->extended_data),
                          frame->nb_samples);
    if (got < 0) return refuse("cannot mix the sound to mono");
    if (!hand(got)) return false;
    if (duration > 0) progress(std::min(1.0, double(samples) / rate / duration));
    return true;
  });
  if (!failed && !stopped && ok) drain();
  if (failed || stopped || !ok) return false;
  if (samples == 0) {
    error = path + " holds no sound samples";
    return false;
  }
  return true;
}

CardResampler::~CardResampler() { swr_free(&swr); }

bool CardResampler::start(uint32_t sourceRate, uint8_t timeConstant, std::string& error) {
  swr_free(&swr);
  rate = sourceRate;
  // The card's rate is 1,000,000 / (256 - tc), seldom a whole number: the resampler is
  // given both rates times (256 - tc), which keeps their ratio exact.
  const int64_t divisor = 256 - timeConstant;
  const int64_t scaledRate = int64_t(sourceRate) * divisor;
  if (sourceRate == 0 || scaledRate > INT32_MAX) {
    error = "cannot resample a sound of " + hertz(sourceRate) + " samples a second";
    return false;
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, 1000000, &mono, AV_SAMPLE_FMT_FLT, int(scaledRate), 0,
                          nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    error = "cannot resample the sound";
    return false;
  }
  return true;
}

bool CardResampler::convert(const float* in, size_t count, std::vector<uint8_t>& samples, std::string& error) {
  const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in)};
  // At the end the resampler gives what it holds: as many calls as it takes.
  for (bool first = true; first || !in; first = false) {
    int room = swr_get_out_samples(swr, int(count));
    if (room < 0) {
      error = "cannot resample the sound";
      return false;
    }
    out.resize(size_t(room) + 16);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    int got = swr_convert(swr, outPlanes, int(out.size()), in ? inPlanes : nullptr, int(count));
    if (got < 0) {
      error = "cannot resample the sound";
      return false;
    }
    for (int i = 0; i < got; ++i) {
      long v = lrintf(out[size_t(i)] * 128.0f) + 128;
      samples.push_back(uint8_t(v < 0 ? 0 : v > 255 ? 255 : v));
    }
    if (in || got == 0) break;
  }
  return true;
}

namespace {

struct Scaler {
  SwsContext* sws = nullptr;
  int width = 0, height = 0, format = -1;
  int cropLeft = 0, cropTop = 0, cropWidth = 0, cropHeight = 0;  // of the source, what is shown
  int outWidth = 0, outHeight = 0;  // the scaled picture
  int placeX = 0, placeY = 0;       // on the screen, where it goes (fit)
  std::vector<uint8_t> scaled;
  AVFrame* cropped = av_frame_alloc();
  ~Scaler() {
    sws_freeContext(sws);
    av_frame_free(&cropped);
  }
};

// Where a picture of `width` x `height` at sample aspect `sar` goes on the 4:3 screen. To
// fill it, only the part of the source that is seen is scaled, so that a picture of an
// extreme shape costs no more than one that fits.
void layOut(Scaler& s, int width, int height, double sar, ScaleMode mode) {
  s.cropLeft = s.cropTop = 0;
  s.cropWidth = width, s.cropHeight = height;
  s.placeX = s.placeY = 0;
  if (width == ScreenWidth && height == ScreenHeight) {
    // Made for this screen already: taken pixel for pixel.
    s.outWidth = width, s.outHeight = height;
    return;
  }
  double aspect = width * sar / height;  // as the picture is meant to be seen
  const double screenAspect = ScreenWidth * ScreenPixelAspect / ScreenHeight;
  if (mode == ScaleMode::Fill) {
    if (aspect > screenAspect)
      s.cropWidth = std::clamp(int(std::lround(width * screenAspect / aspect)), std::min(width, 2), width);
    else
      s.cropHeight = std::clamp(int(std::lround(height * aspect / screenAspect)), std::min(height, 2), height);
    s.cropLeft = (width - s.cropWidth) / 2;
    s.cropTop = (height - s.cropHeight) / 2;
    s.outWidth = ScreenWidth, s.outHeight = ScreenHeight;
    return;
  }
  double w = ScreenWidth, h = ScreenWidth * ScreenPixelAspect / aspect;
  if (h > ScreenHeight) {
    h = ScreenHeight;
    w = ScreenHeight * aspect / ScreenPixelAspect;
  }
  s.outWidth = std::clamp(int(std::lround(w)), 1, ScreenWidth);
  s.outHeight = std::clamp(int(std::lround(h)), 1, ScreenHeight);
  s.placeX = (ScreenWidth - s.outWidth) / 2;
  s.placeY = (ScreenHeight - s.outHeight) / 2;
}

bool toScreen(Scaler& s, const AVFrame* frame, double sar, ScaleMode mode, std::vector<uint8_t>& rgba) {
  if (!s.sws || frame->width != s.width || frame->height != s.height || frame->format != s.format) {
    sws_freeContext(s.sws);
    s.width = frame->width, s.height = frame->height, s.format = frame->format;
    layOut(s, frame->width, frame->height, sar, mode);
    int flags = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    s.sws = sws_getContext(s.cropWidth, s.cropHeight, AVPixelFormat(frame->format), s.outWidth, s.outHeight,
                           AV_PIX_FMT_RGBA, flags, nullptr, nullptr, nullptr);
    if (!s.sws) return false;
    s.scaled.assign(size_t(s.outWidth) * s.outHeight * 4, 0);
  }
  const AVFrame* source = frame;
  if (s.cropWidth != frame->width || s.cropHeight != frame->height) {
    av_frame_unref(s.cropped);
    if (av_frame_ref(s.cropped, frame) < 0) return false;
    s.cropped->crop_left = size_t(s.cropLeft);
    s.cropped->crop_right = size_t(frame->width - s.cropLeft - s.cropWidth);
    s.cropped->crop_top = size_t(s.cropTop);
    s.cropped->crop_bottom = size_t(frame->height - s.cropTop - s.cropHeight);
    if (av_frame_apply_cropping(s.cropped, AV_FRAME_CROP_UNALIGNED) < 0) return false;
    source = s.cropped;
  }
  uint8_t* dst[4] = {s.scaled.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {s.outWidth * 4, 0, 0, 0};
  int rows = sws_scale(s.sws, source->data, source->linesize, 0, s.cropHeight, dst, dstStride);
  if (source == s.cropped) av_frame_unref(s.cropped);
  if (rows <= 0) return false;
  rgba.assign(size_t(ScreenWidth) * ScreenHeight * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  for (int y = 0; y < s.outHeight; ++y) {
    const uint8_t* from = s.scaled.data() + size_t(y) * s.outWidth * 4;
    uint8_t* to = rgba.data() + (size_t(y + s.placeY) * ScreenWidth + s.placeX) * 4;
    std::memcpy(to, from, size_t(s.outWidth) * 4);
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

// FFmpeg reads pictures through "image2", or through a reader named after the format, such as
// "png_pipe". The length is tested first so that the comparison cannot start before the name does.
bool isPictureSequence(const AVFormatContext* format) {
  const char* name = format->iformat->name;
  size_t n = std::strlen(name);
  return !std::strcmp(name, "image2") || (n > 5 && !std::strcmp(name + n - 5, "_pipe"));
}

}  // namespace

struct VideoReader::State {
  std::string path;
  VideoRequest request;
  Input in;
  bool fresh = false;             // opened and not read yet
  uint64_t frameLimit = UINT64_MAX;
};

VideoReader::~VideoReader() { delete state; }

namespace {

bool openVideoInput(VideoReader& video, std::string& error) {
  VideoReader::State& st = *video.state;
  if (!openInput(st.path, AVMEDIA_TYPE_VIDEO, st.in, error)) return false;
  st.fresh = true;
  return true;
}

}  // namespace

bool openVideo(const std::string& path, const VideoRequest& request, VideoReader& video, std::string& error) {
  delete video.state;
  video.state = new VideoReader::State;
  video.state->path = path;
  video.state->request = request;
  if (!openVideoInput(video, error)) return false;
  Input& in = video.state->in;
  const AVStream* stream = in.format->streams[in.stream];
  video.pictureSequence = isPictureSequence(in.format);
  video.sourceWidth = in.codec->width;
  video.sourceHeight = in.codec->height;
  // An FLI read by FFmpeg gives its ring frame too; the header says where the animation ends.
  if (!std::strcmp(in.format->iformat->name, "flic")) {
    video.flicInput = true;
    FILE* file = std::fopen(path.c_str(), "rb");
    uint8_t header[128];
    if (file && std::fread(header, 1, sizeof header, file) == sizeof header) {
      FliInfo info = inspectFli(header, sizeof header);
      if (int16_t(info.headerFrames) > 0) video.state->frameLimit = info.headerFrames;
    }
    if (file) std::fclose(file);
  }
  video.declaredSeconds = streamDuration(in);
  AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
  video.declaredRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  video.declaredPictures = stream->nb_frames > 0 ? uint64_t(stream->nb_frames) : 0;
  int64_t size = in.format->pb ? avio_size(in.format->pb) : 0;
  video.fileBytes = size > 0 ? uint64_t(size) : 0;
  return true;
}

bool readPictures(VideoReader& video, PictureTaker taker, uint64_t limit, std::string& error,
                  ConvertProgress progress) {
  VideoReader::State& st = *video.state;
  if (!st.fresh && !openVideoInput(video, error)) return false;
  st.fresh = false;
  Input& in = st.in;
  const AVStream* stream = in.format->streams[in.stream];
  limit = std::min(limit, st.frameLimit);
  double duration = video.declaredSeconds;
  uint64_t expected = limit != UINT64_MAX ? limit : video.declaredPictures;
  // The pictures are decoded and scaled on a thread of their own, a few ahead of the one
  // that takes them: each is made while the one before is surveyed or coloured.
  struct Slot {
    VideoPicture picture;
    double time;
  };
  constexpr size_t Ahead = 4;
  Slot slots[Ahead];
  size_t made = 0, taken = 0;  // counts; slot i % Ahead
  bool done = false, stop = false;
  std::mutex lock;
  std::condition_variable madeOne, tookOne;
  Scaler scaler;
  std::string decodeError;
  bool failed = false, ok = true;
  std::thread decoder([&]() {
    ok = decodeAll(in, decodeError, [&](AVFrame* frame) {
      {
        std::unique_lock<std::mutex> hold(lock);
        tookOne.wait(hold, [&]() { return stop || made - taken < Ahead; });
        if (stop || made >= limit) return false;
      }
      if (uint64_t(frame->width) * uint64_t(frame->height) > MostSourcePixels) {
        decodeError = st.path + " has a picture larger than the 4,096 x 4,096 the converter takes";
        failed = true;
        return false;
      }
      Slot& slot = slots[made % Ahead];
      VideoPicture& picture = slot.picture;
      int64_t pts = frame->best_effort_timestamp;
      slot.time = pts == AV_NOPTS_VALUE ? NAN : pts * av_q2d(stream->time_base);
      AVRational sarRational =
          frame->sample_aspect_ratio.num ? frame->sample_aspect_ratio : stream->sample_aspect_ratio;
      double sar = sarRational.num && sarRational.den ? av_q2d(sarRational) : 1.0;
      if (!std::isfinite(sar) || sar <= 0) sar = 1.0;
      if (!toScreen(scaler, frame, sar, st.request.scale, picture.rgba)) {
        decodeError = "cannot scale the pictures of " + st.path;
        failed = true;
        return false;
      }
      picture.indexed = false;
      if (frame->format == AV_PIX_FMT_PAL8 && frame->width == ScreenWidth && frame->height == ScreenHeight) {
        picture.indexed = true;
        picture.indices.resize(size_t(ScreenWidth) * ScreenHeight);
        for (int y = 0; y < ScreenHeight; ++y)
          std::memcpy(picture.indices.data() + y * ScreenWidth, frame->data[0] + y * frame->linesize[0],
                      ScreenWidth);
        const uint32_t* palette = reinterpret_cast<const uint32_t*>(frame->data[1]);
        for (int i = 0; i < 256; ++i) {
          picture.palette[3 * i] = uint8_t(palette[i] >> 16);
          picture.palette[3 * i + 1] = uint8_t(palette[i] >> 8);
          picture.palette[3 * i + 2] = uint8_t(palette[i]);
        }
      }
      std::lock_guard<std::mutex> hold(lock);
      ++made;
      madeOne.notify_one();
      return true;
    });
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    madeOne.notify_one();
  });
  bool stopped = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock);
      madeOne.wait(hold, [&]() { return done || made > taken; });
      if (made == taken) break;
    }
    Slot& slot = slots[taken % Ahead];
    stopped = !taker.take(slot.picture, slot.time, taker.context);
    {
      std::lock_guard<std::mutex> hold(lock);
      ++taken;
      stop = stopped;
      tookOne.notify_one();
    }
    if (stopped) break;
    // How far: by the pictures when their number is known, else by the time.
    if (expected > 0)
      progress(std::min(1.0, double(taken) / double(expected)));
    else if (duration > 0 && std::isfinite(slot.time))
      progress(std::clamp(slot.time / duration, 0.0, 1.0));
  }
  decoder.join();
  if (error.empty()) error = decodeError;
  if (failed || stopped) return false;
  if (!ok && taken == 0) return false;
  if (taken == 0) {
    error = st.path + " holds no pictures";
    return false;
  }
  return true;
}
