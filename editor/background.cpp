#include "editor/background.h"

namespace {

// Code page 437 characters of the frame.
constexpr char DoubleTopLeft = '\xC9', DoubleHorizontal = '\xCD', DoubleTopRight = '\xBB',
               DoubleVertical = '\xBA', DoubleBottomLeft = '\xC8', DoubleBottomRight = '\xBC',
               DoubleTeeLeft = '\xC7', DoubleTeeRight = '\xB6', Horizontal = '\xC4', FullBlock = '\xDB',
               UpperHalf = '\xDF';

// One letter per cell for the striped lines.
constexpr uint8_t letterColour(char letter) {
  switch (letter) {
    case 'W': return White;
    case 'Y': return Yellow;
    case 'T': return LightCyan;
    case 'R': return Red;
    case 'P': return LightRed;
    case 'M': return Magenta;
    case 'G': return LightGreen;
    default: return Black;
  }
}

struct Image {
  // Zeroed first, because a constexpr image may not hold uninitialised bytes.
  uint8_t bytes[TextScreenBytes]{};

  constexpr void put(int line, int column, char c, uint8_t a) {
    const int at = ((line - 1) * ScreenColumns + (column - 1)) * 2;
    bytes[at] = static_cast<uint8_t>(c);
    bytes[at + 1] = a;
  }
  constexpr void text(int line, int column, const char* s, uint8_t a) {
    for (; *s; ++s, ++column) put(line, column, *s, a);
  }
  constexpr void repeat(int line, int from, int to, char c, uint8_t a) {
    for (int column = from; column <= to; ++column) put(line, column, c, a);
  }
  // Characters with per-cell foregrounds over one background.
  constexpr void striped(int line, int column, const char* s, const char* colours, uint8_t background) {
    // The loop ends with s alone, so colours needs a letter for each of its characters.
    for (; *s; ++s, ++colours, ++column) put(line, column, *s, attr(letterColour(*colours), background));
  }
  // A line of the blue outer frame: double bars at both ends, spaces between.
  constexpr void blueEdges(int line, int from, int to) {
    // The bars depend on the screen column, not on the ends of the span: 1 to 18 gets only a left
    // bar, 61 to 80 only a right one.
    for (int column = from; column <= to; ++column)
      put(line, column, column == 1 || column == 80 ? DoubleVertical : ' ', attr(White, Blue));
  }
};

constexpr Image build() {
  Image im;
  const uint8_t whiteOnRed = attr(White, Red), whiteOnBlue = attr(White, Blue);

  im.put(1, 1, DoubleTopLeft, whiteOnRed);
  im.repeat(1, 2, 79, DoubleHorizontal, whiteOnRed);
  im.put(1, 80, DoubleTopRight, whiteOnRed);

  im.striped(2, 1,
             "\xBA Creado por NORU!           CLIPSHOW versi\xA2n 2.0         de BELTOVA Software. \xBA",
             "WWYYYYYYYYYYYYYYYYYYYYYYYYYYYWTWTWTWTTWTWTWTWWTWTTTTTTTTTTYYYYYYYYYYYYYYYYYYYYYW", Red);

  im.put(3, 1, DoubleTeeLeft, whiteOnRed);
  im.repeat(3, 2, 79, Horizontal, whiteOnRed);
  im.put(3, 80, DoubleTeeRight, whiteOnRed);

  im.blueEdges(4, 1, 80);
  im.blueEdges(5, 1, 19);
  im.blueEdges(5, 61, 80);
  for (int line = 6; line <= 22; ++line) {
    im.blueEdges(line, 1, 18);
    if (line <= 21) im.blueEdges(line, 61, 80);
  }

  im.striped(
      5, 20,
      "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xDD Tabla de Diagramaci\xA2n \xDE\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
      "RWRRWWRRPPMMMMMMMMMMMMMMMMMMMMMMPRWWRRWWR", Cyan);
  im.striped(6, 20, "\xB3   Instrucci\xA2n    \xB3  Archivo   \xB3 Veces \xB3",
             "RRRRWGWGWGWGWGWWWWWWWWGWGWGWGGGGRRWGWGWWR", Cyan);
  im.striped(7, 20,
             "\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
             "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4",
             "WRRWWRRWWRRWWRRWWRRRWRRWWRRWWRRWWRRWWRRWW", Cyan);
  for (int line = 8; line <= 20; ++line) {
    const bool even = line % 2 == 0;
    const uint8_t outer = attr(even ? Red : White, Cyan), inner = attr(even ? White : Red, Cyan);
    for (int column = 20; column <= 60; ++column) {
      const char c = column == 20 || column == 39 || column == 52 || column == 60 ? '\xB3' : ' ';
      im.put(line, column, c, column >= 39 && column <= 51 ? inner : outer);
    }
  }
  im.striped(21, 20,
             "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1"
             "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
             "WRRWWRRWWRRWWRRWWRRRWRRWWRRWWRRWWRRWWRRWR", Cyan);
  for (int line = 6; line <= 21; ++line) im.put(line, 19, FullBlock, attr(Black, Red));

  im.repeat(22, 19, 58, UpperHalf, attr(Black, Blue));
  im.repeat(22, 59, 79, ' ', attr(Black, Blue));
  im.put(22, 80, DoubleVertical, whiteOnBlue);

  im.put(23, 1, DoubleBottomLeft, whiteOnBlue);
  im.repeat(23, 2, 79, DoubleHorizontal, whiteOnBlue);
  im.put(23, 80, DoubleBottomRight, whiteOnBlue);

  // The key line: black on magenta, the key names of the control keys in white.
  const char* keys = "  ENTER=Comandos   ^G=Grabar   ^C=Cargar   ^H=Hace Exe   ESC=Salir  F2=Opciones ";
  im.text(24, 1, keys, attr(Black, Magenta));
  const char* const keyNames[] = {"^G=", "^C=", "^H=", "ESC=", "F2="};
  for (const char* key : keyNames) {
    // Looks for the name at each of the 80 columns, so the text must fill the line. A match is
    // written again over itself in white: "^G=" is found at column 20 and recolours cells 20 to
    // 22. ENTER is not in the list and stays black.
    for (int column = 1; column <= 80; ++column) {
      int n = 0;
      while (key[n] && keys[column - 1 + n] == key[n]) ++n;
      if (!key[n]) im.text(24, column, key, attr(White, Magenta));
    }
  }

  im.repeat(25, 1, 80, ' ', attr(White, Black));
  return im;
}

// The image kept as its two planes, the characters and then the attributes, each cut into
// pieces: a byte n below 128 and n bytes as they are, or 128 + n and one byte for n cells.
// 940 bytes where the cells take 4,000, which CLIPSHOW.EXE's one segment has no room for
// (runs of whole cells took 1,269).
constexpr int RepeatFrom = 3;  // a shorter repeat costs no less than the bytes themselves
constexpr int MostPiece = 127;

// The pieces of one plane (0 characters, 1 attributes) from `size` on; the size after them.
// Without `packed` only counted.
constexpr int planeOf(const Image& im, int plane, uint8_t* packed, int size) {
  constexpr int Cells = TextScreenBytes / 2;
  auto cell = [&](int i) { return im.bytes[i * 2 + plane]; };
  auto put = [&](int at, int value) {
    if (packed) packed[at] = static_cast<uint8_t>(value);
  };
  int literalAt = -1, literalCount = 0;  // the open literal piece
  for (int i = 0; i < Cells;) {
    int same = 1;
    while (same < MostPiece && i + same < Cells && cell(i + same) == cell(i)) ++same;
    if (same >= RepeatFrom) {
      put(size++, 128 + same);
      put(size++, cell(i));
      literalAt = -1;
      i += same;
      continue;
    }
    if (literalAt < 0 || literalCount == MostPiece) {
      literalAt = size++;
      literalCount = 0;
    }
    put(literalAt, ++literalCount);
    put(size++, cell(i++));
  }
  return size;
}

constexpr int packImage(const Image& im, uint8_t* packed) {
  return planeOf(im, 1, packed, planeOf(im, 0, packed, 0));
}

constexpr int PackedBytes = packImage(build(), nullptr);

struct Packed {
  uint8_t bytes[PackedBytes]{};
};

constexpr Packed pack() {
  Packed p;
  packImage(build(), p.bytes);
  return p;
}

constexpr Packed packed = pack();

}  // namespace

void drawBackground(uint8_t* cells) {
  const uint8_t* in = packed.bytes;
  for (uint8_t* plane = cells; plane < cells + 2; ++plane)
    for (uint8_t* at = plane; at < plane + TextScreenBytes;) {
      const int n = *in++;
      const bool repeat = n > MostPiece;
      for (int i = repeat ? 128 : 0; i < n; ++i, at += 2) *at = repeat ? *in : *in++;
      if (repeat) ++in;
    }
}
