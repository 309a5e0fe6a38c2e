// The file list over a temporary directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "kit/file_picker.h"
#include "kit/window.h"
#include "tests/support/editor_harness.h"

namespace {

// Runs the file list over a small real directory tree, partly by calling the listing functions
// directly and partly by driving the window with keys. The tree mixes upper and lower case, a
// hidden directory and files of other types, so order and filtering both show. For the window
// tests the keys must be queued before `pickFile` is called, because it takes them while it runs
// and returns only when a file is chosen or the list is left.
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

// A slash marks directories, so one comparison covers names, order and kind.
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
  // No file matches this pattern, yet the directories stay: the pattern filters files only.
  ASSERT_TRUE(listDirectory(dir_.string(), "*.c&d", entries));
  EXPECT_EQ(names(entries), (std::vector<std::string>{"../", "Anim/", "sonidos/"}));
  ASSERT_TRUE(listDirectory("/", "*.VOC", entries));
  // The root has no parent to offer. The test for an empty list comes first because `entries[0]`
  // needs an entry.
  EXPECT_TRUE(entries.empty() || entries[0].name != "..");
  EXPECT_FALSE(listDirectory((dir_ / "missing").string(), "*", entries));
}

// A folder of 2,000 sounds is listed whole: End reaches the last one and Enter picks it.
TEST_F(FilePickerTest, ListsAFolderOf2000FilesToTheLast) {
  std::filesystem::create_directory(dir_ / "many");
  for (int i = 0; i < 2000; ++i) std::ofstream(dir_ / "many" / ("f" + std::to_string(10000 + i) + ".voc")) << "";
  std::filesystem::current_path(dir_ / "many");
  queue({End, Keys([this] {
           EXPECT_EQ(text(16, 23, 10), "f11999.voc");  // the last interior line, under the bar
           EXPECT_EQ(attrRun(16, 22, 39), 0x30);
         }),
         Enter});
  EXPECT_EQ(pickFile("*.voc"), (dir_ / "many" / "f11999.voc").string());
}

// A chain of folders made and walked by relative names, so that its whole path may pass
// what the system's path calls take; removed the same way.
class DeepFolder {
 public:
  DeepFolder(const std::filesystem::path& base, size_t length) : base_(base) {
    std::filesystem::current_path(base);
    size_t total = base.string().size();
    while (total < length) {
      const std::string name(std::min<size_t>(200, length - total), char('a' + parts_.size() % 26));
      EXPECT_EQ(mkdir(name.c_str(), 0700), 0);
      EXPECT_EQ(chdir(name.c_str()), 0);
      parts_.push_back(name);
      total += 1 + name.size();
    }
  }
  ~DeepFolder() {
    std::filesystem::current_path(base_);
    for (const std::string& part : parts_) EXPECT_EQ(chdir(part.c_str()), 0);
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
      EXPECT_EQ(chdir(".."), 0);
      EXPECT_EQ(rmdir(part->c_str()), 0);
    }
  }

 private:
  std::filesystem::path base_;
  std::vector<std::string> parts_;
};

const std::string PathTooLong = "Camino de m\xA0s de 511 caracteres: la lista no lo abre.";

// In a folder whose path passes what the list keeps, the list does not open and says why.
TEST_F(FilePickerTest, SaysWhyAFolderOfTooLongAPathIsNotListed) {
  for (size_t length : {600u, 4200u}) {
    SCOPED_TRACE(length);
    DeepFolder deep(dir_, length);
    statusLine(nullptr);
    EXPECT_EQ(pickFile("*.voc"), "");
    EXPECT_EQ(openWindowCount(), 0);
    EXPECT_EQ(status(), PathTooLong);
    // From the editor's "Ejecutar Sonido" too, the words stay when the row is emptied.
    statusLine(nullptr);
    press({Enter, 's'});
    EXPECT_EQ(openWindowCount(), 0);
    EXPECT_EQ(status(), PathTooLong);
  }
}

// Near the limit, a folder or a file whose path would pass it is refused in words and the
// list stays where it was.
TEST_F(FilePickerTest, SaysWhyAFolderOrFileBeyondTheLimitIsNotTaken) {
  DeepFolder deep(dir_, 490);
  const std::string name(30, 'z');
  std::filesystem::create_directory(name);
  std::ofstream(name.substr(0, 26) + ".voc") << "";
  queue({Down, Enter, Keys([this] {
           EXPECT_EQ(status(), PathTooLong);
           EXPECT_EQ(text(5, 23, 10), std::string(10, 'z'));  // still this folder's list
         }),
         Down, Enter, Keys([this] {
           EXPECT_EQ(status(), PathTooLong);
           EXPECT_EQ(openWindowCount(), 1);
         }),
         Esc});
  EXPECT_EQ(pickFile("*.voc"), "");
  std::filesystem::remove(name);
  std::filesystem::remove(name.substr(0, 26) + ".voc");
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
           // The length of the temporary path depends on the machine, so the title is compared
           // only when it fits the 39 cells.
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
  // The list is ../, Anim/, sonidos/, alarm.Voc, Bell.VOC, gong.voc, so three Downs reach
  // alarm.Voc. A letter jumps to a name with that initial in either case: b finds Bell.VOC.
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
