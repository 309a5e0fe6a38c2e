#include "play/single_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "builder/build_presentation.h"
#include "builder/build_warnings.h"
#include "builder/carried_images.h"
#include "presentation/presentation.h"
#include "script/script_table.h"

namespace {

// The builder opens a row's file by the name the row holds; the user's path may be longer
// than a row can hold, so the row names a stand-in that leads here.
std::string sourcePath;

bool toSource(const char*, char* path) {
  if (sourcePath.size() >= size_t(PathBytes)) return false;
  std::memcpy(path, sourcePath.c_str(), sourcePath.size() + 1);
  return true;
}

void setRow(ScriptRow& row, InstructionCode code, const char* repeat) {
  row.used = 1;
  row.code = static_cast<uint8_t>(code);
  std::strcpy(row.fileName, code == InstructionCode::WaitSound ? "" : "FILE");
  std::strcpy(row.repeatText, repeat);
}

std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/clipshow-play-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

MediaKind fileKind(const std::string& path) {
  // A FIFO or a device is no sound or animation; it is never waited for.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return MediaKind::Missing;
  struct stat info;
  uint8_t bytes[512];
  ssize_t got = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = pread(fd, bytes, sizeof bytes, 0);
  close(fd);
  return got < 0 ? MediaKind::Missing : mediaKindOf(bytes, size_t(got));
}

bool buildSingleFile(const std::string& path, MediaKind kind, SingleFile& single, std::string& error) {
  static ScriptTable table;
  table = {};
  if (kind == MediaKind::Voc) {
    setRow(table.rows[0], InstructionCode::PlaySound, "");
    setRow(table.rows[1], InstructionCode::WaitSound, "");
    // A sound played on its own is heard to its end, however long it is.
    table.options = ScriptSoundsWhole;
  } else {
    setRow(table.rows[0], InstructionCode::PlayAnimation, "1");
  }
  sourcePath = path;
  // The build's own warnings for the row: what a show of this file would be told.
  for (const RowWarning& w : presentationWarnings(table, toSource))
    if (w.kind != MediaProblem::Unreadable) single.warnings.push_back(w.text);  // the build says it
  const std::string folder = temporaryFolder();
  if (folder.empty()) {
    error = std::string("cannot make a folder for the presentation of ") + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  // The presentation lives as long as the run: unnamed once open, so that nothing of it
  // is left however the run ends.
  const std::string built = folder + "/SHOW.EXE";
  const BuildStatus status =
      writePresentation(built.c_str(), table, 0, 0, carriedImages, {nullptr, nullptr}, nullptr, toSource);
  if (status == BuildStatus::Built) single.descriptor = open(built.c_str(), O_RDONLY);
  const int openError = errno;
  unlink(built.c_str());
  rmdir(folder.c_str());
  if (status != BuildStatus::Built) {
    const int why = buildFailureError();
    error = "cannot build the presentation of " + path +
            (why ? std::string(" (") + std::strerror(why) + ")" : std::string());
    return false;
  }
  if (single.descriptor < 0) {
    error = "cannot open the presentation built of " + path + " (" + std::strerror(openError) + ")";
    return false;
  }
  single.presentation = "/proc/self/fd/" + std::to_string(single.descriptor);
  return true;
}
