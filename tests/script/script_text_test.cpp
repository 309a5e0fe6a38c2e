// The script's text form: every .c&d comes back from its text byte for byte, a hand-written
// text gives the bytes the editor would save, and a faulty line is named with what was
// expected there.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "files/codepage.h"
#include "script/script_file.h"
#include "script/script_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A literal's bytes, its zeros included.
template <size_t N>
std::string B(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// Binary to text to binary; the text must read as text, and the bytes come back.
void expectRoundTrip(const Bytes& binary) {
  const std::string text = scriptToText(binary.data(), binary.size());
  EXPECT_TRUE(isScriptText(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << text;
  Bytes back;
  ScriptTextError error;
  ASSERT_TRUE(scriptFromText(text, back, error)) << "line " << error.line << ": " << error.message << "\n" << text;
  EXPECT_EQ(back, binary) << text;
}

std::string textOf(const std::string& binary) {
  return scriptToText(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
}

struct RoundTripCase {
  const char* what;
  std::string binary;
};

TEST(ScriptText, EveryKindOfScriptComesBackByteForByte) {
  const std::string manyRows = [] {
    std::string s("\x00\x01", 2);
    for (int i = 0; i < 200; ++i) s += '\x04';
    return s;
  }();
  const std::string longName = B("\x00\x00\x02") + std::string(79, 'A') + B("\x00\xFF");
  const RoundTripCase cases[] = {
      {"the example: IN and NADA, sound, animation 3, stop",
       B("\x01\x00\x02" "C:\\A.VOC\x00\x03" "C:\\B.FLI\x00\x03\x00\x04\xFF")},
      {"an empty table", B("\x02\x02\xFF")},
      {"every code, a used empty row between", B("\x00\x00\x00\x01\x04\x05\x00\xFF")},
      {"200 rows", manyRows + "\xFF"},
      {"a name of 79 characters", longName},
      {"counts at the ends of what the table holds",
       B("\x00\x00\x03" "A\x00\x19\xFC\x03" "B\x00\x0F\x27\x03" "C\x00\x00\x00\xFF")},
      {"a host name in UTF-8 with blanks", "\x00\x00\x02/home/ana/m\xC3\xBAsica/el gong.voc" + B("\x00\xFF")},
      {"a DOS name in code page 437", B("\x00\x00\x02" "C:\\M\xA3SICA\\GONG.VOC\x00\xFF")},
      {"a name with Esc in it", B("\x00\x00\x02" "GONG\x1B[31m.VOC\x00\xFF")},
      {"names with quotes, backslashes and blanks at their ends",
       B("\x00\x00\x02 \"a\\b\" \x00\x03\"q\x00\x01\x00\x02\\\\x41\t\x00\xFF")},
      {"an empty name", B("\x00\x00\x02\x00\x03\x00\x05\x00\xFF")},
      {"a C1 control in a UTF-8 name", B("\x00\x00\x02" "a\xC2\x9B" "b\x00\xFF")},
      {"bytes after the end byte", B("\x00\x00\x04\xFF" "trailing\x00\x01\xFF")},
      {"the whole-sounds trailer", B("\x01\x02\x04\xFF" "CLIPSHOW\x01")},
      {"the whole-sounds trailer behind no rows", B("\x00\x00\xFF" "CLIPSHOW\x01")},
      {"a trailer of other bits", B("\x00\x00\x04\xFF" "CLIPSHOW\x03")},
      {"a trailer of no bits", B("\x00\x00\x04\xFF" "CLIPSHOW\x00")},
      {"a trailer and a byte more", B("\x00\x00\x04\xFF" "CLIPSHOW\x01\x01")},
      {"a trailer cut short", B("\x00\x00\x04\xFF" "CLIPSHOW")},
      {"a trailer without the end byte", B("\x00\x00\x04" "CLIPSHOW\x01")},
      {"no end byte", B("\x01\x02\x05")},
      {"only the fades", B("\x01\x02")},
      {"a code above 5", B("\x00\x00\x04\x07" "X\x00\x01\x00\x05\xFF")},
      {"a name of 80 characters", B("\x00\x00\x02") + std::string(80, 'B') + B("\x00\xFF")},
      {"a count outside -999 to 9999", B("\x00\x00\x03" "A\x00\x20\x4E\xFF")},
      {"cut inside a name", B("\x00\x00\x02" "GON")},
      {"cut inside a count", B("\x00\x00\x03" "A\x00\x01")},
      {"201 rows", manyRows + "\x05\xFF"},
      {"a fade byte above 2", B("\x07\x00\x04\xFF")},
      {"one byte", B("\x01")},
      {"no byte at all", ""},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectRoundTrip(bytesOf(c.binary));
  }
}

TEST(ScriptText, TheScriptSeedsComeBackByteForByte) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(CLIPSHOW_SCRIPT_SEEDS)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    expectRoundTrip(Bytes(std::istreambuf_iterator<char>(in), {}));
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

// Random changes to real scripts, as a fuzzer makes them, with a fixed seed.
TEST(ScriptText, FuzzedScriptsComeBackByteForByte) {
  std::mt19937 random(2026);
  const std::string seeds[] = {
      B("\x01\x00\x02" "C:\\A.VOC\x00\x03" "C:\\B.FLI\x00\x03\x00\x04\xFF"),
      B("\x00\x02\x02/home/ana/m\xC3\xBAsica.voc\x00\x05\x01\xFF"),
  };
  for (int round = 0; round < 20000; ++round) {
    Bytes b = bytesOf(seeds[round % 2]);
    for (int edits = 1 + int(random() % 4); edits > 0; --edits) {
      const size_t at = random() % (b.size() + 1);
      switch (random() % 3) {
        case 0: if (at < b.size()) b[at] = uint8_t(random()); break;
        case 1: b.insert(b.begin() + long(at), uint8_t(random())); break;
        default: if (at < b.size()) b.erase(b.begin() + long(at)); break;
      }
    }
    expectRoundTrip(b);
    if (HasFailure()) return;
  }
}

TEST(ScriptText, EveryCodePage437ByteOfANameComesBack) {
  std::string name;
  for (int c = 1; c < 256; ++c) name += char(c);
  // 255 bytes make more than one name of at most 79.
  for (size_t from = 0; from < name.size(); from += 79)
    expectRoundTrip(bytesOf(B("\x00\x00\x02") + name.substr(from, 79) + B("\x00\xFF")));
}

// Exactly the trailer of whole sounds is a line of its own; any other bytes behind the end
// byte stay bytes.
TEST(ScriptText, WholeSoundsIsALineForExactlyItsTrailer) {
  const std::string head =
      "# CLIPSHOW script: clipshow-script from-text makes the .c&d of it.\n"
      "names UTF-8\n"
      "fade-in IN\n"
      "fade-out NADA\n";
  EXPECT_EQ(textOf(B("\x01\x00\x04\xFF" "CLIPSHOW\x01")), head + "whole-sounds\nstop\n");
  EXPECT_EQ(textOf(B("\x01\x00\x04\xFF" "CLIPSHOW\x03")),
            head + "stop\nafter-end 43 4c 49 50 53 48 4f 57 03\n");
  EXPECT_EQ(textOf(B("\x01\x00\x04\xFF" "CLIPSHOW\x01\x00")),
            head + "stop\nafter-end 43 4c 49 50 53 48 4f 57 01 00\n");
}

TEST(ScriptText, AScriptReadsAsTheEditorsTable) {
  EXPECT_EQ(textOf(B("\x01\x02\x02" "C:\\SHOW\\GONG.VOC\x00\x03" "C:\\SHOW\\INTRO.FLI\x00\x03\x00"
                               "\x05\x04\x01\x00\xFF")),
            "# CLIPSHOW script: clipshow-script from-text makes the .c&d of it.\n"
            "names UTF-8\n"
            "fade-in IN\n"
            "fade-out OUT\n"
            "sound C:\\SHOW\\GONG.VOC\n"
            "animation C:\\SHOW\\INTRO.FLI 3\n"
            "wait\n"
            "stop\n"
            "end\n"
            "empty\n");
  EXPECT_EQ(textOf(B("\x00\x00\x02" "C:\\M\xA3SICA\\GONG.VOC\x00\x03 a\x00\xFF\xFF\x02" "GONG\x1B.VOC\x00\xFF")),
            "# CLIPSHOW script: clipshow-script from-text makes the .c&d of it.\n"
            "names CP437\n"
            "fade-in NADA\n"
            "fade-out NADA\n"
            "sound C:\\MúSICA\\GONG.VOC\n"
            "animation \" a\" -1\n"
            "sound \"GONG\\x1b.VOC\"\n");
  EXPECT_EQ(textOf(B("\x00\x01\x04\x07" "A\x00\xFF")),
            "# CLIPSHOW script: clipshow-script from-text makes the .c&d of it.\n"
            "names UTF-8\n"
            "fade-in NADA\n"
            "fade-out IN\n"
            "stop\n"
            "# Not a script the editor shows as it is (an instruction code above 5): its bytes from here on.\n"
            "damaged 07 41 00 ff\n");
}

struct HandWritten {
  const char* what;
  std::string text;
  std::string binary;
};

TEST(ScriptText, AHandWrittenScriptGivesTheBytesTheEditorSaves) {
  const HandWritten cases[] = {
      {"fades left out are NADA; comments, blank lines and CRLF",
       "# a show\r\n\r\nsound GONG.VOC\r\n  # indented\r\nwait\r\n", B("\x00\x00\x02GONG.VOC\x00\x05\xFF")},
      {"words in any case, blanks around them",
       "\xEF\xBB\xBF" "Fade-Out out\n\tANIMATION   my show/intro.fli    12  \nStop\n",
       B("\x00\x02\x03my show/intro.fli\x00\x0C\x00\x04\xFF")},
      {"a negative count, a quoted name with escapes",
       "animation \"a \\\"b\\\" \\\\ \\x01\" -3\n", B("\x00\x00\x03" "a \"b\" \\ \x01\x00\xFD\xFF\xFF")},
      {"code page 437 names", "names cp437\nsound C:\\MúSICA\\É.VOC\n",
       B("\x00\x00\x02" "C:\\M\xA3SICA\\\x90.VOC\x00\xFF")},
      {"no rows at all", "fade-in OUT\n", B("\x02\x00\xFF")},
      {"whole sounds, in any case, among the fades", "fade-in IN\nWhole-Sounds\nfade-out OUT\nwait\n",
       B("\x01\x02\x05\xFF" "CLIPSHOW\x01")},
  };
  for (const HandWritten& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    ScriptTextError error;
    ASSERT_TRUE(scriptFromText(c.text, bytes, error)) << error.line << ": " << error.message;
    EXPECT_EQ(bytes, bytesOf(c.binary));
    ScriptTable table;
    uint8_t fadeIn, fadeOut;
    EXPECT_EQ(decodeScript(bytes.data(), bytes.size(), table, fadeIn, fadeOut), ScriptLoadStatus::Complete);
  }
}

struct Faulty {
  std::string text;
  int line;
  const char* expected;  // the start of the message
};

TEST(ScriptText, AFaultyLineIsNamedWithWhatWasExpected) {
  const std::string rows200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "stop\n";
    return s;
  }();
  const Faulty cases[] = {
      {"sound A.VOC\nanimation B.FLI\n", 2, "expected the animation's file name and then its count"},
      {"animation B.FLI x\n", 1, "expected the animation's count, a whole number from -999 to 9999"},
      {"animation B.FLI 10000\n", 1, "expected the animation's count, a whole number from -999 to 9999"},
      {"\n\nsound\n", 3, "expected a file name after sound"},
      {"sound " + std::string(80, 'N') + "\n", 1, "expected a name of at most 79 bytes"},
      {"play A.VOC\n", 1, "expected a row (sound, animation, stop, wait, end, empty)"},
      {"fade-in WHITE\n", 1, "expected NADA, IN or OUT after fade-in"},
      {"fade-in IN\nfade-in OUT\n", 2, "expected fade-in once only"},
      {"stop\nfade-out OUT\n", 2, "expected fade-out before the first row"},
      {"stop now\n", 1, "expected nothing more after stop"},
      {"sound \"A.VOC\" x\n", 1, "expected nothing more after the name"},
      {"sound \"A.VOC\n", 1, "expected the closing quote of the name"},
      {"sound \"A\\q\"\n", 1, "expected \\\\, \\\" or \\x and two hex digits"},
      {"sound \"A\\x00\"\n", 1, "a name cannot hold the byte 00"},
      {"names CP437\nsound 中.VOC\n", 2, "expected characters of code page 437"},
      {"names latin1\n", 1, "expected UTF-8 or CP437 after names"},
      {rows200 + "wait\n", 201, "expected at most 200 rows"},
      {"no-end-byte\nstop\n", 2, "expected nothing after no-end-byte"},
      {"damaged 07 zz\n", 1, "expected bytes as pairs of hex digits after damaged"},
      {"after-end 41\nstop\n", 2, "expected more after-end lines only"},
      {"whole-sounds\nwhole-sounds\n", 2, "expected whole-sounds once only"},
      {"stop\nwhole-sounds\n", 2, "expected whole-sounds before the first row"},
      {"whole-sounds yes\n", 1, "expected nothing after whole-sounds"},
      {"whole-sounds\nstop\nafter-end 41\n", 3, "expected no after-end line with whole-sounds"},
      {"whole-sounds\nno-end-byte\n", 2, "expected no no-end-byte line with whole-sounds"},
      {"after-end 41\nwhole-sounds\n", 2, "expected more after-end lines only"},
      {"stop\nsound A\x1B.VOC\n", 2, "expected UTF-8 text without control characters"},
  };
  for (const Faulty& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    Bytes bytes;
    ScriptTextError error;
    ASSERT_FALSE(scriptFromText(c.text, bytes, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message.rfind(c.expected, 0), 0u) << error.message;
  }
}

TEST(ScriptText, TextIsToldFromACndByWhatItHolds) {
  const struct {
    std::string bytes;
    bool text;
  } cases[] = {
      {"sound A.VOC\n", true},
      {"fade-in IN\r\n\tstop\r\n", true},
      {"# só un comentario\n", true},
      {B("\x00\x00\xFF"), false},
      {B("\x01\x02\x02" "A.VOC\x00\xFF"), false},
      {B("\x02\x00"), false},
      {"sound \xA3.VOC\n", false},  // not UTF-8
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isScriptText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text)
        << c.bytes;
}

TEST(ScriptText, PrintableTextEscapesControlsAndBytesThatAreNotUtf8) {
  EXPECT_EQ(printableText("GONG\x1B[2J.VOC"), "GONG\\x1b[2J.VOC");
  EXPECT_EQ(printableText("a\x07\x7F" "b\r\n"), "a\\x07\\x7fb\\x0d\\x0a");
  EXPECT_EQ(printableText("C:\\M\xA3SICA"), "C:\\M\\xa3SICA");
  EXPECT_EQ(printableText("x\xC2\x9B" "31m"), "x\\xc2\\x9b31m");
  EXPECT_EQ(printableText("/home/ana/música/el gong.voc"), "/home/ana/música/el gong.voc");
}

}  // namespace
