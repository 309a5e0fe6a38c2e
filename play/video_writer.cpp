#include "play/video_writer.h"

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
#include "ffmpeg/error_text.h"
#include "ffmpeg/file_names.h"

#include "files/files.h"
#include "platform/host/machine_clock.h"
#include "platform/host/machine_display.h"
#include "play/library_loader.h"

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

CLIPSHOW_LIBRARY_TABLE(FfmpegCalls, CLIPSHOW_FFMPEG_CALLS) ff;

const char* const ffmpegLibraries[] = {CLIPSHOW_LIBAVUTIL, CLIPSHOW_LIBAVCODEC, CLIPSHOW_LIBAVFORMAT,
                                       CLIPSHOW_LIBSWRESAMPLE, CLIPSHOW_LIBSWSCALE};
const LibrarySet Ffmpeg = {ffmpegLibraries, std::size(ffmpegLibraries), "cannot load FFmpeg's ",
                           "FFmpeg's libraries lack "};

constexpr int ScreenWidth = 320, ScreenHeight = 200;

// An encoder's option, as text, on its context or its private settings.
struct EncoderOption {
  const char* name;
  const char* value;
};

// One stream of an output format: the encoder of that name, with its options, where
// FFmpeg here has it; else any encoder of the codec.
struct StreamFormat {
  const char* encoder;  // null: any encoder of `codec`
  AVCodecID codec;      // AV_CODEC_ID_NONE: the named encoder or none
  EncoderOption options[5];
};

constexpr StreamFormat H264 = {
    "libx264", AV_CODEC_ID_H264, {{"preset", "medium"}, {"crf", "18"}, {"tune", "animation"}}};
// The quality alone sets the size (no bit rate: "b" 0), and the realtime settings: pictures
// of a few colours in big blocks need no more.
constexpr StreamFormat Vp9 = {
    "libvpx-vp9",
    AV_CODEC_ID_VP9,
    {{"b", "0"}, {"crf", "24"}, {"deadline", "realtime"}, {"cpu-used", "8"}, {"row-mt", "1"}}};
constexpr StreamFormat Gif = {nullptr, AV_CODEC_ID_GIF, {}};
constexpr StreamFormat Aac = {nullptr, AV_CODEC_ID_AAC, {}};
constexpr StreamFormat Opus = {"libopus", AV_CODEC_ID_NONE, {}};
constexpr StreamFormat NoSound = {nullptr, AV_CODEC_ID_NONE, {}};

// What a file name's extension makes: a new kind of video is one more row of the table.
struct OutputFormat {
  const char* extension;  // lower case, without the dot
  const char* container;  // FFmpeg's muxer; null: the one FFmpeg takes for the name
  StreamFormat picture;
  AVPixelFormat pixels;
  int fps;
  int keySeconds;  // between key frames; 0: the encoder's own choice
  StreamFormat sound;
  int sampleRate;
  int soundBitRate;
};

const OutputFormat OutputFormats[] = {
    {"", "mp4", H264, AV_PIX_FMT_YUV420P, 70, 2, Aac, 44100, 96000},  // a name without an extension
    {"mp4", nullptr, H264, AV_PIX_FMT_YUV420P, 70, 2, Aac, 44100, 96000},
    {"mov", nullptr, H264, AV_PIX_FMT_YUV420P, 70, 2, Aac, 44100, 96000},
    {"mkv", nullptr, H264, AV_PIX_FMT_YUV420P, 70, 2, Aac, 44100, 96000},
    {"m4v", nullptr, H264, AV_PIX_FMT_YUV420P, 70, 2, Aac, 44100, 96000},
    {"webm", nullptr, Vp9, AV_PIX_FMT_YUV420P, 70, 2, Opus, 48000, 96000},
    // The screen's own colours, a palette a frame; a GIF counts time in 1/100 s.
    {"gif", nullptr, Gif, AV_PIX_FMT_PAL8, 50, 0, NoSound, 0, 0},
};

bool hasSound(const OutputFormat& f) { return f.sound.encoder || f.sound.codec != AV_CODEC_ID_NONE; }

// One stream of the file as it is encoded.
struct OutputStream {
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;         // the next frame to encode, filled in place
  SwsContext* scaler = nullptr;     // the screen's RGB to the encoder's pixels (none for a palette)
  SwrContext* resampler = nullptr;  // the tape's rate to the encoder's
  int64_t nextPts = 0;              // pictures: frames; sound: samples at the encoder's rate
};

struct Video {
  const OutputFormat* output = nullptr;
  AVFormatContext* format = nullptr;
  OutputStream picture, sound;
  AVPacket* packet = nullptr;
  bool failed = false;
  std::string error;
  uint32_t fps = 70;
  uint32_t scale = VideoDefaultScale;
  int width = 0, height = 0;
  std::string path;
  FileHandle file = -1;  // the new file, which takes the name only once it is whole
  int writeError = 0;    // errno of the write or seek that failed
  uint8_t rgb[RgbScreenBytes];

  // The sound, encoded as it is heard. The resampler is made at the first samples, which
  // bring their rate.
  uint32_t soundRate = 0;
  uint64_t silentSeconds = 0;  // sent as silence before any sample came
  uint64_t toSkip = 0;         // samples of that silence still to come from the tape
  uint64_t heard = 0;          // samples that came, those skipped included
  int bytesPerSample = 0;
  int frameSize = 0;
  std::vector<uint8_t> resampled;
  std::vector<uint8_t> gathered;  // the samples of the encoder's next frame
  int gatheredCount = 0;
};

// Program-wide, as the display it records: the clock calls in from inside the player.
Video* video;

// ": " and FFmpeg's text for a failure's code; nothing where the call gave none.
std::string reason(int code) { return code < 0 ? ": " + averror(code, ff.av_strerror) : ""; }

void fail(const std::string& message) {
  if (!video->failed) video->error = message;
  video->failed = true;
}

void closeStream(OutputStream& out) {
  ff.swr_free(&out.resampler);
  ff.sws_freeContext(out.scaler);
  out.scaler = nullptr;
  ff.av_frame_free(&out.frame);
  ff.avcodec_free_context(&out.codec);
}

void closeVideo() {
  if (!video) return;
  closeStream(video->picture);
  closeStream(video->sound);
  ff.av_packet_free(&video->packet);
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
void drain(OutputStream& out) {
  int r;
  while ((r = ff.avcodec_receive_packet(out.codec, video->packet)) >= 0) {
    ff.av_packet_rescale_ts(video->packet, out.codec->time_base, out.stream->time_base);
    video->packet->stream_index = out.stream->index;
    if ((r = ff.av_interleaved_write_frame(video->format, video->packet)) < 0) {
      fail("cannot write " + video->path + ": " + averror(r, ff.av_strerror));
      return;
    }
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) fail("the encoder failed: " + averror(r, ff.av_strerror));
}

// A frame to the stream's encoder, or with none the end of its stream.
void encode(OutputStream& out, AVFrame* frame) {
  int r = ff.avcodec_send_frame(out.codec, frame);
  if (r < 0) {
    fail("the encoder failed: " + averror(r, ff.av_strerror));
    return;
  }
  drain(out);
}

// The display as it stands, as the next frame.
void emitFrame() {
  OutputStream& out = video->picture;
  screenToRgb(video->rgb);
  AVFrame* f = out.frame;
  if (ff.av_frame_make_writable(f) < 0) return fail("out of memory for a video frame");
  if (video->output->pixels == AV_PIX_FMT_PAL8) {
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
    const int lines = ff.sws_scale(out.scaler, src, srcStride, 0, ScreenHeight, f->data, f->linesize);
    if (lines <= 0) return fail("cannot scale the picture for the video" + reason(lines));
  }
  f->pts = out.nextPts++;
  encode(out, f);
}

uint64_t frameTimeNs(uint64_t index) { return index * NanosecondsPerSecond / video->fps; }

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

// The stream's encoder: the named one, whose options then apply, else any of its codec.
const AVCodec* findEncoder(const StreamFormat& format, bool& named) {
  const AVCodec* codec = format.encoder ? ff.avcodec_find_encoder_by_name(format.encoder) : nullptr;
  named = codec != nullptr;
  if (!codec && format.codec != AV_CODEC_ID_NONE) codec = ff.avcodec_find_encoder(format.codec);
  return codec;
}

void setUpPicture(AVCodecContext* c) {
  c->width = video->width;
  c->height = video->height;
  c->time_base = AVRational{1, int(video->fps)};
  c->framerate = AVRational{int(video->fps), 1};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->pix_fmt = video->output->pixels;
  if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
  }
  if (video->output->keySeconds) c->gop_size = int(video->fps) * video->output->keySeconds;
}

// Mono at the format's rate, in the encoder's first sample format.
int setUpSound(AVCodecContext* c) {
  c->sample_rate = video->output->sampleRate;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  const int r = ff.av_channel_layout_copy(&c->ch_layout, &mono);
  c->sample_fmt = c->codec->sample_fmts ? c->codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->bit_rate = video->output->soundBitRate;
  c->time_base = AVRational{1, c->sample_rate};
  return r;
}

// The encoder opened and its stream added to the file; false with `error` set.
bool openStream(OutputStream& out, const AVCodec* codec, bool named, const StreamFormat& format,
                std::string& error) {
  const std::string refused = "cannot open the encoders for " + video->path;
  out.codec = ff.avcodec_alloc_context3(codec);
  if (!out.codec) {
    error = refused + reason(AVERROR(ENOMEM));
    return false;
  }
  AVCodecContext* c = out.codec;
  int r = 0;
  if (codec->type == AVMEDIA_TYPE_VIDEO)
    setUpPicture(c);
  else
    r = setUpSound(c);
  for (const EncoderOption& option : format.options)
    if (named && option.name && r >= 0)
      r = ff.av_opt_set(c, option.name, option.value, AV_OPT_SEARCH_CHILDREN);
  if (video->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (r >= 0) r = ff.avcodec_open2(c, codec, nullptr);
  if (r < 0) {
    error = refused + reason(r);
    return false;
  }
  const std::string unwritable = "cannot write " + video->path;
  out.stream = ff.avformat_new_stream(video->format, nullptr);
  if (!out.stream) {
    error = unwritable + reason(AVERROR(ENOMEM));
    return false;
  }
  if ((r = ff.avcodec_parameters_from_context(out.stream->codecpar, c)) < 0) {
    error = unwritable + reason(r);
    return false;
  }
  out.stream->time_base = c->time_base;
  if (codec->type == AVMEDIA_TYPE_VIDEO) out.stream->avg_frame_rate = c->framerate;
  return true;
}

// The stream's frame, filled and encoded again and again: a picture of the frame's size,
// or a whole sound frame of the encoder's.
bool allocateFrame(OutputStream& out, std::string& error) {
  AVCodecContext* c = out.codec;
  AVFrame* f = out.frame = ff.av_frame_alloc();
  int r = f ? 0 : AVERROR(ENOMEM);
  if (f && c->codec_type == AVMEDIA_TYPE_VIDEO) {
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
  } else if (f) {
    f->format = c->sample_fmt;
    f->nb_samples = video->frameSize;
    f->sample_rate = c->sample_rate;
    r = ff.av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  }
  if (r >= 0) r = ff.av_frame_get_buffer(f, 0);
  if (r < 0) error = "cannot write " + video->path + reason(r);
  return r >= 0;
}

}  // namespace

uint32_t videoFrameRate() { return video ? video->fps : 70; }

bool startVideo(const std::string& path, uint32_t scale, std::string& error) {
  closeVideo();
  if (!loadLibraries(Ffmpeg, ff, error)) return false;
  ff.av_log_set_level(AV_LOG_ERROR);
  const std::string ext = lowerExtension(path);
  const OutputFormat* output = nullptr;
  for (const OutputFormat& f : OutputFormats)
    if (ext == f.extension) output = &f;
  if (!output) {
    error = "--video makes .mp4, .mov, .mkv, .webm or .gif files, not ." + ext;
    return false;
  }
  video = new Video;
  video->output = output;
  video->path = path;
  video->fps = uint32_t(output->fps);
  video->scale = scale ? scale : VideoDefaultScale;
  // A VGA monitor shows 320x200 on a 4:3 screen: the frame is 320 x 240 times the factor.
  video->width = int(ScreenWidth * video->scale);
  video->height = int(240 * video->scale);
  auto refuse = [&](const std::string& message) {
    error = message;
    closeVideo();
    return false;
  };
  int r = ff.avformat_alloc_output_context2(&video->format, nullptr, output->container, path.c_str());
  if (r < 0 || !video->format) return refuse("cannot make a video named " + path + reason(r));

  bool pictureNamed = false, soundNamed = false;
  const AVCodec* pictureCodec = findEncoder(output->picture, pictureNamed);
  const AVCodec* soundCodec = hasSound(*output) ? findEncoder(output->sound, soundNamed) : nullptr;
  if (!pictureCodec || (hasSound(*output) && !soundCodec))
    return refuse("FFmpeg's libraries here have no encoder for " + path);
  if (!openStream(video->picture, pictureCodec, pictureNamed, output->picture, error)) return refuse(error);
  if (soundCodec) {
    if (!openStream(video->sound, soundCodec, soundNamed, output->sound, error)) return refuse(error);
    AVCodecContext* c = video->sound.codec;
    video->bytesPerSample = ff.av_get_bytes_per_sample(c->sample_fmt);
    if (video->bytesPerSample <= 0) return refuse("cannot open the encoders for " + path);
    video->frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    video->gathered.resize(size_t(video->frameSize) * size_t(video->bytesPerSample));
  }
  // Strictly interleaved: sound and pictures come in step, so the muxer holds little.
  video->format->max_interleave_delta = 0;
  if (!allocateFrame(video->picture, error) || (soundCodec && !allocateFrame(video->sound, error)))
    return refuse(error);
  video->packet = ff.av_packet_alloc();
  if (!video->packet) return refuse("cannot write " + path + reason(AVERROR(ENOMEM)));
  if (output->pixels != AV_PIX_FMT_PAL8) {
    video->picture.scaler =
        ff.sws_getContext(ScreenWidth, ScreenHeight, AV_PIX_FMT_RGB24, video->width, video->height,
                          output->pixels, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!video->picture.scaler) return refuse("cannot write " + path);
  }
  if (!openOutput()) return refuse("cannot write " + path + reason(AVERROR(video->writeError)));
  if ((r = ff.avformat_write_header(video->format, nullptr)) < 0)
    return refuse("cannot write " + path + reason(r));
  return true;
}

namespace {

// One frame of `count` samples at the encoder's rate, padded with silence to a whole frame
// where the encoder takes no short last one.
void encodeSoundFrame(const uint8_t* samples, int count) {
  OutputStream& out = video->sound;
  AVCodecContext* c = out.codec;
  const int padded = count < video->frameSize && !(c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)
                         ? video->frameSize
                         : count;
  AVFrame* f = out.frame;
  if (ff.av_frame_make_writable(f) < 0) return fail("out of memory for the sound");
  f->nb_samples = padded;
  std::memcpy(f->data[0], samples, size_t(count) * size_t(video->bytesPerSample));
  if (padded > count) {
    const int r = ff.av_samples_set_silence(f->data, count, padded - count, 1, c->sample_fmt);
    if (r < 0) return fail("the encoder failed: " + averror(r, ff.av_strerror));
  }
  // The sound's time is its sample count, as the pictures' is their frame count.
  f->pts = out.nextPts;
  out.nextPts += count;
  encode(out, f);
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
      const int r =
          ff.av_samples_set_silence(planes, video->gatheredCount, n, 1, video->sound.codec->sample_fmt);
      if (r < 0) return fail("the encoder failed: " + averror(r, ff.av_strerror));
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
  SwrContext* resampler = video->sound.resampler;
  for (;;) {
    const int ahead = ff.swr_get_out_samples(resampler, count);
    if (ahead < 0) return fail("cannot resample the sound for the video");
    const int capacity = ahead + 16;
    const size_t bytes = size_t(capacity) * size_t(video->bytesPerSample);
    if (video->resampled.size() < bytes) video->resampled.resize(bytes);
    uint8_t* out[1] = {video->resampled.data()};
    const uint8_t* in[1] = {samples};
    const int got = ff.swr_convert(resampler, out, capacity, samples ? in : nullptr, count);
    if (got < 0) return fail("cannot resample the sound for the video");
    gatherSound(video->resampled.data(), uint64_t(got));
    // Flushed, it may give its tail in more than one piece.
    if (samples || got == 0 || video->failed) return;
  }
}

bool startResampler(uint32_t rate) {
  OutputStream& out = video->sound;
  AVCodecContext* c = out.codec;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (ff.swr_alloc_set_opts2(&out.resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono,
                             AV_SAMPLE_FMT_U8, int(rate), 0, nullptr) < 0 ||
      ff.swr_init(out.resampler) < 0) {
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
  if (!video->sound.codec || video->soundRate) return;
  const uint64_t seconds = nowNs / NanosecondsPerSecond;
  for (; video->silentSeconds + 2 <= seconds && !video->failed; ++video->silentSeconds)
    gatherSound(nullptr, uint64_t(video->sound.codec->sample_rate));
}

}  // namespace

void videoFollowClock(uint64_t nowNs) {
  if (!video || video->failed) return;
  while (frameTimeNs(uint64_t(video->picture.nextPts)) < nowNs && !video->failed) emitFrame();
  keepSoundUp(nowNs);
}

void videoHearSound(const uint8_t* samples, uint32_t count, uint32_t rate) {
  if (!video || video->failed || !video->sound.codec || count == 0) return;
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
  if (video->picture.nextPts == 0 && !video->failed) emitFrame();  // a presentation of no time
  if (!video->failed) encode(video->picture, nullptr);
  if (!video->failed && video->sound.codec) {
    if (video->sound.resampler) resample(nullptr, 0);
    if (video->gatheredCount > 0 && !video->failed)
      encodeSoundFrame(video->gathered.data(), video->gatheredCount);
    video->gatheredCount = 0;
    if (!video->failed) encode(video->sound, nullptr);
  }
  if (!video->failed) {
    int r = ff.av_write_trailer(video->format);
    if (r < 0) fail("cannot finish " + video->path + ": " + averror(r, ff.av_strerror));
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
