/*
 * Drives the editor from a test, with queued keys in place of a keyboard. SetUp installs the three
 * host hooks and starts the editor afresh; press fills the queue and feeds runCommand until the
 * key hook or the exit hook throws, since its loop has no end of its own. The queue and the heard
 * tones are shared by the hooks and the fixture's methods. Screen positions count from 1 here and
 * from 0 in the calls below them.
 */
#include "tests/editor/editor_harness.h"

#include <cstdlib>
#include <deque>

#include "console/console.h"
#include "editor/command_loop.h"
#include "editor/table_view.h"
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
    // A check runs when the editor asks for its next key, so it sees the screen as the keys before
    // it left it. It yields no key, and the loop goes on to the next entry.
    key.check();
  }
}

void recordTone(uint16_t hz, uint16_t ms) { heardTones.emplace_back(hz, ms); }

void endProgram(int code) { throw ProgramEnded{code}; }

}  // namespace

void EditorTest::SetUp() {
  pendingKeys.clear();
  heardTones.clear();
  hostHooks = {scriptedKey, recordTone, endProgram};
  resetEditorState();
  resetTextScreen();
  resetKit();
  editorStart();
}

void EditorTest::TearDown() {
  if (!tempDirectory_.empty()) {
    // Leave the folder before it is removed, so that the process keeps a valid working directory.
    std::filesystem::current_path(savedDirectory_);
    std::filesystem::remove_all(tempDirectory_);
  }
}

void EditorTest::queue(const std::vector<Keys>& keys) {
  for (const Keys& k : keys) {
    // The check goes in ahead of its own bytes; its code 0 is never handed to the editor.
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
  // Mixed attributes give -1, which no 8-bit attribute can equal.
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
  // mkdtemp writes the final name over the X's, hence the writable buffer.
  tempDirectory_ = mkdtemp(pattern.data());
  std::filesystem::current_path(tempDirectory_);
  return std::filesystem::canonical(tempDirectory_);
}

std::vector<Tone> EditorTest::tones() const { return heardTones; }
