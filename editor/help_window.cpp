#include "editor/help_window.h"

#include "console/console.h"
#include "kit/window.h"

namespace {

constexpr uint8_t Frame = attr(White, Blue), Text = attr(LightGrey, Blue), Key = attr(White, Blue),
                  Heading = attr(Yellow, Blue);
constexpr int KeyWidth = 14;
constexpr int LeftColumn = 1, RightColumn = 38;

// One line of a column: a heading (key null), a key and what it does, or a gap (both
// null). Code page 437: A0 á, A1 í, A2 ó, A3 ú, A8 ¿; it has no accented capitals, so
// the headings are in small letters.
struct HelpLine {
  const char* key;
  const char* what;
};

const HelpLine leftLines[] = {
    {nullptr, "En la tabla"},
    {"Arriba Abajo", "mover la fila marcada"},
    {"ENTER", "instrucci\xA2n de la fila"},
    {"Insert", "insertar una fila"},
    {"Supr", "borrar la fila"},
    {"F1", "esta ayuda"},
    {"F2", "fades de inicio y fin"},
    {"F5", "vista previa"},
    {"^G", "grabar el gui\xA2n"},
    {"^C", "cargar un gui\xA2n"},
    {"^H Retroceso", "hacer el .exe"},
    {"ESC", "salir del programa"},
    {nullptr, nullptr},
    {nullptr, "Nombre y Veces"},
    {"letra, cifra", "escribir"},
    {"Retroceso", "borrar la \xA3ltima"},
    {"ENTER ESC", "terminar"},
    {"Veces", "un n\xA3mero de 1 a 255"},
    {nullptr, nullptr},
    {nullptr, "\xA8 Salir del programa ?"},
    {"S ENTER", "s\xA1, salir"},
    {"N ESC", "no, volver a la tabla"},
};

const HelpLine rightLines[] = {
    {nullptr, "Men\xA3 de comandos"},
    {"Arriba Abajo", "mover la barra"},
    {"Inicio Fin", "primera, \xA3ltima"},
    {"ENTER S A P E", "elegir"},
    {"ESC", "dejar la fila como est\xA0"},
    {nullptr, nullptr},
    {nullptr, "Lista de archivos"},
    {"Arriba Abajo", "mover la barra"},
    {"RePag AvPag", "una p\xA0gina"},
    {"Inicio Fin", "primero, \xA3ltimo"},
    {"una letra", "saltar a esa inicial"},
    {"ENTER", "abrir o elegir"},
    {"ESC", "no elegir nada"},
    {nullptr, nullptr},
    {nullptr, "Opciones (F2)"},
    {"Arriba Abajo", "entrada o salida"},
    {"Izq. Der.", "NADA, IN u OUT"},
    {"ESC", "cerrar"},
    {nullptr, nullptr},
    {"F4", "sonidos enteros s\xA1/no"},
};

void writeColumn(const HelpLine* lines, int count, int column) {
  for (int row = 0; row < count; ++row) {
    const HelpLine& line = lines[row];
    if (!line.key) {
      if (line.what) windowWriteAt(row, column, line.what, Heading);
      continue;
    }
    windowWriteAt(row, column, line.key, Key);
    windowWriteAt(row, column + KeyWidth, line.what, Text);
  }
}

}  // namespace

void helpWindow() {
  // Lines 1 to 24: all of it shows on a terminal of 24 lines too.
  if (!openWindow(0, 1, 23, 77, 0, Frame, Text)) return;
  addShadow(attr(DarkGrey, Black));
  windowTitle(" Ayuda ");
  writeColumn(leftLines, static_cast<int>(sizeof leftLines / sizeof leftLines[0]), LeftColumn);
  writeColumn(rightLines, static_cast<int>(sizeof rightLines / sizeof rightLines[0]), RightColumn);
  windowWriteAt(21, RightColumn, "Una tecla cierra la ayuda.", Heading);
  if (readKey() == 0) readKey();
  closeWindow();
}
