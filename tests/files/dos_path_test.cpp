// Names a script saved on DOS holds, found on the host as DOSBox's mount shows a folder.
#include "files/dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

enum Layout { CIsRoot, EveryDriveIsTheShow, DriveDIsTheCd, DriveDIsTheShowInsideC };

class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "clipshow-dos-path-XXXXXX").string();
    root_ = fs::canonical(mkdtemp(t.data()));
    for (const char* file :
         {"SHOW/GONG.VOC", "SHOW/Bell.voc", "SHOW/BELL.voc", "SHOW/bell.VOC", "SHOW/ANIM/walk.fli",
          "SHOW/SUB", "SHOW/sub/X.VOC", "SND/A.VOC", "CD/TRACK.VOC", "host/snd/h.voc"}) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file) << file;
    }
    saved_ = fs::current_path();
    fs::current_path(root_ / "host");
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(root_);
  }
  DriveMounts mounts(Layout layout) const {
    DriveMounts m;
    m.base = (root_ / "SHOW").string();
    if (layout == CIsRoot || layout == DriveDIsTheCd || layout == DriveDIsTheShowInsideC)
      m.folders['C' - 'A'] = root_.string();
    if (layout == DriveDIsTheCd) m.folders['D' - 'A'] = (root_ / "CD").string();
    if (layout == DriveDIsTheShowInsideC) {
      m.folders['D' - 'A'] = (root_ / "SHOW").string();
      m.base = (root_ / "SHOW" / "ANIM").string();
    }
    return m;
  }
  fs::path root_, saved_;
};

TEST_F(DosPath, EveryShapeIsFoundOrRefused) {
  const struct {
    Layout layout;
    const char* name;
    RowFileLookup status;
    const char* path;  // below the root folder of the test
  } cases[] = {
      {CIsRoot, "C:\\SHOW\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, "c:\\show\\gong.voc", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, "C:/SHOW/GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, "GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, "gong.voc", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, "c:gong.voc", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, ".\\ANIM\\WALK.FLI", RowFileLookup::Found, "SHOW/ANIM/walk.fli"},
      {CIsRoot, "..\\SND\\A.VOC", RowFileLookup::Found, "SND/A.VOC"},
      {CIsRoot, "..\\snd\\a.voc", RowFileLookup::Found, "SND/A.VOC"},
      {CIsRoot, "\\SND\\A.VOC", RowFileLookup::Found, "SND/A.VOC"},
      {CIsRoot, "C:\\SHOW\\ANIM\\..\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      // Several names match in any case: the one as written, else the first in byte order.
      {CIsRoot, "Bell.voc", RowFileLookup::Found, "SHOW/Bell.voc"},
      {CIsRoot, "bell.voc", RowFileLookup::Found, "SHOW/BELL.voc"},
      {CIsRoot, "BELL.VOC", RowFileLookup::Found, "SHOW/BELL.voc"},
      // A file SUB does not stand for the folder sub, nor a folder for a file.
      {CIsRoot, "C:\\SHOW\\SUB\\X.VOC", RowFileLookup::Found, "SHOW/sub/X.VOC"},
      {CIsRoot, "C:\\SHOW\\ANIM", RowFileLookup::NotFound, "SHOW/ANIM"},
      // A drive not mounted is the base folder.
      {CIsRoot, "E:\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {CIsRoot, "..\\..\\GONG.VOC", RowFileLookup::AboveRoot, ""},
      {CIsRoot, "C:\\..\\GONG.VOC", RowFileLookup::AboveRoot, ""},
      {CIsRoot, "C:\\SHOW\\MISSING.VOC", RowFileLookup::NotFound, "SHOW/MISSING.VOC"},
      {CIsRoot, "C:\\NOPE\\GONG.VOC", RowFileLookup::NotFound, "NOPE/GONG.VOC"},
      {CIsRoot, "C:\\SHOW\\", RowFileLookup::NotFound, "SHOW"},
      {CIsRoot, "C:\\SHOW\\GONG.VOC\\", RowFileLookup::NotFound, "SHOW/GONG.VOC"},
      {CIsRoot, "C:", RowFileLookup::NotFound, "SHOW"},
      {CIsRoot, "", RowFileLookup::NotFound, "SHOW"},

      {EveryDriveIsTheShow, "C:\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {EveryDriveIsTheShow, "d:anim\\walk.fli", RowFileLookup::Found, "SHOW/ANIM/walk.fli"},
      {EveryDriveIsTheShow, "ANIM\\WALK.FLI", RowFileLookup::Found, "SHOW/ANIM/walk.fli"},
      {EveryDriveIsTheShow, "C:\\SHOW\\GONG.VOC", RowFileLookup::NotFound, "SHOW/SHOW/GONG.VOC"},
      {EveryDriveIsTheShow, "..\\SND\\A.VOC", RowFileLookup::AboveRoot, "SHOW"},

      {DriveDIsTheCd, "D:\\TRACK.VOC", RowFileLookup::Found, "CD/TRACK.VOC"},
      {DriveDIsTheCd, "d:track.voc", RowFileLookup::Found,
       "CD/TRACK.VOC"},  // not the current drive: its root
      {DriveDIsTheCd, "D:\\..\\SND\\A.VOC", RowFileLookup::AboveRoot, "CD"},
      {DriveDIsTheCd, "TRACK.VOC", RowFileLookup::NotFound, "SHOW/TRACK.VOC"},

      // The mount that holds the base most closely is the current drive.
      {DriveDIsTheShowInsideC, "WALK.FLI", RowFileLookup::Found, "SHOW/ANIM/walk.fli"},
      {DriveDIsTheShowInsideC, "\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {DriveDIsTheShowInsideC, "..\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
      {DriveDIsTheShowInsideC, "C:GONG.VOC", RowFileLookup::NotFound, "GONG.VOC"},
      {DriveDIsTheShowInsideC, "C:SHOW\\GONG.VOC", RowFileLookup::Found, "SHOW/GONG.VOC"},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(findRowFile(c.name, mounts(c.layout), path), c.status) << c.name << " in layout " << c.layout;
    const fs::path expected = *c.path ? root_ / c.path : root_;
    EXPECT_EQ(path, expected.string()) << c.name << " in layout " << c.layout;
  }
}

TEST_F(DosPath, ShortNamesDosboxMadeUpForLongOnes) {
  for (const char* file :
       {"LONG/welcome_sound.voc", "LONG/my file.voc", "LONG/.hidden.voc", "LONG/Intro-Animation.FLI",
        "LONG/x.voca", "LONG/abc.defg", "LONG/ABCDEFGHI", "LONG/verylongname.voc", "LONG/verylongnamf.voc",
        "LONG/gong.voc", "LONG/GONG.VOC", "LONG/long folder name/IN.VOC", "LONG/tiny.voc"}) {
    fs::create_directories((root_ / file).parent_path());
    std::ofstream(root_ / file) << file;
  }
  const struct {
    const char* name;
    RowFileLookup status;
    const char* path;
  } cases[] = {
      {"C:\\LONG\\WELCOM~1.VOC", RowFileLookup::Found, "LONG/welcome_sound.voc"},
      {"c:\\long\\welcom~1.voc", RowFileLookup::Found, "LONG/welcome_sound.voc"},
      {"C:\\LONG\\MYFILE~1.VOC", RowFileLookup::Found, "LONG/my file.voc"},
      {"C:\\LONG\\HIDDEN~1.VOC", RowFileLookup::Found, "LONG/.hidden.voc"},
      {"C:\\LONG\\INTRO-~1.FLI", RowFileLookup::Found, "LONG/Intro-Animation.FLI"},
      {"C:\\LONG\\X~1.VOC", RowFileLookup::Found, "LONG/x.voca"},
      {"C:\\LONG\\ABC~1.DEF", RowFileLookup::Found, "LONG/abc.defg"},
      {"C:\\LONG\\ABCDEF~1", RowFileLookup::Found, "LONG/ABCDEFGHI"},
      {"C:\\LONG\\LONGFO~1\\IN.VOC", RowFileLookup::Found, "LONG/long folder name/IN.VOC"},
      // The number is DOSBox's order of reading the folder: only ~1 of a single file is sure.
      {"C:\\LONG\\WELCOM~2.VOC", RowFileLookup::NotFound, "LONG/WELCOM~2.VOC"},
      {"C:\\LONG\\VERYLO~1.VOC", RowFileLookup::Ambiguous, "LONG/VERYLO~1.VOC"},
      {"C:\\LONG\\GONG~1.VOC", RowFileLookup::Ambiguous, "LONG/GONG~1.VOC"},
      // A short name is shown as it is, never as ~1; and the extension must agree.
      {"C:\\LONG\\TINY~1.VOC", RowFileLookup::NotFound, "LONG/TINY~1.VOC"},
      {"C:\\LONG\\WELCOM~1.FLI", RowFileLookup::NotFound, "LONG/WELCOM~1.FLI"},
      {"C:\\LONG\\WELCOM~X.VOC", RowFileLookup::NotFound, "LONG/WELCOM~X.VOC"},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(findRowFile(c.name, mounts(CIsRoot), path), c.status) << c.name;
    EXPECT_EQ(path, (root_ / c.path).string()) << c.name;
  }
}

TEST_F(DosPath, HostPathsAreTakenAsTheyStand) {
  const std::string absolute = (root_ / "SND" / "A.VOC").string(), gone = (root_ / "GONE.VOC").string();
  const struct {
    std::string name;
    RowFileLookup status;
    std::string path;
  } cases[] = {
      {absolute, RowFileLookup::Found, absolute},
      {gone, RowFileLookup::Found, gone},                // opened as written, and refused there
      {"snd/h.voc", RowFileLookup::Found, "snd/h.voc"},  // from the current directory
      {"ANIM/walk.fli", RowFileLookup::Found,
       (root_ / "SHOW" / "ANIM" / "walk.fli").string()},            // else the base
      {"anim/walk.fli", RowFileLookup::NotFound, "anim/walk.fli"},  // a host path keeps its case
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(findRowFile(c.name.c_str(), mounts(CIsRoot), path), c.status) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
  std::string path;
  EXPECT_EQ(findRowFile("ANIM/walk.fli", DriveMounts{}, path),
            RowFileLookup::NotFound);  // no base: only here
}

TEST(IsDosPath, ByDriveBackslashOrBareName) {
  for (const char* dos :
       {"GONG.VOC", "gong.voc", "C:\\SHOW\\GONG.VOC", "c:gong.voc", "..\\SND\\A.VOC", "C:/SHOW/A.VOC", ""})
    EXPECT_TRUE(isDosPath(dos)) << dos;
  for (const char* host : {"/home/me/gong.voc", "snd/gong.voc", "../snd/gong.voc", "/c:/x"})
    EXPECT_FALSE(isDosPath(host)) << host;
}

}  // namespace
