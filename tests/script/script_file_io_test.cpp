#include "script/script_file.h"
#include "tests/support/script_bytes.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ScriptFileOnDisk = TempDirTest;

TEST_F(ScriptFileOnDisk, SavedScriptLoadsBack) {
  ScriptTable table{};
  table.rows[0] = {1, 2, "C:\\SONIDOS\\GONG.VOC", ""};
  table.rows[1] = {1, 0, "", ""};
  table.rows[2] = {1, 3, "C:\\ANIM\\GIRA.FLI", "007"};
  table.rows[3] = {1, 5, "", ""};
  const std::string path = pathOf("DEMO.c&d");
  ASSERT_TRUE(saveScriptFile(path.c_str(), table, 1, 2));
  EXPECT_EQ(fileBytes(path), encodeScript(table, 1, 2));

  ScriptTable loaded;
  // The loader has to clear the unused rows and the tail of each text itself: any 0x5A left over
  // breaks the memcmp below, whose other side started as zeros.
  std::memset(&loaded, 0x5A, sizeof loaded);
  uint8_t fadeIn = 9, fadeOut = 9;
  ASSERT_EQ(loadScriptFile(path.c_str(), loaded, fadeIn, fadeOut), ScriptLoadStatus::Complete);
  EXPECT_EQ(fadeIn, 1);
  EXPECT_EQ(fadeOut, 2);
  // The count comes back in its decimal form, the rest of the field zero.
  std::memcpy(table.rows[2].repeatText, "7\0\0\0", RepeatTextSize);
  EXPECT_EQ(std::memcmp(&loaded, &table, sizeof table), 0);
}

TEST_F(ScriptFileOnDisk, FailedSaveIsReported) {
  ScriptTable table{};
  EXPECT_FALSE(saveScriptFile(pathOf("missing/DEMO.c&d").c_str(), table, 0, 0));
  EXPECT_TRUE(entries().empty());
}

// A file that cannot be read changes nothing: not the rows, not the fades.
TEST_F(ScriptFileOnDisk, UnreadableFileChangesNothing) {
  // One byte over the limit is the smallest size that must be refused.
  writeBytes(pathOf("HUGE.c&d"), Bytes(ScriptFileSizeLimit + 1, 4));
  ASSERT_EQ(mkdir(pathOf("DIR.c&d").c_str(), 0755), 0);
  for (const char* name : {"missing.c&d", "DIR.c&d", "HUGE.c&d"}) {
    SCOPED_TRACE(name);
    ScriptTable table, before;
    std::memset(&table, 0x5A, sizeof table);
    std::memcpy(&before, &table, sizeof table);
    uint8_t fadeIn = 2, fadeOut = 1;
    EXPECT_EQ(loadScriptFile(pathOf(name).c_str(), table, fadeIn, fadeOut), ScriptLoadStatus::Unreadable);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
    EXPECT_EQ(fadeIn, 2);
    EXPECT_EQ(fadeOut, 1);
  }
}

// The file is read through a buffer of 512 bytes: the options trailer may straddle its end.
TEST_F(ScriptFileOnDisk, OptionsSavedWithTheScriptLoadBackWhereverTheTrailerFalls) {
  // Five sounds of 81 bytes each after the fades, then stops: the end byte at 407 + stops.
  for (int stops = 95; stops <= 106; ++stops) {
    SCOPED_TRACE("the end byte at " + std::to_string(407 + stops));
    ScriptTable table{};
    for (int i = 0; i < 5; ++i) {
      table.rows[i].used = 1;
      table.rows[i].code = 2;
      std::memset(table.rows[i].fileName, 'A' + i, FileNameSize - 1);
    }
    for (int i = 5; i < 5 + stops; ++i) table.rows[i] = {1, 4, "", ""};
    table.options = ScriptSoundsWhole;
    const std::string path = pathOf("OPC.c&d");
    ASSERT_TRUE(saveScriptFile(path.c_str(), table, 0, 2));
    ASSERT_EQ(fileBytes(path).size(), size_t(407 + stops + 1) + ScriptOptionsTrailerSize);
    ScriptTable loaded;
    std::memset(&loaded, 0x5A, sizeof loaded);
    uint8_t fadeIn = 9, fadeOut = 9;
    ASSERT_EQ(loadScriptFile(path.c_str(), loaded, fadeIn, fadeOut), ScriptLoadStatus::Complete);
    EXPECT_EQ(std::memcmp(&loaded, &table, sizeof table), 0);
  }
}

}  // namespace
