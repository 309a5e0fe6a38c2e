#include "editor/dialog_lines.h"

#include "console/console.h"
#include "editor/status_texts.h"
#include "files/files.h"

// Code page 437 in the texts: A0 á, A1 í, A2 ó, A3 ú, A4 ñ.

namespace {

// The two name windows look alike: the line says which command asks, and where the
// file goes.
void nameField(const char* format) {
  char folder[PathBytes];
  if (!currentDirectory(folder)) folder[0] = 0;
  char text[ScreenColumns];
  fitWithName(text, format, folder);
  statusHold(text);
}

}  // namespace

void dialogLine(DialogLine line) {
  switch (line) {
    case DialogLine::SaveName:
      nameField("Grabar el gui\xA2n en %s: nombre sin .c&d, o vac\xA1o para la lista.");
      break;
    case DialogLine::BuildName:
      nameField("Hacer la presentaci\xA2n en %s: nombre sin .exe, o vac\xA1o para la lista.");
      break;
    case DialogLine::SaveList:
      statusHold("Grabar el gui\xA2n: elija el archivo que se reemplaza; ESC no graba nada.");
      break;
    case DialogLine::BuildList:
      statusHold("Hacer la presentaci\xA2n: elija el archivo que se reemplaza; ESC no la hace.");
      break;
    case DialogLine::Count:
      // The field starts with the old count and adds to its end.
      statusHold(
          "Veces (de 1 a 255): las cifras se a\xA4"
          "aden al final; Retroceso borra la \xA3ltima.");
      break;
    case DialogLine::UnsavedExit:
      statusHold("Hay cambios sin grabar: S o ENTER sale sin grabarlos; N o ESC vuelve.");
      break;
    case DialogLine::UnsavedLoad:
      statusHold("Hay cambios sin grabar: el gui\xA2n que elija los reemplaza; ESC no carga nada.");
      break;
  }
}

void statusStartKeys() { statusLine("F1=Ayuda (todas las teclas)   F5=Vista previa"); }
