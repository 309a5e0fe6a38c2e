// Drives the editor with a list of key codes and no terminal: the screen buffer, the
// table, the tones and the files written are what tests look at.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "editor/dialogs.h"

// A key or a run of keys: a character code, a typed text, an extended key, or a check
// that runs when the editor asks for the key after the ones before it.
struct Keys {
  std::vector<int> bytes;
  std::function<void()> check;
  Keys(int code) : bytes{code} {}
  Keys(const char* text) {
    for (; *text; ++text) bytes.push_back(static_cast<unsigned char>(*text));
  }
  Keys(std::vector<int> codes) : bytes(std::move(codes)) {}
  Keys(std::function<void()> f) : check(std::move(f)) {}
};

inline const Keys Up{std::vector<int>{0, ScanUp}}, Down{std::vector<int>{0, ScanDown}}, Left{std::vector<int>{0, ScanLeft}},
    Right{std::vector<int>{0, ScanRight}}, Home{std::vector<int>{0, ScanHome}}, End{std::vector<int>{0, ScanEnd}},
    Insert{std::vector<int>{0, ScanInsert}}, Delete{std::vector<int>{0, ScanDelete}}, F1{std::vector<int>{0, ScanF1}},
    F2{std::vector<int>{0, ScanF2}}, F4{std::vector<int>{0, ScanF4}}, F5{std::vector<int>{0, ScanF5}};
constexpr int Enter = KeyEnter, Esc = KeyEsc, Backspace = KeyBackspace, CtrlG = KeyCtrlG, CtrlC = KeyCtrlC,
              CtrlH = KeyCtrlH;

using Tone = std::pair<int, int>;

struct RunResult {
  bool exited = false;  // the editor ended the program
  int exitCode = 0;
};

// The editor's and the machine's text functions with host strings, for comparing texts.
std::string fileCellText(const char* fileName);
std::string pickFile(const char* pattern);
std::string fileNameDialog(NameDialogKind kind);
std::string pathForRow(const std::string& fullPath);
struct PickerEntry {
  std::string name;
  bool directory;
};
bool listDirectory(const std::string& directory, const char* pattern, std::vector<PickerEntry>& entries);
std::string parentDirectory(const std::string& directory);

// A short VOC tone and a two-frame FLI that play as they are: rows of them build without
// a warning.
std::vector<uint8_t> playableSound();
std::vector<uint8_t> playableAnimation();
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Queues the keys and runs the command loop until they are used up or the program ends.
  RunResult press(std::initializer_list<Keys> keys) { return press(std::vector<Keys>(keys)); }
  RunResult press(const std::vector<Keys>& keys);
  // Queues keys for a dialog function that the test calls itself.
  void queue(std::initializer_list<Keys> keys) { queue(std::vector<Keys>(keys)); }
  void queue(const std::vector<Keys>& keys);

  // 1-based screen positions, as the editor's console output uses them.
  static std::string text(int line, int column, int length);
  static uint8_t attr(int line, int column);
  // The attribute when all `length` cells share it, else -1.
  static int attrRun(int line, int column, int length);

  // Fills rows [0, n) with stop-sound instructions, for movement tests.
  static void fillRows(int n);
  // Runs the loop in a fresh temporary directory that becomes the current one.
  std::filesystem::path useTempDirectory();

  std::vector<Tone> tones() const;
  // The status line as the terminal would draw it now (code page 437), empty when none.
  static std::string status();

 private:
  std::filesystem::path savedDirectory_, tempDirectory_;
};
