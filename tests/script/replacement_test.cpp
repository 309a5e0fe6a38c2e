// The replacement writer's answers to unusual targets: a dangling link gets its target
// written (through a chain, relative to each link's folder), each refusal says why, and
// only regular files are opened for reading, without waiting on a FIFO.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/whole_file.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Replacing = TempDirTest;

// The chain is LINK, then real/HOP, then NEW. HOP's text names no folder, so NEW must resolve
// against real/, where HOP lies, and not against the folder where the walk started.
TEST_F(Replacing, ADanglingLinkGetsItsTargetWrittenAndStaysALink) {
  ASSERT_EQ(mkdir(pathOf("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("NEW.c&d", pathOf("real/HOP.c&d").c_str()), 0);  // relative to real/
  ASSERT_EQ(symlink("real/HOP.c&d", pathOf("LINK.c&d").c_str()), 0);
  EXPECT_EQ(replacementTarget(pathOf("LINK.c&d").c_str()), pathOf("real/NEW.c&d"));
  ASSERT_TRUE(writeFileReplacing(pathOf("LINK.c&d").c_str(), Bytes{1, 0, 0xFF}));
  struct stat info;
  ASSERT_EQ(lstat(pathOf("LINK.c&d").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(lstat(pathOf("real/HOP.c&d").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(fileBytes(pathOf("real/NEW.c&d")), (Bytes{1, 0, 0xFF}));
  // This lists the top folder alone: a NEW.c&d resolved against the wrong folder, or a leftover
  // temporary file beside LINK, would show up as a third name.
  EXPECT_EQ(entries(), (std::vector<std::string>{"LINK.c&d", "real"}));

  // A loop of links ends the walk; the last name is then what would be replaced.
  ASSERT_EQ(symlink("B.c&d", pathOf("A.c&d").c_str()), 0);
  ASSERT_EQ(symlink("A.c&d", pathOf("B.c&d").c_str()), 0);
  EXPECT_FALSE(writeFileReplacing(pathOf("A.c&d").c_str(), Bytes{1}));
}

TEST_F(Replacing, EveryRefusalSaysWhy) {
  ASSERT_EQ(mkdir(pathOf("D.c&d").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(pathOf("P.c&d").c_str(), 0644), 0);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {pathOf("D.c&d"), "is a folder"},
      {pathOf("P.c&d"), "not a regular file"},
      {pathOf("missing/S.c&d"), "takes no new file"},
  };
  for (const auto& c : cases) {
    Replacement replacement;
    EXPECT_EQ(openReplacement(c.path.c_str(), replacement), nullptr) << c.path;
    EXPECT_NE(replacementProblem().find(c.says), std::string::npos) << replacementProblem();
    // rfind with position 0 can match at the start alone, so this is a starts-with test: the
    // message has to begin with the full path.
    EXPECT_EQ(replacementProblem().rfind(c.path, 0), 0u) << "names the file: " << replacementProblem();
  }
  Replacement replacement;
  FILE* stream = openReplacement(pathOf("S.c&d").c_str(), replacement);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(replacementProblem().empty());
  // fputs may do no more than fill the stream's buffer and report success, so its result is
  // ignored and the failure has to come out of the commit.
  close(fileno(stream));  // every write from here on fails
  std::fputs("lost", stream);
  EXPECT_FALSE(commitReplacement(replacement, stream));
  EXPECT_NE(replacementProblem().find("could not be written whole"), std::string::npos) << replacementProblem();
  // The two names come from the setup above; S.c&d is absent because a failed commit must neither
  // create the target nor leave a temporary file.
  EXPECT_EQ(entries(), (std::vector<std::string>{"D.c&d", "P.c&d"}));
}

TEST_F(Replacing, OnlyRegularFilesOpenForReading) {
  writeBytes(pathOf("S.VOC"), Bytes{1, 2});
  ASSERT_EQ(mkdir(pathOf("D.VOC").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(pathOf("P.VOC").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", pathOf("K.VOC").c_str());
  // Binding is what creates the socket's entry in the folder; no listen is needed, and the entry
  // outlives the close at the end.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string why;
  const int fd = openRegularFile(pathOf("S.VOC").c_str(), why);
  ASSERT_GE(fd, 0);
  // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is set; the descriptor handed
  // back for a regular file must not carry that flag.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads block again";
  close(fd);
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {pathOf("D.VOC"), " is a folder, not a regular file"},
      {pathOf("P.VOC"), " is a FIFO, not a regular file"},
      {pathOf("K.VOC"), " is a socket, not a regular file"},
      {"/dev/zero", " is a character device, not a regular file"},
      {pathOf("missing.VOC"), "cannot open "},
  };
  for (const auto& c : cases) {
    // No process holds the writing end of P.VOC, so an open that waits would hang the test here
    // instead of failing it.
    EXPECT_EQ(openRegularFile(c.path.c_str(), why), -1) << c.path;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_NE(why.find(c.path), std::string::npos) << why;
  }
  close(sock);
}

}  // namespace
