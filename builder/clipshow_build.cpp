// clipshow-build SCRIPT.c&d OUTPUT.exe: the editor's build without the screen, for
// scripts and batch use.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "builder/build_presentation.h"
#include "builder/build_warnings.h"
#include "builder/repeat_warnings.h"
#include "builder/carried_images.h"
#include "files/dos_path.h"
#include "files/files.h"
#include "script/script_file.h"
#include "script/script_table.h"
#include "script/script_text.h"
#include "script/whole_file.h"

namespace {

// Every message goes out through here: names come from the script as they are, and a
// control character in one must not reach the terminal as one.
__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
  va_list arguments, again;
  va_start(arguments, format);
  va_copy(again, arguments);
  // A host path may be as long as the system allows: the message is as long as it needs.
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  std::fprintf(stderr, "clipshow-build: %s\n", printableText(text).c_str());
}

int fail(const char* format, const char* a, const char* b = "") {
  say(format, a, b);
  return 1;
}

// Rows are counted from 1 here as in the editor's status line: the user counts the
// table's lines from the top.
std::string rowAndReason(int row, int error) {
  std::string text = "row " + std::to_string(row + 1);
  // Error 0 means that no file call failed, so the reason is left out: row 2 with error 0 gives
  // just "row 3".
  if (error) text += std::string(": ") + std::strerror(error);
  return text;
}

void printRepeatWarnings(const ScriptTable& table) {
  std::vector<RepeatWarning> warnings(TableRows);
  const int count = findRepeatWarnings(table, warnings.data(), TableRows);
  for (int i = 0; i < count && i < TableRows; ++i) {
    const RepeatWarning& w = warnings[static_cast<size_t>(i)];
    say("warning: row %d: the count %ld is not 1 to 255; %s plays %ld times", w.row + 1, w.value,
        table.rows[w.row].fileName, w.used);
  }
}

// The drives of DOS paths in the script: --mount D=DIR, every other drive the script's folder.
DriveMounts mounts;

// Takes the --mount D=DIR options out of the arguments; false, with a message, when one
// is not a letter and a folder or names a drive twice.
bool takeMountOptions(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const bool joined = std::strncmp(argv[i], "--mount=", 8) == 0;
    if (!joined && std::strcmp(argv[i], "--mount") != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    const char* value = joined ? argv[i] + 8 : i + 1 < argc ? argv[++i] : "";
    const char letter = static_cast<char>(value[0] & ~0x20);
    if (letter < 'A' || letter > 'Z' || value[1] != '=' || !value[2]) {
      say("--mount takes a drive letter and a folder, as in --mount C=show");
      return false;
    }
    std::string& folder = mounts.folders[letter - 'A'];
    if (!folder.empty()) {
      say("drive %c is mounted twice", letter);
      return false;
    }
    folder = value + 2;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      say("cannot mount %c: %s is not a folder", letter, folder.c_str());
      return false;
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return true;
}

std::string scriptFolder(const char* script) {
  const std::string folder = std::filesystem::path(script).parent_path().string();
  // A bare file name has no parent path; the folder is then the current directory.
  return folder.empty() ? "." : folder;
}

// Has the signature of RowFilePath, a plain function pointer without a context argument, which is
// why the mounts live at file level. The warnings and the build both resolve names through it and
// so look at the same files.
bool rowFileThroughMounts(const char* fileName, char* path) {
  std::string found;
  // A path needs room for its ending zero, so one of PathBytes characters or more is refused here
  // rather than cut short by the copy below into the name of another file.
  if (findRowFile(fileName, mounts, found) != RowFileLookup::Found || found.size() >= size_t(PathBytes))
    return false;
  std::snprintf(path, PathBytes, "%s", found.c_str());
  return true;
}

// What a name that is there but no file of data is ("a FIFO"), or null.
const char* notARegularFile(const std::string& path) {
  struct stat info;
  // stat follows links, so a link to a regular file counts as one. When stat itself fails, null
  // lets the caller fall back to its message with the error number.
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return nullptr;
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  return "a device";
}

// Why a row's file could not be read, with the name as the row holds it and where it was
// looked for.
int failRowFile(const char* fileName, int row) {
  std::string path;
  const RowFileLookup lookup = findRowFile(fileName, mounts, path);
  const std::string where = std::to_string(row + 1);
  if (lookup == RowFileLookup::AboveRoot)
    say("%s (row %s) leads above its drive, %s; nothing was built", fileName, where.c_str(), path.c_str());
  else if (lookup == RowFileLookup::Ambiguous)
    say("%s (row %s) may be DOSBox's short name of more than one file, at %s; nothing was built", fileName,
        where.c_str(), path.c_str());
  else if (lookup == RowFileLookup::NotFound && isDosPath(fileName))
    say("cannot find %s (row %s) as %s; nothing was built", fileName, where.c_str(), path.c_str());
  else if (const char* kind = lookup == RowFileLookup::Found ? notARegularFile(path) : nullptr)
    say("%s (row %s) is %s, not a regular file; nothing was built", fileName, where.c_str(), kind);
  else if (path != fileName)
    say("cannot read %s (%s) at %s; nothing was built", fileName, rowAndReason(row, buildFailureError()).c_str(),
        path.c_str());
  else
    say("cannot read %s (%s); nothing was built", fileName, rowAndReason(row, buildFailureError()).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  removeReplacementsOnSignals();  // an interrupted build leaves no part of a presentation
  if (!takeMountOptions(argc, argv)) return 2;
  // --strict anywhere: the warnings about rows' files become errors. --whole-sounds
  // anywhere: this build plays every sound to its end, whatever the script holds.
  bool strict = false, wholeSounds = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--strict"))
      strict = true;
    else if (!std::strcmp(argv[i], "--whole-sounds"))
      wholeSounds = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("clipshow-build %s\n", CLIPSHOW_VERSION);
    return 0;
  }
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "usage: clipshow-build [--strict] SCRIPT.c&d OUTPUT.exe [--whole-sounds] [--mount D=DIR]...\n"
        "       clipshow-build --help | --version\n"
        "Builds the presentation of a script saved by the clipshow editor, as its Ctrl+H does.\n"
        "SCRIPT is a .c&d or its text form (clipshow-script to-text), told apart by what it holds.\n"
        "A warning names each row whose file will not play as expected (a file that is not a VOC\n"
        "or an FLI, a sound longer than the 64,000 bytes a presentation plays of it, sound blocks\n"
        "the driver skips, an animation frame too large for the player); --strict makes them\n"
        "errors and builds nothing.\n"
        "  --whole-sounds the presentation plays every sound to its end, whatever its length (as\n"
        "                 the script's whole-sounds option asks); a long sound then draws no warning.\n"
        "A script saved by CLIPSHOW.EXE on DOS names its files by DOS paths (C:\\SHOW\\GONG.VOC, GONG.VOC,\n"
        "..\\SND\\A.VOC); they are found as DOSBox shows a mounted folder: the drive is a folder,\n"
        "backslashes separate folders, and each name matches in any case (the name as written first,\n"
        "else the first in byte order of those that match); a short name DOSBox made up for a long one\n"
        "(WELCOM~1.VOC) is found when only one file can have it. \"..\" does not leave the drive's folder.\n"
        "  --mount D=DIR  drive D (a letter A to Z) is the folder DIR; repeatable. A drive not mounted\n"
        "                 is the script's own folder. Names without a drive start in the script's folder.\n"
        "Host paths (beginning with /, or holding a / but no drive and no backslash) are taken as they\n"
        "stand, from the current directory, else from the script's folder.\n"
        "OUTPUT is never the script or a row's file, by any name or link: that is refused.\n"
        "  --version      print the version and exit.\n"
        "Exit status 0 when OUTPUT was written, 1 on any failure (then no new OUTPUT is left), 2 for bad usage.\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: clipshow-build [--strict] SCRIPT.c&d OUTPUT.exe [--whole-sounds] [--mount D=DIR]...\n");
    return 2;
  }
  const char* script = argv[1];
  const char* output = argv[2];
  // The build replaces its output whole: an output that is the script would lose it.
  if (sameFile(output, script)) return fail("%s is the script itself; nothing was built", output);
  mounts.base = scriptFolder(script);
  // Its own table: the program has no editor state.
  static ScriptTable scriptTable;
  FadeSettings fades = {};
  // The script's bytes, of either form; a text script becomes the .c&d it stands for, so
  // that the two forms of one script build the same presentation.
  std::vector<uint8_t> bytes(ScriptTextSizeLimit);
  size_t size = 0;
  if (!readWholeFile(script, bytes.size(), bytes.data(), size)) return fail("cannot read the script %s", script);
  bytes.resize(size);
  if (isScriptText(bytes.data(), bytes.size())) {
    std::vector<uint8_t> binary;
    ScriptTextError error;
    if (!scriptFromText(std::string(bytes.begin(), bytes.end()), binary, error))
      return fail("%s; nothing was built",
                  (std::string(script) + ":" + std::to_string(error.line) + ": " + error.message).c_str());
    bytes.swap(binary);
  } else if (bytes.size() > ScriptFileSizeLimit) {
    return fail("cannot read the script %s", script);
  }
  const ScriptLoadStatus loaded = decodeScript(bytes.data(), bytes.size(), scriptTable, fades.fadeIn, fades.fadeOut);
  if (loaded == ScriptLoadStatus::Damaged) return fail("the script %s is damaged; nothing was built", script);
  if (wholeSounds) scriptTable.options |= ScriptSoundsWhole;
  const bool playsWhole = (scriptTable.options & ScriptSoundsWhole) != 0;

  // A file that cannot be found or read fails the build below, with its own message.
  std::vector<RowWarning> warnings = presentationWarnings(scriptTable, rowFileThroughMounts);
  size_t shown = 0;
  int lastRow = -1;
  for (const RowWarning& w : warnings) {
    if (w.kind == MediaProblem::Unreadable) continue;
    say("%s: %s", strict ? "error" : "warning", rowWarningText(w).c_str());
    if (w.row != lastRow) ++shown;
    lastRow = w.row;
  }
  if (strict && shown)
    return fail("%s; nothing was built (--strict)",
                (std::to_string(shown) +
                 (shown == 1 ? " row will not play as expected" : " rows will not play as expected"))
                    .c_str());

  int row = -1;
  std::error_code ignored;
  switch (writePresentation(output, scriptTable, fades.fadeIn, fades.fadeOut, carriedImages,
                            {nullptr, nullptr}, &row, rowFileThroughMounts)) {
    case BuildStatus::Built:
      printRepeatWarnings(scriptTable);
      if (playsWhole) say("note: the presentation plays every sound to its end, whatever its length");
      return 0;
    case BuildStatus::NoRows: return fail("the script %s has no instructions; nothing was built", script);
    case BuildStatus::CannotCreate:
      // A file that is there but whose folder refuses the new file it is replaced by.
      if (buildFailureError() && std::filesystem::is_regular_file(output, ignored) &&
          access(scriptFolder(output).c_str(), W_OK | X_OK) != 0)
        return fail("cannot replace %s: its folder takes no new file (%s)", output,
                    std::strerror(buildFailureError()));
      if (buildFailureError())
        return fail("cannot create %s: %s", output, std::strerror(buildFailureError()));
      return fail("cannot create %s", output);
    case BuildStatus::SourceUnreadable: return failRowFile(scriptTable.rows[row].fileName, row);
    case BuildStatus::OutputIsInput:
      say("%s is the file of row %d (%s); nothing was built", output, row + 1, scriptTable.rows[row].fileName);
      return 1;
    case BuildStatus::SourceChanged:
      return fail("%s (%s) changed while it was copied; nothing was built", scriptTable.rows[row].fileName,
                  rowAndReason(row, 0).c_str());
    case BuildStatus::WriteFailed:
      return fail("could not write %s whole (%s); nothing was built", output,
                  buildFailureError() ? std::strerror(buildFailureError()) : "is the disk full?");
    case BuildStatus::CarriedUnreadable:
      return fail("cannot read the player image%s%s; nothing was built", "", "");
    case BuildStatus::NoMemory: std::fputs("No hay suficiente memoria...\n", stdout); return 1;
  }
  return 1;
}
