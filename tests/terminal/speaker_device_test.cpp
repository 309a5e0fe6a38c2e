// The speaker through a real SDL audio device: SDL's "disk" driver, which plays at the
// real rate into a file, so the samples that reached the device can be read back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/terminal/speaker.h"

namespace {

int bells = 0;
void countBell() { ++bells; }

long playMs(uint16_t hz, uint16_t ms) {
  auto start = std::chrono::steady_clock::now();
  speakerPlay(hz, ms);
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// Skips silence at `at`, then checks that `count` samples of a square wave with period
// `period` follow; returns the position after them.
size_t expectTone(const std::vector<int16_t>& s, size_t at, size_t count, size_t period) {
  while (at < s.size() && s[at] == 0) ++at;
  EXPECT_LE(at + count, s.size()) << "tone cut short";
  size_t i = 0;
  for (; i < count && at + i < s.size(); ++i) {
    int16_t expected = i % period < period / 2 ? s[at] : static_cast<int16_t>(-s[at]);
    if (s[at + i] != expected) break;
  }
  EXPECT_EQ(i, count) << "wave broken after " << i << " samples";
  EXPECT_GT(s[at], 0);
  return at + count;
}

class SpeakerDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    speakerClose();
    bells = 0;
    speakerSetBell(countBell);
  }
  void TearDown() override {
    speakerClose();
    speakerSetBell(nullptr);
    unsetenv("SDL_AUDIODRIVER");
    if (!file_.empty()) std::remove(file_.c_str());
  }
  std::string file_;
};

TEST_F(SpeakerDevice, TonesReachTheDeviceWholeAndInOrder) {
  char path[] = "/tmp/clipshow-speaker-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  file_ = path;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path, 1);
  if (!speakerHasAudioDevice()) GTEST_SKIP() << "this SDL2 has no disk audio driver";

  EXPECT_GE(playMs(1000, 100), 100);
  EXPECT_GE(playMs(0, 50), 50);
  EXPECT_GE(playMs(500, 50), 50);
  EXPECT_GE(playMs(2000, 0), 0);
  speakerClose();  // the driver writes the file out on close
  EXPECT_EQ(bells, 0) << "the bell rang although a device plays the tones";

  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);

  // 48000 samples a second: 4800 of 1000 Hz, then (after the pause, as long as the
  // device kept pace) 2400 of 500 Hz, then only silence.
  size_t at = expectTone(samples, 0, 4800, 48);
  at = expectTone(samples, at, 2400, 96);
  for (; at < samples.size(); ++at) ASSERT_EQ(samples[at], 0) << "sound after the last tone";
}

TEST_F(SpeakerDevice, WithoutADeviceTheBellRingsAndTheTimeStillPasses) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(speakerHasAudioDevice());
  EXPECT_GE(playMs(600, 200), 200);
  EXPECT_EQ(bells, 1);
  EXPECT_GE(playMs(0, 30), 30);
  EXPECT_EQ(bells, 1) << "silence rang the bell";
  EXPECT_GE(playMs(100, 50), 50);
  EXPECT_EQ(bells, 2);
}

}  // namespace
