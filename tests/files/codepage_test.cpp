#include "files/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

namespace {

// The C library's own CP437 converter is an independent account of the upper half.
char32_t iconvCp437(uint8_t c) {
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(c)};
  unsigned char out[4] = {};
  char* inP = in;
  char* outP = reinterpret_cast<char*>(out);
  size_t inLeft = 1, outLeft = 4;
  size_t r = iconv(cd, &inP, &inLeft, &outP, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return 0;
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
}

std::string toCp437(const char* utf8, size_t capacity = 256) {
  char out[256];
  size_t n = utf8ToCp437(utf8, out, capacity);
  EXPECT_EQ(n, std::strlen(out));
  return std::string(out, n);
}

TEST(Cp437Table, UpperHalfAndAsciiAgreeWithTheCLibrary) {
  iconv_t probe = iconv_open("UTF-32LE", "CP437");
  if (probe == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "the C library has no CP437 converter";
  iconv_close(probe);
  for (int c = 0x20; c < 0x100; ++c) {
    if (c == 0x7F) continue;  // the library keeps DEL as a control; the screen draws a house
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(c)), iconvCp437(static_cast<uint8_t>(c))) << "byte " << c;
  }
}

TEST(Cp437Table, ControlRangeShowsThePcGlyphs) {
  const char16_t glyphs[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  for (int c = 0; c < 0x20; ++c) EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(c)), glyphs[c]) << c;
  EXPECT_EQ(cp437ToUnicode(0x7F), U'⌂');
}

TEST(Cp437Table, EveryVisibleCodeComesBackFromItsUnicode) {
  for (int c = 1; c < 0x100; ++c) {
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<uint8_t>(c))), c) << "byte " << c;
  }
  // 0x00 shows as a space, which is 0x20.
  EXPECT_EQ(unicodeToCp437(cp437ToUnicode(0)), 0x20);
}

TEST(Cp437Table, CharactersWithoutAForm) {
  for (char32_t u : {U'\0', U'\x01', U'\x1F', U'\x7F', U'€', U'中', U'😀', U'\uFFFD', U'Ā'}) {
    EXPECT_EQ(unicodeToCp437(u), -1) << static_cast<uint32_t>(u);
  }
  // Look-alikes find the glyph they are usually written for.
  EXPECT_EQ(unicodeToCp437(U'β'), 0xE1);
  EXPECT_EQ(unicodeToCp437(U'μ'), 0xE6);
  EXPECT_EQ(unicodeToCp437(U'\u2126'), 0xEA);
}

TEST(Utf8ToCp437, HostFileNames) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"GONG.VOC", "GONG.VOC"},
      {"canción.voc", "canci\xA2n.voc"},
      {"Ñandú Pingüino.fli", "\xA5\x61nd\xA3 Ping\x81ino.fli"},
      {"ÉLAN/àçè", "\x90LAN/\x85\x87\x8A"},
      {"año½", "a\xA4o\xAB"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(toCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Utf8ToCp437, UnknownCharactersAndMalformedBytesBecomeQuestionMarks) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"€uro", "?uro"},
      {"日本.voc", "??.voc"},
      {"\xF0\x9F\x98\x80!", "?!"},  // a character outside the basic plane
      {"\x07tab\x1F", "?tab?"},     // controls are not the glyphs
      {"\xFF"
       "ab",
       "?ab"},                       // a byte that never starts a character
      {"\x80\xBF", "??"},            // stray continuation bytes
      {"ab\xC3", "ab?"},             // cut off at the end
      {"\xC3(", "?("},               // lead byte without its continuation
      {"\xE2\x82x", "?x"},           // one mark for the whole broken sequence
      {"\xC0\xAF", "??"},            // overlong form of '/'
      {"\xE0\x80\xAF", "???"},       // overlong three-byte form
      {"\xED\xA0\x80", "???"},       // a surrogate
      {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
      {"\xC3\xB1\xC3", "\xA4?"},
  };
  for (const Case& c : cases) EXPECT_EQ(toCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Utf8ToCp437, StopsWhenTheOutputIsFull) {
  EXPECT_EQ(toCp437("canción", 6), "canci");
  EXPECT_EQ(toCp437("ñññ", 3), "\xA4\xA4");
  EXPECT_EQ(toCp437("abc", 1), "");
  char untouched = 'x';
  EXPECT_EQ(utf8ToCp437("abc", &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST(Cp437ToUtf8, EveryByteSurvivesTheRoundTrip) {
  char all[256];
  for (int c = 1; c < 256; ++c) all[c - 1] = static_cast<char>(c);
  all[255] = 0;
  char utf8[1024];
  size_t n = cp437ToUtf8(all, utf8, sizeof utf8);
  ASSERT_EQ(n, std::strlen(utf8));
  char back[256];
  ASSERT_EQ(utf8ToCp437(utf8, back, sizeof back), 255u);
  EXPECT_EQ(std::string(back), std::string(all));
}

TEST(Cp437ToUtf8, NeverSplitsACharacter) {
  char out[8];
  EXPECT_EQ(cp437ToUtf8("\xA4\xA4\xA4", out, 6), 4u);  // "ññ": a third would need 2 more
  EXPECT_STREQ(out, "ññ");
  EXPECT_EQ(cp437ToUtf8("\xC9", out, 3), 0u);  // "╔" takes 3 bytes and the end 1
  EXPECT_STREQ(out, "");
}

}  // namespace
