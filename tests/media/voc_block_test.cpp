// The VOC block walk that the media inspection and the host voice share: what each place
// holds, where the next block begins and what a cut block keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/voc.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A block as the walk reports it.
struct Seen {
  uint8_t type;
  size_t data;
  size_t size;
  bool cut;
  bool operator==(const Seen&) const = default;
};

struct WalkCase {
  const char* name;
  Bytes bytes;
  std::vector<Seen> blocks;  // in the order walked
  VocBlockRead last;         // what ends the walk
};

Bytes operator+(Bytes a, const Bytes& b) {
  for (uint8_t byte : b) a.push_back(byte);
  return a;
}

// A block whose header states `length`, whatever the body that follows it.
Bytes block(uint8_t type, uint32_t length, const Bytes& body) {
  Bytes b = {type};
  appendU24(b, length);
  return b + body;
}

TEST(VocBlockWalk, EachPlaceReadsAsItsBytesSay) {
  const Bytes big(0x010203, 0x80);
  const WalkCase cases[] = {
      {"nothing", {}, {}, VocNoMoreData},
      {"a sound and the end block",
       block(1, 4, {166, 0, 1, 2}) + Bytes{0, 9, 9, 9},
       {{1, 4, 4, false}},
       VocTerminator},
      {"no end block", block(3, 3, {9, 0, 166}), {{3, 4, 3, false}}, VocNoMoreData},
      {"a length past the end keeps what is there",
       block(1, 10, {166, 0, 7}),
       {{1, 4, 3, true}},
       VocNoMoreData},
      {"a header cut short", block(5, 1, {'a'}) + Bytes{2, 0, 0}, {{5, 4, 1, false}}, VocHeaderCut},
      {"a type byte alone", Bytes{7}, {}, VocHeaderCut},
      {"an extended block before its sound",
       block(8, 4, {0, 166, 0, 0}) + block(1, 3, {0, 0, 5}) + Bytes{0},
       {{8, 4, 4, false}, {1, 12, 3, false}},
       VocTerminator},
      {"a repeat, its body and its end, walked straight through",
       block(6, 2, {1, 0}) + block(3, 3, {9, 0, 166}) + block(7, 0, {}) + Bytes{0},
       {{6, 4, 2, false}, {3, 10, 3, false}, {7, 17, 0, false}},
       VocTerminator},
      {"an unknown type is stepped over by its length",
       block(0x42, 2, {1, 2}) + block(4, 2, {5, 0}),
       {{0x42, 4, 2, false}, {4, 10, 2, false}},
       VocNoMoreData},
      {"all three length bytes count",
       block(2, 0x010203, big) + Bytes{0},
       {{2, 4, 0x010203, false}},
       VocTerminator},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Seen> seen;
    size_t at = 0;
    VocBlock b;
    VocBlockRead read;
    while ((read = readVocBlock(c.bytes.data(), c.bytes.size(), at, b)) == VocBlockFound) {
      seen.push_back({b.type, b.data, b.size, b.cut});
      EXPECT_EQ(b.next, b.data + b.size);
      EXPECT_LE(b.next, c.bytes.size());
      at = b.next;
    }
    EXPECT_EQ(seen, c.blocks);
    EXPECT_EQ(read, c.last);
  }
}

}  // namespace
