#include "play/video_writer.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "files/files.h"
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
  X(av_get_bytes_per_sample)         \
  X(av_interleaved_write_frame)      \
  X(av_log_set_level)                \
  X(av_malloc)                       \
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
  X(avio_alloc_context)              \
  X(avio_context_free)               \
  X(av_free)                         \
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
  FileHandle file = -1;  // the new file, which takes the name only once it is whole
  int writeError = 0;    // errno of the write or seek that failed
  uint8_t rgb[RgbScreenBytes];

  // The sound, encoded as it is heard. The resampler is made at the first samples, which
  // bring their rate.
  SwrContext* resampler = nullptr;
  uint32_t soundRate = 0;
  uint64_t silentSeconds = 0;  // sent as silence before any sample came
  uint64_t toSkip = 0;         // samples of that silence still to come from the tape
  uint64_t heard = 0;          // samples that came, those skipped included
  int bytesPerSample = 0;
  int frameSize = 0;
  std::vector<uint8_t> resampled;
  std::vector<uint8_t> gathered;  // the samples of the encoder's next frame
  int gatheredCount = 0;
  int64_t soundPts = 0;  // samples at the encoder's rate sent to it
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
  ff.swr_free(&video->resampler);
  ff.sws_freeContext(video->scaler);
  ff.av_frame_free(&video->frame);
  ff.av_packet_free(&video->packet);
  ff.avcodec_free_context(&video->picture);
  ff.avcodec_free_context(&video->sound);
  if (video->format) {
    if (AVIOContext* pb = video->format->pb) {
      ff.av_free(pb->buffer);
      ff.avio_context_free(&pb);
      video->format->pb = nullptr;
    }
    ff.avformat_free_context(video->format);
  }
  if (video->file >= 0) abandonReplacement(video->file);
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

// The muxer writes through the new file of the replacement writer, so that a failed or
// interrupted run leaves no part of it, and seeks in it (an MP4's sizes and index) the same
// way: the host's file calls take the muxer's whole buffer and 64-bit positions.
template <typename Byte>
int writeOut(void*, Byte* bytes, int size) {
  errno = 0;
  if (writeFile(video->file, bytes, FileCount(size)) != size) {
    video->writeError = errno ? errno : EIO;
    return AVERROR(video->writeError);
  }
  return size;
}

int64_t seekOut(void*, int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) {
    struct stat info;
    return fstat(video->file, &info) == 0 ? int64_t(info.st_size) : AVERROR(errno);
  }
  // The muxer's own seeks all come from its start: it turns the others into those.
  if ((whence & ~AVSEEK_FORCE) != SEEK_SET || offset < 0) {
    video->writeError = EINVAL;
    return AVERROR(EINVAL);
  }
  errno = 0;
  if (!seekFile(video->file, FilePosition(offset))) {
    video->writeError = errno ? errno : EIO;
    return AVERROR(video->writeError);
  }
  return offset;
}

bool openOutput() {
  video->file = createReplacement(video->path.c_str());
  if (video->file < 0) {
    video->writeError = fileRefusalError(video->path.c_str());
    return false;
  }
  constexpr int BufferBytes = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(ff.av_malloc(BufferBytes));
  if (buffer)
    video->format->pb = ff.avio_alloc_context(buffer, BufferBytes, 1, nullptr, nullptr, writeOut, seekOut);
  if (!video->format->pb) {
    ff.av_free(buffer);
    video->writeError = ENOMEM;
    return false;
  }
  return true;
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
  // Strictly interleaved: sound and pictures come in step, so the muxer holds little.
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
  if (r >= 0 && !openOutput()) r = video->writeError ? AVERROR(video->writeError) : -1;
  if (r >= 0) r = ff.avformat_write_header(video->format, nullptr);
  if (r < 0) {
    error = "cannot write " + path + (r == -1 ? "" : ": " + averror(r));
    closeVideo();
    return false;
  }
  if (video->sound) {
    video->bytesPerSample = ff.av_get_bytes_per_sample(video->sound->sample_fmt);
    video->frameSize = video->sound->frame_size > 0 ? video->sound->frame_size : 1024;
    video->gathered.resize(size_t(video->frameSize) * size_t(video->bytesPerSample));
  }
  return true;
}

namespace {

// One frame of `count` samples at the encoder's rate, padded with silence to a whole frame
// where the encoder takes no short last one.
void encodeSoundFrame(const uint8_t* samples, int count) {
  AVCodecContext* c = video->sound;
  const int padded = count < video->frameSize && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)
                         ? video->frameSize
                         : count;
  AVFrame* f = ff.av_frame_alloc();
  if (!f) return fail("out of memory for the sound");
  f->nb_samples = padded;
  f->format = c->sample_fmt;
  f->sample_rate = c->sample_rate;
  ff.av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  if (ff.av_frame_get_buffer(f, 0) < 0) {
    ff.av_frame_free(&f);
    return fail("out of memory for the sound");
  }
  std::memcpy(f->data[0], samples, size_t(count) * size_t(video->bytesPerSample));
  if (padded > count) ff.av_samples_set_silence(f->data, count, padded - count, 1, c->sample_fmt);
  // The sound's time is its sample count, as the pictures' is their frame count.
  f->pts = video->soundPts;
  video->soundPts += count;
  encode(c, video->soundStream, f);
  ff.av_frame_free(&f);
}

// Samples at the encoder's rate (one channel: planar or not, the same bytes), or silence
// without them, gathered into the encoder's whole frames.
void gatherSound(const uint8_t* samples, uint64_t count) {
  const size_t bytes = size_t(video->bytesPerSample);
  while (count > 0 && !video->failed) {
    const int n = int(std::min<uint64_t>(count, uint64_t(video->frameSize - video->gatheredCount)));
    if (samples) {
      std::memcpy(video->gathered.data() + size_t(video->gatheredCount) * bytes, samples, size_t(n) * bytes);
      samples += size_t(n) * bytes;
    } else {
      uint8_t* planes[1] = {video->gathered.data()};
      ff.av_samples_set_silence(planes, video->gatheredCount, n, 1, video->sound->sample_fmt);
    }
    video->gatheredCount += n;
    count -= uint64_t(n);
    if (video->gatheredCount == video->frameSize) {
      encodeSoundFrame(video->gathered.data(), video->frameSize);
      video->gatheredCount = 0;
    }
  }
}

// `count` samples through the resampler, or with none what it still holds.
void resample(const uint8_t* samples, int count) {
  for (;;) {
    const int capacity = ff.swr_get_out_samples(video->resampler, count) + 16;
    const size_t bytes = size_t(capacity) * size_t(video->bytesPerSample);
    if (video->resampled.size() < bytes) video->resampled.resize(bytes);
    uint8_t* out[1] = {video->resampled.data()};
    const uint8_t* in[1] = {samples};
    const int got = ff.swr_convert(video->resampler, out, capacity, samples ? in : nullptr, count);
    if (got < 0) return fail("cannot resample the sound for the video");
    gatherSound(video->resampled.data(), uint64_t(got));
    // Flushed, it may give its tail in more than one piece.
    if (samples || got == 0 || video->failed) return;
  }
}

bool startResampler(uint32_t rate) {
  AVCodecContext* c = video->sound;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (ff.swr_alloc_set_opts2(&video->resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono,
                             AV_SAMPLE_FMT_U8, int(rate), 0, nullptr) < 0 ||
      ff.swr_init(video->resampler) < 0) {
    fail("cannot resample the sound for the video");
    return false;
  }
  return true;
}

// Until the first sound gives the tape its rate nothing is heard, and the muxer would hold
// every picture to interleave them with sound to come. So the sound keeps up in whole
// seconds of silence (a whole number of samples at any rate), a second behind the pictures;
// the tape's own silence for them is then skipped, and the resampler starts on silence
// still.
void keepSoundUp(uint64_t nowNs) {
  if (!video->sound || video->soundRate) return;
  const uint64_t seconds = nowNs / NanosecondsPerSecond;
  for (; video->silentSeconds + 2 <= seconds && !video->failed; ++video->silentSeconds)
    gatherSound(nullptr, uint64_t(video->sound->sample_rate));
}

}  // namespace

void videoFollowClock(uint64_t nowNs) {
  if (!video || video->failed) return;
  while (frameTimeNs(video->nextFrame) < nowNs && !video->failed) emitFrame(video->nextFrame++);
  keepSoundUp(nowNs);
}

void videoHearSound(const uint8_t* samples, uint32_t count, uint32_t rate) {
  if (!video || video->failed || !video->sound || count == 0) return;
  if (!video->soundRate) {
    video->soundRate = rate ? rate : 22050;
    if (!startResampler(video->soundRate)) return;
    video->toSkip = video->silentSeconds * video->soundRate;
  }
  const uint32_t skipped = uint32_t(std::min<uint64_t>(video->toSkip, count));
  video->toSkip -= skipped;
  video->heard += count;
  // The pictures up to this sound's end go first, so that the muxer holds little of either
  // however far the clock moves at once.
  videoFollowClock(uint64_t((unsigned __int128)video->heard * NanosecondsPerSecond / video->soundRate));
  constexpr uint32_t Piece = 4096;
  for (uint32_t at = skipped; at < count && !video->failed; at += Piece)
    resample(samples + at, int(std::min(Piece, count - at)));
}

bool finishVideo(uint64_t endNs, std::string& error) {
  if (!video) {
    error = "no video was started";
    return false;
  }
  videoFollowClock(endNs);
  if (video->nextFrame == 0 && !video->failed) emitFrame(video->nextFrame++);  // a presentation of no time
  if (!video->failed) encode(video->picture, video->pictureStream, nullptr);
  if (!video->failed && video->sound) {
    if (video->resampler) resample(nullptr, 0);
    if (video->gatheredCount > 0 && !video->failed)
      encodeSoundFrame(video->gathered.data(), video->gatheredCount);
    video->gatheredCount = 0;
    if (!video->failed) encode(video->sound, video->soundStream, nullptr);
  }
  if (!video->failed) {
    int r = ff.av_write_trailer(video->format);
    if (r < 0) fail("cannot finish " + video->path + ": " + averror(r));
  }
  if (!video->failed) {
    const FileHandle file = video->file;
    video->file = -1;
    errno = 0;
    if (!commitReplacement(file))
      fail("cannot write " + video->path + ": " + std::strerror(errno ? errno : EIO));
  }
  bool ok = !video->failed;
  error = video->error;
  closeVideo();  // a file not committed is removed
  return ok;
}
