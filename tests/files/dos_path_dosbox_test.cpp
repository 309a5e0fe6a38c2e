// The host finds a DOS path where DOSBox itself finds it: each name is typed out in
// DOSBox with the folder mounted as C:, and the file it shows must be the one the host's
// lookup takes (or neither finds one).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files/dos_path.h"
#include "tests/support/dosbox_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(DosPathInDosbox, TheSameFileAsDosboxOrNone) {
  if (findDosbox().empty())
    GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox, or ./build.sh test)";
  TempFolder folder;
  // Each file holds its own host name, so what TYPE shows tells which one DOSBox opened.
  // No two names here differ only in case: DOSBox takes among those in the order it
  // reads the folder, which the host does not repeat.
  for (const char* file : {"SHOW/GONG.VOC", "SHOW/bell.voc", "SHOW/Anim/Walk.Fli", "SHOW/welcome_sound.voc",
                           "SHOW/my file.voc", "SHOW/.hidden.voc", "SHOW/x.voca", "SHOW/abc.defg",
                           "SHOW/ABCDEFGHI", "long folder name/IN.VOC", "SND/A.VOC"}) {
    fs::create_directories((folder.path / file).parent_path());
    std::ofstream(folder.path / file) << "file:" << file;
  }
  const char* const names[] = {
      "C:\\SHOW\\GONG.VOC",
      "c:\\show\\gong.voc",
      "C:\\SHOW\\BELL.VOC",
      "SHOW\\ANIM\\WALK.FLI",
      "C:\\SHOW\\ANIM\\..\\..\\SND\\A.VOC",
      "C:\\SHOW\\WELCOM~1.VOC",
      "C:\\SHOW\\MYFILE~1.VOC",
      "C:\\SHOW\\HIDDEN~1.VOC",
      "C:\\SHOW\\X~1.VOC",
      "C:\\SHOW\\ABC~1.DEF",
      "C:\\SHOW\\ABCDEF~1",
      "C:\\LONGFO~1\\IN.VOC",
      "C:\\SHOW\\NONE.VOC",
      "C:\\SHOW\\WELCOM~2.VOC",
      "C:\\NOPE\\A.VOC",
      "C:\\SHOW\\ANIM",
  };
  DosboxOptions options;
  options.driveC = folder.path;
  for (const char* name : names) options.commands.push_back(std::string("TYPE ") + name);
  const DosboxResult result = runInDosbox(options);
  ASSERT_TRUE(result.started) << result.log;
  ASSERT_EQ(result.commands.size(), std::size(names));

  DriveMounts mounts;
  mounts.folders['C' - 'A'] = folder.path.string();
  mounts.base = folder.path.string();
  int found = 0;
  for (size_t i = 0; i < std::size(names); ++i) {
    std::string path;
    const RowFileLookup lookup = findRowFile(names[i], mounts, path);
    const std::string shown = result.commands[i].output;
    if (lookup == RowFileLookup::Found) {
      ++found;
      EXPECT_EQ(shown, readText(path)) << names[i] << " is " << path << " on the host";
    } else {
      EXPECT_NE(shown.rfind("file:", 0), 0u)
          << names[i] << " is not found on the host, but DOSBox shows " << shown;
    }
  }
  EXPECT_EQ(found, 12);
}

}  // namespace
