// The real clipshow binary in a terminal, as a user runs it: compose one row through
// the menu and the file list, then leave with Esc and S.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/made_animation.h"
#include "tests/support/run_tool.h"
#include "tests/support/stop_at_new_file.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace tmuxtest;

class EditorInTmux : public TmuxTest {};

// No terminal needed: --help and --version answer on standard output and end with 0;
// anything else is refused with 1 and a pointer to --help.
TEST(EditorCommandLine, HelpAndVersionAnswerOtherArgumentsAreRefused) {
  const struct {
    const char* argument;
    int exitCode;
    std::string outputStart, errorsFind;
  } cases[] = {
      {"--help", 0, "Usage: clipshow [--help | --version]\n", ""},
      {"--version", 0, "clipshow " CLIPSHOW_VERSION "\n", ""},
      {"--verbose", 1, "", "Try clipshow --help"},
      {"DEMO.c&d", 1, "", "Try clipshow --help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const ToolRun run = runTool({CLIPSHOW_BINARY, c.argument});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output.substr(0, c.outputStart.size()), c.outputStart) << run.output;
    if (c.errorsFind.empty())
      EXPECT_EQ(run.errors, "");
    else
      EXPECT_NE(run.errors.find(c.errorsFind), std::string::npos) << run.errors;
  }
  EXPECT_NE(runTool({CLIPSHOW_BINARY, "--help"}).output.find("--version"), std::string::npos);
}

TEST_F(EditorInTmux, ComposesARowAndLeaves) {
  std::ofstream(dir_ + "/gong.voc") << "not played here";
  std::ofstream(dir_ + "/notes.txt") << "not listed";
  startProgram("cd " + dir_ + " && " + CLIPSHOW_BINARY, 80, 25);
  ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
  std::vector<std::string> shown = lines(screen());
  ASSERT_GE(shown.size(), 24u);
  EXPECT_EQ(shown[1], "║ Creado por NORU!           CLIPSHOW versión 2.0         de BELTOVA Software. ║");
  EXPECT_NE(shown[23].find("ENTER=Comandos   ^G=Grabar   ^C=Cargar   ^H=Hace Exe   ESC=Salir  F2=Opciones"),
            std::string::npos);

  sendKey("Enter");
  ASSERT_TRUE(screenShows("Ejecutar Animación")) << screen();
  sendKey("Enter");
  ASSERT_TRUE(screenShows("gong.voc")) << screen();
  EXPECT_EQ(flat(screen()).find("notes.txt"), std::string::npos);
  sendKey("Down");
  sendKey("Enter");
  ASSERT_TRUE(waitFor([&] {
    return lines(screen())[7].find("│Ejec. Sonido      │gong.voc    │") != std::string::npos;
  })) << screen();

  sendKey("Escape");
  ASSERT_TRUE(screenShows("SALIR DEL PROGRAMA!")) << screen();
  ASSERT_TRUE(screenShows("¿ Está seguro ? S")) << screen();
  sendKey("s");
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

// Ctrl+C (SIGINT, which the terminal in raw mode does not send for the key), SIGTERM and
// SIGHUP while Ctrl+H writes its file: the new file is removed, the old output stays byte
// for byte, and the terminal is left as it was. The editor is stopped the moment the new
// file appears, so that the signal comes while the file is half written.
class EditorBuildSignals : public TmuxTest, public ::testing::WithParamInterface<int> {};

TEST_P(EditorBuildSignals, RemoveTheNewFileAndLeaveTheOldOutput) {
  const int signal = GetParam();
  // A sound the build takes long to copy: a VOC header and 256 MiB, mostly a hole.
  const std::string big = dir_ + "/big.voc";
  std::ofstream(big, std::ios::binary) << std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26)
                                       << std::string("\x01\xFF\xFF\xFF\xA6\x00", 6);
  ASSERT_EQ(truncate(big.c_str(), off_t(256) << 20), 0);
  const std::string old = "an old presentation";
  std::ofstream(dir_ + "/DEMO.exe") << old;
  startProgram("cd " + dir_ + " && " + CLIPSHOW_BINARY, 80, 25);
  ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
  sendKey("Enter");
  ASSERT_TRUE(screenShows("Ejecutar Sonido")) << screen();
  sendKey("Enter");
  ASSERT_TRUE(screenShows("big.voc")) << screen();
  sendKey("Down");
  sendKey("Enter");
  ASSERT_TRUE(waitFor([&] { return lines(screen())[7].find("big.voc") != std::string::npos; })) << screen();
  sendKey("C-h");
  ASSERT_TRUE(screenShows("Archivo (sin ext.)")) << screen();
  sendKey("d e m o");
  ASSERT_TRUE(screenShows("DEMO")) << screen();
  const int editor = std::atoi(run("pgrep -P " + pane("#{pane_pid}") + " -x clipshow").c_str());
  ASSERT_GT(editor, 0);

  NewFileWatch watch(dir_);
  ASSERT_TRUE(watch.watching());
  sendKey("Enter");
  const std::string temporary = watch.stopAtNewFile(editor, ".clipshow-", 30);
  ASSERT_FALSE(temporary.empty()) << "no new file appeared";
  EXPECT_TRUE(waitUntilStopped(editor));
  // Still being written: the editor did not get as far as putting it in place.
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + temporary));
  kill(editor, signal);
  kill(editor, SIGCONT);
  EXPECT_EQ(exitStatus(), 128 + signal);
  EXPECT_EQ(readFile(dir_ + "/DEMO.exe"), old);
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind(".clipshow-", 0), 0u) << e.path() << " was left";
  expectRestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, EditorBuildSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "CtrlC"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

// The start screen and a failed build's status line at the sizes people have: 80x24 shows
// lines 1 to 24 and puts the line over the key names; larger terminals show it on line 25.
class EditorSizes : public TmuxTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(EditorSizes, StartScreenAndAFailedBuildsStatusLine) {
  const auto [columns, rows] = GetParam();
  const std::string keyNames =
      "ENTER=Comandos   ^G=Grabar   ^C=Cargar   ^H=Hace Exe   ESC=Salir  F2=Opciones";
  std::ofstream(dir_ + "/gong.voc") << "a sound";
  startProgram("cd " + dir_ + " && " + CLIPSHOW_BINARY, columns, rows);
  ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
  std::vector<std::string> shown = lines(screen());
  ASSERT_GE(shown.size(), 24u);
  EXPECT_EQ(shown[0].substr(0, 3 * 80 - 2).rfind("╔", 0), 0u) << shown[0];
  EXPECT_NE(shown[1].find("CLIPSHOW versión 2.0"), std::string::npos);
  // The keys the key names have no room for, on the status line until the first key: on
  // 80x24 over the key names, which that key brings back.
  const std::string startLine = " F1=Ayuda (todas las teclas)   F5=Vista previa";
  const size_t statusRow = rows >= 25 ? 24 : 23;
  ASSERT_GT(shown.size(), statusRow);
  EXPECT_EQ(shown[statusRow].substr(0, startLine.size()), startLine) << screen();
  EXPECT_EQ(shown[statusRow].find_first_not_of(' ', startLine.size()), std::string::npos) << screen();
  if (rows >= 25) {
    EXPECT_NE(shown[23].find(keyNames), std::string::npos) << screen();
  }
  EXPECT_EQ(flat(screen()).find("ésta es de"), std::string::npos);

  sendKey("Enter");
  ASSERT_TRUE(screenShows("Ejecutar Sonido")) << screen();
  EXPECT_EQ(flat(screen()).find("F1=Ayuda"), std::string::npos) << screen();
  EXPECT_NE(lines(screen())[23].find(keyNames), std::string::npos) << screen();
  sendKey("Enter");
  ASSERT_TRUE(screenShows("gong.voc")) << screen();
  sendKey("Down");
  sendKey("Enter");
  ASSERT_TRUE(waitFor([&] { return lines(screen())[7].find("gong.voc") != std::string::npos; })) << screen();
  std::remove((dir_ + "/gong.voc").c_str());
  sendKey("C-h");
  ASSERT_TRUE(screenShows("Archivo (sin ext.)")) << screen();
  sendKey("d e m o Enter");
  const std::string said = "Fila 1: no se puede leer gong.voc (no existe).";  // kept relative
  ASSERT_TRUE(screenShows(said)) << screen();
  shown = lines(screen());
  ASSERT_GT(shown.size(), statusRow);
  EXPECT_EQ(shown[statusRow], " " + said) << screen();
  if (rows >= 25) {
    EXPECT_NE(shown[23].find(keyNames), std::string::npos) << screen();
  }
  // Yellow on blue, apart from the screen's own colours.
  const auto styled = styledScreen(screenWithColours());
  ASSERT_GT(styled.size(), statusRow);
  ASSERT_GT(styled[statusRow].size(), 2u);
  EXPECT_EQ(styled[statusRow][1].foreground, 11);
  EXPECT_EQ(styled[statusRow][1].background, 4);

  // The next key takes it away and brings the key names back.
  sendKey("F3");
  ASSERT_TRUE(waitFor([&] { return flat(screen()).find("no se puede leer") == std::string::npos; }))
      << screen();
  shown = lines(screen());
  EXPECT_NE(shown[23].find(keyNames), std::string::npos) << screen();
  if (rows >= 25) {
    EXPECT_EQ(shown[24].find_first_not_of(' '), std::string::npos) << shown[24];
  }

  sendKey("Escape");
  ASSERT_TRUE(screenShows("¿ Está seguro ? S")) << screen();
  sendKey("s");
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, EditorSizes,
                         ::testing::Values(std::pair{80, 24}, std::pair{80, 25}, std::pair{100, 30}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST_F(EditorInTmux, BelowEightyByTwentyFourTheSizeMessageStays) {
  startProgram("cd " + dir_ + " && " + CLIPSHOW_BINARY, 80, 23);
  ASSERT_TRUE(screenShows("CLIPSHOW necesita una terminal de al menos 80x24; ésta es de 80x23.")) << screen();
  EXPECT_EQ(flat(screen()).find("Tabla de Diagramación"), std::string::npos);
  tmux("resize-window -t program -x 79 -y 24");
  ASSERT_TRUE(screenShows("ésta es de 79x24")) << pane("#{pane_width}x#{pane_height}") << screen();
  tmux("resize-window -t program -x 80 -y 24");
  ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
  EXPECT_EQ(flat(screen()).find("ésta es de"), std::string::npos);
  sendKey("Escape");
  ASSERT_TRUE(screenShows("¿ Está seguro ? S")) << screen();
  sendKey("s");
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

// F5 with a display: clipshow-play's window opens, and when it ends the editor is back on
// its own screen.
class EditorPreview : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
      GTEST_SKIP()
          << "Xvfb or xdotool is not installed (apt-get install xvfb xdotool); the preview test needs them";
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      const std::string name = ":" + std::to_string(300 + getpid() % 600 + 601 * attempt);
      std::system(("Xvfb " + name + " -nolisten tcp -noreset -screen 0 1024x768x24 >" + dir_ +
                   "/xvfb.log 2>&1 & echo $! >" + dir_ + "/xvfb.pid")
                      .c_str());
      // Ours only if our server is still running: another one may hold that number.
      if (waitFor(
              [&] {
                return std::system(
                           ("DISPLAY=" + name + " xdotool getdisplaygeometry >/dev/null 2>&1").c_str()) == 0;
              },
              10) &&
          serverRunning())
        display_ = name;
      else
        stopServer();
    }
    ASSERT_FALSE(display_.empty()) << readFile(dir_ + "/xvfb.log");
  }
  void TearDown() override {
    stopServer();
    TmuxTest::TearDown();
  }
  bool serverRunning() {
    const int pid = std::atoi(readFile(dir_ + "/xvfb.pid").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return pid > 0 && kill(pid, 0) == 0;
  }
  void stopServer() {
    const int pid = std::atoi(readFile(dir_ + "/xvfb.pid").c_str());
    if (pid > 0) kill(pid, SIGTERM);
  }
  // The editor on the display with one row: an animation played 255 times.
  void startWithAnAnimationRow() {
    const std::vector<uint8_t> animation = largeFrameAnimation();
    std::ofstream(dir_ + "/show.fli", std::ios::binary)
        .write(reinterpret_cast<const char*>(animation.data()),
               static_cast<std::streamsize>(animation.size()));
    startProgram("cd " + dir_ + " && DISPLAY=" + display_ + " SDL_AUDIODRIVER=dummy " + CLIPSHOW_BINARY, 80,
                 25);
    ASSERT_TRUE(screenShows("Tabla de Diagramación")) << screen();
    sendKey("Enter");
    ASSERT_TRUE(screenShows("Ejecutar Animación")) << screen();
    sendKey("a");
    ASSERT_TRUE(screenShows("show.fli")) << screen();
    sendKey("Down");
    sendKey("Enter");
    sendKey("2 5 5 Enter");
    ASSERT_TRUE(waitFor([&] { return lines(screen())[7].find("255") != std::string::npos; })) << screen();
  }

  std::string windows() {
    return run("DISPLAY=" + display_ + " xdotool search --name 'clipshow-play' 2>/dev/null");
  }
  std::string display_;
};

TEST_F(EditorPreview, F5OpensThePlayersWindowAndTheEditorComesBack) {
  startWithAnAnimationRow();
  if (HasFatalFailure()) return;
  const std::string before = screen();

  sendKey("F5");
  ASSERT_TRUE(waitFor([&] { return !windows().empty(); }, 20)) << screen() << readFile(dir_ + "/xvfb.log");
  ASSERT_TRUE(screenShows("Vista previa en otra ventana: ESC allí o aquí la termina.")) << screen();
  // The terminal keeps the editor's screen meanwhile.
  EXPECT_EQ(lines(screen())[7], lines(before)[7]);

  sendKey("Escape");
  ASSERT_TRUE(waitFor([&] { return windows().empty(); }, 10)) << "the preview window stayed";
  ASSERT_TRUE(waitFor([&] { return screen() == before; }, 5)) << screen();
  // The Esc was the preview's: the editor still takes its keys as before.
  sendKey("Escape");
  ASSERT_TRUE(screenShows("¿ Está seguro ? S")) << screen();
  sendKey("s");
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

TEST_F(EditorPreview, AnEditorThatIsKilledTakesThePreviewWithIt) {
  startWithAnAnimationRow();
  if (HasFatalFailure()) return;
  sendKey("F5");
  ASSERT_TRUE(waitFor([&] { return !windows().empty(); }, 20)) << screen();
  const int editor = std::atoi(run("pgrep -P " + pane("#{pane_pid}") + " -x clipshow").c_str());
  ASSERT_GT(editor, 0);
  ASSERT_EQ(kill(editor, SIGTERM), 0);
  EXPECT_EQ(exitStatus(), 128 + SIGTERM);
  EXPECT_TRUE(waitFor([&] { return windows().empty(); }, 10)) << "the preview outlived the editor";
  expectRestored();
}

}  // namespace
