// clipshow-play --video on a presentation of a real sound and animation with both fades:
// ffprobe finds the streams the name asks for, the video lasts as long as the presentation
// to within one frame, a chosen frame is the headless PNG of the same moment, the sound
// starts within one frame of where the headless WAV has it, and the fades are in it; and
// on a made presentation, the sound track decoded back is the headless WAV's sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "presentation/presentation.h"
#include "tests/support/presentation_builder.h"
#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t Frame = 320 * 200 * 3;

std::string probe(const std::string& path, const char* stream, const char* entries) {
  ToolRun run = runTool({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
                         "default=noprint_wrappers=1:nokey=1", path});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  std::string out = run.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

double psnr(const uint8_t* a, const uint8_t* b) {
  double squared = 0;
  for (size_t i = 0; i < Frame; ++i) {
    double d = double(a[i]) - b[i];
    squared += d * d;
  }
  return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * Frame / squared);
}

double meanLevel(const uint8_t* rgb) {
  double sum = 0;
  for (size_t i = 0; i < Frame; ++i) sum += rgb[i];
  return sum / Frame;
}

// A PNG frame as RGB, through ffmpeg.
Bytes pngRgb(const std::string& path, const std::string& scratch) {
  ToolRun run =
      runTool({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", scratch});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  return readBytes(scratch);
}

// When the sound first rises above a whisper, in seconds from the video's first picture:
// the decoded sound starts at its stream's start time, the pictures at theirs.
double soundStartInVideo(const std::string& path, const std::string& scratch) {
  ToolRun audio = runTool(
      {"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "f32le", "-ac", "1", "-ar", "44100", scratch});
  EXPECT_EQ(audio.exitCode, 0) << audio.errors;
  Bytes raw = readBytes(scratch);
  const float* pcm = reinterpret_cast<const float*>(raw.data());
  size_t n = raw.size() / 4, start = 0;
  while (start < n && std::fabs(pcm[start]) < 8 / 128.0f) ++start;
  EXPECT_LT(start, n);
  double audioStart = std::stod(probe(path, "a:0", "stream=start_time"));
  double videoStart = std::stod(probe(path, "v:0", "stream=start_time"));
  return double(start) / 44100 + audioStart - videoStart;
}

class VideoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolAvailable("ffmpeg") || !toolAvailable("ffprobe"))
      GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
    if (fixturesFolder().empty()) GTEST_SKIP() << "no fixtures folder";
    Presentation p;
    p.fadeIn = 1;   // through white
    p.fadeOut = 2;  // through black
    p.records = {soundRecord(readFixture("voc/allegro5_welcome.voc")),
                 animationRecord(readFixture("fli/animatorpro_ANN2.FLI"), 2), opRecord(OpWaitSound)};
    presentation = dir / "SHOW.EXE";
    writeBytes(presentation, build(p));
    ToolRun headless = runTool(
        {CLIPSHOW_PLAY, "--headless", "--frames", dir / "frames", "--wav", dir / "show.wav", presentation});
    ASSERT_EQ(headless.exitCode, 1) << headless.errors;
    Bytes wav = readBytes(dir / "show.wav");
    ASSERT_GT(wav.size(), 44u);
    wavRate = wav[24] | wav[25] << 8 | wav[26] << 16 | uint32_t(wav[27]) << 24;
    samples.assign(wav.begin() + 44, wav.end());
    presentationSeconds = double(samples.size()) / wavRate;
  }

  ScratchDir dir;
  std::string presentation;
  uint32_t wavRate = 0;
  Bytes samples;
  double presentationSeconds = 0;
};

TEST_F(VideoExport, Mp4WithSoundAtThePresentationsTiming) {
  std::string mp4 = dir / "show.mp4";
  ToolRun run = runTool({CLIPSHOW_PLAY, "--video", mp4, presentation});
  ASSERT_EQ(run.exitCode, 0) << run.errors;  // the video is whole
  EXPECT_EQ(probe(mp4, "v:0", "stream=codec_name,width,height"), "h264\n960\n720");
  EXPECT_EQ(probe(mp4, "a:0", "stream=codec_name"), "aac");
  double frames = std::stod(probe(mp4, "v:0", "stream=nb_frames"));
  EXPECT_EQ(probe(mp4, "v:0", "stream=r_frame_rate"), "70/1");
  EXPECT_NEAR(frames / 70, presentationSeconds, 1.0 / 70);
  EXPECT_NEAR(std::stod(probe(mp4, "a:0", "stream=duration")), presentationSeconds, 1.0 / 70);

  // The frames back at 320x200: each 3 x 3.6 block of the 4:3 frame is one pixel.
  ToolRun decode = runTool({"ffmpeg", "-v", "error", "-y", "-i", mp4, "-vf", "scale=320:200:flags=area", "-f",
                            "rawvideo", "-pix_fmt", "rgb24", dir / "video.rgb"});
  ASSERT_EQ(decode.exitCode, 0) << decode.errors;
  Bytes video = readBytes(dir / "video.rgb");
  size_t count = video.size() / Frame;
  ASSERT_EQ(double(count), frames);
  std::vector<Bytes> pngs;
  for (int k = 1; fs::exists(dir.path / "frames" / (std::to_string(1000000 + k).substr(1) + ".png")); ++k)
    pngs.push_back(pngRgb((dir.path / "frames" / (std::to_string(1000000 + k).substr(1) + ".png")).string(),
                          dir / "png.rgb"));
  ASSERT_EQ(pngs.size(), 38u);  // 19 frames, played twice
  // The first animation frame's first video frame, then the chosen one: frame 10, shown
  // 9 frame delays (speed 5: 325 clock units, 69.7 ms) later, sampled inside its time.
  size_t first = 0;
  while (first < count && psnr(video.data() + first * Frame, pngs[0].data()) < 30) ++first;
  ASSERT_LT(first, count) << "the first picture is not in the video";
  double delay = 5 * 65 * 65536.0 / 1193182.0 / 256.0;
  size_t chosen = first + size_t(std::lround(9 * delay * 70)) + 2;
  const uint8_t* picture = video.data() + chosen * Frame;
  double mine = psnr(picture, pngs[9].data());
  std::printf("video frame %zu against PNG 10: %.1f dB; PNG 9 %.1f dB, PNG 11 %.1f dB\n", chosen, mine,
              psnr(picture, pngs[8].data()), psnr(picture, pngs[10].data()));
  EXPECT_GT(mine, 30.0);
  EXPECT_GT(mine, psnr(picture, pngs[8].data()) + 3);
  EXPECT_GT(mine, psnr(picture, pngs[10].data()) + 3);
  // The fades: through white before the animation, through black at the end.
  double brightest = 0, darkestLate = 255;
  for (size_t i = 0; i < first; ++i) brightest = std::max(brightest, meanLevel(video.data() + i * Frame));
  for (size_t i = count - 40; i < count; ++i)
    darkestLate = std::min(darkestLate, meanLevel(video.data() + i * Frame));
  EXPECT_GT(brightest, 200);
  EXPECT_LT(darkestLate, 5);

  // The sound starts where the headless WAV has it, to within one frame.
  size_t wavStart = 0;
  while (wavStart < samples.size() && std::abs(int(samples[wavStart]) - 128) < 8) ++wavStart;
  ASSERT_LT(wavStart, samples.size());
  double wavAt = double(wavStart) / wavRate, videoAt = soundStartInVideo(mp4, dir / "audio.raw");
  std::printf("sound starts at %.4f s in the WAV, %.4f s in the video\n", wavAt, videoAt);
  EXPECT_NEAR(videoAt, wavAt, 1.0 / 70);
}

TEST_F(VideoExport, TheContainerComesFromTheName) {
  struct Case {
    const char* name;
    const char* video;
    const char* audio;  // empty for none
    const char* rate;
  } cases[] = {{"show.mkv", "h264", "aac", "70/1"},
               {"show.webm", "vp9", "opus", "70/1"},
               {"show.gif", "gif", "", "50/1"},
               {"show", "h264", "aac", "70/1"}};  // MP4, the default
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / c.name;
    ToolRun run = runTool({CLIPSHOW_PLAY, "--headless", "--scale", "1", "--video", path, presentation});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(probe(path, "v:0", "stream=codec_name,width,height"), std::string(c.video) + "\n320\n240");
    EXPECT_EQ(probe(path, "a", "stream=codec_name"), c.audio);
    EXPECT_EQ(probe(path, "v:0", "stream=r_frame_rate"), c.rate);
    EXPECT_NEAR(std::stod(probe(path, "", "format=duration")), presentationSeconds, 1.0 / 50 + 0.03);
    if (*c.audio) {
      size_t wavStart = 0;
      while (wavStart < samples.size() && std::abs(int(samples[wavStart]) - 128) < 8) ++wavStart;
      EXPECT_NEAR(soundStartInVideo(path, dir / "audio.raw"), double(wavStart) / wavRate, 1.0 / 70);
    }
  }
  ToolRun wrong = runTool({CLIPSHOW_PLAY, "--video", dir / "show.avi", presentation});
  EXPECT_EQ(wrong.exitCode, 4);
  EXPECT_NE(wrong.errors.find(".mp4"), std::string::npos) << wrong.errors;
  EXPECT_FALSE(fs::exists(dir / "show.avi"));
}

// A tone of `hz` for `seconds`, as unsigned 8-bit samples at `rate`.
Bytes tone(uint32_t rate, double hz, double seconds) {
  Bytes samples(size_t(rate * seconds));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = uint8_t(128 + std::lround(100 * std::sin(2 * M_PI * hz * double(i) / rate)));
  return samples;
}

// Sound as 32-bit float mono samples at `rate`, through ffmpeg.
std::vector<float> decodedSound(const std::string& path, int rate, const std::string& scratch) {
  ToolRun run = runTool({"ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:a:0", "-f", "f32le", "-ac",
                         "1", "-ar", std::to_string(rate), scratch});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  Bytes raw = readBytes(scratch);
  std::vector<float> pcm(raw.size() / 4);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 4);
  return pcm;
}

// How far `decoded` is from `reference` with `lag` samples of it dropped (or, negative,
// added in front), in dB of the reference's power over the difference's.
double signalToNoise(const std::vector<float>& decoded, const std::vector<float>& reference, int lag) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const int64_t at = int64_t(i) + lag;
    const double d = at >= 0 && at < int64_t(decoded.size()) ? decoded[size_t(at)] : 0;
    signal += double(reference[i]) * reference[i];
    noise += (d - reference[i]) * (d - reference[i]);
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// The sound track decoded back is what the headless WAV holds, resampled to the encoder's
// rate: as long to within one encoder frame, in place to the sample, and as close as the
// encoder keeps it (30 dB). The first sound comes after five seconds of pictures, the
// second at another rate.
TEST(VideoSound, TheSoundTrackIsTheWavsSound) {
  if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
  ScratchDir dir;
  Presentation p;
  p.records = {animationRecord(countingFli(70, 5), 1),
               soundRecord(vocFile({vocSound(131, tone(8000, 440, 1.0)), vocEnd()})), opRecord(OpWaitSound),
               soundRecord(vocFile({vocSound(156, tone(10000, 300, 0.5)), vocEnd()})), opRecord(OpWaitSound)};
  const std::string presentation = dir / "TONES.EXE";
  writeBytes(presentation, build(p));
  ToolRun wav = runTool({CLIPSHOW_PLAY, "--headless", "--wav", dir / "tones.wav", presentation});
  ASSERT_EQ(wav.exitCode, 1) << wav.errors;
  struct Case {
    const char* name;
    int rate;   // the encoder's
    int frame;  // samples in one of its frames
  } cases[] = {{"tones.mp4", 44100, 1024}, {"tones.webm", 48000, 960}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run =
        runTool({CLIPSHOW_PLAY, "--headless", "--scale", "1", "--video", dir / c.name, presentation});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<float> heard = decodedSound(dir / "tones.wav", c.rate, dir / "wav.raw");
    const std::vector<float> track = decodedSound(dir / c.name, c.rate, dir / "track.raw");
    ASSERT_GT(heard.size(), size_t(c.rate) * 6);
    EXPECT_NEAR(double(track.size()), double(heard.size()), c.frame);
    int best = 0;
    for (int lag = -32; lag <= 32; ++lag)
      if (signalToNoise(track, heard, lag) > signalToNoise(track, heard, best)) best = lag;
    const double snr = signalToNoise(track, heard, 0);
    std::printf("%s: %zu samples against %zu, %.1f dB, best in place %+d\n", c.name, track.size(),
                heard.size(), snr, best);
    EXPECT_EQ(best, 0);
    EXPECT_GT(snr, 30.0);
  }
}

// A presentation that asks for whole sounds: its video's sound track is the whole of a
// sound of 100,000 bytes, ten seconds of it where one without the flag stops after 6.4, and
// it is the headless WAV's sound as closely as a track of the loaded sound is.
TEST(VideoSound, AWholeSoundsTrackHoldsTheWholeSound) {
  if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
  ScratchDir dir;
  Presentation p;
  p.records = {soundRecord(vocFile({vocSound(156, tone(10000, 440, 10.0)), vocEnd()})),
               animationRecord(countingFli(20, 5), 1), opRecord(OpWaitSound)};
  Bytes file = build(p);
  file[TestImageLength + DriverImageLength + PresentationFlagsOffset] = PresentationSoundsWhole;
  const std::string presentation = dir / "WHOLE.EXE";
  writeBytes(presentation, file);
  ToolRun wav = runTool({CLIPSHOW_PLAY, "--headless", "--wav", dir / "whole.wav", presentation});
  ASSERT_EQ(wav.exitCode, 1) << wav.errors;
  ToolRun run = runTool({CLIPSHOW_PLAY, "--headless", "--scale", "1", "--video", dir / "whole.mp4", presentation});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  const int rate = 44100;
  const std::vector<float> heard = decodedSound(dir / "whole.wav", rate, dir / "wav.raw");
  const std::vector<float> track = decodedSound(dir / "whole.mp4", rate, dir / "track.raw");
  EXPECT_NEAR(double(track.size()), double(heard.size()), 1024);
  // Where the tone is heard in the track: all of its ten seconds.
  size_t first = track.size(), last = 0;
  for (size_t i = 0; i < track.size(); ++i)
    if (std::fabs(track[i]) > 0.25f) first = std::min(first, i), last = i;
  ASSERT_LT(first, last);
  EXPECT_NEAR(double(last - first) / rate, 10.0, 0.01);
  const double snr = signalToNoise(track, heard, 0);
  std::printf("whole.mp4: %zu samples against %zu, the tone for %.3f s, %.1f dB\n", track.size(), heard.size(),
              double(last - first) / rate, snr);
  EXPECT_GT(snr, 30.0);
}

// A sound or an animation on its own makes the video its one-row show makes, picture for
// picture and sample for sample, and the run ends 0 as any whole video does.
TEST(VideoOfOneFile, ASoundOrAnAnimationOnItsOwnMakesItsShowsVideo) {
  if (!toolAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (sudo apt-get install ffmpeg)";
  ScratchDir dir;
  const Bytes fli = countingFli(20, 5);
  const Bytes voc = vocFile({vocSound(156, tone(10000, 300, 0.5)), vocEnd()});
  struct Case {
    const char* name;
    const Bytes& media;
    std::vector<Bytes> records;
    const char* decodeAs;  // what of the video is compared
  } cases[] = {{"an animation", fli, {animationRecord(fli, 1)}, "rawvideo"},
               {"a sound", voc, {soundRecord(voc), opRecord(OpWaitSound)}, "f32le"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Presentation p;
    p.records = c.records;
    writeBytes(dir / "SHOW.EXE", build(p));
    writeBytes(dir / "media.bin", c.media);  // a name that says nothing of its kind
    Bytes decoded[2];
    const char* played[] = {"SHOW.EXE", "media.bin"};
    for (int i = 0; i < 2; ++i) {
      const std::string video = dir / (std::string(played[i]) + ".mp4");
      ToolRun run = runTool({CLIPSHOW_PLAY, "--video", video, dir / played[i]});
      ASSERT_EQ(run.exitCode, 0) << run.errors;
      ToolRun decode = runTool({"ffmpeg", "-v", "error", "-y", "-i", video, "-f", c.decodeAs, dir / "decoded"});
      ASSERT_EQ(decode.exitCode, 0) << decode.errors;
      decoded[i] = readBytes(dir / "decoded");
    }
    EXPECT_GT(decoded[0].size(), 0u);
    EXPECT_TRUE(decoded[1] == decoded[0]) << decoded[1].size() << " bytes against " << decoded[0].size();
  }
}

}  // namespace
