#include "editor/status_texts.h"

#include "builder/repeat_warnings.h"
#include "editor/editor_hooks.h"
#include "editor/text_format.h"
#include "files/files.h"
#include "files/text_bytes.h"

// Code page 437 in the texts: A0 á, A1 í, A2 ó, A3 ú, A4 ñ, 82 é.

EditorHooks editorHooks = {};

namespace {

// The terminal draws the line one cell in from the left.
constexpr int LineRoom = ScreenColumns - 1;

// A script or presentation the user named or picked, by the name the file list shows.
const char* baseName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// " (no existe)" for an error the machine names, nothing for 0.
struct Reason {
  char text[64];
  explicit Reason(int error) {
    const char* why = fileErrorText(error);
    text[0] = 0;
    if (why) formatText(text, sizeof text, " (%s)", why);
  }
};

// `format` with `first` and `second` for its two %s (either may be left out of it), as
// the screen shows them, into `text` (LineRoom + 1 bytes). Where the whole is longer than
// the line, the second (a row's file, perhaps a long path) is shortened from the left
// first, then the first, each keeping the last 8 characters: the file's own name. Whether
// it fits; if not, it is cut.
bool fitNames(char* text, const char* format, const char* first, const char* second) {
  char shown[2][FileNameSize * 2];
  char cut[2][FileNameSize * 2];
  const char* names[2] = {shown[0], shown[1]};
  fileNameToScreen(first ? first : "", shown[0], sizeof shown[0]);
  fileNameToScreen(second ? second : "", shown[1], sizeof shown[1]);
  for (int shorten = 1;; --shorten) {
    const int excess = formatText(text, LineRoom + 1, format, names[0], names[1]) - LineRoom;
    if (excess <= 0) return true;
    if (shorten < 0) return false;
    const int length = static_cast<int>(textLength(names[shorten]));
    int drop = excess + 3;
    if (drop > length - 8) drop = length - 8;
    if (drop > 3) {
      formatText(cut[shorten], sizeof cut[shorten], "...%s", names[shorten] + drop);
      names[shorten] = cut[shorten];
    }
  }
}

void sayWithName(const char* format, const char* name, const char* rest = "") {
  char text[LineRoom + 1];
  fitWithName(text, format, name, rest);
  statusLine(text);
}

}  // namespace

void fitWithName(char* text, const char* format, const char* name, const char* rest) {
  char withRest[160];
  formatText(withRest, sizeof withRest, format, "%s", rest);
  fitNames(text, withRest, name, nullptr);
}

void statusRefusedCharacter(FieldKind kind, uint8_t c) {
  if (kind == FieldKind::Count) {
    statusLine("Veces: s\xA2lo cifras, un n\xA3mero de 1 a 255.");
  } else if (c == ' ') {
    statusLine("El nombre no admite espacios.");
  } else {
    char text[48];
    formatText(text, sizeof text, "El nombre no admite \"%c\".", c);
    statusLine(text);
  }
}

void statusNothingToErase() { statusLine("No hay nada que borrar."); }

void statusFieldFull(FieldKind kind, int maxLength) {
  char text[64];
  if (kind == FieldKind::Count)
    formatText(text, sizeof text, "Veces: %d cifras como m\xA0ximo (de 1 a 255).", maxLength);
  else
    formatText(text, sizeof text, "El nombre tiene %d caracteres como m\xA0ximo.", maxLength);
  statusLine(text);
}

void statusCountRefused(const char* text) {
  if (!text[0]) {
    statusLine("Veces: escriba un n\xA3mero de 1 a 255.");
    return;
  }
  char line[64];
  formatText(line, sizeof line, "Veces: %s no vale; escriba un n\xA3mero de 1 a 255.", text);
  statusLine(line);
}

void statusPathTooLong() {
  statusLine("El camino del archivo no cabe en una fila (79 caracteres como m\xA0ximo).");
}

void statusSaved(const char* name) { sayWithName("Gui\xA2n grabado en %s.", baseName(name)); }

void statusSaveFailed(const char* name, int error) {
  sayWithName("No se pudo grabar %s%s; nada cambi\xA2 en el disco.", baseName(name), Reason(error).text);
}

void statusLoaded(const char* name, int rows) {
  char count[8];
  formatText(count, sizeof count, "%d", rows);
  sayWithName(rows == 1 ? "Gui\xA2n %s cargado: %s fila." : "Gui\xA2n %s cargado: %s filas.", baseName(name),
              count);
}

void statusLoadDamaged(const char* name, int rows) {
  char count[8];
  formatText(count, sizeof count, "%d", rows);
  sayWithName(rows == 1 ? "%s est\xA0 da\xA4"
                          "ado: cargado hasta donde ten\xA1"
                          "a sentido (%s fila)."
                        : "%s est\xA0 da\xA4"
                          "ado: cargado hasta donde ten\xA1"
                          "a sentido (%s filas).",
              baseName(name), count);
}

void statusLoadFailed(const char* name, int error) {
  sayWithName("No se puede leer %s%s; la tabla queda como estaba.", baseName(name), Reason(error).text);
}

void statusCannotReplace(const char* name) {
  sayWithName("No se puede reemplazar %s: su carpeta no admite archivos nuevos.", baseName(name));
}

void statusBuilt(const char* name, const ScriptTable& table, bool preview) {
  name = baseName(name);
  RepeatWarning repeat;
  const int repeats = findRepeatWarnings(table, &repeat, 1);
  int mediaRow = -1;
  char what[LineRoom + 1], more[LineRoom + 1];
  const int files = editorHooks.mediaWarnings ? editorHooks.mediaWarnings(table, &mediaRow, what, more, sizeof what) : 0;
  const int count = repeats + files;
  // Said once, with the file the user will run: the sounds it plays to their ends.
  const bool whole = !preview && (table.options & ScriptSoundsWhole);
  if (count == 0) {
    if (preview)
      statusLine(nullptr);
    else
      sayWithName(whole ? "%s creado, sonidos enteros." : "Presentaci\xA2n creada: %s.", name);
    return;
  }
  // "DEMO.exe creado, 2 avisos. Fila 3: ...": the first warning by row, a row's file
  // before its count; what follows from a file's warning only where the line has room.
  const bool fileFirst = files > 0 && (repeats == 0 || mediaRow <= repeat.row);
  char format[192];
  char text[LineRoom + 1];
  for (bool withMore = fileFirst && more[0];; withMore = false) {
    const int at = formatText(format, sizeof format,
                              preview ? "Vista previa: %s%d aviso%s. " : "%%s creado, %s%d aviso%s. ",
                              whole ? "sonidos enteros, " : "", count, count == 1 ? "" : "s");
    if (fileFirst)
      formatText(format + at, sizeof format - at, "Fila %d: %%s %s%s%s.", mediaRow + 1, what,
                 withMore ? ": " : "", withMore ? more : "");
    else
      formatText(format + at, sizeof format - at, "Fila %d: Veces %ld no es de 1 a 255; se usa %ld.",
                 repeat.row + 1, repeat.value, repeat.used);
    const char* file = fileFirst ? table.rows[mediaRow].fileName : nullptr;
    if (fitNames(text, format, preview ? file : name, preview ? nullptr : file) || !withMore) break;
  }
  statusLine(text);
}

void statusBuildFailed(BuildStatus status, const char* name, const ScriptTable& table, int failedRow,
                       int error, bool preview) {
  const char* rowFile = failedRow >= 0 && failedRow < TableRows ? table.rows[failedRow].fileName : "";
  // The preview's file is the machine's: its whole path says where the disk refused it.
  if (!preview) name = baseName(name);
  switch (status) {
    case BuildStatus::Built:
    case BuildStatus::NoMemory: break;
    case BuildStatus::NoRows:
      statusLine(preview ? "La tabla est\xA0 vac\xA1"
                           "a: no hay nada que mostrar."
                         : "La tabla est\xA0 vac\xA1"
                           "a: no hay nada que compilar.");
      break;
    case BuildStatus::CannotCreate:
      if (!preview && replacementFolderRefused())
        statusCannotReplace(name);
      else
        sayWithName("No se puede crear %s%s.", name, Reason(error).text);
      break;
    case BuildStatus::SourceUnreadable:
      // The row first: the file's name may have to be cut.
      {
        char format[64];
        formatText(format, sizeof format, "Fila %d: no se puede leer %%s%%s.", failedRow + 1);
        sayWithName(format, rowFile, Reason(error).text);
      }
      break;
    case BuildStatus::OutputIsInput: {
      char format[80];
      formatText(format, sizeof format, "Fila %d: %%s es el propio archivo de la fila; no se escribe encima.",
                 failedRow + 1);
      sayWithName(format, name);
    } break;
    case BuildStatus::SourceChanged: {
      char format[64];
      formatText(format, sizeof format, "Fila %d: %%s cambi\xA2 mientras se copiaba.", failedRow + 1);
      sayWithName(format, rowFile);
    } break;
    case BuildStatus::WriteFailed:
      sayWithName("No se pudo escribir %s entero%s.", name, Reason(error).text);
      break;
    case BuildStatus::CarriedUnreadable:
      statusLine("No se puede leer la imagen del reproductor que lleva el editor.");
      break;
  }
}

void statusOutputIsScript(const char* name) {
  sayWithName("%s es el propio gui\xA2n; no se escribe encima.", baseName(name));
}

void statusWholeSounds(bool on) { statusLine(on ? "Sonidos enteros: s\xA1." : "Sonidos enteros: no."); }

void statusPreviewRunning() { statusLine("Vista previa en otra ventana: ESC all\xA1 o aqu\xA1 la termina."); }

void statusPreviewFailed(PreviewResult result, const char* detail) {
  char text[160];
  switch (result) {
    case PreviewResult::Played:
    case PreviewResult::BuildFailed: return;
    case PreviewResult::NoTemporary:
      formatText(text, sizeof text, "Vista previa: no se puede crear el archivo temporal (%s).", detail);
      break;
    case PreviewResult::NoDisplay:
      // Said by the player when the display named could not be reached.
      if (detail[0])
        formatText(text, sizeof text, "Vista previa sin ventana: %s", detail);
      else
        formatText(text, sizeof text,
                   "Vista previa: no hay pantalla gr\xA0"
                   "fica (ni DISPLAY ni WAYLAND_DISPLAY).");
      break;
    case PreviewResult::NoPlayer:
      formatText(text, sizeof text, "Vista previa: falta clipshow-play (ni junto al editor ni en el PATH).");
      break;
    case PreviewResult::PlayerFailed:
      formatText(text, sizeof text, "Vista previa: clipshow-play %s", detail);
      break;
    case PreviewResult::NotRun:
      formatText(text, sizeof text, "Vista previa: no se pudo ejecutar la presentaci\xA2n (%s).", detail);
      break;
  }
  text[LineRoom] = 0;
  statusLine(text);
}
