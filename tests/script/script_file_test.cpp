#include "script/script_file.h"
#include "tests/support/script_bytes.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct RowText {
  uint8_t code;
  std::string fileName;
  std::string repeatText;
};

void setRow(ScriptTable& table, int i, uint8_t code, const char* name, const char* repeat) {
  ScriptRow& row = table.rows[i];
  row.used = 1;
  row.code = code;
  std::strncpy(row.fileName, name, FileNameSize - 1);
  std::strncpy(row.repeatText, repeat, RepeatTextSize - 1);
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeated(uint8_t value, size_t n) { return Bytes(n, value); }

// The table's limits, whatever was loaded: codes 0..5, both texts terminated inside
// their fields, used rows one block from row 0, every row after it all zero.
void expectTableLimits(const ScriptTable& table) {
  const int used = usedRowCount(table);
  for (int i = 0; i < TableRows; ++i) {
    const ScriptRow& row = table.rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_LE(row.code, HighestInstructionCode);
    EXPECT_LT(strnlen(row.fileName, FileNameSize), size_t{FileNameSize});
    EXPECT_LT(strnlen(row.repeatText, RepeatTextSize), size_t{RepeatTextSize});
    EXPECT_EQ(row.used, i < used ? 1 : 0);
    if (i >= used) {
      static const ScriptRow zero{};
      EXPECT_EQ(std::memcmp(&row, &zero, sizeof row), 0);
    }
  }
}

void expectRows(const ScriptTable& table, const std::vector<RowText>& rows) {
  ASSERT_EQ(usedRowCount(table), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(table.rows[i].code, rows[i].code);
    EXPECT_EQ(std::string(table.rows[i].fileName), rows[i].fileName);
    EXPECT_EQ(std::string(table.rows[i].repeatText), rows[i].repeatText);
  }
}

// A table with guard bytes on both sides, to see that a load writes only inside it.
struct GuardedTable {
  uint8_t before[64];
  ScriptTable table;
  uint8_t after[64];
};

struct Decoded {
  ScriptLoadStatus status;
  uint8_t fadeIn;
  uint8_t fadeOut;
};

// Decodes into a table full of leftovers from an earlier script, to show a load
// replaces every row.
Decoded decodeOverLeftovers(const Bytes& bytes, GuardedTable& guarded) {
  std::memset(&guarded, 0xA5, sizeof guarded);
  Decoded result;
  result.fadeIn = result.fadeOut = 0x77;
  result.status = decodeScript(bytes.data(), bytes.size(), guarded.table, result.fadeIn, result.fadeOut);
  for (uint8_t b : guarded.before) EXPECT_EQ(b, 0xA5);
  for (uint8_t b : guarded.after) EXPECT_EQ(b, 0xA5);
  expectTableLimits(guarded.table);
  return result;
}

const Bytes exampleFile = Bytes{0x01, 0x00} + Bytes{0x02} + text("C:\\A.VOC") + Bytes{0x00} + Bytes{0x03} +
                          text("C:\\B.FLI") + Bytes{0x00, 0x03, 0x00} + Bytes{0x04, 0xFF};

TEST(ScriptFile, ExampleScriptEncodesToItsBytes) {
  ScriptTable table{};
  setRow(table, 0, 2, "C:\\A.VOC", "");
  setRow(table, 1, 3, "C:\\B.FLI", "3");
  setRow(table, 2, 4, "", "");
  EXPECT_EQ(encodeScript(table, 1, 0), exampleFile);
}

TEST(ScriptFile, ExampleBytesDecodeToItsScript) {
  GuardedTable guarded;
  const Decoded d = decodeOverLeftovers(exampleFile, guarded);
  EXPECT_EQ(d.status, ScriptLoadStatus::Complete);
  EXPECT_EQ(d.fadeIn, 1);
  EXPECT_EQ(d.fadeOut, 0);
  expectRows(guarded.table, {{2, "C:\\A.VOC", ""}, {3, "C:\\B.FLI", "3"}, {4, "", ""}});
}

TEST(ScriptFile, EmptyTableIsTheTwoFadesAndTheEndByte) {
  ScriptTable table{};
  // An unused row 0 ends the script even when later rows are in use.
  setRow(table, 1, 4, "", "");
  const Bytes bytes = encodeScript(table, 2, 1);
  EXPECT_EQ(bytes, (Bytes{2, 1, 0xFF}));

  for (const Bytes& file : {bytes, Bytes{2, 1}}) {
    GuardedTable guarded;
    const Decoded d = decodeOverLeftovers(file, guarded);
    EXPECT_EQ(d.status, ScriptLoadStatus::Complete);
    EXPECT_EQ(d.fadeIn, 2);
    EXPECT_EQ(d.fadeOut, 1);
    EXPECT_EQ(usedRowCount(guarded.table), 0);
  }
}

TEST(ScriptFile, EncodingStopsAtTheFirstUnusedRow) {
  ScriptTable table{};
  setRow(table, 0, 5, "", "");
  setRow(table, 1, 1, "", "");
  setRow(table, 3, 2, "LOST.VOC", "");
  EXPECT_EQ(encodeScript(table, 0, 0), (Bytes{0, 0, 5, 1, 0xFF}));
}

// Every instruction code, a used empty row between instructions, rows whose code no
// longer has a file but still hold a name and a count, and all 200 rows in use.
TEST(ScriptFile, VariedFullTableComesBackWithCountsNormalised) {
  struct CountCase {
    const char* typed;
    const char* loaded;
  };
  const CountCase counts[] = {{"3", "3"},     {"007", "7"},     {"abc", "0"},     {"", "0"},
                              {"-3", "-3"},   {" 12", "12"},    {"12x", "12"},    {"+5", "5"},
                              {"999", "999"}, {"9999", "9999"}, {"-999", "-999"}, {"0", "0"}};
  const int countCases = sizeof counts / sizeof counts[0];

  ScriptTable table{};
  std::vector<RowText> expected;
  for (int i = 0; i < TableRows; ++i) {
    const uint8_t code = static_cast<uint8_t>(i % 6);
    const std::string name = "C:\\DIR" + std::to_string(i) + "\\F" + std::to_string(i) + ".EXT";
    const CountCase& count = counts[i % countCases];
    setRow(table, i, code, name.c_str(), count.typed);
    expected.push_back({code, code == 2 || code == 3 ? name : "", code == 3 ? count.loaded : ""});
  }
  // The longest name the field holds.
  const std::string longest(FileNameSize - 1, 'L');
  setRow(table, 3, 3, longest.c_str(), "42");
  expected[3] = {3, longest, "42"};
  // A sound row changed to "stop sound" keeps its name in the table only.
  setRow(table, 4, 4, "C:\\SONIDO.VOC", "");
  // An empty name on a sound row.
  setRow(table, 8, 2, "", "");
  expected[8] = {2, "", ""};

  const Bytes bytes = encodeScript(table, 2, 1);
  GuardedTable guarded;
  const Decoded d = decodeOverLeftovers(bytes, guarded);
  EXPECT_EQ(d.status, ScriptLoadStatus::Complete);
  EXPECT_EQ(d.fadeIn, 2);
  EXPECT_EQ(d.fadeOut, 1);
  expectRows(guarded.table, expected);
  // Once normalised the table encodes to the same bytes.
  EXPECT_EQ(encodeScript(guarded.table, d.fadeIn, d.fadeOut), bytes);
}

TEST(ScriptFile, CountWordsAreTheLowSixteenBitsOfTheCount) {
  struct Case {
    const char* repeatText;
    uint8_t low, high;
  };
  const Case cases[] = {
      {"3", 3, 0}, {"-3", 0xFD, 0xFF}, {"9999", 0x0F, 0x27}, {"-999", 0x19, 0xFC}, {"x", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeatText);
    ScriptTable table{};
    setRow(table, 0, 3, "A", c.repeatText);
    EXPECT_EQ(encodeScript(table, 0, 0), (Bytes{0, 0, 3, 'A', 0, c.low, c.high, 0xFF}));
  }
}

// Fields that lost their terminator, codes and fades out of range: the writer stays
// inside each field and writes only what reads back as it was written.
TEST(ScriptFile, EncoderKeepsToTheFieldsAndToValidValues) {
  ScriptTable table{};
  table.rows[0].used = 1;
  table.rows[0].code = 3;
  std::memset(table.rows[0].fileName, 'N', FileNameSize);
  std::memcpy(table.rows[0].repeatText, "12345", RepeatTextSize);
  setRow(table, 1, 9, "X.FLI", "7");
  setRow(table, 2, 0xFF, "", "");

  const Bytes bytes = encodeScript(table, 3, 0xFF);
  const Bytes expected =
      Bytes{0, 0} + Bytes{3} + repeated('N', FileNameSize - 1) + Bytes{0, 0xD2, 0x04} + Bytes{0, 0, 0xFF};
  EXPECT_EQ(bytes, expected);
}

struct MalformedCase {
  const char* what;
  Bytes file;
  uint8_t fadeIn, fadeOut;
  std::vector<RowText> rows;
};

const std::string name79(FileNameSize - 1, 'n');
const std::string name80(FileNameSize, 'n');

std::vector<MalformedCase> damagedFiles() {
  return {
      {"no bytes at all", {}, 0, 0, {}},
      {"only the start fade", {2}, 2, 0, {}},
      {"start fade above 2", {3, 1, 4, 0xFF}, 0, 1, {{4, "", ""}}},
      {"end fade above 2", {1, 0xFF}, 1, 0, {}},
      {"end inside a name", Bytes{0, 0, 4, 3} + text("C:\\B.F"), 0, 0, {{4, "", ""}}},
      {"end right after a code that takes a name", {0, 0, 5, 2}, 0, 0, {{5, "", ""}}},
      {"end before the count word",
       Bytes{0, 0, 2} + text("A.VOC") + Bytes{0, 3} + text("B.FLI") + Bytes{0},
       0,
       0,
       {{2, "A.VOC", ""}}},
      {"end inside the count word", Bytes{0, 0, 3} + text("B.FLI") + Bytes{0, 7}, 0, 0, {}},
      {"name of 80 characters",
       Bytes{1, 2, 2} + text(name80) + Bytes{0, 3} + text("B") + Bytes{0, 2, 0, 0xFF},
       1,
       2,
       {{2, "", ""}, {3, "B", "2"}}},
      {"name of 300 characters on an animation",
       Bytes{0, 0, 3} + repeated('x', 300) + Bytes{0, 5, 0, 4, 0xFF},
       0,
       0,
       {{3, "", "5"}, {4, "", ""}}},
      {"long name cut by the end of the file", Bytes{0, 0, 1, 2} + repeated('x', 100), 0, 0, {{1, "", ""}}},
      {"count above 9999", Bytes{0, 0, 3, 'A', 0, 0x10, 0x27, 0xFF}, 0, 0, {{3, "A", "9999"}}},
      {"count 32767", Bytes{0, 0, 3, 'A', 0, 0xFF, 0x7F, 0xFF}, 0, 0, {{3, "A", "9999"}}},
      {"count below -999", Bytes{0, 0, 3, 'A', 0, 0x18, 0xFC, 0xFF}, 0, 0, {{3, "A", "-999"}}},
      {"count -32768", Bytes{0, 0, 3, 'A', 0, 0x00, 0x80, 0xFF}, 0, 0, {{3, "A", "-999"}}},
      {"code 6 with its name and count",
       Bytes{0, 0, 6} + text("Z.FLI") + Bytes{0, 1, 0, 4, 0xFF},
       0,
       0,
       {{0, "", ""}, {4, "", ""}}},
      {"code 0xFE with its name and count, then an animation",
       Bytes{0, 0, 0xFE} + text("Z") + Bytes{0, 0xFF, 0xFF, 3} + text("B") + Bytes{0, 2, 0},
       0,
       0,
       {{0, "", ""}, {3, "B", "2"}}},
      {"code 7 cut inside its name", Bytes{0, 0, 4, 7, 'Z'}, 0, 0, {{4, "", ""}}},
  };
}

TEST(ScriptFile, DamagedFilesLoadWhatMakesSenseWithinTheTableLimits) {
  for (const MalformedCase& c : damagedFiles()) {
    SCOPED_TRACE(c.what);
    GuardedTable guarded;
    const Decoded d = decodeOverLeftovers(c.file, guarded);
    EXPECT_EQ(d.status, ScriptLoadStatus::Damaged);
    EXPECT_EQ(d.fadeIn, c.fadeIn);
    EXPECT_EQ(d.fadeOut, c.fadeOut);
    expectRows(guarded.table, c.rows);
  }
}

// Extremes the format allows are complete loads, not damage.
TEST(ScriptFile, ValidExtremesLoadComplete) {
  const std::vector<MalformedCase> cases = {
      {"name of 79 characters", Bytes{0, 0, 2} + text(name79) + Bytes{0, 0xFF}, 0, 0, {{2, name79, ""}}},
      {"counts 9999 and -999",
       Bytes{0, 0, 3, 'A', 0, 0x0F, 0x27, 3, 'B', 0, 0x19, 0xFC, 0xFF},
       0,
       0,
       {{3, "A", "9999"}, {3, "B", "-999"}}},
      {"no end byte after a complete entry", Bytes{2, 2, 3, 'A', 0, 1, 0}, 2, 2, {{3, "A", "1"}}},
      {"bytes after the end byte", Bytes{0, 1, 4, 0xFF, 3, 'x', 0x1A, 0x1A}, 0, 1, {{4, "", ""}}},
      {"name holding byte 0xFF",
       Bytes{0, 0, 2, 0xFF, 'A', 0, 0xFF},
       0,
       0,
       {{2,
         "\xFF"
         "A",
         ""}}},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedTable guarded;
    const Decoded d = decodeOverLeftovers(c.file, guarded);
    EXPECT_EQ(d.status, ScriptLoadStatus::Complete);
    EXPECT_EQ(d.fadeIn, c.fadeIn);
    EXPECT_EQ(d.fadeOut, c.fadeOut);
    expectRows(guarded.table, c.rows);
  }
}

TEST(ScriptFile, AtMostTwoHundredRowsLoad) {
  struct Case {
    size_t entries;
    bool endByte;
    ScriptLoadStatus status;
  };
  const Case cases[] = {{200, true, ScriptLoadStatus::Complete},
                        {200, false, ScriptLoadStatus::Complete},
                        {201, true, ScriptLoadStatus::Damaged},
                        {500, false, ScriptLoadStatus::Damaged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + (c.endByte ? " entries and the end byte" : " entries"));
    Bytes file = Bytes{0, 0};
    for (size_t i = 0; i < c.entries; ++i)
      file = file + (i % 2 ? Bytes{5} : Bytes{3, 'F', 0, static_cast<uint8_t>(i % 7), 0});
    if (c.endByte) file.push_back(0xFF);
    GuardedTable guarded;
    const Decoded d = decodeOverLeftovers(file, guarded);
    EXPECT_EQ(d.status, c.status);
    ASSERT_EQ(usedRowCount(guarded.table), TableRows);
    EXPECT_EQ(guarded.table.rows[198].code, 3);
    EXPECT_STREQ(guarded.table.rows[198].repeatText, std::to_string(198 % 7).c_str());
    EXPECT_EQ(guarded.table.rows[199].code, 5);
  }
}

// The options ride behind the end byte as "CLIPSHOW" and one byte; only exactly that sets
// them, and any other bytes there are ignored as before.
TEST(ScriptFile, OptionsComeOnlyFromExactlyTheTrailerBehindTheEndByte) {
  const Bytes mark = text("CLIPSHOW");
  const Bytes script = Bytes{1, 2, 4, 0xFF};
  struct Case {
    const char* what;
    Bytes file;
    uint8_t options;
  };
  const Case cases[] = {
      {"no trailer", script, 0},
      {"the trailer", script + mark + Bytes{ScriptSoundsWhole}, ScriptSoundsWhole},
      {"unknown bits kept as they are", script + mark + Bytes{0x83}, 0x83},
      {"a trailer of no options", script + mark + Bytes{0}, 0},
      {"a byte after the trailer", script + mark + Bytes{1, 1}, 0},
      {"a trailer cut before its byte", script + mark, 0},
      {"a trailer cut inside its mark", script + text("CLIP"), 0},
      {"another mark", script + text("CLIPSHOw") + Bytes{1}, 0},
      {"other bytes after the end byte", script + text("trailing bytes"), 0},
      {"the trailer without the end byte", Bytes{1, 2, 4} + mark + Bytes{1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedTable guarded;
    const Decoded d = decodeOverLeftovers(c.file, guarded);
    EXPECT_EQ(guarded.table.options, c.options);
    EXPECT_EQ(d.fadeIn, 1);
    EXPECT_EQ(d.fadeOut, 2);
    ASSERT_EQ(usedRowCount(guarded.table), 1);
    EXPECT_EQ(guarded.table.rows[0].code, 4);
  }
  // Without the end byte the trailer's letters are rows; they load as far as they make sense.
  GuardedTable guarded;
  EXPECT_EQ(decodeOverLeftovers(Bytes{1, 2, 4} + mark + Bytes{1}, guarded).status, ScriptLoadStatus::Damaged);
}

TEST(ScriptFile, OptionsAreWrittenBehindTheEndByteOnlyWhenThereAreAny) {
  ScriptTable table{};
  setRow(table, 0, 2, "C:\\A.VOC", "");
  const Bytes plain = encodeScript(table, 0, 1);
  EXPECT_EQ(plain, (Bytes{0, 1, 2} + text("C:\\A.VOC") + Bytes{0, 0xFF}));
  for (uint8_t options : {uint8_t(ScriptSoundsWhole), uint8_t(0xFF)}) {
    table.options = options;
    const Bytes bytes = encodeScript(table, 0, 1);
    EXPECT_EQ(bytes, plain + text("CLIPSHOW") + Bytes{options});
    GuardedTable guarded;
    EXPECT_EQ(decodeOverLeftovers(bytes, guarded).status, ScriptLoadStatus::Complete);
    EXPECT_EQ(guarded.table.options, options);
    EXPECT_EQ(std::memcmp(&guarded.table, &table, sizeof table), 0);
  }
}

}  // namespace
