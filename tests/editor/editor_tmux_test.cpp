// The real clipshow binary in a terminal, as a user runs it: compose one row through
// the menu and the file list, then leave with Esc and S.
#include <fstream>

#include "tests/support/tmux_session.h"

namespace {

using namespace tmuxtest;

class EditorInTmux : public TmuxTest {};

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
  ASSERT_TRUE(waitFor([&] { return lines(screen())[7].find("│Ejec. Sonido      │gong.voc    │") != std::string::npos; }))
      << screen();

  sendKey("Escape");
  ASSERT_TRUE(screenShows("SALIR DEL PROGRAMA!")) << screen();
  ASSERT_TRUE(screenShows("¿ Está seguro ? S")) << screen();
  sendKey("s");
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

}  // namespace
