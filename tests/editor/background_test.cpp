// The fixed editor screen, cell by cell, against the layout of the frame.
#include <cstring>

#include "editor/background.h"
#include "files/codepage.h"
#include "tests/support/editor_harness.h"

namespace {

// A box-drawing character takes three bytes in UTF-8, so 80 cells need at most 240 bytes plus the
// terminator, and the 256-byte buffer holds any line of the table. The string is built up to the
// first NUL, which is enough because no expected line contains one.
std::string cp437(const char* utf8) {
  char out[256];
  utf8ToCp437(utf8, out, sizeof out);
  return out;
}

// Expected characters of each line, 80 cells, in Unicode.
const char* const lines[25] = {
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║ Creado por NORU!           CLIPSHOW versión 2.0         de BELTOVA Software. ║",
    "╟──────────────────────────────────────────────────────────────────────────────╢",
    "║                                                                              ║",
    "║                  ┌───────▌ Tabla de Diagramación ▐───────┐                   ║",
    "║                 █│   Instrucción    │  Archivo   │ Veces │                   ║",
    "║                 █├──────────────────┼────────────┼───────┤                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █│                  │            │       │                   ║",
    "║                 █└──────────────────┴────────────┴───────┘                   ║",
    "║                 ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀                     ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "  ENTER=Comandos   ^G=Grabar   ^C=Cargar   ^H=Hace Exe   ESC=Salir  F2=Opciones ",
    "                                                                                ",
};

// The image as the editor draws it, cell for cell.
const std::vector<uint8_t> backgroundImage = [] {
  // Drawn once into a buffer of its own while the program's static objects are set up, so the
  // tests can compare the live screen with it without having changed it. Each cell is two bytes,
  // the character and then its attribute.
  std::vector<uint8_t> cells(TextScreenBytes);
  drawBackground(cells.data());
  return cells;
}();

uint8_t imageChar(int line, int column) { return backgroundImage[((line - 1) * 80 + column - 1) * 2]; }
uint8_t imageAttr(int line, int column) { return backgroundImage[((line - 1) * 80 + column - 1) * 2 + 1]; }

// Gives the foreground half of an attribute, which the caller joins to a background in the high
// four bits. A letter outside the list gives black.
int colourOf(char letter) {
  switch (letter) {
    case 'W': return 15;
    case 'Y': return 14;
    case 'T': return 11;
    case 'R': return 4;
    case 'P': return 12;
    case 'M': return 5;
    case 'G': return 10;
    default: return 0;
  }
}

// The attribute each cell must have, straight from the layout's table of colours.
int expectedAttr(int line, int column) {
  // The order of the tests below matters: lines drawn in one way across the full width return
  // first, so the column tests further down see just the lines of the table.
  const int whiteOnRed = 0x4F, whiteOnBlue = 0x1F;
  if (line == 1 || line == 3) return whiteOnRed;
  if (line == 2) {
    return 0x40 |
           colourOf(
               "WWYYYYYYYYYYYYYYYYYYYYYYYYYYYWTWTWTWTTWTWTWTWWTWTTTTTTTTTTYYYYYYYYYYYYYYYYYYYYYW"[column -
                                                                                                  1]);
  }
  if (line == 23 || line == 4) return whiteOnBlue;
  if (line == 24) {
    const std::string keys = lines[23];
    // "^G=" is found at offset 19, so columns 20 to 22 are white on magenta. "ENTER=" is left out
    // on purpose of the comparison: its cells are expected black like the rest of the line.
    for (const char* white : {"^G=", "^C=", "^H=", "ESC=", "F2="}) {
      const size_t at = keys.find(white);
      if (column - 1 >= static_cast<int>(at) && column - 1 < static_cast<int>(at + std::strlen(white)))
        return 0x5F;
    }
    return 0x50;
  }
  if (line == 25) return 0x0F;
  // The black foreground of the shadow runs on to column 79, past the last half block, so blank
  // cells there have 0x10 too.
  if (line == 22) return column >= 19 && column <= 79 ? 0x10 : whiteOnBlue;
  if (column <= 18 || column >= 61) return whiteOnBlue;
  if (column == 19) return line == 5 ? whiteOnBlue : 0x40;
  // One letter for each column from 20 to 60, so column 20 reads index 0 and column 60 reads index
  // 40.
  const char* stripes = nullptr;
  if (line == 5) stripes = "RWRRWWRRPPMMMMMMMMMMMMMMMMMMMMMMPRWWRRWWR";
  if (line == 6) stripes = "RRRRWGWGWGWGWGWWWWWWWWGWGWGWGGGGRRWGWGWWR";
  if (line == 7) stripes = "WRRWWRRWWRRWWRRWWRRRWRRWWRRWWRRWWRRWWRRWW";
  if (line == 21) stripes = "WRRWWRRWWRRWWRRWWRRRWRRWWRRWWRRWWRRWWRRWR";
  if (stripes) return 0x30 | colourOf(stripes[column - 20]);
  const bool even = line % 2 == 0, middle = column >= 39 && column <= 51;
  return 0x30 | ((even != middle) ? 4 : 15);
}

TEST(Background, EveryCharacterAndAttribute) {
  for (int line = 1; line <= 25; ++line) {
    const std::string want = cp437(lines[line - 1]);
    // Stops here on a line of the wrong width, since the loop below would otherwise index past its
    // end or compare shifted cells.
    ASSERT_EQ(want.size(), 80u) << "line " << line;
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(imageChar(line, column), static_cast<uint8_t>(want[column - 1])) << line << "," << column;
      EXPECT_EQ(imageAttr(line, column), expectedAttr(line, column)) << line << "," << column;
    }
  }
}

using StartUp = EditorTest;

// Presses no key, so what it compares is the screen as the fixture's set-up left it.
TEST_F(StartUp, TheScreenIsTheImageAndTheFirstRowHighlighted) {
  for (int i = 0; i < TextScreenBytes; ++i) {
    const int line = i / 160 + 1, column = i % 160 / 2 + 1;
    const bool firstRow = line == 8 && column >= 21 && column <= 38;
    if (firstRow)
      EXPECT_EQ(textScreen.cells[i], i % 2 ? 0x5F : ' ') << line << "," << column;
    else
      EXPECT_EQ(textScreen.cells[i], backgroundImage[i]) << line << "," << column;
  }
}

}  // namespace
