// The presentation layout: a presentation assembled from the shared headers has every
// byte where the player looks for it, and records chain by their lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "presentation/presentation.h"

namespace {

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + n);
}

TEST(PresentationLayout, AFileAssembledFromTheHeadersHasEveryByteInPlace) {
  // A player image of 13,066 bytes, fades 1 and 2; a sound of 1,000 bytes, an animation
  // of 5,000 bytes played twice, a wait, the final byte.
  const uint32_t P = 13066;
  Bytes file(P, 0xEE);
  storeU32(file.data() + imageLengthField, P);
  file.resize(P + DriverImageLength, 0xDD);
  PresentationHeader header = makePresentationHeader(1, 2);
  append(file, &header, sizeof header);
  struct Row {
    uint8_t op;
    uint32_t length;
    uint8_t repeat;
  };
  const Row rows[] = {{OpPlaySound, 1000, 0}, {OpPlayAnimation, 5000, 2}, {OpWaitSound, 0, 0}};
  for (const Row& row : rows) {
    RecordHeader record = makeRecordHeader(row.op, row.length, row.repeat);
    append(file, &record, sizeof record);
    file.resize(file.size() + row.length, 0xCC);
  }
  file.push_back(OpEnd);

  ASSERT_EQ(file.size(), 24239u);
  EXPECT_EQ(Bytes(file.begin() + 28, file.begin() + 32), (Bytes{0x0A, 0x33, 0, 0}));
  uint32_t base = loadU32(file.data() + imageLengthField);
  const uint8_t* h = file.data() + base + PresentationHeaderPosition;
  EXPECT_EQ(base + PresentationHeaderPosition, 18174u);
  EXPECT_EQ(Bytes(h, h + 16), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Walk the records as the player does.
  const Bytes sound = {1, 0xE8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes animation = {2, 0x88, 0x13, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes wait = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    uint32_t position;
    Bytes header;
  } expected[] = {{5124, sound}, {6140, animation}, {11156, wait}};
  uint32_t position = FirstRecordPosition;
  for (const auto& e : expected) {
    ASSERT_EQ(position, e.position);
    RecordHeader record;
    std::memcpy(&record, file.data() + base + position, sizeof record);
    EXPECT_EQ(Bytes(file.begin() + base + position, file.begin() + base + position + 16), e.header);
    position = nextRecordPosition(position, record);
  }
  EXPECT_EQ(position, 11172u);
  EXPECT_EQ(base + position, file.size() - 1);
  EXPECT_EQ(file.back(), OpEnd);
}

TEST(PresentationLayout, RecordsWithoutDataKeepEveryOtherByteZero) {
  // Whatever a caller passes, only sounds and animations carry a length, only animations
  // a repeat count.
  for (uint8_t op : {OpEnd, OpStopSound, OpWaitSound, OpPlaySound, OpPlayAnimation}) {
    SCOPED_TRACE(int(op));
    RecordHeader record = makeRecordHeader(op, 0x01020304, 7);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&record);
    EXPECT_EQ(b[0], op);
    int used = op == OpPlayAnimation ? 6 : op == OpPlaySound ? 5 : 1;
    for (int i = used; i < 16; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
    EXPECT_EQ(recordDataLength(record), recordHasData(op) ? 0x01020304u : 0u);
    EXPECT_EQ(nextRecordPosition(5124, record), 5124 + 16 + recordDataLength(record));
  }
  // Positions are 32-bit: a record far past 64 KiB chains without wrapping.
  RecordHeader big = makeRecordHeader(OpPlayAnimation, 0xFFFF0, 1);
  EXPECT_EQ(nextRecordPosition(0x20000, big), 0x20000u + 16 + 0xFFFF0);
}

}  // namespace
