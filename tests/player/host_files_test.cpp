// The host's DOS handles read ahead of the player; what every call returns, and the bytes
// it leaves, must be what one read(2) or lseek(2) a call gives. Each sequence of calls runs
// on a handle and, beside it, on a descriptor of the same file read directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine_host.h"
#include "tests/support/fli_builder.h"

namespace {

// One call: a read of `a` bytes into a buffer, a read of `b` bytes at offset `a` of a block
// of `c` bytes, a seek to `a`, or another writer appending `a` bytes or cutting the file to
// `a` bytes.
enum class Op { Read, ReadBlock, Seek, Append, Cut };
// Only a read into a block uses all three numbers; b and c default to 0 so the other steps can be
// written with one, as in {Op::Seek, 5}.
struct Step {
  Op op;
  uint32_t a, b = 0, c = 0;
};

// What the handles did before they read ahead.
int32_t directRead(int fd, uint8_t* into, uint32_t count) {
  // read(2) may give fewer bytes than asked before the end of the file, so the loop goes on until
  // the count is full or a read gives 0. An error gives -1 even when earlier passes have already
  // put bytes into the buffer.
  uint32_t total = 0;
  while (total < count) {
    ssize_t got = read(fd, into + total, count - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += uint32_t(got);
  }
  return int32_t(total);
}

// The first term alone repeats every 256 bytes; the other two make the same place in another 256
// or 65,536 bytes differ, so data from a wrong offset shows. Offsets 0, 256 and 65536 give 0, 1
// and 3.
uint8_t patternAt(uint32_t i) { return uint8_t(i * 7 + (i >> 8) + (i >> 16) * 3); }

Bytes pattern(uint32_t from, uint32_t count) {
  Bytes bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = patternAt(from + i);
  return bytes;
}

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// More than two reads of 65,535 bytes can cover. In the first sequence the four small reads end at
// 66,116 and the next at 131,651, so the one after gets only 18,349 bytes and the last two get 0.
constexpr uint32_t FileBytes = 150000;

// Each sequence starts at offset 0 of a newly written file, and its steps depend on the position
// and length the earlier ones left. Counts for reads must stay within 65,535, as the test casts
// them to 16 bits.
const Sequence sequences[] = {
    {"small reads across the read-ahead's end, then past the file's",
     {{Op::Read, 16},
      {Op::Read, 1000},
      {Op::Read, 65000},
      {Op::Read, 100},
      {Op::Read, 65535},
      {Op::Read, 65535},
      {Op::Read, 65535},
      {Op::Read, 1}}},
    {"reads into a block stop at its end",
     {{Op::ReadBlock, 0, 100, 50},
      {Op::ReadBlock, 40, 100, 50},
      {Op::ReadBlock, 49, 2, 50},
      {Op::ReadBlock, 50, 10, 50},
      {Op::ReadBlock, 60, 10, 50},
      {Op::ReadBlock, 0, 65535, 65535},
      {Op::ReadBlock, 65000, 65535, 65535},
      {Op::ReadBlock, 0, 65535, 65535}}},
    {"seeks back, forward, to the read-ahead's edge and past the end",
     {{Op::Read, 16},         {Op::Seek, 0},     {Op::Read, 16},         {Op::Seek, 8},
      {Op::Read, 100},        {Op::Seek, 65536}, {Op::Read, 10},         {Op::Seek, 65535},
      {Op::Read, 2},          {Op::Seek, 10},    {Op::Read, 3},          {Op::Seek, FileBytes - 10},
      {Op::Read, 100},        {Op::Read, 10},    {Op::Seek, FileBytes},  {Op::Read, 1},
      {Op::Seek, 200000},     {Op::Read, 10},    {Op::Seek, 0x7FFFFFFF}, {Op::Read, 1},
      {Op::Seek, 0x80000000}, {Op::Read, 1},     {Op::Seek, 0xFFFFFFFF}, {Op::Read, 1},
      {Op::Seek, 5},          {Op::Read, 5}}},
    {"big reads, then small ones among them",
     {{Op::Read, 40000},
      {Op::Read, 40000},
      {Op::Seek, 39990},
      {Op::Read, 20},
      {Op::Read, 65535},
      {Op::Seek, 100},
      {Op::Read, 32767},
      {Op::Read, 32768},
      {Op::Read, 1}}},
    {"nothing asked",
     {{Op::Read, 0}, {Op::ReadBlock, 0, 0, 16}, {Op::Seek, 0}, {Op::Read, 0}, {Op::Read, 4}}},
    {"a file that grows while open is read as it grows",
     {{Op::Seek, FileBytes - 10},
      {Op::Read, 100},
      {Op::Append, 1000},
      {Op::Read, 100},
      {Op::Read, 2000},
      {Op::Append, 10},
      {Op::Read, 20},
      {Op::Seek, 100000},
      {Op::Read, 16},
      {Op::Append, 5000},
      {Op::Read, 60000},
      {Op::Read, 1}}},
    {"a file cut short past what was read ahead",
     {{Op::Read, 16},
      {Op::Read, 65520},
      {Op::Cut, 70000},
      {Op::Read, 10000},
      {Op::Read, 1},
      {Op::Seek, 140000},
      {Op::Read, 10},
      {Op::Cut, 0},
      {Op::Read, 10},
      {Op::Seek, 0},
      {Op::Read, 10}}},
};

class HostFilesRead : public testing::TestWithParam<Sequence> {};

TEST_P(HostFilesRead, GivesWhatDirectReadsGive) {
  resetHostMachine();
  TempFile file(pattern(0, FileBytes));
  // The two descriptors are opened separately, so each has its own position: appending through the
  // writer does not move the direct reader. O_APPEND puts each write at the end the file has at
  // that moment, also after a cut.
  int direct = open(file.path.c_str(), O_RDONLY);
  int writer = open(file.path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(direct, 0);
  ASSERT_GE(writer, 0);
  DosHandle handle = dosOpen(file.path.c_str());
  ASSERT_GE(handle, HostFirstHandle);
  uint32_t size = FileBytes;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    switch (step.op) {
      case Op::Read: {
        // The extra byte keeps its 0xAA unless a read writes past its count. After a short read
        // the unread tail must keep 0xAA too, since the whole buffers are compared.
        Bytes got(step.a + 1, 0xAA), want(step.a + 1, 0xAA);
        EXPECT_EQ(dosReadNear(handle, got.data(), uint16_t(step.a)), directRead(direct, want.data(), step.a));
        EXPECT_EQ(got, want);
        break;
      }
      case Op::ReadBlock: {
        Block block = allocBlock(uint16_t(step.c));
        ASSERT_TRUE(blockValid(block));
        std::memset(block.bytes, 0xAA, step.c);
        Bytes want(step.c, 0xAA);
        // The test on the offset keeps the unsigned subtraction from wrapping. In a block of 50
        // bytes, 100 bytes at offset 40 become 10, and 10 bytes at offset 60 become 0, which
        // leaves the file position where it was.
        uint32_t room = step.a < step.c ? step.c - step.a : 0;
        uint32_t count = step.b < room ? step.b : room;
        EXPECT_EQ(dosRead(handle, block, uint16_t(step.a), uint16_t(step.b)),
                  directRead(direct, want.data() + step.a, count));
        EXPECT_EQ(Bytes(block.bytes, block.bytes + step.c), want);
        freeBlock(block);
        break;
      }
      case Op::Seek: {
        off_t at = lseek(direct, off_t(step.a), SEEK_SET);
        // The position is compared as 32 bits: with a 64-bit off_t, 0xFFFFFFFF comes out as -1,
        // just like a failed seek. The check of the full position after the switch tells the two
        // apart.
        EXPECT_EQ(dosSeek(handle, step.a), at < 0 ? -1 : int32_t(at));
        break;
      }
      case Op::Append: {
        // The appended bytes start 77 further on in the pattern, so they differ from a plain
        // continuation of the file.
        Bytes more = pattern(size + 77, step.a);
        ASSERT_EQ(write(writer, more.data(), more.size()), ssize_t(more.size()));
        size += step.a;
        break;
      }
      // A cut leaves the reader's position alone: after 65,536 bytes read and a cut to 70,000, a
      // read of 10,000 gets 4,464.
      case Op::Cut:
        ASSERT_EQ(ftruncate(writer, off_t(step.a)), 0);
        size = step.a;
        break;
    }
    // Checked after every step, so the handle must report the place its caller has reached, not
    // how far it has read ahead. Seeking by 0 from the current position only asks the descriptor
    // for its own.
    EXPECT_EQ(hostFilePosition(handle), int64_t(lseek(direct, 0, SEEK_CUR)));
  }
  dosClose(handle);
  EXPECT_EQ(hostFilePosition(handle), -1);
  close(direct);
  close(writer);
}

INSTANTIATE_TEST_SUITE_P(Sequences, HostFilesRead, testing::ValuesIn(sequences),
                         [](const testing::TestParamInfo<Sequence>& info) {
                           // GoogleTest allows only letters, digits and underscores here, and the
                           // sequences' names hold spaces and commas, so the index is used.
                           return "Sequence" + std::to_string(info.index);
                         });

TEST(HostFilesRead, HandlesNotOpenAndBlocksNotGivenFailLikeDos) {
  resetHostMachine();
  TempFile file(pattern(0, 100));
  uint8_t buffer[8];
  EXPECT_EQ(dosReadNear(HostFirstHandle, buffer, 8), -1);
  EXPECT_EQ(dosSeek(HostFirstHandle + HostHandleCount, 0), -1);
  DosHandle handle = dosOpen(file.path.c_str());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(dosRead(handle, Block{nullptr, 16}, 0, 8), -1);
  EXPECT_EQ(dosReadNear(handle, buffer, 8), 8) << "the failed read took nothing";
  EXPECT_EQ(buffer[0], patternAt(0));
  dosClose(handle);
  EXPECT_EQ(dosReadNear(handle, buffer, 8), -1);
  EXPECT_EQ(dosSeek(handle, 0), -1);
  // The slot taken again starts from the new file's beginning, not the old read-ahead.
  TempFile other(Bytes(100, 0x5A));
  // The same handle number must come back, or the reads below would not show that the slot's old
  // contents are gone.
  EXPECT_EQ(dosOpen(other.path.c_str()), handle);
  EXPECT_EQ(dosReadNear(handle, buffer, 8), 8);
  EXPECT_EQ(buffer[0], 0x5A);
  closeAllHostFiles();
  EXPECT_EQ(dosReadNear(handle, buffer, 8), -1);
}

// Files that are not regular are read as they always were, a read(2) a call.
TEST(HostFilesRead, OtherFilesAreReadDirectly) {
  resetHostMachine();
  uint8_t buffer[64];
  DosHandle folder = dosOpen(testing::TempDir().c_str());
  ASSERT_GE(folder, 0);
  EXPECT_EQ(dosReadNear(folder, buffer, 8), -1) << "reading a folder is an error";
  dosClose(folder);
  DosHandle zeros = dosOpen("/dev/zero");
  ASSERT_GE(zeros, 0);
  // Filled with ones first, so that a zero in the last byte proves the read reached it.
  std::memset(buffer, 1, sizeof buffer);
  EXPECT_EQ(dosReadNear(zeros, buffer, 64), 64);
  EXPECT_EQ(buffer[63], 0);
  // What a seek on a device returns is up to the device, so a second descriptor supplies the
  // expected value.
  int fd = open("/dev/zero", O_RDONLY);
  EXPECT_EQ(dosSeek(zeros, 1000), int32_t(lseek(fd, 1000, SEEK_SET)));
  close(fd);
  dosClose(zeros);
}

}  // namespace
