// clipshow-convert run as a user runs it, with ffmpeg as the independent judge: its
// command line and failures; sounds made by ffmpeg turned into VOC files of the right
// length and samples; ffmpeg's test videos turned into FLI files that ffmpeg decodes, at
// the right count and pace, at least as close to the source as ffmpeg's own GIF; and every
// fixture FLI encoded again without losing a pixel or a palette entry, no larger than the
// original.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

#include "media/media_info.h"
#include "player/fli.h"
#include "presentation/presentation.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/run_tool.h"
#include "tests/support/stop_at_new_file.h"

namespace fs = std::filesystem;
typedef std::vector<uint8_t> Bytes;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
const std::string Convert = CLIPSHOW_CONVERT;
const std::string Play = CLIPSHOW_PLAY;
constexpr size_t RgbFrame = 320 * 200 * 3;
constexpr size_t Pal8Frame = 320 * 200 + 1024;  // ffmpeg's raw PAL8: the indices, then the palette

#define NEED_FFMPEG()                                        \
  if (!toolAvailable("ffmpeg") || !toolAvailable("ffprobe")) \
  GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)"

ToolRun convert(std::vector<std::string> args) {
  args.insert(args.begin(), Convert);
  return runTool(args);
}

// Runs ffmpeg with the given arguments; fails the test on an error or any message.
void ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
  ToolRun run = runTool(args);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
}

// Every frame ffmpeg decodes, one picture each, as raw `format`; `errors` keeps what it said.
Bytes decodeRaw(const std::string& path, const char* format, const std::string& scratch,
                std::string* errors = nullptr) {
  std::string out = scratch + ".raw";
  ToolRun run = runTool({"ffmpeg", "-v", "error", "-y", "-i", path, "-vsync", "passthrough", "-f", "rawvideo",
                         "-pix_fmt", format, out});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  if (errors) *errors = run.errors;
  Bytes bytes = readBytes(out);
  fs::remove(out);
  return bytes;
}

double psnr(const Bytes& a, const Bytes& b, size_t frames) {
  double squared = 0;
  for (size_t i = 0; i < frames * RgbFrame; ++i) {
    double d = double(a[i]) - b[i];
    squared += d * d;
  }
  double mse = squared / double(frames * RgbFrame);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(ConvertCommand, UsageAndFailures) {
  ScratchDir dir;
  writeBytes(dir / "notes.txt", Bytes{'h', 'i', '\n'});
  writeBytes(dir / "keep.fli", Bytes{'o', 'l', 'd'});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* phrase;  // in what it says
  } cases[] = {
      {"no arguments", {}, 2, "one INPUT and one OUTPUT"},
      {"an output of another kind", {dir / "notes.txt", dir / "out.wav"}, 2, ".voc"},
      {"an unknown option", {"--loud", dir / "notes.txt", dir / "out.voc"}, 2, "--loud"},
      {"a rate out of range", {"--rate", "44100", dir / "notes.txt", dir / "out.voc"}, 2, "--rate"},
      {"a rate for an animation", {"--rate", "11111", dir / "notes.txt", dir / "out.fli"}, 2, "for sounds"},
      {"a speed for a sound", {"--speed", "5", dir / "notes.txt", dir / "out.voc"}, 2, "for animations"},
      {"fit and fill", {"--fit", "--fill", dir / "notes.txt", dir / "out.fli"}, 2, "exclude"},
      {"a missing input", {dir / "none.wav", dir / "out.voc"}, 1, "cannot open"},
      {"a text file as a sound", {dir / "notes.txt", dir / "out.voc"}, 1, "notes.txt"},
      {"a text file as an animation, over an old file",
       {dir / "notes.txt", dir / "keep.fli"},
       1,
       "notes.txt"},
      {"the input as the output", {dir / "keep.fli", dir / "keep.fli"}, 1, "never written over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = convert(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_NE(run.errors.find(c.phrase), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "out.voc") || fs::exists(dir / "out.fli"));
  }
  // What was there before a failed conversion is left as it was, and no part file stays.
  EXPECT_EQ(readBytes(dir / "keep.fli"), (Bytes{'o', 'l', 'd'}));
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u);
  ToolRun help = convert({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("usage: clipshow-convert"), std::string::npos);
  ToolRun version = convert({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.errors;
  EXPECT_EQ(version.output, "clipshow-convert " CLIPSHOW_VERSION "\n");
}

struct SoundSource {
  const char* name;
  const char* lavfi;
  const char* file;  // what ffmpeg makes of it
};

const SoundSource Sounds[] = {
    {"sine as WAV", "sine=frequency=440:sample_rate=44100:duration=3", "s.wav"},
    {"noise as WAV, stereo 48 kHz",
     "anoisesrc=color=pink:sample_rate=48000:duration=2:amplitude=0.5,aformat=channel_layouts=stereo",
     "n.wav"},
    {"sine as MP3", "sine=frequency=1000:sample_rate=44100:duration=2.5", "s.mp3"},
    {"noise as Ogg Vorbis", "anoisesrc=sample_rate=32000:duration=2:amplitude=0.4", "n.ogg"},
};

// The VOC's samples, its silence blocks as silent samples, and its time constant; the
// converter writes sound and silence blocks and the end block, nothing else.
Bytes vocSamples(const Bytes& voc, uint8_t& timeConstant) {
  Bytes samples;
  size_t at = 26;
  timeConstant = voc.size() > 30 ? voc[30] : 0;
  while (at < voc.size() && voc[at] != 0) {
    size_t length = voc[at + 1] | voc[at + 2] << 8 | size_t(voc[at + 3]) << 16;
    const uint8_t* body = voc.data() + at + 4;
    if (voc[at] == 1) {
      EXPECT_EQ(body[0], timeConstant);
      samples.insert(samples.end(), body + 2, body + length);
    } else {
      EXPECT_EQ(voc[at], 3);
      EXPECT_EQ(body[2], timeConstant);
      samples.insert(samples.end(), size_t(body[0] | body[1] << 8) + 1, 0x80);
    }
    at += 4 + length;
  }
  EXPECT_EQ(at + 1, voc.size()) << "the end block ends the file";
  return samples;
}

// A WAV file of 8-bit mono samples at any rate its header can say.
Bytes wavFile(uint32_t rate, size_t samples) {
  Bytes data(samples);
  for (size_t i = 0; i < samples; ++i) data[i] = uint8_t(128 + int(i * 7 % 50) - 25);
  auto u32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  Bytes wav{'R', 'I', 'F', 'F'};
  u32(wav, uint32_t(36 + data.size()));
  for (char c : std::string("WAVEfmt ")) wav.push_back(uint8_t(c));
  u32(wav, 16);
  wav.insert(wav.end(), {1, 0, 1, 0});  // PCM, one channel
  u32(wav, rate);
  u32(wav, rate);                   // bytes a second
  wav.insert(wav.end(), {1, 0, 8, 0});  // one byte a sample, 8 bits
  for (char c : std::string("data")) wav.push_back(uint8_t(c));
  u32(wav, uint32_t(data.size()));
  wav.insert(wav.end(), data.begin(), data.end());
  return wav;
}

// Quoted for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(ConvertCommand, AnInputIsAlwaysAFileByItsName) {
  NEED_FFMPEG();
  ScratchDir dir;
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=11025:duration=0.5", "-c:a", "pcm_u8",
          dir / "sound.voc"});
  const Bytes original = readBytes(dir / "sound.voc");
  // A file whose name is also a protocol's is read as that file.
  writeBytes(dir / "pipe:0", original);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // in the scratch folder
    int exitCode;
    const char* phrase;
  } cases[] = {
      {"the output as the input, by FFmpeg's file: protocol", {"file:sound.voc", "sound.voc"}, 1,
       "FFmpeg's protocols, file: among them, are not used"},
      {"the input by the concat: protocol", {"concat:sound.voc", "out.voc"}, 1, "concat: among them"},
      {"a part of the input by the subfile: protocol", {"subfile:,,start,0,end,0,,:sound.voc", "out.voc"}, 1,
       "subfile: among them"},
      {"an address", {"http://127.0.0.1:9/sound.wav", "out.voc"}, 1, "http: among them"},
      {"a file named as a protocol", {"pipe:0", "out.voc"}, 0, "out.voc: 0.50 s of sound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = "cd " + quoted(dir.path.string()) + " && " + quoted(Convert) + " </dev/null";
    for (const std::string& a : c.args) line += " " + quoted(a);
    ToolRun run = runTool({"sh", "-c", line});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_NE((run.errors + run.output).find(c.phrase), std::string::npos) << run.errors << run.output;
    EXPECT_EQ(fs::exists(dir / "out.voc"), c.exitCode == 0);
    fs::remove(dir / "out.voc");
    EXPECT_EQ(readBytes(dir / "sound.voc"), original) << "the input was written";
  }
}

TEST(ConvertCommand, SoundsItCannotMakeAVocOfAreRefusedInWords) {
  NEED_FFMPEG();
  ScratchDir dir;
  writeBytes(dir / "1hz.wav", wavFile(1, 10));
  writeBytes(dir / "24mhz.wav", wavFile(24000000, 48000));
  writeBytes(dir / "one.wav", wavFile(44100, 1));
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "7200", "-c:a", "flac", dir / "2h.flac"});
  struct Case {
    const char* input;
    std::vector<std::string> options;
    const char* phrase;
  } cases[] = {
      {"1hz.wav", {}, "1hz.wav is sampled at 1 Hz; sounds sampled at 1,000 to 768,000 Hz are converted"},
      {"24mhz.wav", {}, "is sampled at 24,000,000 Hz"},
      {"one.wav", {}, "less than one sample at 11,111 Hz: a VOC of it would play nothing"},
      {"one.wav", {"--fit"}, "less than one sample at 11,111 Hz"},
      {"2h.flac", {}, "2h.flac lasts more than an hour, longer than clipshow-convert makes one VOC of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> args = c.options;
    args.push_back(dir / c.input);
    args.push_back(dir / "out.voc");
    ToolRun run = convert(args);
    EXPECT_EQ(run.exitCode, 1) << run.errors << run.output;
    EXPECT_NE(run.errors.find(c.phrase), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "out.voc"));
  }
}

TEST(ConvertCommand, SoundsJoinedEndToEndAreConvertedWhole) {
  NEED_FFMPEG();
  ScratchDir dir;
  // Two MP3 files joined with cat: the second half has other channels or another rate.
  struct Case {
    const char* name;
    const char* first;
    const char* second;
  } cases[] = {
      {"stereo, then mono", "aformat=channel_layouts=stereo", "aformat=channel_layouts=mono"},
      {"mono, then stereo", "aformat=channel_layouts=mono", "aformat=channel_layouts=stereo"},
      {"44,100 Hz, then 22,050 Hz", "aresample=44100", "aresample=22050"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes joined;
    for (const char* filter : {c.first, c.second}) {
      ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-af", filter,
              dir / "part.mp3"});
      Bytes part = readBytes(dir / "part.mp3");
      joined.insert(joined.end(), part.begin(), part.end());
    }
    writeBytes(dir / "joined.mp3", joined);
    ToolRun run = convert({dir / "joined.mp3", dir / "out.voc"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Bytes voc = readBytes(dir / "out.voc");
    uint8_t tc = 0;
    Bytes samples = vocSamples(voc, tc);
    double rate = 1e6 / (256 - tc);
    EXPECT_NEAR(samples.size() / rate, 2.0, 0.15);
    // The tone goes on in the second half.
    int loudest = 0;
    for (size_t i = size_t(1.3 * rate); i < size_t(1.8 * rate) && i < samples.size(); ++i)
      loudest = std::max(loudest, std::abs(int(samples[i]) - 128));
    EXPECT_GE(loudest, 12);
  }
}

TEST(ConvertCommand, FramesFarApartAreRefusedBeforeTheyAreMade) {
  NEED_FFMPEG();
  ScratchDir dir;
  // Four frames 0.1 s apart, then one 4,000 s later and shown as long again: 80,000 frames
  // of an FLI at their pace, 20 GB of pictures had they been made. A picture on for more
  // than a minute is a fault in the stamps: the far one comes a usual step after the others,
  // and the 80,000 frames are never asked for.
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x20:rate=10", "-frames:v", "5", "-vf",
          "setpts='if(lt(N,4),N*0.1/TB,4000/TB)'", "-fps_mode", "passthrough", "-c:v", "ffv1",
          dir / "far.mkv"});
  // Within 2 GB of address space, which the pictures would pass long before the end.
  ToolRun run = runTool({"sh", "-c", "ulimit -v 2000000 && exec " + quoted(Convert) + " " +
                                         quoted(dir / "far.mkv") + " " +
                                         quoted(dir / "far.fli")});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("5 frames of 320x200 every 7/70 s"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the stamps jump by 3999.7 s after picture 4"), std::string::npos) << run.output;
  Bytes fli = readBytes(dir / "far.fli");
  ASSERT_GE(fli.size(), 128u);
  EXPECT_EQ(inspectFli(fli.data(), fli.size()).headerFrames, 5 + 1);
}

TEST(ConvertCommand, SoundsBecomeVocFilesOfTheirLengthAndSamples) {
  NEED_FFMPEG();
  ScratchDir dir;
  for (const SoundSource& s : Sounds) {
    std::string source = dir / s.file;
    ffmpeg({"-f", "lavfi", "-i", s.lavfi, source});
    for (const char* rate : {"11111", "22222", "8000"}) {
      SCOPED_TRACE(std::string(s.name) + " at " + rate);
      ToolRun run = convert({"--rate", rate, source, dir / "out.voc"});
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      Bytes voc = readBytes(dir / "out.voc");
      EXPECT_TRUE(checkMediaBytes(voc, true).empty() || voc.size() > 64000);
      uint8_t tc = 0;
      Bytes samples = vocSamples(voc, tc);
      double vocRate = 1e6 / (256 - tc);
      // The source as ffmpeg decodes it: its length in samples and rate.
      ToolRun probe = runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=sample_rate", "-of", "csv=p=0", source});
      double sourceRate = std::stod(probe.output);
      ffmpeg({"-i", source, "-ac", "1", "-f", "f32le", dir / "source.raw"});
      double sourceSamples = double(fs::file_size(dir / "source.raw")) / 4;
      double expected = sourceSamples * vocRate / sourceRate;
      EXPECT_NEAR(double(samples.size()), expected, 1.0);
      // The source resampled and quantised by ffmpeg itself: the card's rate is a fraction,
      // so both rates are taken times 256 - tc, as the converter does.
      std::string chain = "aformat=sample_fmts=flt:channel_layouts=mono,asetrate=" +
                          std::to_string(long(sourceRate) * (256 - tc)) + ",aresample=1000000";
      ffmpeg({"-i", source, "-af", chain, "-f", "u8", dir / "ref.raw"});
      Bytes reference = readBytes(dir / "ref.raw");
      EXPECT_NEAR(double(reference.size()), double(samples.size()), 1.0);
      size_t n = std::min(reference.size(), samples.size());
      int worst = 0;
      for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(reference[i]) - int(samples[i])));
      EXPECT_LE(worst, 1) << "largest difference from ffmpeg's own resampling";
      // It says how long the result is, and what is heard of a long one.
      char length[32];
      std::snprintf(length, sizeof length, "%.2f s", samples.size() / vocRate);
      EXPECT_NE(run.output.find(length), std::string::npos) << run.output;
      bool cut = voc.size() > 64000;
      EXPECT_EQ(run.output.find("are heard") != std::string::npos, cut) << run.output;
      // And how to hear all of it.
      EXPECT_EQ(run.output.find("build the presentation with clipshow-build --whole-sounds") != std::string::npos,
                cut)
          << run.output;
    }
  }
}

TEST(ConvertCommand, FitKeepsALongSoundWhole) {
  NEED_FFMPEG();
  ScratchDir dir;
  struct Case {
    double seconds;
    const char* lavfi;
    bool fits;
  } cases[] = {
      {5.0, "sine=frequency=300:sample_rate=44100:duration=5", true},
      {12.0, "sine=frequency=300:sample_rate=44100:duration=12", true},
      {16.3, "sine=frequency=300:sample_rate=44100:duration=16.3", true},
      // Silence takes a few bytes a block: 8 s of tone and 12 of silence fit at 7,937 Hz.
      {20.0, "sine=frequency=300:sample_rate=44100:duration=8,apad=pad_dur=12", true},
      {20.0, "sine=frequency=300:sample_rate=44100:duration=20", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lavfi);
    std::string source = dir / "long.wav";
    ffmpeg({"-f", "lavfi", "-i", c.lavfi, source});
    fs::remove(dir / "fit.voc");
    ToolRun run = convert({"--fit", source, dir / "fit.voc"});
    if (!c.fits) {
      // 64,000 bytes hold 16.4 s at the slowest rate the card plays (3,906 Hz): the sound
      // is written whole at the rate asked for, with the way to hear it whole.
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_NE(run.output.find("It does not fit even at 3,906 Hz (16.4 s of sound without silences fit), so "
                                "the rate was kept at 11,111 Hz.\nTo hear all of it, build the presentation "
                                "with clipshow-build --whole-sounds (or the editor's whole-sounds option)"),
                std::string::npos)
          << run.output;
      Bytes voc = readBytes(dir / "fit.voc");
      EXPECT_EQ(voc[30], 166) << "11,111 Hz";
      VocInfo info = inspectVoc(voc.data(), voc.size());
      EXPECT_NEAR(info.seconds, c.seconds, 0.001);
      EXPECT_EQ(voc.size(), 26 + 6 + size_t(std::lround(c.seconds * 1e6 / 90)) + 1);
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Bytes voc = readBytes(dir / "fit.voc");
    EXPECT_LE(voc.size(), 64000u);
    VocInfo info = inspectVoc(voc.data(), voc.size());
    EXPECT_NEAR(info.seconds, c.seconds, 0.001);
    EXPECT_DOUBLE_EQ(info.heardSeconds, info.seconds);
    // The highest rate that fits: one step faster would not.
    uint8_t tc = voc[30];
    if (tc < 166) {
      ToolRun faster =
          convert({"--rate", std::to_string(1e6 / (256 - (tc + 1))), source, dir / "faster.voc"});
      ASSERT_EQ(faster.exitCode, 0) << faster.errors;
      EXPECT_GT(fs::file_size(dir / "faster.voc"), 64000u);
    }
  }
}

struct VideoSource {
  const char* name;
  const char* lavfi;
};

TEST(ConvertCommand, TestVideosAtLeastAsCloseAsFfmpegsGif) {
  NEED_FFMPEG();
  ScratchDir dir;
  const VideoSource sources[] = {
      {"testsrc2", "testsrc2=s=320x200:r=10:d=4"},
      {"mandelbrot", "mandelbrot=s=320x200:r=10,trim=duration=4"},
  };
  for (const VideoSource& v : sources) {
    SCOPED_TRACE(v.name);
    std::string source = dir / "source.nut";
    ffmpeg({"-f", "lavfi", "-i", v.lavfi, "-pix_fmt", "rgb24", "-c:v", "rawvideo", source});
    ffmpeg({"-i", source, "-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse", dir / "ffmpeg.gif"});
    ToolRun run = convert({source, dir / "out.fli"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::string errors;
    Bytes ours = decodeRaw(dir / "out.fli", "rgb24", dir / "ours", &errors);
    EXPECT_EQ(errors, "") << "ffmpeg found errors in the FLI";
    Bytes original = decodeRaw(source, "rgb24", dir / "source");
    Bytes gif = decodeRaw(dir / "ffmpeg.gif", "rgb24", dir / "gif");
    // 40 frames at 10 a second, the hold frame and the ring frame back to the first.
    ASSERT_EQ(original.size(), 40 * RgbFrame);
    ASSERT_EQ(ours.size(), 42 * RgbFrame);
    EXPECT_TRUE(std::equal(ours.begin() + 39 * RgbFrame, ours.begin() + 40 * RgbFrame, ours.begin() + 40 * RgbFrame));
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + RgbFrame, ours.begin() + 41 * RgbFrame));
    Bytes fli = readBytes(dir / "out.fli");
    FliInfo info = inspectFli(fli.data(), fli.size());
    EXPECT_EQ(info.headerFrames, 41);
    EXPECT_EQ(info.speed, 7);
    EXPECT_TRUE(checkMediaBytes(fli, false).empty());
    double oursPsnr = psnr(original, ours, 40), gifPsnr = psnr(original, gif, 40);
    std::printf("%-10s PSNR against the source: ours %.2f dB, ffmpeg's GIF %.2f dB; %zu bytes, GIF %zu\n",
                v.name, oursPsnr, gifPsnr, fli.size(), size_t(fs::file_size(dir / "ffmpeg.gif")));
    EXPECT_GE(oursPsnr, gifPsnr);
  }
}

TEST(ConvertCommand, VideosScaledAsAVgaMonitorShowsThem) {
  NEED_FFMPEG();
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* lavfi;
    std::vector<std::string> options;
    int speed, frames;
    int barRows, barColumns;  // black at the top and bottom, at the left and right
  } cases[] = {
      // 16:9 on a 4:3 screen: 150 of the 200 lines.
      {"16:9 at 30 frames a second", "testsrc2=s=640x360:r=30:d=2", {}, 2, 70, 25, 0},
      {"16:9 filling the screen", "testsrc2=s=640x360:r=30:d=2", {"--fill"}, 2, 70, 0, 0},
      // 4:3 fills a 4:3 screen exactly.
      {"4:3 at 25 frames a second", "testsrc2=s=640x480:r=25:d=2", {}, 3, 47, 0, 0},
      // A tall picture: 3:4 takes 180 of the 320 columns.
      {"3:4 at 12 frames a second, paced at 10",
       "testsrc2=s=300x400:r=12:d=3",
       {"--fps", "10"},
       7,
       30,
       0,
       70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = dir / "source.mkv";
    ffmpeg({"-f", "lavfi", "-i", c.lavfi, "-c:v", "ffv1", source});
    std::vector<std::string> args = c.options;
    args.push_back(source);
    args.push_back(dir / "out.fli");
    ToolRun run = convert(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    Bytes fli = readBytes(dir / "out.fli");
    FliInfo info = inspectFli(fli.data(), fli.size());
    EXPECT_EQ(info.speed, c.speed);
    EXPECT_EQ(info.headerFrames, c.frames + 1) << "and the hold frame";
    std::string errors;
    Bytes ours = decodeRaw(dir / "out.fli", "rgb24", dir / "ours", &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(ours.size(), size_t(c.frames + 2) * RgbFrame);
    // The picture's edges: black bars where the shapes differ, picture elsewhere.
    auto dark = [&](int x, int y) {
      const uint8_t* p = ours.data() + (size_t(y) * 320 + x) * 3;
      return p[0] < 8 && p[1] < 8 && p[2] < 8;
    };
    auto rowDark = [&](int y) {
      for (int x = 0; x < 320; ++x)
        if (!dark(x, y)) return false;
      return true;
    };
    auto columnDark = [&](int x) {
      for (int y = 0; y < 200; ++y)
        if (!dark(x, y)) return false;
      return true;
    };
    int top = 0;
    while (top < 100 && rowDark(top)) ++top;
    int left = 0;
    while (left < 160 && columnDark(left)) ++left;
    EXPECT_NEAR(top, c.barRows, 1);
    EXPECT_NEAR(left, c.barColumns, 1);
  }
}

TEST(ConvertCommand, APaletteOfItsOwnWhereTheSceneChanges) {
  NEED_FFMPEG();
  ScratchDir dir;
  std::string source = dir / "two.nut";
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x200:r=10:d=2", "-f", "lavfi", "-i",
          "mandelbrot=s=320x200:r=10,trim=duration=2", "-filter_complex", "[0][1]concat=n=2:v=1,format=rgb24",
          "-c:v", "rawvideo", source});
  ToolRun run = convert({source, dir / "out.fli"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(run.output.find("2 palettes"), std::string::npos) << run.output;
  // Colours are sent only with the frame that needs them: the first, the cut and the ring
  // (after the hold frame, which changes nothing).
  Bytes fli = readBytes(dir / "out.fli");
  std::vector<int> coloured;
  size_t at = 128;
  for (int frame = 0; frame <= 41; ++frame) {
    uint32_t size = fli[at] | fli[at + 1] << 8 | fli[at + 2] << 16 | uint32_t(fli[at + 3]) << 24;
    if ((fli[at + 6] | fli[at + 7] << 8) > 0 && fli[at + 16 + 4] == ChunkColourMap) coloured.push_back(frame);
    at += size;
  }
  EXPECT_EQ(coloured, (std::vector<int>{0, 20, 41}));
}

// clipshow-convert INPUT OUTPUT started quietly; with `traced`, under this process's
// ptrace and stopped before it runs.
pid_t startConvert(const std::string& input, const std::string& output, bool traced) {
  const pid_t child = fork();
  if (child == 0) {
    if (traced && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0)) _exit(126);
    // As a terminal starts it, whatever this test inherited (a shell's background job
    // ignores Ctrl+C).
    for (const int signal : {SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(Convert.c_str(), Convert.c_str(), input.c_str(), output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The output is written as clipshow-build writes its own: whole or not at all, under any
// name the file system takes, through a symbolic link to the file it names, with the
// folder's entry on the disk too; Ctrl+C or SIGTERM while it is written leave the old
// output and no part of the new one.
TEST(ConvertCommand, TheOutputIsReplacedWholeOrNotAtAll) {
  NEED_FFMPEG();
  ScratchDir dir;
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=2", dir / "in.wav"});
  fs::create_directory(dir.path / "out");
  const fs::path out = dir.path / "out";

  // The longest name a Linux folder takes.
  const std::string longest = std::string(251, 'a') + ".voc";
  ToolRun run = convert({dir / "in.wav", (out / longest).string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(namesIn(out), std::set<std::string>{longest});
  const Bytes made = readBytes(out / longest);
  EXPECT_GT(made.size(), 1000u);
  fs::remove(out / longest);

  // A link to a file not there yet, and through links again: the named file is written,
  // the links stay links.
  fs::create_symlink("out/S.voc", dir.path / "LINK.voc");
  fs::create_symlink(dir.path / "LINK.voc", dir.path / "CHAIN.voc");
  for (const char* name : {"CHAIN.voc", "LINK.voc"}) {
    SCOPED_TRACE(name);
    run = convert({dir / "in.wav", dir / name});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(fs::is_symlink(dir.path / "CHAIN.voc") && fs::is_symlink(dir.path / "LINK.voc"));
    EXPECT_TRUE(readBytes(out / "S.voc") == made);
    EXPECT_EQ(namesIn(out), std::set<std::string>{"S.voc"});
  }
  fs::remove(out / "S.voc");

  // Stopped the moment its new file appears, sent the signal, let go on.
  const Bytes old = {'o', 'l', 'd'};
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    writeBytes(out / "OLD.voc", old);
    NewFileWatch watch(out);
    ASSERT_TRUE(watch.watching());
    const pid_t child = startConvert(dir / "in.wav", (out / "OLD.voc").string(), false);
    const std::string temporary = watch.stopAtNewFile(child, "", 30);
    const bool caught = !temporary.empty() && waitUntilStopped(child) && fs::exists(out / temporary);
    kill(child, signal);
    kill(child, SIGCONT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(caught) << "not caught while writing";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended with " << status;
    EXPECT_EQ(readBytes(out / "OLD.voc"), old);
    EXPECT_EQ(namesIn(out), std::set<std::string>{"OLD.voc"});
  }

  // The folder is synced after the new file took the name, so that the rename is on the
  // disk too; its system calls followed under ptrace.
  const pid_t child = startConvert(dir / "in.wav", (out / "OLD.voc").string(), true);
  int status = 0;
  ASSERT_TRUE(waitpid(child, &status, 0) == child && WIFSTOPPED(status));
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool renamed = false, folderSynced = false;
  for (int deliver = 0;;) {
    ptrace(PTRACE_SYSCALL, child, nullptr, deliver);
    deliver = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info = {};
    ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    const auto nr = info.entry.nr;
#ifdef SYS_rename
    renamed = renamed || nr == SYS_rename;
#endif
    renamed = renamed || nr == SYS_renameat || nr == SYS_renameat2;
    if (renamed && (nr == SYS_fsync || nr == SYS_fdatasync)) {
      std::error_code error;
      const fs::path synced = fs::read_symlink(
          "/proc/" + std::to_string(child) + "/fd/" + std::to_string(info.entry.args[0]), error);
      folderSynced = folderSynced || (!error && synced == fs::canonical(out));
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended with " << status;
  EXPECT_TRUE(readBytes(out / "OLD.voc") == made);
  EXPECT_TRUE(folderSynced);
}

TEST(ConvertCommand, AProgressBarOnATerminal) {
  NEED_FFMPEG();
  if (runTool({"script", "--version"}).exitCode != 0) GTEST_SKIP() << "script (util-linux) is not installed";
  ScratchDir dir;
  std::string source = dir / "source.nut";
  // Long enough that the bar is wanted (it waits half a second) on a fast machine too.
  ffmpeg({"-f", "lavfi", "-i", "mandelbrot=s=320x200:r=10,trim=duration=30", "-pix_fmt", "rgb24", "-c:v",
          "rawvideo", source});
  // On a terminal (script gives it one) a bar is drawn and wiped; in a pipe, nothing.
  ToolRun terminal =
      runTool({"script", "-qec", Convert + " '" + source + "' '" + (dir / "a.fli") + "'", "/dev/null"});
  ASSERT_EQ(terminal.exitCode, 0) << terminal.output;
  EXPECT_NE(terminal.output.find("%\r"), std::string::npos);
  EXPECT_NE(terminal.output.find("[####"), std::string::npos) << terminal.output;
  ToolRun piped = convert({source, dir / "b.fli"});
  ASSERT_EQ(piped.exitCode, 0) << piped.errors;
  EXPECT_EQ(piped.errors, "");
}

TEST(ConvertCommand, PicturesWithoutTiming) {
  NEED_FFMPEG();
  ScratchDir dir;
  fs::create_directory(dir.path / "frames");
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=5:d=1", (dir.path / "frames" / "%02d.png").string()});
  ToolRun run = convert({(dir.path / "frames" / "%02d.png").string(), dir / "out.fli"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  Bytes fli = readBytes(dir / "out.fli");
  FliInfo info = inspectFli(fli.data(), fli.size());
  EXPECT_EQ(info.headerFrames, 5 + 1);  // one frame each, and the hold frame
  EXPECT_EQ(info.speed, 7);             // 10 a second
  EXPECT_NE(run.output.find("5 frames of 320x200 every 7/70 s (10.0 a second) and a hold frame, 0.50 s"),
            std::string::npos)
      << run.output;
  // One picture paced as asked: a frame, then the hold frame that gives it its second.
  ToolRun one = convert({"--speed", "70", (dir.path / "frames" / "01.png").string(), dir / "one.fli"});
  ASSERT_EQ(one.exitCode, 0) << one.errors;
  Bytes single = readBytes(dir / "one.fli");
  EXPECT_EQ(inspectFli(single.data(), single.size()).headerFrames, 2);
  EXPECT_NE(one.output.find(": 1 frame of 320x200 every 70/70 s (1.0 a second) and a hold frame, 1.00 s"),
            std::string::npos)
      << one.output;
}

// How long an animation plays in clipshow-play --headless: a sound that never ends starts
// before it and is stopped after it, so the sound heard lasts as long as the animation, and
// as long as the player takes to start and stop the sound around it.
double headlessSeconds(const Bytes& fli, const ScratchDir& dir) {
  Bytes endless = vocBlock(6, {0xFF, 0xFF}) + vocSound(156, rampSamples(1000)) + vocBlock(7, {});
  Presentation p;
  p.records = {soundRecord(vocFile({endless, vocEnd()})), animationRecord(fli, 1), opRecord(OpStopSound)};
  writeBytes(dir / "SHOW.EXE", build(p));
  ToolRun run = runTool({Play, "--headless", "--wav", dir / "show.wav", dir / "SHOW.EXE"});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  Bytes wav = readBytes(dir / "show.wav");
  if (wav.size() <= 44) return 0;
  size_t first = 44, last = wav.size();
  while (first < last && wav[first] == 128) ++first;
  while (last > first && wav[last - 1] == 128) --last;
  return double(last - first) / loadU32(wav.data() + 24);
}

TEST(ConvertCommand, APictureHoldsItsTimeWhenPlayed) {
  NEED_FFMPEG();
  ScratchDir dir;
  ffmpeg({"-f", "lavfi", "-i", "color=red:s=320x200", "-frames:v", "1", dir / "card.png"});
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x200:r=10:d=4", "-pix_fmt", "rgb24", "-c:v", "ffv1",
          dir / "video.mkv"});
  // The card's picture alone, its frame count cut to 1: what starting and stopping costs.
  ASSERT_EQ(convert({dir / "card.png", dir / "bare.fli"}).exitCode, 0);
  Bytes bare = readBytes(dir / "bare.fli");
  ASSERT_GT(bare.size(), 8u);
  bare[6] = 1;
  bare[7] = 0;
  double starting = headlessSeconds(bare, dir);
  ASSERT_GT(starting, 0);
  // The player waits speed x 65 units of 1/256 BIOS tick, 13.95 ms a unit.
  const double unit = 65.0 / 256 * 65536 / 1193182;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    double seconds;
  } cases[] = {
      {"a single picture: a card of 3 s", {dir / "card.png"}, 3.0},
      {"a card of 30 s, longer than one wait holds", {"--seconds", "30", dir / "card.png"}, 30.0},
      {"a card of half a second", {"--seconds", "0.5", dir / "card.png"}, 0.5},
      {"a card of a video's first picture", {"--seconds", "2", dir / "video.mkv"}, 2.0},
      {"40 pictures at speed 7, each for its time", {dir / "video.mkv"}, 40 * 7 * unit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(dir / "out.fli");
    ToolRun run = convert(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    double played = headlessSeconds(readBytes(dir / "out.fli"), dir) - starting;
    std::printf("%-45s %.4f s played, %.4f s asked\n", c.name, played, c.seconds);
    EXPECT_NEAR(played, c.seconds, 1.0 / 70) << run.output;
  }
}

// The fixture FLI files ffmpeg decodes: Pacman's chunks ffmpeg rejects, and the FLC is no FLI.
const char* const LosslessFixtures[] = {"animatorpro_ANN2.FLI", "pillow_a.fli", "flicdt_Bball.fli",
                                        "allegropas_intro.fli", "flicdt_warbeat.fli"};

TEST(ConvertFixtures, EveryFliEncodedAgainWithoutLossAndNoLarger) {
  NEED_FFMPEG();
  if (!fs::is_directory(Fixtures / "fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
  ScratchDir dir;
  for (const char* name : LosslessFixtures) {
    SCOPED_TRACE(name);
    fs::path original = Fixtures / "fli" / name;
    Bytes originalBytes = readBytes(original);
    FliInfo info = inspectFli(originalBytes.data(), originalBytes.size());
    size_t frames = info.headerFrames;
    // ffmpeg's frames (its decoding gives the ring frame too, which is left out) as
    // numbered PNG pictures, encoded at the original's speed.
    fs::path pictures = dir.path / "pictures";
    fs::remove_all(pictures);
    fs::create_directory(pictures);
    ffmpeg({"-i", original.string(), "-vsync", "passthrough", "-frames:v", std::to_string(frames),
            (pictures / "%05d.png").string()});
    std::string out = dir / "direct.fli";
    // The FLI itself as the input: its frames as they were, without a hold frame.
    ToolRun run = convert({original.string(), out});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Its pictures end with the hold frame; --hold gives the FLI the same, and the same file.
    ToolRun sequence =
        convert({"--speed", std::to_string(info.speed), (pictures / "%05d.png").string(), dir / "held.fli"});
    ASSERT_EQ(sequence.exitCode, 0) << sequence.errors;
    ToolRun held = convert({"--hold", original.string(), dir / "direct_held.fli"});
    ASSERT_EQ(held.exitCode, 0) << held.errors;
    Bytes heldBytes = readBytes(dir / "held.fli");
    EXPECT_EQ(readBytes(dir / "direct_held.fli"), heldBytes);
    EXPECT_EQ(inspectFli(heldBytes.data(), heldBytes.size()).headerFrames, info.headerFrames + 1);
    Bytes before = decodeRaw(original.string(), "pal8", dir / "before");
    std::string errors;
    Bytes after = decodeRaw(out, "pal8", dir / "after", &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(before.size(), (frames + 1) * Pal8Frame);
    ASSERT_EQ(after.size(), (frames + 1) * Pal8Frame);
    Bytes heldAfter = decodeRaw(dir / "held.fli", "pal8", dir / "after");
    ASSERT_EQ(heldAfter.size(), (frames + 2) * Pal8Frame);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + frames * Pal8Frame, heldAfter.begin()));
    EXPECT_TRUE(std::equal(heldAfter.begin() + (frames - 1) * Pal8Frame, heldAfter.begin() + frames * Pal8Frame,
                           heldAfter.begin() + frames * Pal8Frame))
        << "the hold frame changes nothing";
    for (size_t f = 0; f < frames; ++f) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(std::equal(before.begin() + f * Pal8Frame, before.begin() + f * Pal8Frame + 64000,
                             after.begin() + f * Pal8Frame))
          << "pixels differ";
      ASSERT_TRUE(std::equal(before.begin() + f * Pal8Frame + 64000, before.begin() + (f + 1) * Pal8Frame,
                             after.begin() + f * Pal8Frame + 64000))
          << "palettes differ";
    }
    // The ring frame leads back to the first.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + Pal8Frame, after.begin() + frames * Pal8Frame));
    // The same frames as RGB pictures, without a palette: the colours are found again,
    // every pixel the same colour.
    fs::remove_all(pictures);
    fs::create_directory(pictures);
    ffmpeg({"-i", original.string(), "-vsync", "passthrough", "-frames:v", std::to_string(frames), "-pix_fmt",
            "rgb24", (pictures / "%05d.png").string()});
    ToolRun rgb =
        convert({"--speed", std::to_string(info.speed), (pictures / "%05d.png").string(), dir / "rgb.fli"});
    ASSERT_EQ(rgb.exitCode, 0) << rgb.errors;
    EXPECT_NE(rgb.output.find("kept exactly"), std::string::npos) << rgb.output;
    Bytes rgbBefore = decodeRaw(original.string(), "rgb24", dir / "before");
    Bytes rgbAfter = decodeRaw(dir / "rgb.fli", "rgb24", dir / "after");
    ASSERT_EQ(rgbAfter.size(), rgbBefore.size() + RgbFrame);
    EXPECT_TRUE(std::equal(rgbBefore.begin(), rgbBefore.begin() + frames * RgbFrame, rgbAfter.begin()));
    // No larger than the original but for the 16 bytes of the hold frame.
    EXPECT_LE(fs::file_size(dir / "rgb.fli"), originalBytes.size() + 16);
    Bytes again = readBytes(out);
    FliInfo againInfo = inspectFli(again.data(), again.size());
    EXPECT_EQ(againInfo.headerFrames, info.headerFrames);
    EXPECT_EQ(againInfo.speed, info.speed);
    double ratio = double(again.size()) / double(originalBytes.size());
    std::printf("%-22s %8zu bytes, encoded again %8zu: %.3f of the original\n", name, originalBytes.size(),
                again.size(), ratio);
    EXPECT_LE(again.size(), originalBytes.size());
  }
}

// Inputs whose work was never bounded: each held every picture until the end, or took a
// picture's size or time stamps at their word. Each runs as on a machine of 1 GiB.
constexpr uint64_t OneGigabyte = uint64_t(1) << 30;

ToolRun convertWithin(std::vector<std::string> args) {
  args.insert(args.begin(), Convert);
  return runToolWithin(args, OneGigabyte);
}

uint32_t fliFrames(const std::string& path) {
  Bytes fli = readBytes(path);
  return fli.size() >= 128 ? inspectFli(fli.data(), fli.size()).headerFrames : 0;
}

TEST(ConvertBounded, AnInputLongerThanAnFliHoldsIsRefusedBeforeItsPicturesAreRead) {
  NEED_FFMPEG();
  ScratchDir dir;
  // An hour at 25 pictures a second: 84,000 frames at 3/70 s, 36,000 at 7/70 s.
  ffmpeg({"-f", "lavfi", "-i", "color=c=navy:s=64x48:r=25:d=3600", "-c:v", "libx264", "-preset", "ultrafast",
          dir / "hour.mkv"});
  struct Case {
    std::vector<std::string> options;
    const char* words;
  } cases[] = {
      {{}, "says it lasts 1:00:00; at 3/70 s a frame the FLI would have 84,001 frames, more than the 32,767 it "
           "holds. Use --speed 8 or more"},
      {{"--speed", "7"}, "at 7/70 s a frame the FLI would have 36,001 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    std::vector<std::string> args = c.options;
    args.push_back(dir / "hour.mkv");
    args.push_back(dir / "out.fli");
    ToolRun run = convertWithin(args);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_NE(run.errors.find(c.words), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "out.fli"));
  }
}

TEST(ConvertBounded, FaultyTimeStampsGiveSaneFrameCounts) {
  NEED_FFMPEG();
  ScratchDir dir;
  // Two pictures a million seconds apart in a file of 3 KB; and ten pictures of a second
  // whose sixth is stamped 116 s (the later ones are then stamped the same).
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=1:d=2", "-vf", "setpts='N*1000000/TB'", "-vsync",
          "passthrough", "-c:v", "ffv1", dir / "million.mkv"});
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=1", "-vf", "setpts='if(eq(N,5),116/TB,N*0.1/TB)'",
          "-vsync", "passthrough", "-c:v", "ffv1", dir / "jump.mkv"});
  struct Case {
    const char* file;
    uint32_t frames;  // and the hold frame
    int speed;
    const char* fault;
  } cases[] = {
      {"million.mkv", 2, 70, "the stamps jump by 1000000.0 s after picture 1"},
      {"jump.mkv", 10, 7, "the stamps jump by 115.6 s after picture 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove(dir / "out.fli");
    ToolRun run = convertWithin({dir / c.file, dir / "out.fli"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(fliFrames(dir / "out.fli"), c.frames + 1);
    Bytes fli = readBytes(dir / "out.fli");
    EXPECT_EQ(inspectFli(fli.data(), fli.size()).speed, c.speed);
    EXPECT_NE(run.output.find("seemed faulty"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.fault), std::string::npos) << run.output;
  }
}

TEST(ConvertBounded, SmallFilesThatDeclareHugeWork) {
  NEED_FFMPEG();
  ScratchDir dir;
  // A GIF of 200 small pictures whose screen says 16,000 x 16,000.
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=20", "-vf", "split[a][b];[a]palettegen[p];[b][p]paletteuse",
          dir / "small.gif"});
  Bytes gif = readBytes(dir / "small.gif");
  ASSERT_GT(gif.size(), 10u);
  for (size_t at : {6, 8}) gif[at] = 16000 & 0xFF, gif[at + 1] = 16000 >> 8;
  writeBytes(dir / "giant.gif", gif);
  ToolRun giant = convertWithin({dir / "giant.gif", dir / "giant.fli"});
  EXPECT_EQ(giant.exitCode, 1) << giant.errors;
  EXPECT_NE(giant.errors.find("has pictures of 16,000 x 16,000 pixels, more than the 4,096 x 4,096"),
            std::string::npos)
      << giant.errors;
  EXPECT_FALSE(fs::exists(dir / "giant.fli"));
  // Ten pictures whose pixels are 5,000 times as tall as wide, filling the screen: the
  // sliver that is seen fills it, every frame.
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480:r=10:d=1", "-vf", "setsar=1/5000", "-c:v", "ffv1",
          dir / "thin.mkv"});
  ToolRun fill = convertWithin({"--fill", dir / "thin.mkv", dir / "thin.fli"});
  ASSERT_EQ(fill.exitCode, 0) << fill.errors;
  EXPECT_EQ(fliFrames(dir / "thin.fli"), 11u);
  Bytes frames = decodeRaw(dir / "thin.fli", "rgb24", dir / "thin");
  ASSERT_EQ(frames.size(), 12 * RgbFrame);
  size_t dark = 0;
  for (size_t i = 0; i < RgbFrame; i += 3) dark += frames[i] < 8 && frames[i + 1] < 8 && frames[i + 2] < 8;
  EXPECT_LT(dark, RgbFrame / 3 / 2) << "the screen is filled";
}

TEST(ConvertBounded, LongConversionsWithinAGigabyte) {
  NEED_FFMPEG();
  ScratchDir dir;
  // 3,000 pictures a second apart (of one colour, so that they are quick to convert): each
  // was held at 320x200 until the end.
  ffmpeg({"-f", "lavfi", "-i", "color=c=navy:s=64x48:r=1:d=3000", "-c:v", "libx264", "-preset", "ultrafast",
          dir / "slow.mkv"});
  ToolRun run = convertWithin({dir / "slow.mkv", dir / "slow.fli"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(fliFrames(dir / "slow.fli"), 3001u);
  EXPECT_NE(run.output.find("3,000 frames of 320x200 every 70/70 s"), std::string::npos) << run.output;
  // An hour of silence: a VOC of a few silence blocks, its sound never held whole.
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=11025:cl=mono,atrim=duration=3600", dir / "hour.wav"});
  ToolRun silence = convertWithin({dir / "hour.wav", dir / "hour.voc"});
  ASSERT_EQ(silence.exitCode, 0) << silence.errors;
  EXPECT_NE(silence.output.find("3600.00 s of sound, 8-bit mono at 11,111 Hz, 4,304 bytes"), std::string::npos)
      << silence.output;
  Bytes voc = readBytes(dir / "hour.voc");
  EXPECT_NEAR(inspectVoc(voc.data(), voc.size()).seconds, 3600, 0.01);
}

}  // namespace
