#include "script/whole_file.h"

#include "files/files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using WholeFile = TempDirTest;

bool writeFileReplacing(const char* path, const Bytes& bytes) {
  return ::writeFileReplacing(path, bytes.data(), bytes.size());
}

bool readWholeFile(const char* path, size_t limit, Bytes& bytes) {
  Bytes content(limit);
  size_t size = 0;
  if (!::readWholeFile(path, limit, content.data(), size)) return false;
  content.resize(size);
  bytes.swap(content);
  return true;
}

mode_t modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST_F(WholeFile, CreatesThenReplacesWithNothingLeftBehind) {
  const std::string target = pathOf("DEMO.c&d");
  const mode_t oldMask = umask(022);
  const bool created = writeFileReplacing(target.c_str(), Bytes(5000, 0x11));
  umask(oldMask);
  ASSERT_TRUE(created);
  EXPECT_EQ(fileBytes(target), Bytes(5000, 0x11));
  EXPECT_EQ(modeOf(target) & 07777, 0644u);

  // A shorter script over a longer one leaves none of the old bytes, and the replaced
  // file's permissions stay.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileReplacing(target.c_str(), Bytes{1, 2, 0xFF}));
  EXPECT_EQ(fileBytes(target), (Bytes{1, 2, 0xFF}));
  EXPECT_EQ(modeOf(target) & 07777, 0640u);

  ASSERT_TRUE(writeFileReplacing(target.c_str(), Bytes{}));
  EXPECT_EQ(fileBytes(target), Bytes{});
  EXPECT_EQ(entries(), std::vector<std::string>{"DEMO.c&d"});
}

TEST_F(WholeFile, RelativeNameGoesToTheCurrentDirectory) {
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const bool written = writeFileReplacing("DEMO.c&d", Bytes{0, 0, 0xFF});
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(written);
  EXPECT_EQ(fileBytes(pathOf("DEMO.c&d")), (Bytes{0, 0, 0xFF}));
  EXPECT_EQ(entries(), std::vector<std::string>{"DEMO.c&d"});
}

TEST_F(WholeFile, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  ASSERT_EQ(mkdir(pathOf("real").c_str(), 0755), 0);
  writeBytes(pathOf("real/S.c&d"), Bytes{9, 9, 9});
  ASSERT_EQ(symlink("real/S.c&d", pathOf("LINK.c&d").c_str()), 0);

  ASSERT_TRUE(writeFileReplacing(pathOf("LINK.c&d").c_str(), Bytes{1, 0, 0xFF}));
  EXPECT_TRUE(S_ISLNK(modeOf(pathOf("LINK.c&d"))));
  EXPECT_EQ(fileBytes(pathOf("real/S.c&d")), (Bytes{1, 0, 0xFF}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"LINK.c&d", "real"}));
}

// Failures that hold for root too: the old file, or whatever has the name, is untouched
// and no temporary file stays.
TEST_F(WholeFile, FailedWriteLeavesWhatWasThere) {
  EXPECT_FALSE(writeFileReplacing(pathOf("missing/S.c&d").c_str(), Bytes{0, 0, 0xFF}));
  EXPECT_TRUE(entries().empty());

  ASSERT_EQ(mkdir(pathOf("D.c&d").c_str(), 0755), 0);
  writeBytes(pathOf("D.c&d/inside"), Bytes{7});
  EXPECT_FALSE(writeFileReplacing(pathOf("D.c&d").c_str(), Bytes{0, 0, 0xFF}));
  EXPECT_TRUE(S_ISDIR(modeOf(pathOf("D.c&d"))));
  EXPECT_EQ(fileBytes(pathOf("D.c&d/inside")), Bytes{7});

  ASSERT_EQ(mkfifo(pathOf("P.c&d").c_str(), 0644), 0);
  EXPECT_FALSE(writeFileReplacing(pathOf("P.c&d").c_str(), Bytes{0, 0, 0xFF}));
  EXPECT_TRUE(S_ISFIFO(modeOf(pathOf("P.c&d"))));

  EXPECT_EQ(entries(), (std::vector<std::string>{"D.c&d", "P.c&d"}));
}

// Runs `save` as an ordinary user: in a child that gives up root when run as root.
int exitCodeAsUser(bool (*save)(const std::string&), const std::string& dir) {
  if (geteuid() != 0) return save(dir) ? 0 : 1;
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(save(dir) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(WholeFile, ReadOnlyFileIsNotReplaced) {
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  writeBytes(pathOf("RO.c&d"), Bytes{4, 4});
  writeBytes(pathOf("RW.c&d"), Bytes{6, 6});
  ASSERT_EQ(chmod(pathOf("RO.c&d").c_str(), 0444), 0);
  ASSERT_EQ(chmod(pathOf("RW.c&d").c_str(), 0666), 0);

  auto saveReadOnly = [](const std::string& d) {
    return writeFileReplacing((d + "/RO.c&d").c_str(), Bytes{0, 0, 0xFF});
  };
  auto saveWritable = [](const std::string& d) {
    return writeFileReplacing((d + "/RW.c&d").c_str(), Bytes{0, 0, 0xFF});
  };
  EXPECT_EQ(exitCodeAsUser(saveReadOnly, dir), 1);
  EXPECT_EQ(exitCodeAsUser(saveWritable, dir), 0);
  EXPECT_EQ(fileBytes(pathOf("RO.c&d")), (Bytes{4, 4}));
  EXPECT_EQ(fileBytes(pathOf("RW.c&d")), (Bytes{0, 0, 0xFF}));
  EXPECT_EQ(entries(), (std::vector<std::string>{"RO.c&d", "RW.c&d"}));
}

TEST_F(WholeFile, ReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can save over another user's file";
  writeBytes(pathOf("S.c&d"), Bytes{1});
  ASSERT_EQ(chown(pathOf("S.c&d").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(writeFileReplacing(pathOf("S.c&d").c_str(), Bytes{0, 0, 0xFF}));
  struct stat info;
  ASSERT_EQ(stat(pathOf("S.c&d").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(WholeFile, FullDiskLeavesTheOldFileIntact) {
  const std::string mountPoint = pathOf("small");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the full-disk case needs root and mount permission";
  // Unmounted however the test ends, before the directory is removed.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::string target = mountPoint + "/S.c&d";
  const Bytes old = {1, 2, 3, 4, 5, 0xFF};
  writeBytes(target, old);

  const bool written = writeFileReplacing(target.c_str(), Bytes(256 * 1024, 0x42));
  const Bytes after = fileBytes(target);
  const std::vector<std::string> names = entriesOf(mountPoint);

  EXPECT_FALSE(written);
  EXPECT_EQ(after, old);
  EXPECT_EQ(names, std::vector<std::string>{"S.c&d"});
}

TEST_F(WholeFile, AReplacementWhoseWritesFailedIsNotCommitted) {
  const std::string target = pathOf("S.c&d");
  const Bytes old = {7, 7, 0xFF};
  writeBytes(target, old);
  const FileHandle file = createReplacement(target.c_str());
  ASSERT_GE(file, 0);
  close(file);  // every write from here on fails
  EXPECT_EQ(writeFile(file, Bytes(50000, 1).data(), 50000), -1);
  EXPECT_FALSE(commitReplacement(file));
  EXPECT_EQ(fileBytes(target), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"S.c&d"});
}

TEST_F(WholeFile, ReadsRegularFilesWholeWithinTheLimit) {
  writeBytes(pathOf("S.c&d"), Bytes(10000, 0x5A));
  writeBytes(pathOf("E.c&d"), Bytes{});
  Bytes bytes = {1};
  ASSERT_TRUE(readWholeFile(pathOf("S.c&d").c_str(), 10000, bytes));
  EXPECT_EQ(bytes, Bytes(10000, 0x5A));
  ASSERT_TRUE(readWholeFile(pathOf("E.c&d").c_str(), 10000, bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(WholeFile, UnreadableFilesLeaveTheBufferAlone) {
  writeBytes(pathOf("S.c&d"), Bytes(10001, 0x5A));
  ASSERT_EQ(mkdir(pathOf("D.c&d").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(pathOf("P.c&d").c_str(), 0644), 0);
  for (const char* name : {"S.c&d", "D.c&d", "P.c&d", "missing.c&d"}) {
    SCOPED_TRACE(name);
    Bytes bytes = {1, 2};
    EXPECT_FALSE(readWholeFile(pathOf(name).c_str(), 10000, bytes));
    EXPECT_EQ(bytes, (Bytes{1, 2}));
  }
  Bytes bytes;
  EXPECT_FALSE(readWholeFile("/dev/zero", 10000, bytes));
}

// The host's file calls take a count past 16 bits and a position past 32: a video's muxer
// hands its whole buffer and seeks in files of any length.
using HostFileCalls = TempDirTest;

TEST_F(HostFileCalls, OneCallWritesAndReadsPast64KiBAndSeeksPast4GiB) {
  const std::string target = pathOf("BIG.BIN");
  Bytes bytes(200000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  const FileHandle out = createReplacement(target.c_str());
  ASSERT_GE(out, 0);
  EXPECT_EQ(writeFile(out, bytes.data(), FileCount(bytes.size())), FileResult(bytes.size()));
  ASSERT_TRUE(commitReplacement(out));

  const FileHandle in = openFile(target.c_str());
  ASSERT_GE(in, 0);
  Bytes back(bytes.size() + 1);
  EXPECT_EQ(readFile(in, back.data(), FileCount(back.size())), FileResult(bytes.size()));
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  // Cut to 32 bits, 4 GiB + 70,000 would land on byte 70,000, which holds data.
  uint8_t beyond[8];
  ASSERT_TRUE(seekFile(in, (FilePosition(1) << 32) + 70000));
  EXPECT_EQ(readFile(in, beyond, sizeof beyond), 0);
  ASSERT_TRUE(seekFile(in, 70000));
  ASSERT_EQ(readFile(in, beyond, sizeof beyond), FileResult(sizeof beyond));
  EXPECT_EQ(Bytes(beyond, beyond + sizeof beyond), Bytes(bytes.begin() + 70000, bytes.begin() + 70008));
  closeFile(in);
}

}  // namespace
