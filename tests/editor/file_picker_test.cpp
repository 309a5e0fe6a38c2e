// The file list over a temporary directory.
#include <fstream>

#include "kit/file_picker.h"
#include "kit/window.h"
#include "tests/support/editor_harness.h"

namespace {

class FilePickerTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    dir_ = useTempDirectory();
    std::filesystem::create_directory(dir_ / "sonidos");
    std::filesystem::create_directory(dir_ / "Anim");
    std::filesystem::create_directory(dir_ / ".hidden");
    for (const char* name :
         {"gong.voc", "Bell.VOC", "alarm.Voc", "intro.fli", "notes.txt", "sonidos/deep.voc"})
      std::ofstream(dir_ / name) << "x";
  }
  std::filesystem::path dir_;
};

std::vector<std::string> names(const std::vector<PickerEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name + (e.directory ? "/" : ""));
  return out;
}

TEST_F(FilePickerTest, ListsDirectoriesFirstThenMatchingFilesWithoutRegardToCase) {
  std::vector<PickerEntry> entries;
  ASSERT_TRUE(listDirectory(dir_.string(), "*.VOC", entries));
  EXPECT_EQ(names(entries),
            (std::vector<std::string>{"../", "Anim/", "sonidos/", "alarm.Voc", "Bell.VOC", "gong.voc"}));
  ASSERT_TRUE(listDirectory(dir_.string(), "*.c&d", entries));
  EXPECT_EQ(names(entries), (std::vector<std::string>{"../", "Anim/", "sonidos/"}));
  ASSERT_TRUE(listDirectory("/", "*.VOC", entries));
  EXPECT_TRUE(entries.empty() || entries[0].name != "..");
  EXPECT_FALSE(listDirectory((dir_ / "missing").string(), "*", entries));
}

TEST_F(FilePickerTest, KeepsAtMost500Entries) {
  std::filesystem::create_directory(dir_ / "many");
  for (int i = 0; i < 520; ++i) std::ofstream(dir_ / "many" / ("f" + std::to_string(i) + ".voc")) << "";
  std::vector<PickerEntry> entries;
  listDirectory((dir_ / "many").string(), "*.voc", entries);
  EXPECT_EQ(entries.size(), 500u);
}

TEST_F(FilePickerTest, ParentDirectory) {
  EXPECT_EQ(parentDirectory("/a/b"), "/a");
  EXPECT_EQ(parentDirectory("/a"), "/");
  EXPECT_EQ(parentDirectory("/"), "/");
}

TEST_F(FilePickerTest, WindowShowsTitleAndBar) {
  queue({Keys([this] {
           EXPECT_EQ(openWindowCount(), 1);
           EXPECT_EQ(attrRun(3, 21, 41), 0x2F);  // top border, kit row 2
           const std::string title = " " + dir_.string() + "/*.VOC ";
           const std::string top = text(3, 22, 39);
           if (title.size() <= 39) {
             EXPECT_NE(top.find(title), std::string::npos) << top;
           }
           EXPECT_EQ(attrRun(4, 22, 39), 0x30);  // the bar on ".."
           EXPECT_EQ(text(4, 23, 3), "../");
           EXPECT_EQ(text(5, 23, 5), "Anim/");
           EXPECT_EQ(attrRun(5, 22, 39), 0x2F);
           EXPECT_EQ(attr(5, 62), 0x1F);  // no shadow: the blue frame shows beside it
         }),
         Esc});
  EXPECT_EQ(pickFile("*.VOC"), "");
  EXPECT_EQ(openWindowCount(), 0);
}

TEST_F(FilePickerTest, EntersDirectoriesAndReturnsTheFullPath) {
  const struct {
    std::initializer_list<Keys> keys;
    std::string result;
  } cases[] = {
      {{End, Enter}, (dir_ / "gong.voc").string()},
      {{Down, Down, Down, Enter}, (dir_ / "alarm.Voc").string()},
      {{'s', Enter, Down, Enter}, (dir_ / "sonidos" / "deep.voc").string()},
      // Into sonidos and back up: the bar comes back on sonidos.
      {{Down, Down, Enter, Enter, Enter, Down, Enter}, (dir_ / "sonidos" / "deep.voc").string()},
      {{'b', Enter}, (dir_ / "Bell.VOC").string()},
      {{Down, Esc}, ""},
  };
  for (const auto& c : cases) {
    queue(c.keys);
    EXPECT_EQ(pickFile("*.voc"), c.result);
    EXPECT_EQ(openWindowCount(), 0);
  }
}

TEST_F(FilePickerTest, ScrollsALongList) {
  for (int i = 0; i < 30; ++i) std::ofstream(dir_ / ("t" + std::to_string(100 + i) + ".voc")) << "";
  queue({End, Keys([this] {
           EXPECT_EQ(text(16, 23, 8), "t129.voc");  // the last interior line
           EXPECT_EQ(attrRun(16, 22, 39), 0x30);
         }),
         Home, Keys([this] { EXPECT_EQ(text(4, 23, 3), "../"); }), Esc});
  EXPECT_EQ(pickFile("*.voc"), "");
}

}  // namespace
