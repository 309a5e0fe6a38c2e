#include "files/codepage.h"

namespace {

// Indexed by the CP437 byte.
constexpr char16_t Cp437[256] = {
    // 0x00-0x1F: the PC draws graphic glyphs for the control codes.
    u' ',
    u'☺',
    u'☻',
    u'♥',
    u'♦',
    u'♣',
    u'♠',
    u'•',
    u'◘',
    u'○',
    u'◙',
    u'♂',
    u'♀',
    u'♪',
    u'♫',
    u'☼',
    u'►',
    u'◄',
    u'↕',
    u'‼',
    u'¶',
    u'§',
    u'▬',
    u'↨',
    u'↑',
    u'↓',
    u'→',
    u'←',
    u'∟',
    u'↔',
    u'▲',
    u'▼',
    // 0x20-0x7E: ASCII.
    u' ',
    u'!',
    u'"',
    u'#',
    u'$',
    u'%',
    u'&',
    u'\'',
    u'(',
    u')',
    u'*',
    u'+',
    u',',
    u'-',
    u'.',
    u'/',
    u'0',
    u'1',
    u'2',
    u'3',
    u'4',
    u'5',
    u'6',
    u'7',
    u'8',
    u'9',
    u':',
    u';',
    u'<',
    u'=',
    u'>',
    u'?',
    u'@',
    u'A',
    u'B',
    u'C',
    u'D',
    u'E',
    u'F',
    u'G',
    u'H',
    u'I',
    u'J',
    u'K',
    u'L',
    u'M',
    u'N',
    u'O',
    u'P',
    u'Q',
    u'R',
    u'S',
    u'T',
    u'U',
    u'V',
    u'W',
    u'X',
    u'Y',
    u'Z',
    u'[',
    u'\\',
    u']',
    u'^',
    u'_',
    u'`',
    u'a',
    u'b',
    u'c',
    u'd',
    u'e',
    u'f',
    u'g',
    u'h',
    u'i',
    u'j',
    u'k',
    u'l',
    u'm',
    u'n',
    u'o',
    u'p',
    u'q',
    u'r',
    u's',
    u't',
    u'u',
    u'v',
    u'w',
    u'x',
    u'y',
    u'z',
    u'{',
    u'|',
    u'}',
    u'~',
    u'⌂',
    // 0x80-0xFF: Western European letters, box drawing, blocks, Greek and mathematics.
    u'Ç',
    u'ü',
    u'é',
    u'â',
    u'ä',
    u'à',
    u'å',
    u'ç',
    u'ê',
    u'ë',
    u'è',
    u'ï',
    u'î',
    u'ì',
    u'Ä',
    u'Å',
    u'É',
    u'æ',
    u'Æ',
    u'ô',
    u'ö',
    u'ò',
    u'û',
    u'ù',
    u'ÿ',
    u'Ö',
    u'Ü',
    u'¢',
    u'£',
    u'¥',
    u'₧',
    u'ƒ',
    u'á',
    u'í',
    u'ó',
    u'ú',
    u'ñ',
    u'Ñ',
    u'ª',
    u'º',
    u'¿',
    u'⌐',
    u'¬',
    u'½',
    u'¼',
    u'¡',
    u'«',
    u'»',
    u'░',
    u'▒',
    u'▓',
    u'│',
    u'┤',
    u'╡',
    u'╢',
    u'╖',
    u'╕',
    u'╣',
    u'║',
    u'╗',
    u'╝',
    u'╜',
    u'╛',
    u'┐',
    u'└',
    u'┴',
    u'┬',
    u'├',
    u'─',
    u'┼',
    u'╞',
    u'╟',
    u'╚',
    u'╔',
    u'╩',
    u'╦',
    u'╠',
    u'═',
    u'╬',
    u'╧',
    u'╨',
    u'╤',
    u'╥',
    u'╙',
    u'╘',
    u'╒',
    u'╓',
    u'╫',
    u'╪',
    u'┘',
    u'┌',
    u'█',
    u'▄',
    u'▌',
    u'▐',
    u'▀',
    u'α',
    u'ß',
    u'Γ',
    u'π',
    u'Σ',
    u'σ',
    u'µ',
    u'τ',
    u'Φ',
    u'Θ',
    u'Ω',
    u'δ',
    u'∞',
    u'φ',
    u'ε',
    u'∩',
    u'≡',
    u'±',
    u'≥',
    u'≤',
    u'⌠',
    u'⌡',
    u'÷',
    u'≈',
    u'°',
    u'∙',
    u'·',
    u'√',
    u'ⁿ',
    u'²',
    u'■',
    u'\u00A0',
};

// Look-alikes that text from elsewhere uses for some of the glyphs above.
struct Alias {
  char16_t unicode;
  uint8_t cp437;
};
constexpr Alias Aliases[] = {
    {u'β', 0xE1},       // Greek beta, often typed for the sharp s glyph
    {u'μ', 0xE6},       // Greek mu for the micro sign
    {u'\u2126', 0xEA},  // the ohm sign
    {u'∑', 0xE4},       // n-ary summation
    {u'∈', 0xEE},       // element of, drawn like the epsilon
    {u'ϕ', 0xED},       // the other phi
    {u'∅', 0xED},       // empty set, drawn as phi on the PC
};

}  // namespace

char32_t cp437ToUnicode(uint8_t c) { return Cp437[c]; }

int unicodeToCp437(char32_t u) {
  if (u < 0x20 || u == 0x7F) return -1;
  if (u < 0x7F) return static_cast<int>(u);
  // 0x00 shows as a space but a space is 0x20, found above; start the search after it.
  for (int c = 1; c < 256; ++c) {
    if (Cp437[c] == u && c != 0x20) return c;
  }
  for (const Alias& a : Aliases) {
    if (a.unicode == u) return a.cp437;
  }
  return -1;
}

size_t decodeUtf8(const char* text, size_t available, int32_t* u) {
  if (available == 0) {
    *u = -1;
    return 0;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  uint8_t lead = s[0];
  if (lead < 0x80) {
    *u = lead;
    return 1;
  }
  int length;
  uint32_t value;
  // The second byte's allowed range excludes overlong forms, surrogates and values
  // above U+10FFFF, so a checked second byte leaves only plain continuation bytes.
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    *u = -1;
    return 1;
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<size_t>(i) >= available || s[i] < low || s[i] > high) {
      *u = -1;
      return static_cast<size_t>(i);
    }
    value = (value << 6) | (s[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  *u = static_cast<int32_t>(value);
  return static_cast<size_t>(length);
}

size_t utf8ToCp437(const char* utf8, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  size_t remaining = 0;
  while (utf8[remaining] != 0) ++remaining;
  size_t written = 0;
  while (remaining > 0 && written + 1 < capacity) {
    int32_t u;
    size_t used = decodeUtf8(utf8, remaining, &u);
    utf8 += used;
    remaining -= used;
    int c = u < 0 ? -1 : unicodeToCp437(static_cast<char32_t>(u));
    out[written++] = static_cast<char>(c < 0 ? '?' : c);
  }
  out[written] = 0;
  return written;
}

size_t cp437ToUtf8(const char* cp437, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  size_t written = 0;
  for (; *cp437 != 0; ++cp437) {
    char32_t u = cp437ToUnicode(static_cast<uint8_t>(*cp437));
    char bytes[3];
    size_t n;
    if (u < 0x80) {
      bytes[0] = static_cast<char>(u);
      n = 1;
    } else if (u < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (u >> 6));
      bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      bytes[0] = static_cast<char>(0xE0 | (u >> 12));
      bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
      n = 3;
    }
    if (written + n + 1 > capacity) break;
    for (size_t i = 0; i < n; ++i) out[written++] = bytes[i];
  }
  out[written] = 0;
  return written;
}

std::string utf8ToCp437(const std::string& utf8) {
  // Never longer than its UTF-8 form.
  std::string out(utf8.size() + 1, '\0');
  out.resize(utf8ToCp437(utf8.c_str(), out.data(), out.size()));
  return out;
}

std::string cp437ToUtf8(const std::string& cp437) {
  // At most three UTF-8 bytes for each code page character.
  std::string out(cp437.size() * 3 + 1, '\0');
  out.resize(cp437ToUtf8(cp437.c_str(), out.data(), out.size()));
  return out;
}
