// The VOC writer: the rates the card plays, and files the driver's reading agrees with.
#include <gtest/gtest.h>

#include "convert/voc_writer.h"
#include "media/media_info.h"

namespace {

TEST(VocWriter, RatesAreTheCardsOwn) {
  struct Case {
    double asked;
    uint8_t timeConstant;
  } cases[] = {{11111, 166}, {11025, 165}, {22050, 211}, {22222, 211},
               {44100, 211}, {8000, 131},  {3906, 0},    {1000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(timeConstantFor(c.asked), c.timeConstant);
  }
  EXPECT_NEAR(rateOfTimeConstant(166), 11111.11, 0.01);
}

TEST(VocWriter, OneSoundBlockAndTheEnd) {
  std::vector<uint8_t> samples(1000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i);
  std::vector<uint8_t> voc = writeVoc(samples, 166);
  ASSERT_EQ(voc.size(), samples.size() + VocOverheadBytes);
  EXPECT_EQ(mediaKindOf(voc.data(), voc.size()), MediaKind::Voc);
  VocInfo info = inspectVoc(voc.data(), voc.size());
  EXPECT_TRUE(info.headerValid);
  EXPECT_TRUE(info.terminated);
  EXPECT_EQ(info.pcm8MonoBlocks, 1u);
  EXPECT_NEAR(info.seconds, 1000 * 90e-6, 1e-9);
  EXPECT_TRUE(checkMediaBytes(voc, true).empty());
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), voc.begin() + 32));
  // The most samples that fit make a file of exactly what a presentation plays.
  EXPECT_EQ(writeVoc(std::vector<uint8_t>(SamplesThatFit, 0x90), 166).size(), PresentationSoundBytes);
}

TEST(VocWriter, SilenceInSilenceBlocks) {
  std::vector<uint8_t> samples(1000, 0x90);
  samples.insert(samples.begin() + 500, 100000, 0x80);  // 1.6 silence blocks' worth
  samples.insert(samples.begin() + 100, 20, 0x80);      // too short to be worth a block
  std::vector<uint8_t> voc = writeVoc(samples, 166);
  // A sound block, two silence blocks (65,536 and 34,464), a sound block, the end.
  EXPECT_EQ(voc.size(), 26 + (6 + 520) + 2 * 7 + (6 + 500) + 1u);
  VocInfo info = inspectVoc(voc.data(), voc.size());
  EXPECT_EQ(info.pcm8MonoBlocks, 2u);
  EXPECT_NEAR(info.seconds, samples.size() * 90e-6, 1e-9);
  EXPECT_TRUE(info.terminated);
}

}  // namespace
