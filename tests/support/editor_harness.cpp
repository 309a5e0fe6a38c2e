#include "tests/support/editor_harness.h"

#include <cstdlib>
#include <deque>
#include <fstream>

#include "console/console.h"
#include "convert/fli_writer.h"
#include "editor/command_loop.h"
#include "editor/dialog_lines.h"
#include "editor/editor_hooks.h"
#include "editor/instruction_entry.h"
#include "editor/media_warnings.h"
#include "editor/rows.h"
#include "editor/table_view.h"
#include "files/files.h"
#include "kit/file_picker.h"
#include "kit/window.h"
#include "platform/terminal/console_hooks.h"

namespace {

struct KeysUsedUp {};
struct ProgramEnded {
  int code;
};

struct PendingKey {
  int code;
  std::function<void()> check;
};
std::deque<PendingKey> pendingKeys;
std::vector<Tone> heardTones;

int scriptedKey(bool wait) {
  // Keys of a script arrive one by one as the editor asks: none is ever typed ahead.
  if (!wait) return -1;
  for (;;) {
    if (pendingKeys.empty()) throw KeysUsedUp{};
    PendingKey key = std::move(pendingKeys.front());
    pendingKeys.pop_front();
    if (!key.check) return key.code;
    key.check();
  }
}

void recordTone(uint16_t hz, uint16_t ms) { heardTones.emplace_back(hz, ms); }

void endProgram(int code) { throw ProgramEnded{code}; }

}  // namespace

std::string fileCellText(const char* fileName) {
  char cell[FileCellBytes];
  fileCellText(fileName, cell);
  return cell;
}

std::string pickFile(const char* pattern) {
  char path[PathBytes];
  pickFile(pattern, path);
  return path;
}

std::string fileNameDialog(NameDialogKind kind) {
  char path[PathBytes];
  fileNameDialog(kind, path);
  return path;
}

std::string pathForRow(const std::string& fullPath) {
  char stored[FileNameSize];
  return pathForRow(fullPath.c_str(), stored) ? stored : "";
}

bool listDirectory(const std::string& directory, const char* pattern, std::vector<PickerEntry>& entries) {
  const int count = listDirectory(directory.c_str(), pattern);
  entries.clear();
  for (int i = 0; i < listedCount(); ++i) entries.push_back({listedName(i), listedIsDirectory(i)});
  return count >= 0;
}

std::string parentDirectory(const std::string& directory) {
  char path[PathBytes], left[PathBytes];
  snprintf(path, sizeof path, "%s", directory.c_str());
  parentDirectory(path, left);
  return path;
}

void EditorTest::SetUp() {
  pendingKeys.clear();
  heardTones.clear();
  hostHooks = {scriptedKey, recordTone, endProgram};
  editorHooks.mediaWarnings = mediaWarnings;  // as the host's editor has them
  editorHooks.dialogLine = dialogLine;
  statusHold(nullptr);  // a test may end with a dialog open
  statusLine(nullptr);
  resetEditorState();
  resetTextScreen();
  resetKit();
  editorStart();
}

void EditorTest::TearDown() {
  if (!tempDirectory_.empty()) {
    std::filesystem::current_path(savedDirectory_);
    std::filesystem::remove_all(tempDirectory_);
  }
}

void EditorTest::queue(const std::vector<Keys>& keys) {
  for (const Keys& k : keys) {
    if (k.check) pendingKeys.push_back({0, k.check});
    for (int code : k.bytes) pendingKeys.push_back({code, nullptr});
  }
}

RunResult EditorTest::press(const std::vector<Keys>& keys) {
  queue(keys);
  try {
    for (;;) runCommand(readKey());
  } catch (const KeysUsedUp&) {
    return {};
  } catch (const ProgramEnded& e) {
    return {true, e.code};
  }
}

std::string EditorTest::text(int line, int column, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(screenChar(line - 1, column - 1 + i));
  return s;
}

uint8_t EditorTest::attr(int line, int column) { return screenAttr(line - 1, column - 1); }

int EditorTest::attrRun(int line, int column, int length) {
  const uint8_t first = attr(line, column);
  for (int i = 1; i < length; ++i)
    if (attr(line, column + i) != first) return -1;
  return first;
}

void EditorTest::fillRows(int n) {
  for (int i = 0; i < n; ++i) {
    scriptTable.rows[i].used = 1;
    scriptTable.rows[i].code = static_cast<uint8_t>(InstructionCode::StopSound);
  }
}

std::filesystem::path EditorTest::useTempDirectory() {
  savedDirectory_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "clipshow-XXXXXX").string();
  tempDirectory_ = mkdtemp(pattern.data());
  std::filesystem::current_path(tempDirectory_);
  return std::filesystem::canonical(tempDirectory_);
}

std::vector<Tone> EditorTest::tones() const { return heardTones; }

std::string EditorTest::status() { return currentStatusLine(); }

std::vector<uint8_t> playableSound() {
  // The 26-byte header, one 8-bit block of half a second of a 500 Hz square wave at
  // 11,111 Hz (time constant 166), the end block.
  const char header[] = "Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11";
  std::vector<uint8_t> voc(header, header + 26);
  const uint32_t samples = 5555, length = samples + 2;
  for (uint8_t b :
       {uint8_t(1), uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(166), uint8_t(0)})
    voc.push_back(b);
  for (uint32_t i = 0; i < samples; ++i) voc.push_back((i / 11) % 2 ? 0x20 : 0xE0);
  voc.push_back(0);
  return voc;
}

std::vector<uint8_t> playableAnimation() {
  FliPicture first;
  first.pixels.assign(FliPixels, 7);
  first.palette.fill(20);
  FliPicture second = first;
  second.pixels[1000] = 9;
  return writeFli({first, second}, 5);
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
