#include "builder/build_warnings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "formats/fli.h"
#include "formats/little_endian.h"

namespace {

// A regular file read whole into `bytes`, straight into room kept from one row's file to
// the next: the rows of a large show hold tens of megabytes, which the build reads again
// as it copies them. False when the file is no regular file or a read fails;
// checkMediaFile then says why in its own words.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  // Without waiting for a FIFO's writer, as checkMediaFile opens it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  size_t got = 0;
  // The size stated is where the reads start to look for the end; a file that grows
  // meanwhile is read on to its end, one that shrinks to where it stops.
  size_t room = ok ? size_t(info.st_size) + 1 : 0;
  while (ok) {
    if (bytes.size() < room) bytes.resize(room);
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += size_t(n);
    if (got == bytes.size()) room = got + (got >> 1) + 1;
  }
  close(fd);
  bytes.resize(got);
  return ok;
}

}  // namespace

std::vector<RowWarning> presentationWarnings(const ScriptTable& table, RowFilePath rowFilePath) {
  std::vector<RowWarning> warnings;
  std::vector<uint8_t> bytes;
  const int n = usedRowCount(table);
  for (int i = 0; i < n; ++i) {
    const ScriptRow& row = table.rows[i];
    bool sound = row.code == static_cast<uint8_t>(InstructionCode::PlaySound);
    bool animation = row.code == static_cast<uint8_t>(InstructionCode::PlayAnimation);
    if (!sound && !animation) continue;
    std::string path = row.fileName;
    if (rowFilePath) {
      char found[PathBytes];
      if (!rowFilePath(row.fileName, found)) {
        warnings.push_back(
            {i, row.fileName, MediaProblem::Unreadable, "it cannot be found", {MediaKind::Missing, {}, {}}});
        continue;
      }
      path = found;
    }
    const bool read = readWholeFile(path, bytes);
    std::vector<MediaWarning> found = read ? checkMediaBytes(bytes, sound) : checkMediaFile(path, sound);
    for (MediaWarning& w : found) {
      // A presentation of whole sounds plays each one to its end.
      if (w.problem == MediaProblem::SoundCut && (table.options & ScriptSoundsWhole)) continue;
      warnings.push_back({i, row.fileName, w.problem, std::move(w.text), w.facts});
    }
    // The inspector takes such a count as no frames wanted, so nothing looks wrong to it.
    if (animation && read && bytes.size() >= FliHeaderSize && mediaKindOf(bytes.data(), bytes.size()) == MediaKind::Fli) {
      const std::string problem = frameCountProblem(loadU16(bytes.data() + FliFramesField));
      if (!problem.empty()) {
        MediaFacts facts{MediaKind::Fli, {}, inspectFli(bytes.data(), bytes.size())};
        facts.fli.framesFound = 0;  // the player stops before the first
        warnings.push_back({i, row.fileName, MediaProblem::DamagedFli, problem, facts});
      }
    }
  }
  return warnings;
}

// Rows count from 0 in the table and from 1 in the text: row 2 reads "row 3".
std::string rowWarningText(const RowWarning& warning) {
  return "row " + std::to_string(warning.row + 1) + ", " + warning.file + ": " + warning.text;
}

std::string frameCountProblem(uint16_t statedFrames) {
  if (int16_t(statedFrames) >= 0) return std::string();
  return "its header states " + std::to_string(statedFrames) +
         " frames, more than the 32,767 the player can count, so it shows none of them";
}
