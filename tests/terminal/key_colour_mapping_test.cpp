#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/terminal/terminal.h"

namespace {

std::vector<int> keyBytes(int ch, bool isKeyCode) {
  uint8_t out[2] = {0xEE, 0xEE};
  int n = translateKey(ch, isKeyCode, out);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 2);
  return std::vector<int>(out, out + n);
}

TEST(KeyTranslation, ExtendedKeysGiveZeroAndTheScanCode) {
  struct Case {
    int key;
    std::vector<int> bytes;
  } cases[] = {
      {KEY_UP, {0, ScanUp}},          {KEY_DOWN, {0, ScanDown}},  {KEY_LEFT, {0, ScanLeft}},
      {KEY_RIGHT, {0, ScanRight}},    {KEY_HOME, {0, ScanHome}},  {KEY_END, {0, ScanEnd}},
      {KEY_IC, {0, ScanInsert}},      {KEY_DC, {0, ScanDelete}},  {KEY_PPAGE, {0, ScanPageUp}},
      {KEY_NPAGE, {0, ScanPageDown}}, {KEY_F(1), {0, ScanF1}},    {KEY_F(2), {0, ScanF2}},
      {KEY_F(5), {0, ScanF5}},        {KEY_F(10), {0, 68}},       {KEY_F(11), {0, 133}},
      {KEY_F(12), {0, 134}},          {KEY_A1, {0, ScanHome}},    {KEY_C1, {0, ScanEnd}},
      {KEY_A3, {0, ScanPageUp}},      {KEY_C3, {0, ScanPageDown}},
      {KEY_B2, {0, 76}},    {KEY_BTAB, {0, 15}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyBytes(c.key, true), c.bytes) << keyname(c.key);
}

TEST(KeyTranslation, PlainAndControlKeys) {
  struct Case {
    int ch;
    bool isKeyCode;
    std::vector<int> bytes;
  } cases[] = {
      {KEY_BACKSPACE, true, {KeyBackspace}},
      {127, false, {KeyBackspace}},
      {8, false, {KeyCtrlH}},  // Backspace and Ctrl+H
      {KEY_ENTER, true, {KeyEnter}},
      {13, false, {KeyEnter}},
      {10, false, {KeyEnter}},
      {27, false, {KeyEsc}},
      {3, false, {KeyCtrlC}},
      {7, false, {KeyCtrlG}},
      {19, false, {19}},
      {17, false, {17}},  // Ctrl+S and Ctrl+Q are keys, not flow control
      {9, false, {9}},
      {'a', false, {'a'}},
      {'Z', false, {'Z'}},
      {' ', false, {' '}},
      {'~', false, {'~'}},
      {0, false, {0, 3}},  // Ctrl+@ as DOS reports it
  };
  for (const Case& c : cases) EXPECT_EQ(keyBytes(c.ch, c.isKeyCode), c.bytes) << c.ch;
}

TEST(KeyTranslation, TypedLettersOutsideAsciiBecomeCp437) {
  struct Case {
    wchar_t ch;
    std::vector<int> bytes;
  } cases[] = {
      {L'ñ', {0xA4}},
      {L'Ñ', {0xA5}},
      {L'é', {0x82}},
      {L'ü', {0x81}},
      {L'¿', {0xA8}},
      {L'¡', {0xAD}},
      {L'€', {}},
      {L'中', {}},
      // Their glyphs sit on control codes: typed, they would act as Ctrl keys.
      {L'§', {}},
      {L'¶', {}},
      {L'☺', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyBytes(c.ch, false), c.bytes) << static_cast<int>(c.ch);
}

TEST(KeyTranslation, KeysWithoutADosCodeAreDropped) {
  for (int key : {KEY_RESIZE, KEY_MOUSE, KEY_F(13), KEY_F(24), KEY_SLEFT, KEY_MAX + 5}) {
    EXPECT_TRUE(keyBytes(key, true).empty()) << keyname(key);
  }
  EXPECT_TRUE(keyBytes(-1, false).empty());
}

TEST(ColourMapping, PcColoursToCursesColours) {
  const short expected[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(pcColourToCurses(pc), expected[pc]) << pc;
}

TEST(ColourMapping, SixteenColours) {
  for (int a = 0; a < 256; ++a) {
    CellColour c = cellColour(static_cast<uint8_t>(a), ColourDepth::Sixteen);
    int fg = a & 15, bg = (a >> 4) & 7;
    EXPECT_EQ(c.foreground, pcColourToCurses(fg) + (fg >= 8 ? 8 : 0)) << a;
    EXPECT_EQ(c.background, pcColourToCurses(bg)) << a;
    EXPECT_FALSE(c.bold);
    EXPECT_FALSE(c.reverse);
    EXPECT_GE(c.pair, 0);
    EXPECT_LT(c.pair, 128);
    // One pair per colour combination, shared by nothing else.
    for (int b = 0; b < a; ++b) {
      bool same = (b & 0x7F) == (a & 0x7F);
      EXPECT_EQ(cellColour(static_cast<uint8_t>(b), ColourDepth::Sixteen).pair == c.pair, same)
          << a << " and " << b;
    }
  }
  CellColour start = cellColour(0x07, ColourDepth::Sixteen);
  EXPECT_EQ(start.pair, 0);  // the pair the terminal is told is its default
  EXPECT_EQ(start.foreground, COLOR_WHITE);
  EXPECT_EQ(start.background, COLOR_BLACK);
  CellColour title = cellColour(0x4E, ColourDepth::Sixteen);  // yellow on red
  EXPECT_EQ(title.foreground, COLOR_YELLOW + 8);
  EXPECT_EQ(title.background, COLOR_RED);
}

TEST(ColourMapping, EightColoursShowBrightAsBold) {
  for (int a = 0; a < 256; ++a) {
    CellColour c = cellColour(static_cast<uint8_t>(a), ColourDepth::Eight);
    int fg = a & 15, bg = (a >> 4) & 7;
    EXPECT_EQ(c.foreground, pcColourToCurses(fg & 7)) << a;
    EXPECT_EQ(c.background, pcColourToCurses(bg)) << a;
    EXPECT_EQ(c.bold, fg >= 8) << a;
    EXPECT_GE(c.pair, 0);
    EXPECT_LT(c.pair, 64);  // the terminal "screen" offers only 64 pairs
    for (int b = 0; b < a; ++b) {
      bool same = (b & 0x77) == (a & 0x77);
      EXPECT_EQ(cellColour(static_cast<uint8_t>(b), ColourDepth::Eight).pair == c.pair, same)
          << a << " and " << b;
    }
  }
  EXPECT_EQ(cellColour(0x07, ColourDepth::Eight).pair, 0);
  EXPECT_EQ(cellColour(0x0F, ColourDepth::Eight).pair, 0);
}

TEST(ColourMapping, MonochromeUsesReverseForColouredBackgrounds) {
  for (int a = 0; a < 256; ++a) {
    CellColour c = cellColour(static_cast<uint8_t>(a), ColourDepth::Mono);
    EXPECT_EQ(c.pair, 0);
    EXPECT_EQ(c.reverse, (a & 0x70) != 0) << a;
    EXPECT_EQ(c.bold, (a & 0x08) != 0) << a;
  }
}

TEST(ColourMapping, DepthFollowsWhatTheTerminalOffers) {
  struct Case {
    bool hasColours;
    int colours, pairs;
    ColourDepth depth;
  } cases[] = {
      {false, 256, 65536, ColourDepth::Mono}, {true, 256, 65536, ColourDepth::Sixteen},
      {true, 16, 256, ColourDepth::Sixteen},  {true, 16, 128, ColourDepth::Sixteen},
      {true, 8, 64, ColourDepth::Eight},      {true, 16, 64, ColourDepth::Eight},
      {true, 256, 127, ColourDepth::Eight},   {true, 8, 32, ColourDepth::Mono},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseColourDepth(c.hasColours, c.colours, c.pairs), c.depth)
        << c.colours << " colours, " << c.pairs << " pairs";
  }
}

TEST(TooSmallMessage, NamesBothSizes) {
  char text[256];
  size_t n = tooSmallMessage(60, 20, text, sizeof text);
  std::string s(text, n);
  EXPECT_NE(s.find("at least 80x24"), std::string::npos) << s;
  EXPECT_NE(s.find("this one is 60x20"), std::string::npos) << s;
  char tiny[10];
  EXPECT_EQ(tooSmallMessage(60, 20, tiny, sizeof tiny), 9u);
}

}  // namespace
