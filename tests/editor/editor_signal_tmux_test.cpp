// The real clipshow in a terminal, ended by SIGTERM or SIGHUP in the middle of a build:
// the build's new file goes, the older presentation of that name stays as it was, and the
// terminal is put back as before.
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>

#include "tests/support/tmux_session.h"

namespace {

using namespace tmuxtest;

class EditorSignalInTmux : public TmuxTest {
 protected:
  // The names in the folder that the build leaves while it writes.
  int temporaries() {
    int count = 0;
    DIR* folder = opendir(dir_.c_str());
    if (!folder) return -1;
    while (dirent* entry = readdir(folder))
      if (std::string(entry->d_name).rfind(".clipshow-", 0) == 0) ++count;
    closedir(folder);
    return count;
  }
};

TEST_F(EditorSignalInTmux, ABuildEndedByASignalLeavesNoTemporaryFile) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TearDown();
    SetUp();
    // A large sparse sound, so that the copy is still going when the signal comes.
    {
      std::ofstream big(dir_ + "/BIG.VOC", std::ios::binary);
      big.seekp(512 << 20);
      big.put(1);
    }
    std::ofstream(dir_ + "/OLD.exe") << "old";
    startProgram("cd " + dir_ + " && " + CLIPSHOW_BINARY, 80, 25);
    ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
    sendKey("Enter");
    ASSERT_TRUE(screenShows("Ejecutar Sonido")) << screen();
    sendKey("Enter");
    ASSERT_TRUE(screenShows("BIG.VOC")) << screen();
    sendKey("Down");
    sendKey("Enter");
    ASSERT_TRUE(waitFor([&] { return flat(screen()).find("Ejec. Sonido") != std::string::npos; })) << screen();
    sendKey("C-h");
    ASSERT_TRUE(screenShows("Archivo")) << screen();
    sendKey("o");
    sendKey("l");
    sendKey("d");
    sendKey("Enter");
    ASSERT_TRUE(waitFor([&] { return temporaries() == 1; })) << "the build never began: " << screen();
    const std::string shell = pane("#{pane_pid}");
    const std::string editor = run("pgrep -P " + shell);
    ASSERT_FALSE(editor.empty());
    kill(std::atoi(editor.c_str()), signal);
    EXPECT_EQ(exitStatus(), 128 + signal);
    EXPECT_EQ(temporaries(), 0) << "the build's new file stayed";
    EXPECT_EQ(readFile(dir_ + "/OLD.exe"), "old");
    expectRestored();
  }
}

}  // namespace
