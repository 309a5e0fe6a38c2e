// The media inspection: a file's kind from its bytes whatever its name, a VOC's blocks as
// the driver plays them (what is heard of a sound longer than the player loads), an FLI's
// frames as the player reads them, and the warnings those make.
#include <gtest/gtest.h>

#include <filesystem>

#include "media/media_info.h"
#include "player/fli.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
constexpr uint8_t Tc11k = 166;  // 1,000,000 / 90 = 11,111 Hz

template <size_t N>
Bytes text(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

Bytes withTail(Bytes head, size_t size = 600) {
  head.resize(size, 0x55);
  return head;
}

// A 128-byte FLI header and frames of the given body sizes (bodies of zeros, 0 chunks).
Bytes fliFile(uint16_t magic, uint16_t frames, const std::vector<uint32_t>& bodies, uint16_t width = 320,
              uint16_t height = 200) {
  Bytes f(128, 0);
  f[4] = uint8_t(magic);
  f[5] = uint8_t(magic >> 8);
  f[6] = uint8_t(frames);
  f[7] = uint8_t(frames >> 8);
  f[8] = uint8_t(width);
  f[9] = uint8_t(width >> 8);
  f[10] = uint8_t(height);
  f[11] = uint8_t(height >> 8);
  f[12] = 8;
  f[16] = 5;
  for (uint32_t body : bodies) {
    uint32_t size = body + 16;
    Bytes frame(size, 0);
    for (int i = 0; i < 4; ++i) frame[i] = uint8_t(size >> (8 * i));
    frame[4] = uint8_t(FrameMagic);
    frame[5] = uint8_t(FrameMagic >> 8);
    f.insert(f.end(), frame.begin(), frame.end());
  }
  uint32_t total = uint32_t(f.size());
  for (int i = 0; i < 4; ++i) f[i] = uint8_t(total >> (8 * i));
  return f;
}

Bytes wavFile() {
  Bytes b = text("RIFF\x24\x08\0\0WAVEfmt ");
  return withTail(b);
}

TEST(MediaKind, TellsTheKindByContent) {
  Bytes id3 = text("ID3\x03");
  Bytes mp3 = {0xFF, 0xFB, 0x90, 0x64};
  Bytes mp4 = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  Bytes mkv = {0x1A, 0x45, 0xDF, 0xA3};
  Bytes binary = {0x00, 0x01, 0x02, 0xFE, 0x7F, 0x10, 0x00};
  Bytes utf8 = text(
      "caf\xC3\xA9 con le\xC3\xB1"
      "a\n");
  Bytes badUtf8 = text("caf\xC3(\n");
  struct Case {
    const char* name;
    Bytes bytes;
    MediaKind kind;
  } cases[] = {
      {"VOC", vocFile({vocEnd()}), MediaKind::Voc},
      {"FLI", fliFile(FliMagic, 0, {}), MediaKind::Fli},
      {"FLC", fliFile(0xAF12, 0, {}), MediaKind::Flc},
      {"WAV", wavFile(), MediaKind::Wav},
      {"AVI", withTail(text("RIFF\0\0\0\0AVI LIST")), MediaKind::Avi},
      {"MP3 with ID3", withTail(id3), MediaKind::Mp3},
      {"MP3 frame", withTail(mp3), MediaKind::Mp3},
      {"Ogg", withTail(text("OggS")), MediaKind::Ogg},
      {"FLAC", withTail(text("fLaC")), MediaKind::Flac},
      {"MP4", withTail(mp4), MediaKind::Mp4},
      {"Matroska", withTail(mkv), MediaKind::Matroska},
      {"PNG", withTail(text("\x89PNG\r\n\x1A\n")), MediaKind::Png},
      {"GIF87a", withTail(text("GIF87a")), MediaKind::Gif},
      {"GIF89a", withTail(text("GIF89a")), MediaKind::Gif},
      {"JPEG", withTail(jpeg), MediaKind::Jpeg},
      {"DOS program", withTail(text("MZ\x90")), MediaKind::DosProgram},
      {"text", text("Row 1: the sound\r\nRow 2\tand more\n"), MediaKind::Text},
      {"UTF-8 text", utf8, MediaKind::Text},
      {"bad UTF-8", badUtf8, MediaKind::Unknown},
      {"binary", binary, MediaKind::Unknown},
      {"empty", {}, MediaKind::Empty},
      {"a VOC signature cut short", text("Creative Voice"), MediaKind::Text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(int(mediaKindOf(c.bytes.data(), c.bytes.size())), int(c.kind))
        << mediaKindText(mediaKindOf(c.bytes.data(), c.bytes.size()));
  }
}

TEST(VocInspection, BlocksByFormatAndSeconds) {
  Bytes tone = squareWave(rateOf(Tc11k), 500, 1.0);  // 11,111 samples
  struct Case {
    const char* name;
    Bytes file;
    double seconds, skipped;
    uint32_t mono, stereo, pcm16, packed;
    bool endless;
  } cases[] = {
      {"one 8-bit block", vocFile({vocSound(Tc11k, 0, tone), vocEnd()}), 1.0, 0, 1, 0, 0, 0, false},
      {"a continuation and a silence",
       vocFile({vocSound(Tc11k, 0, tone), vocContinuation(tone), vocSilence(11111, Tc11k), vocEnd()}), 3.0, 0,
       1, 0, 0, 0, false},
      {"a repeat of 2 plays three times",
       vocFile({vocRepeat(2), vocSound(Tc11k, 0, tone), vocRepeatEnd(), vocEnd()}), 3.0, 0, 3, 0, 0, 0,
       false},
      {"an endless loop counts once",
       vocFile({vocRepeat(0xFFFF), vocSound(Tc11k, 0, tone), vocRepeatEnd(), vocEnd()}), 1.0, 0, 1, 0, 0, 0,
       true},
      {"ADPCM 4-bit", vocFile({vocSound(Tc11k, 1, Bytes(5556, 0x11)), vocEnd()}), 0, 1.0, 0, 0, 0, 1, false},
      {"stereo through an extended block",
       vocFile({vocExtended(uint16_t(65536 - 256000000 / 22222), 0, 1), vocSound(0, 0, Bytes(22222, 0x80)),
                vocEnd()}),
       0, 1.0, 0, 1, 0, 0, false},
      // played at the card's nearest rate, 10,989 Hz
      {"new format 8-bit mono", vocFile({vocNewFormat(11025, 8, 1, 0, Bytes(11025, 0x80)), vocEnd()}),
       11025 * 91e-6, 0, 1, 0, 0, 0, false},
      {"new format 16-bit", vocFile({vocNewFormat(11025, 16, 1, 4, Bytes(22050, 0)), vocEnd()}), 0, 1.0, 0, 0,
       1, 0, false},
      {"new format stereo", vocFile({vocNewFormat(11025, 8, 2, 0, Bytes(22050, 0x80)), vocEnd()}), 0, 1.0, 0,
       1, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VocInfo info = inspectVoc(c.file.data(), c.file.size());
    EXPECT_TRUE(info.headerValid);
    EXPECT_EQ(info.dataOffset, 26);
    EXPECT_NEAR(info.seconds, c.seconds, 0.002);
    EXPECT_NEAR(info.skippedSeconds, c.skipped, 0.002);
    EXPECT_EQ(info.pcm8MonoBlocks, c.mono);
    EXPECT_EQ(info.stereoBlocks, c.stereo);
    EXPECT_EQ(info.pcm16Blocks, c.pcm16);
    EXPECT_EQ(info.packedBlocks, c.packed);
    EXPECT_EQ(info.endless, c.endless);
    EXPECT_TRUE(info.terminated);
    EXPECT_FALSE(info.cut());
  }
}

TEST(VocInspection, WhatIsHeardOfASoundLongerThanThePlayerLoads) {
  // 64,000 bytes of file are 63,974 of blocks: a 4-byte block header, 2 bytes of rate
  // and 63,968 samples.
  struct Case {
    size_t samples;
    bool cut;
    double heard;
  } cases[] = {{63968, false, 63968 * 90e-6}, {63969, true, 63968 * 90e-6}, {200000, true, 63968 * 90e-6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    Bytes file = vocFile({vocSound(Tc11k, 0, Bytes(c.samples, 0x90))});
    VocInfo info = inspectVoc(file.data(), file.size());
    EXPECT_EQ(info.cut(), c.cut);
    EXPECT_NEAR(info.seconds, c.samples * 90e-6, 1e-6);
    EXPECT_NEAR(info.heardSeconds, c.heard, 1e-6);
    EXPECT_FALSE(info.terminated);
  }
}

TEST(VocInspection, DamagedHeaderAndShortBlocks) {
  Bytes file = vocFile({vocSound(Tc11k, 0, Bytes(1000, 0x80)), vocEnd()});
  Bytes badCheck = file;
  badCheck[24] ^= 1;
  EXPECT_FALSE(inspectVoc(badCheck.data(), badCheck.size()).headerValid);
  Bytes cut(file.begin(), file.begin() + 500);
  VocInfo info = inspectVoc(cut.data(), cut.size());
  EXPECT_TRUE(info.truncated);
  EXPECT_NEAR(info.seconds, (500 - 26 - 6) * 90e-6, 1e-6);
  Bytes tiny(file.begin(), file.begin() + 10);
  EXPECT_FALSE(inspectVoc(tiny.data(), tiny.size()).headerValid);
}

TEST(FliInspection, FramesAsThePlayerReadsThem) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t found;
    int tooLarge;
    int damaged;
    bool shorter;
  } cases[] = {
      {"two frames and the ring", fliFile(FliMagic, 2, {100, 50, 10}), 3, -1, -1, false},
      {"no ring frame", fliFile(FliMagic, 2, {100, 50}), 2, -1, -1, false},
      {"a body of 65,535 bytes fits", fliFile(FliMagic, 1, {65535}), 1, -1, -1, false},
      {"a body of 65,536 bytes does not", fliFile(FliMagic, 2, {10, 65536, 10}), 3, 1, -1, false},
      {"fewer frames than stated", fliFile(FliMagic, 4, {10, 10}), 2, -1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FliInfo info = inspectFli(c.file.data(), c.file.size());
    EXPECT_EQ(info.framesFound, c.found);
    EXPECT_EQ(info.firstFrameTooLarge, c.tooLarge);
    EXPECT_EQ(info.firstDamagedFrame, c.damaged);
    EXPECT_EQ(info.shorterThanStated, c.shorter);
  }
  Bytes wrongMagic = fliFile(FliMagic, 2, {10, 10, 10});
  wrongMagic[128 + 26 + 4] = 0;  // the second frame's magic
  FliInfo info = inspectFli(wrongMagic.data(), wrongMagic.size());
  EXPECT_EQ(info.firstDamagedFrame, 1);
  EXPECT_EQ(info.framesFound, 1u);
}

// The warnings a row's file gives, by what the row expects; the clean cases are silent.
TEST(MediaWarnings, WrongMediaNamedAndTheCleanCaseSilent) {
  Bytes goodVoc = vocFile({vocSound(Tc11k, 0, Bytes(20000, 0x90)), vocEnd()});
  Bytes goodFli = fliFile(FliMagic, 2, {10, 10, 10});
  Bytes longVoc = vocFile({vocSound(Tc11k, 0, Bytes(100000, 0x90)), vocEnd()});
  Bytes stereoVoc = vocFile(
      {vocNewFormat(11025, 8, 2, 0, Bytes(2000, 0x80)), vocSound(Tc11k, 0, Bytes(100, 0x90)), vocEnd()});
  Bytes sixteen = vocFile({vocNewFormat(11025, 16, 1, 4, Bytes(2000, 0))});
  Bytes adpcm = vocFile({vocSound(Tc11k, 1, Bytes(2000, 0x11)), vocSound(Tc11k, 0, Bytes(100, 0x90))});
  Bytes offset = goodVoc;
  offset[20] = 0x20;
  Bytes bigFrame = fliFile(FliMagic, 1, {70000});
  Bytes small = fliFile(FliMagic, 1, {10}, 160, 100);
  Bytes shortFli = fliFile(FliMagic, 5, {10});
  struct Case {
    const char* name;
    Bytes bytes;
    bool sound;
    std::vector<MediaProblem> problems;
    const char* phrase;  // in the first warning's text
  } cases[] = {
      {"a clean VOC", goodVoc, true, {}, ""},
      {"a clean FLI", goodFli, false, {}, ""},
      {"a WAV named .VOC",
       wavFile(),
       true,
       {MediaProblem::NotVoc},
       "a WAV file: convert it with clipshow-convert"},
      {"an FLI named .voc", goodFli, true, {MediaProblem::NotVoc}, "an FLI animation"},
      {"a VOC named .fli", goodVoc, false, {MediaProblem::NotFli}, "a VOC sound"},
      {"a text file named .fli", text("hello\n"), false, {MediaProblem::NotFli}, "a text file"},
      {"an FLC", fliFile(0xAF12, 1, {10}), false, {MediaProblem::Flc}, "FLC"},
      {"a PNG named .fli",
       withTail(text("\x89PNG\r\n\x1A\n")),
       false,
       {MediaProblem::NotFli},
       "a PNG picture: convert it"},
      {"a long sound", longVoc, true, {MediaProblem::SoundCut}, "5.8 s of its 9.0 s are heard"},
      {"stereo blocks", stereoVoc, true, {MediaProblem::SoundBlocksSkipped}, "stereo"},
      {"16-bit blocks only",
       sixteen,
       true,
       {MediaProblem::SoundBlocksSkipped, MediaProblem::NoSound},
       "16-bit"},
      {"ADPCM blocks", adpcm, true, {MediaProblem::SoundBlocksSkipped}, "ADPCM"},
      {"a header of another size", offset, true, {MediaProblem::DamagedVoc}, "26"},
      {"a frame too large", bigFrame, false, {MediaProblem::FrameTooLarge}, "frame 1 is larger"},
      {"stored at 160x100", small, false, {MediaProblem::WrongSize}, "160x100"},
      {"cut short", shortFli, false, {MediaProblem::DamagedFli}, "frame 2 of the 5"},
      {"empty", {}, false, {MediaProblem::NotFli}, "an empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MediaWarning> warnings = checkMediaBytes(c.bytes, c.sound);
    std::vector<MediaProblem> problems;
    for (const MediaWarning& w : warnings) problems.push_back(w.problem);
    EXPECT_EQ(problems, c.problems);
    if (!warnings.empty()) {
      EXPECT_NE(warnings[0].text.find(c.phrase), std::string::npos) << warnings[0].text;
    }
  }
  EXPECT_EQ(checkMediaFile("/nonexistent/file.voc", true)[0].problem, MediaProblem::Unreadable);
}

TEST(MediaFixtures, RealFilesReadAsTheyAre) {
  if (!fs::is_directory(Fixtures)) GTEST_SKIP() << "no fixtures at " << Fixtures;
  struct Case {
    const char* file;
    bool sound;
    std::vector<MediaProblem> problems;
  } cases[] = {
      {"voc/allegro5_welcome.voc", true, {}},    {"voc/roadwarrior_SIREN.VOC", true, {}},
      {"voc/roadwarrior_OFFGRID.VOC", true, {}}, {"voc/roadwarrior_PLANE1.VOC", true, {}},
      {"voc/qb40_TEST1.VOC", true, {}},          {"fli/animatorpro_ANN2.FLI", false, {}},
      {"fli/pillow_a.fli", false, {}},           {"fli/flicdt_Bball.fli", false, {}},
      {"fli/allegropas_intro.fli", false, {}},   {"fli/flicdt_warbeat.fli", false, {}},
      {"fli/flicdt_Pacman.fli", false, {}},      {"fli/pillow_2422.flc", false, {MediaProblem::Flc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<MediaProblem> problems;
    for (const MediaWarning& w : checkMediaFile((Fixtures / c.file).string(), c.sound))
      problems.push_back(w.problem);
    EXPECT_EQ(problems, c.problems);
  }
  Bytes welcome = fileBytes(Fixtures / "voc/allegro5_welcome.voc");
  VocInfo info = inspectVoc(welcome.data(), welcome.size());
  EXPECT_EQ(info.pcm8MonoBlocks, 1u);
  EXPECT_NEAR(info.seconds, (welcome.size() - 26 - 6 - 1) / 22222.0, 0.01);
  Bytes siren = fileBytes(Fixtures / "voc/roadwarrior_SIREN.VOC");
  EXPECT_EQ(inspectVoc(siren.data(), siren.size()).firstRate, 11025u);
  Bytes ann2 = fileBytes(Fixtures / "fli/animatorpro_ANN2.FLI");
  FliInfo fli = inspectFli(ann2.data(), ann2.size());
  EXPECT_EQ(fli.headerFrames, 19);
  EXPECT_EQ(fli.framesFound, 20u);
  EXPECT_EQ(fli.speed, 5);
}

}  // namespace
