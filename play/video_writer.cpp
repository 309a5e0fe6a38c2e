#include "play/video_writer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"

namespace {

// FFmpeg's libraries are loaded when a video is asked for: linked in, they would cost every
// run of clipshow-play some 50 ms of start-up, more than a headless play of most files.
#define CLIPSHOW_FFMPEG_CALLS(X)     \
  X(av_channel_layout_copy)          \
  X(av_frame_alloc)                  \
  X(av_frame_free)                   \
  X(av_frame_get_buffer)             \
  X(av_frame_make_writable)          \
  X(av_frame_unref)                  \
  X(av_get_bytes_per_sample)         \
  X(av_interleaved_write_frame)      \
  X(av_log_set_level)                \
  X(av_opt_set)                      \
  X(av_opt_set_int)                  \
  X(av_packet_alloc)                 \
  X(av_packet_free)                  \
  X(av_packet_rescale_ts)            \
  X(av_samples_set_silence)          \
  X(av_strerror)                     \
  X(av_write_trailer)                \
  X(avcodec_alloc_context3)          \
  X(avcodec_find_encoder)            \
  X(avcodec_find_encoder_by_name)    \
  X(avcodec_free_context)            \
  X(avcodec_open2)                   \
  X(avcodec_parameters_from_context) \
  X(avcodec_receive_packet)          \
  X(avcodec_send_frame)              \
  X(avformat_alloc_output_context2)  \
  X(avformat_free_context)           \
  X(avformat_new_stream)             \
  X(avformat_write_header)           \
  X(avio_closep)                     \
  X(avio_open)                       \
  X(swr_alloc_set_opts2)             \
  X(swr_convert)                     \
  X(swr_free)                        \
  X(swr_get_out_samples)             \
  X(swr_init)                        \
  X(sws_freeContext)                 \
  X(sws_getContext)                  \
  X(sws_scale)

struct FfmpegCalls {
#define CLIPSHOW_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  CLIPSHOW_FFMPEG_CALLS(CLIPSHOW_FFMPEG_POINTER)
#undef CLIPSHOW_FFMPEG_POINTER
} ff;

const char* const ffmpegLibraries[] = {CLIPSHOW_LIBAVUTIL, CLIPSHOW_LIBAVCODEC, CLIPSHOW_LIBAVFORMAT,
                                       CLIPSHOW_LIBSWRESAMPLE, CLIPSHOW_LIBSWSCALE};

void* ffmpegSymbol(void* const* handles, const char* name) {
  for (size_t i = 0; i < std::size(ffmpegLibraries); ++i)
    if (void* symbol = dlsym(handles[i], name)) return symbol;
  return nullptr;
}

// Once for the process; false with `error` set when a library or a function is missing.
bool loadFfmpeg(std::string& error) {
  static bool loaded = false;
  static std::string failure;
  if (loaded) return true;
  if (!failure.empty()) {
    error = failure;
    return false;
  }
  void* handles[std::size(ffmpegLibraries)];
  for (size_t i = 0; i < std::size(ffmpegLibraries); ++i) {
    handles[i] = dlopen(ffmpegLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      const char* why = dlerror();
      failure =
          std::string("cannot load FFmpeg's ") + ffmpegLibraries[i] + (why ? std::string(": ") + why : "");
      error = failure;
      return false;
    }
  }
#define CLIPSHOW_FFMPEG_LOOKUP(name)                                           \
  ff.name = reinterpret_cast<decltype(ff.name)>(ffmpegSymbol(handles, #name)); \
  if (!ff.name) {                                                              \
    failure = "FFmpeg's libraries lack " #name;                                \
    error = failure;                                                           \
    return false;                                                              \
  }
  CLIPSHOW_FFMPEG_CALLS(CLIPSHOW_FFMPEG_LOOKUP)
#undef CLIPSHOW_FFMPEG_LOOKUP
  loaded = true;
  return true;
}

constexpr int ScreenWidth = 320, ScreenHeight = 200;

struct Video {
  AVFormatContext* format = nullptr;
  AVCodecContext* picture = nullptr;
  AVCodecContext* sound = nullptr;
  AVStream* pictureStream = nullptr;
  AVStream* soundStream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool gif = false;
  bool failed = false;
  std::string error;
  uint32_t fps = 70;
  uint32_t scale = VideoDefaultScale;
  int width = 0, height = 0;
  uint64_t nextFrame = 0;
  std::string path;
  std::string partPath;  // written there, renamed to path once whole
  uint8_t rgb[RgbScreenBytes];
};

// Program-wide, as the display it records: the clock calls in from inside the player.
Video* video;

std::string averror(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ff.av_strerror(code, text, sizeof text);
  return text;
}

void fail(const std::string& message) {
  if (!video->failed) video->error = message;
  video->failed = true;
}

void closeVideo() {
  if (!video) return;
  ff.sws_freeContext(video->scaler);
  ff.av_frame_free(&video->frame);
  ff.av_packet_free(&video->packet);
  ff.avcodec_free_context(&video->picture);
  ff.avcodec_free_context(&video->sound);
  if (video->format) {
    if (video->format->pb) ff.avio_closep(&video->format->pb);
    ff.avformat_free_context(video->format);
  }
  delete video;
  video = nullptr;
}

// Everything the encoder has ready goes to the muxer, which holds it until it can
// interleave it with the sound.
void drain(AVCodecContext* codec, AVStream* stream) {
  int r;
  while ((r = ff.avcodec_receive_packet(codec, video->packet)) >= 0) {
    ff.av_packet_rescale_ts(video->packet, codec->time_base, stream->time_base);
    video->packet->stream_index = stream->index;
    if ((r = ff.av_interleaved_write_frame(video->format, video->packet)) < 0) {
      fail("cannot write " + video->path + ": " + averror(r));
      return;
    }
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) fail("the encoder failed: " + averror(r));
}

void encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int r = ff.avcodec_send_frame(codec, frame);
  if (r < 0) {
    fail("the encoder failed: " + averror(r));
    return;
  }
  drain(codec, stream);
}

// The display as it stands, as frame number `index`.
void emitFrame(uint64_t index) {
  screenToRgb(video->rgb);
  AVFrame* f = video->frame;
  if (ff.av_frame_make_writable(f) < 0) return fail("out of memory for a video frame");
  if (video->gif) {
    // The screen has at most 256 colours: each frame its own palette, the pixels scaled
    // by repeating them.
    std::unordered_map<uint32_t, uint8_t> index;
    uint32_t* palette = reinterpret_cast<uint32_t*>(f->data[1]);
    static uint8_t indices[ScreenWidth * ScreenHeight];
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) {
      const uint8_t* c = video->rgb + 3 * i;
      uint32_t colour = 0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
      auto found = index.find(colour);
      if (found == index.end()) {
        uint8_t n = uint8_t(index.size());
        found = index.emplace(colour, n).first;
        palette[n] = colour;
      }
      indices[i] = found->second;
    }
    for (size_t n = index.size(); n < 256; ++n) palette[n] = 0xFF000000u;
    for (int y = 0; y < video->height; ++y) {
      const uint8_t* from = indices + (y * ScreenHeight / video->height) * ScreenWidth;
      uint8_t* to = f->data[0] + y * f->linesize[0];
      for (int x = 0; x < video->width; ++x) to[x] = from[x * ScreenWidth / video->width];
    }
  } else {
    const uint8_t* src[4] = {video->rgb, nullptr, nullptr, nullptr};
    int srcStride[4] = {ScreenWidth * 3, 0, 0, 0};
    ff.sws_scale(video->scaler, src, srcStride, 0, ScreenHeight, f->data, f->linesize);
  }
  f->pts = int64_t(index);
  encode(video->picture, video->pictureStream, f);
}

uint64_t frameTimeNs(uint64_t index) { return index * NanosecondsPerSecond / video->fps; }

std::string lowerExtension(const std::string& path) {
  size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

AVCodecContext* openEncoder(const AVCodec* codec, void (*setUp)(AVCodecContext*)) {
  AVCodecContext* c = ff.avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  setUp(c);
  if (video->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (ff.avcodec_open2(c, codec, nullptr) < 0) ff.avcodec_free_context(&c);
  return c;
}

}  // namespace

uint32_t videoFrameRate() { return video ? video->fps : 70; }

bool startVideo(const std::string& path, uint32_t scale, std::string& error) {
  closeVideo();
  if (!loadFfmpeg(error)) return false;
  ff.av_log_set_level(AV_LOG_ERROR);
  std::string ext = lowerExtension(path);
  // A name without an extension gets the default, MP4.
  const char* formatName = ext.empty() ? "mp4" : nullptr;
  bool h264 = ext.empty() || ext == "mp4" || ext == "mov" || ext == "mkv" || ext == "m4v";
  bool vp9 = ext == "webm";
  bool gif = ext == "gif";
  if (!h264 && !vp9 && !gif) {
    error = "--video makes .mp4, .mov, .mkv, .webm or .gif files, not ." + ext;
    return false;
  }
  video = new Video;
  video->path = path;
  video->gif = gif;
  video->fps = gif ? 50 : 70;  // a GIF counts time in 1/100 s
  video->scale = scale ? scale : VideoDefaultScale;
  // A VGA monitor shows 320x200 on a 4:3 screen: the frame is 320 x 240 times the factor.
  video->width = int(ScreenWidth * video->scale);
  video->height = int(240 * video->scale);
  if (ff.avformat_alloc_output_context2(&video->format, nullptr, formatName, path.c_str()) < 0 ||
      !video->format) {
    error = "cannot make a video named " + path;
    closeVideo();
    return false;
  }
  const AVCodec* pictureCodec = gif   ? ff.avcodec_find_encoder(AV_CODEC_ID_GIF)
                                : vp9 ? ff.avcodec_find_encoder_by_name("libvpx-vp9")
                                      : ff.avcodec_find_encoder_by_name("libx264");
  if (!pictureCodec && !gif) pictureCodec = ff.avcodec_find_encoder(vp9 ? AV_CODEC_ID_VP9 : AV_CODEC_ID_H264);
  const AVCodec* soundCodec = gif   ? nullptr
                              : vp9 ? ff.avcodec_find_encoder_by_name("libopus")
                                    : ff.avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!pictureCodec || (!gif && !soundCodec)) {
    error = "FFmpeg's libraries here have no encoder for " + path;
    closeVideo();
    return false;
  }
  video->picture = openEncoder(pictureCodec, [](AVCodecContext* c) {
    c->width = video->width;
    c->height = video->height;
    c->time_base = AVRational{1, int(video->fps)};
    c->framerate = AVRational{int(video->fps), 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    if (video->gif) {
      c->pix_fmt = AV_PIX_FMT_PAL8;
      return;
    }
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    c->gop_size = int(video->fps) * 2;
    if (!std::strcmp(c->codec->name, "libx264")) {
      ff.av_opt_set(c->priv_data, "preset", "medium", 0);
      ff.av_opt_set(c->priv_data, "crf", "18", 0);
      ff.av_opt_set(c->priv_data, "tune", "animation", 0);
    } else if (!std::strcmp(c->codec->name, "libvpx-vp9")) {
      c->bit_rate = 0;
      ff.av_opt_set(c->priv_data, "crf", "24", 0);
      // The realtime settings: pictures of a few colours in big blocks need no more.
      ff.av_opt_set(c->priv_data, "deadline", "realtime", 0);
      ff.av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
      ff.av_opt_set_int(c->priv_data, "row-mt", 1, 0);
    }
  });
  if (soundCodec) {
    video->sound = openEncoder(soundCodec, [](AVCodecContext* c) {
      bool opus = !std::strcmp(c->codec->name, "libopus");
      c->sample_rate = opus ? 48000 : 44100;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      ff.av_channel_layout_copy(&c->ch_layout, &mono);
      c->sample_fmt = c->codec->sample_fmts ? c->codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
      c->bit_rate = 96000;
      c->time_base = AVRational{1, c->sample_rate};
    });
  }
  if (!video->picture || (soundCodec && !video->sound)) {
    error = "cannot open the encoders for " + path;
    closeVideo();
    return false;
  }
  video->pictureStream = ff.avformat_new_stream(video->format, nullptr);
  ff.avcodec_parameters_from_context(video->pictureStream->codecpar, video->picture);
  video->pictureStream->time_base = video->picture->time_base;
  video->pictureStream->avg_frame_rate = video->picture->framerate;
  if (video->sound) {
    video->soundStream = ff.avformat_new_stream(video->format, nullptr);
    ff.avcodec_parameters_from_context(video->soundStream->codecpar, video->sound);
    video->soundStream->time_base = video->sound->time_base;
  }
  // The sound is encoded at the end: the muxer holds the pictures until it can interleave.
  video->format->max_interleave_delta = 0;
  video->frame = ff.av_frame_alloc();
  video->packet = ff.av_packet_alloc();
  video->frame->format = video->picture->pix_fmt;
  video->frame->width = video->width;
  video->frame->height = video->height;
  int r = ff.av_frame_get_buffer(video->frame, 0);
  if (r >= 0 && !gif) {
    video->scaler =
        ff.sws_getContext(ScreenWidth, ScreenHeight, AV_PIX_FMT_RGB24, video->width, video->height,
                          AV_PIX_FMT_YUV420P, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!video->scaler) r = -1;
  }
  video->partPath = path + ".partial-" + std::to_string(getpid());
  if (r >= 0) r = ff.avio_open(&video->format->pb, video->partPath.c_str(), AVIO_FLAG_WRITE);
  if (r >= 0) r = ff.avformat_write_header(video->format, nullptr);
  if (r < 0) {
    error = "cannot write " + path + (r == -1 ? "" : ": " + averror(r));
    std::string part = video->partPath;
    closeVideo();
    std::remove(part.c_str());
    return false;
  }
  return true;
}

void videoFollowClock(uint64_t nowNs) {
  if (!video || video->failed) return;
  while (frameTimeNs(video->nextFrame) < nowNs && !video->failed) emitFrame(video->nextFrame++);
}

namespace {

bool encodeSound(const std::vector<uint8_t>& samples, uint32_t rate) {
  AVCodecContext* c = video->sound;
  SwrContext* swr = nullptr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (ff.swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono, AV_SAMPLE_FMT_U8,
                             int(rate), 0, nullptr) < 0 ||
      ff.swr_init(swr) < 0) {
    ff.swr_free(&swr);
    fail("cannot resample the sound for the video");
    return false;
  }
  // The whole sound at the encoder's rate at once (one channel: planar or not, the same
  // bytes), so the resampler is flushed only at its end.
  int bytesPerSample = ff.av_get_bytes_per_sample(c->sample_fmt);
  int capacity = ff.swr_get_out_samples(swr, int(samples.size())) + 4096;
  std::vector<uint8_t> resampled(size_t(capacity) * bytesPerSample);
  uint8_t* out[1] = {resampled.data()};
  const uint8_t* in[1] = {samples.data()};
  int got = ff.swr_convert(swr, out, capacity, in, int(samples.size()));
  int tail = 0;
  if (got >= 0) {
    uint8_t* rest[1] = {resampled.data() + size_t(got) * bytesPerSample};
    tail = ff.swr_convert(swr, rest, capacity - got, nullptr, 0);
  }
  ff.swr_free(&swr);
  if (got < 0 || tail < 0) {
    fail("cannot resample the sound for the video");
    return false;
  }
  size_t total = size_t(got + tail);
  int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  AVFrame* f = ff.av_frame_alloc();
  for (size_t at = 0; at < total && !video->failed; at += size_t(frameSize)) {
    int n = int(std::min(total - at, size_t(frameSize)));
    int padded = n < frameSize && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ? frameSize : n;
    f->nb_samples = padded;
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    ff.av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    if (ff.av_frame_get_buffer(f, 0) < 0) {
      fail("out of memory for the sound");
      break;
    }
    std::memcpy(f->data[0], resampled.data() + at * bytesPerSample, size_t(n) * bytesPerSample);
    if (padded > n) ff.av_samples_set_silence(f->data, n, padded - n, 1, c->sample_fmt);
    f->pts = int64_t(at);
    encode(c, video->soundStream, f);
    ff.av_frame_unref(f);
  }
  ff.av_frame_free(&f);
  if (!video->failed) encode(c, video->soundStream, nullptr);
  return !video->failed;
}

}  // namespace

bool finishVideo(uint64_t endNs, const std::vector<uint8_t>& sound, uint32_t rate, std::string& error) {
  if (!video) {
    error = "no video was started";
    return false;
  }
  videoFollowClock(endNs);
  if (video->nextFrame == 0 && !video->failed) emitFrame(video->nextFrame++);  // a presentation of no time
  if (!video->failed) encode(video->picture, video->pictureStream, nullptr);
  if (!video->failed && video->sound) encodeSound(sound, rate ? rate : 22050);
  if (!video->failed) {
    int r = ff.av_write_trailer(video->format);
    if (r < 0) fail("cannot finish " + video->path + ": " + averror(r));
  }
  bool ok = !video->failed;
  error = video->error;
  std::string path = video->path, part = video->partPath;
  closeVideo();
  if (ok && std::rename(part.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(part.c_str());
  return ok;
}
