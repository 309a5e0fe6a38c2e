#include "script/script_text.h"

#include <algorithm>
#include <cstdio>

#include "files/codepage.h"
#include "script/script_file.h"

namespace {

// The .c&d's one rule, as the reader and the writer of script_file.cpp keep it.
bool hasName(uint8_t code) { return code != 0 && code != 1 && code != 4 && code != 5; }
bool hasCount(uint8_t code) { return hasName(code) && code != 2; }

const char* const FadeNames[FadeModeCount] = {"NADA", "IN", "OUT"};
// Row keywords by instruction code.
const char* const RowWords[HighestInstructionCode + 1] = {"empty", "end", "sound", "animation", "stop", "wait"};

// The C0 controls, DEL and the C1 range, which terminals obey as well.
bool isControl(char32_t u) { return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0); }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | u >> 6);
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | u >> 12);
    out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | u >> 18);
    out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

void appendHexByte(std::string& out, uint8_t b) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02x", b);
  out += text;
}

bool validUtf8(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    int32_t u;
    at += decodeUtf8(bytes.data() + at, bytes.size() - at, &u);
    if (u < 0) return false;
  }
  return true;
}

// One entry of a .c&d that the text shows as a row.
struct Entry {
  uint8_t code;
  std::string name;  // the .c&d's bytes
  int count;
};

// A .c&d taken apart into what the text shows and the bytes it carries as they are.
struct Parsed {
  bool fades = false;  // the fade bytes are 0 to 2
  uint8_t fadeIn = 0, fadeOut = 0;
  std::vector<Entry> entries;
  enum class Tail { EndByte, NoEndByte, Damaged } tail = Tail::EndByte;
  size_t rest = 0;  // the carried bytes from here: behind the end byte, or the damage on
  bool wholeSounds = false;  // behind the end byte, exactly the trailer of that option alone
  const char* why = "";
};

Parsed parseBinary(const uint8_t* data, size_t size) {
  Parsed p;
  p.tail = Parsed::Tail::Damaged;
  if (size < 2 || data[0] >= FadeModeCount || data[1] >= FadeModeCount) {
    p.why = size < 2 ? "the file ends before its two fade bytes" : "a fade byte is not 0, 1 or 2";
    return p;
  }
  p.fades = true;
  p.fadeIn = data[0];
  p.fadeOut = data[1];
  size_t at = 2;
  for (;;) {
    p.rest = at;
    if (at == size) {
      p.tail = Parsed::Tail::NoEndByte;
      return p;
    }
    const uint8_t code = data[at];
    if (code == ScriptEndByte) {
      p.tail = Parsed::Tail::EndByte;
      p.rest = at + 1;
      // Other bits, known or not, stay bytes, so that the .c&d comes back as it was.
      p.wholeSounds = size - p.rest == ScriptOptionsTrailerSize &&
                      std::equal(ScriptOptionsMark, ScriptOptionsMark + sizeof ScriptOptionsMark, data + p.rest) &&
                      data[size - 1] == ScriptSoundsWhole;
      if (p.wholeSounds) p.rest = size;
      return p;
    }
    if (p.entries.size() == size_t(TableRows)) {
      p.why = "more than 200 rows";
      return p;
    }
    if (code > HighestInstructionCode) {
      p.why = "an instruction code above 5";
      return p;
    }
    Entry e{code, "", 0};
    size_t next = at + 1;
    if (hasName(code)) {
      size_t end = next;
      while (end < size && data[end] != 0) ++end;
      if (end == size) {
        p.why = "the file ends inside a row";
        return p;
      }
      if (end - next > size_t(FileNameSize - 1)) {
        p.why = "a name of more than 79 bytes";
        return p;
      }
      e.name.assign(reinterpret_cast<const char*>(data + next), end - next);
      next = end + 1;
      if (hasCount(code)) {
        if (size - next < 2) {
          p.why = "the file ends inside a row";
          return p;
        }
        e.count = static_cast<int16_t>(static_cast<uint16_t>(data[next] | data[next + 1] << 8));
        if (e.count < LowestRepeatCount || e.count > HighestRepeatCount) {
          p.why = "a count outside -999 to 9999";
          return p;
        }
        next += 2;
      }
    }
    p.entries.push_back(e);
    at = next;
  }
}

void appendHexLines(std::string& out, const char* word, const uint8_t* bytes, size_t count) {
  for (size_t line = 0; line < count; line += 16) {
    out += word;
    for (size_t i = line; i < count && i < line + 16; ++i) {
      char text[4];
      std::snprintf(text, sizeof text, " %02x", bytes[i]);
      out += text;
    }
    out += '\n';
  }
}

// A name as the text shows it: its characters in UTF-8, in quotes when it must be.
std::string nameText(const std::string& name, bool cp437) {
  struct Piece {
    size_t span;
    bool control;
  };
  auto piece = [&](size_t at) {
    int32_t u = static_cast<uint8_t>(name[at]);
    const size_t span = cp437 ? 1 : decodeUtf8(name.data() + at, name.size() - at, &u);
    // A code page 437 byte from 0x80 up is a letter or a line drawing, never a control.
    return Piece{span, cp437 ? u < 0x20 || u == 0x7F : isControl(static_cast<char32_t>(u))};
  };
  bool quote = name.empty() || isBlank(name.front()) || name.front() == '"' || isBlank(name.back());
  for (size_t at = 0; at < name.size(); at += piece(at).span) quote = quote || piece(at).control;
  std::string shown = quote ? "\"" : "";
  for (size_t at = 0; at < name.size();) {
    const Piece p = piece(at);
    const uint8_t b = static_cast<uint8_t>(name[at]);
    if (p.control) {
      for (size_t i = 0; i < p.span; ++i) appendHexByte(shown, static_cast<uint8_t>(name[at + i]));
    } else if (quote && (b == '\\' || b == '"')) {
      shown += '\\';
      shown += static_cast<char>(b);
    } else if (cp437) {
      appendUtf8(shown, cp437ToUnicode(b));
    } else {
      shown.append(name, at, p.span);
    }
    at += p.span;
  }
  return quote ? shown + '"' : shown;
}

// A line of text: UTF-8, no control character but tab.
bool lineIsText(const std::string& line) {
  for (size_t at = 0; at < line.size();) {
    int32_t u;
    at += decodeUtf8(line.data() + at, line.size() - at, &u);
    if (u < 0 || (u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

bool isScriptText(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  for (size_t at = 0; at < size;) {
    int32_t u;
    const size_t span = decodeUtf8(reinterpret_cast<const char*>(data + at), size - at, &u);
    if (u < 0) return false;
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F) return false;
    at += span;
  }
  return true;
}

std::string scriptToText(const uint8_t* data, size_t size) {
  const Parsed p = parseBinary(data, size);
  bool cp437 = false;
  for (const Entry& e : p.entries) cp437 = cp437 || !validUtf8(e.name);

  std::string out = "# CLIPSHOW script: clipshow-script from-text makes the .c&d of it.\n";
  if (p.fades) {
    // Names in UTF-8 are the host editor's; a DOS editor's names may be code page 437.
    out += cp437 ? "names CP437\n" : "names UTF-8\n";
    out += std::string("fade-in ") + FadeNames[p.fadeIn] + "\nfade-out " + FadeNames[p.fadeOut] + "\n";
    if (p.wholeSounds) out += "whole-sounds\n";
  }
  for (const Entry& e : p.entries) {
    out += RowWords[e.code];
    if (hasName(e.code)) out += " " + nameText(e.name, cp437);
    if (hasCount(e.code)) out += " " + std::to_string(e.count);
    out += '\n';
  }
  switch (p.tail) {
    case Parsed::Tail::EndByte:
      appendHexLines(out, "after-end", data + p.rest, size - p.rest);
      break;
    case Parsed::Tail::NoEndByte: out += "no-end-byte\n"; break;
    case Parsed::Tail::Damaged:
      out += std::string("# Not a script the editor shows as it is (") + p.why + "): its bytes from here on.\n";
      appendHexLines(out, "damaged", data + p.rest, size - p.rest);
      if (p.rest == size) out += "damaged\n";  // an empty file: no byte to carry, but no fades either
      break;
  }
  return out;
}

namespace {

// One line of a text script being read, with a cursor.
struct Line {
  const std::string& text;
  size_t at;
  bool end() const { return at >= text.size(); }
  void skipBlanks() {
    while (!end() && isBlank(text[at])) ++at;
  }
  std::string word() {
    skipBlanks();
    const size_t from = at;
    while (!end() && !isBlank(text[at])) ++at;
    return text.substr(from, at - from);
  }
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The text of a name (UTF-8 characters and escaped bytes) as the .c&d's bytes; false with
// what was wrong in `message`.
bool nameBytes(const std::string& shown, bool quoted, bool cp437, std::string& bytes, std::string& message) {
  bytes.clear();
  for (size_t at = 0; at < shown.size();) {
    if (quoted && shown[at] == '\\') {
      const char next = at + 1 < shown.size() ? shown[at + 1] : 0;
      if (next == '\\' || next == '"') {
        bytes += next;
        at += 2;
        continue;
      }
      const int high = at + 2 < shown.size() ? hexDigit(shown[at + 2]) : -1;
      const int low = at + 3 < shown.size() ? hexDigit(shown[at + 3]) : -1;
      if (next != 'x' || high < 0 || low < 0) {
        message = "expected \\\\, \\\" or \\x and two hex digits after a backslash in quotes";
        return false;
      }
      if (high == 0 && low == 0) {
        message = "a name cannot hold the byte 00, which ends it in the .c&d";
        return false;
      }
      bytes += static_cast<char>(high << 4 | low);
      at += 4;
      continue;
    }
    int32_t u;
    const size_t span = decodeUtf8(shown.data() + at, shown.size() - at, &u);
    if (cp437) {
      const int c = unicodeToCp437(static_cast<char32_t>(u));
      if (c < 0) {
        message = "expected characters of code page 437 in the name (names CP437)";
        return false;
      }
      bytes += static_cast<char>(c);
    } else {
      bytes.append(shown, at, span);
    }
    at += span;
  }
  if (bytes.size() > size_t(FileNameSize - 1)) {
    message = "expected a name of at most 79 bytes, as the editor holds it; this one has " +
              std::to_string(bytes.size());
    return false;
  }
  return true;
}

// The name at the cursor: in quotes to the closing quote, else to the end of the line
// (for an animation, to the last word, its count). Leaves the cursor after it.
bool takeName(Line& line, bool beforeCount, bool cp437, std::string& bytes, std::string& message) {
  line.skipBlanks();
  if (line.end()) {
    message = "expected a file name";
    return false;
  }
  const std::string& t = line.text;
  if (t[line.at] == '"') {
    size_t close = line.at + 1;
    while (close < t.size() && t[close] != '"') close += t[close] == '\\' ? 2 : 1;
    if (close >= t.size()) {
      message = "expected the closing quote of the name";
      return false;
    }
    const std::string shown = t.substr(line.at + 1, close - line.at - 1);
    line.at = close + 1;
    if (!line.end() && !isBlank(t[line.at])) {
      message = "expected a blank after the name's closing quote";
      return false;
    }
    return nameBytes(shown, true, cp437, bytes, message);
  }
  size_t end = t.size();
  while (end > line.at && isBlank(t[end - 1])) --end;
  if (beforeCount) {
    size_t gap = end;
    while (gap > line.at && !isBlank(t[gap - 1])) --gap;
    if (gap == line.at) {
      message = "expected the animation's file name and then its count";
      return false;
    }
    end = gap;
    while (end > line.at && isBlank(t[end - 1])) --end;
  }
  const std::string shown = t.substr(line.at, end - line.at);
  line.at = end;
  return nameBytes(shown, false, cp437, bytes, message);
}

bool takeCount(Line& line, int& count) {
  const std::string w = line.word();
  size_t digits = w.size() > 0 && w[0] == '-' ? 1 : 0;
  if (w.size() == digits || w.size() - digits > 4) return false;
  for (size_t i = digits; i < w.size(); ++i)
    if (w[i] < '0' || w[i] > '9') return false;
  count = std::stoi(w);
  return count >= LowestRepeatCount && count <= HighestRepeatCount;
}

bool takeHexBytes(Line& line, std::vector<uint8_t>& out) {
  for (std::string w = line.word(); !w.empty(); w = line.word()) {
    if (w.size() != 2 || hexDigit(w[0]) < 0 || hexDigit(w[1]) < 0) return false;
    out.push_back(static_cast<uint8_t>(hexDigit(w[0]) << 4 | hexDigit(w[1])));
  }
  return true;
}

}  // namespace

bool scriptFromText(const std::string& text, std::vector<uint8_t>& bytes, ScriptTextError& error) {
  bytes.clear();
  int fadeIn = -1, fadeOut = -1;
  bool cp437 = false, namesGiven = false, wholeSounds = false;
  std::vector<uint8_t> rows;
  int rowCount = 0;
  enum class Tail { None, NoEndByte, AfterEnd, Damaged } tail = Tail::None;
  std::vector<uint8_t> carried;

  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
  for (int number = 1; start < text.size() || number == 1; ++number) {
    size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    std::string content = text.substr(start, stop - start);
    start = stop + 1;
    if (!content.empty() && content.back() == '\r') content.pop_back();
    auto fault = [&](const std::string& message) {
      error = {number, message};
      bytes.clear();
      return false;
    };
    if (!lineIsText(content))
      return fault("expected UTF-8 text without control characters (a .c&d is read as a .c&d, not as text)");
    Line line{content, 0};
    const std::string word = lower(line.word());
    if (word.empty() || word[0] == '#') continue;
    auto nothingMore = [&]() {
      line.skipBlanks();
      return line.end();
    };
    if (tail != Tail::None && !((tail == Tail::AfterEnd && word == "after-end") ||
                                (tail == Tail::Damaged && word == "damaged")))
      return fault(tail == Tail::NoEndByte ? "expected nothing after no-end-byte"
                                           : "expected more " + std::string(tail == Tail::AfterEnd ? "after-end"
                                                                                                   : "damaged") +
                                                 " lines only, at the end");
    const bool beforeRows = rowCount == 0;
    if (word == "fade-in" || word == "fade-out") {
      int& fade = word == "fade-in" ? fadeIn : fadeOut;
      if (fade >= 0) return fault("expected " + word + " once only");
      if (!beforeRows) return fault("expected " + word + " before the first row");
      const std::string value = line.word();
      for (int m = 0; m < FadeModeCount; ++m)
        if (lower(value) == lower(FadeNames[m])) fade = m;
      if (fade < 0 || !nothingMore()) return fault("expected NADA, IN or OUT after " + word);
    } else if (word == "names") {
      if (namesGiven) return fault("expected names once only");
      if (!beforeRows) return fault("expected names before the first row");
      const std::string value = lower(line.word());
      namesGiven = true;
      cp437 = value == "cp437";
      if ((value != "cp437" && value != "utf-8") || !nothingMore())
        return fault("expected UTF-8 or CP437 after names");
    } else if (word == "whole-sounds") {
      if (wholeSounds) return fault("expected whole-sounds once only");
      if (!beforeRows) return fault("expected whole-sounds before the first row");
      if (!nothingMore()) return fault("expected nothing after whole-sounds");
      wholeSounds = true;
    } else if (wholeSounds && (word == "no-end-byte" || word == "after-end" || word == "damaged")) {
      // The option is the one thing behind the end byte; any other bytes there are a file
      // whose text is after-end lines alone.
      return fault("expected no " + word + " line with whole-sounds, whose trailer is all that follows the "
                   "end byte (as bytes: after-end 43 4c 49 50 53 48 4f 57 01)");
    } else if (word == "no-end-byte") {
      if (!nothingMore()) return fault("expected nothing after no-end-byte");
      tail = Tail::NoEndByte;
    } else if (word == "after-end" || word == "damaged") {
      tail = word == "after-end" ? Tail::AfterEnd : Tail::Damaged;
      if (!takeHexBytes(line, carried)) return fault("expected bytes as pairs of hex digits after " + word);
    } else {
      int code = -1;
      for (int c = 0; c <= HighestInstructionCode; ++c)
        if (word == RowWords[c]) code = c;
      if (code < 0)
        return fault("expected a row (sound, animation, stop, wait, end, empty), a fade (fade-in, fade-out), "
                     "names, whole-sounds or a comment; found \"" +
                     word + "\"");
      if (rowCount == TableRows) return fault("expected at most 200 rows, as the editor's table holds");
      rows.push_back(static_cast<uint8_t>(code));
      if (hasName(static_cast<uint8_t>(code))) {
        std::string name, message;
        if (!takeName(line, hasCount(static_cast<uint8_t>(code)), cp437, name, message))
          return fault(message + " after " + word);
        rows.insert(rows.end(), name.begin(), name.end());
        rows.push_back(0);
      }
      if (hasCount(static_cast<uint8_t>(code))) {
        int count = 0;
        if (!takeCount(line, count))
          return fault("expected the animation's count, a whole number from -999 to 9999, after its name");
        rows.push_back(static_cast<uint8_t>(count & 0xFF));
        rows.push_back(static_cast<uint8_t>((count >> 8) & 0xFF));
      }
      if (!nothingMore())
        return fault("expected nothing more after " + std::string(hasCount(static_cast<uint8_t>(code))
                                                                      ? "the animation's count"
                                                                  : hasName(static_cast<uint8_t>(code))
                                                                      ? "the name"
                                                                      : word));
      ++rowCount;
    }
  }

  // A file whose fade bytes the editor cannot show is carried whole.
  const bool whole = tail == Tail::Damaged && fadeIn < 0 && fadeOut < 0 && rowCount == 0 && !namesGiven;
  if (!whole) {
    bytes.push_back(static_cast<uint8_t>(fadeIn < 0 ? 0 : fadeIn));
    bytes.push_back(static_cast<uint8_t>(fadeOut < 0 ? 0 : fadeOut));
  }
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  if (tail == Tail::None || tail == Tail::AfterEnd) bytes.push_back(ScriptEndByte);
  if (wholeSounds) {
    bytes.insert(bytes.end(), ScriptOptionsMark, ScriptOptionsMark + sizeof ScriptOptionsMark);
    bytes.push_back(ScriptSoundsWhole);
  }
  bytes.insert(bytes.end(), carried.begin(), carried.end());
  return true;
}

std::string printableText(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    int32_t u;
    const size_t span = decodeUtf8(text.data() + at, text.size() - at, &u);
    if (u < 0 || isControl(static_cast<char32_t>(u))) {
      for (size_t i = 0; i < span; ++i) appendHexByte(out, static_cast<uint8_t>(text[at + i]));
    } else {
      out.append(text, at, span);
    }
    at += span;
  }
  return out;
}
