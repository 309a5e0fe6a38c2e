// Drives the real terminal front end (terminal_probe) in a detached tmux session: what
// it shows, the key codes it delivers, and the terminal it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace tmuxtest;

class TerminalInTmux : public TmuxTest {
 protected:
  void start(int columns, int lines, const std::string& term = "") {
    startProgram(std::string(TERMINAL_PROBE) + " " + dir_ + "/keys.log", columns, lines, term);
  }

  std::vector<std::string> log() { return lines(readFile(dir_ + "/keys.log")); }
  std::vector<int> codes() {
    std::vector<int> out;
    for (const std::string& l : log())
      if (l.rfind("key ", 0) == 0) out.push_back(std::atoi(l.c_str() + 4));
    return out;
  }
  int probePid() {
    waitFor([&] { return !log().empty(); });
    std::vector<std::string> l = log();
    return l.empty() ? -1 : std::atoi(l[0].c_str() + 4);
  }
  long bytesRead(int pid) {
    std::string io = readFile("/proc/" + std::to_string(pid) + "/io");
    size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
  }

  // Sends one key and waits for the codes it gives.
  void expectKey(const std::string& key, const std::vector<int>& expected) {
    size_t before = codes().size();
    sendKey(key);
    bool arrived = waitFor([&] { return codes().size() >= before + expected.size(); }, 5);
    std::vector<int> all = codes();
    std::vector<int> got(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    EXPECT_TRUE(arrived) << "no codes for " << key;
    EXPECT_EQ(got, expected) << "key " << key;
  }
};

class TerminalTypes : public TerminalInTmux, public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalTypes, ShowsTheScreenAndDeliversDosKeyCodes) {
  if (!hasTerminfo(GetParam())) GTEST_SKIP() << "no terminfo entry for " << GetParam();
  start(80, 25, GetParam());
  ASSERT_TRUE(screenShows("PROBE READY")) << screen();

  std::vector<std::string> shown = lines(screen());
  ASSERT_GE(shown.size(), 25u);
  EXPECT_EQ(shown[0], "╔═══════╗");
  EXPECT_EQ(shown[1], "║canción║");
  EXPECT_EQ(shown[2], "╚═══════╝");
  EXPECT_EQ(shown[3], "PROBE READY ☺█░");
  EXPECT_EQ(shown[24], std::string(70, ' ') + "ESQUINA▄▀■");

  std::vector<std::vector<StyledCell>> styled = styledScreen(screenWithColours());
  ASSERT_GE(styled.size(), 25u);
  struct Expected {
    int line, column;
    const char* text;
    int foreground, background;  // ANSI numbers
  } cells[] = {
      {0, 0, "╔", 15, 4},  // white on blue
      {1, 0, "║", 11, 1},  // yellow on red
      {1, 6, "ó", 11, 1},
      {24, 79, "■", 15, 5},  // white on magenta, the bottom-right cell
  };
  for (const Expected& e : cells) {
    const std::vector<StyledCell>& row = styled[e.line];
    ASSERT_GT(row.size(), static_cast<size_t>(e.column)) << "line " << e.line;
    EXPECT_EQ(row[e.column].text, e.text);
    EXPECT_EQ(row[e.column].foreground, e.foreground) << "line " << e.line << " column " << e.column;
    EXPECT_EQ(row[e.column].background, e.background) << "line " << e.line << " column " << e.column;
  }
  StyledCell plain = styled[3][0];
  EXPECT_TRUE(plain.foreground == 7 || plain.foreground == -1) << plain.foreground;
  EXPECT_TRUE(plain.background == 0 || plain.background == -1) << plain.background;

  EXPECT_EQ(pane("#{cursor_x},#{cursor_y} #{cursor_flag}"), "10,5 1");

  struct Key {
    const char* name;
    std::vector<int> codes;
  } keys[] = {
      {"Up", {0, ScanUp}},          {"Down", {0, ScanDown}},   {"Left", {0, ScanLeft}},
      {"Right", {0, ScanRight}},    {"Home", {0, ScanHome}},   {"End", {0, ScanEnd}},
      {"IC", {0, ScanInsert}},      {"DC", {0, ScanDelete}},   {"PPage", {0, ScanPageUp}},
      {"NPage", {0, ScanPageDown}}, {"F1", {0, ScanF1}},       {"F2", {0, ScanF2}},
      {"F10", {0, 68}},             {"BSpace", {KeyBackspace}}, {"C-h", {KeyCtrlH}},
      {"Enter", {KeyEnter}},        {"Escape", {KeyEsc}},      {"C-c", {KeyCtrlC}},
      {"C-g", {KeyCtrlG}},          {"C-s", {19}},
      {"C-q", {17}},      {"C-z", {26}},      {"C-v", {22}},     {"C-o", {15}},
      {"-H 1c", {28}},  // Ctrl+backslash, no quit signal either
      {"a", {'a'}},       {"-l ñ", {0xA4}},   {"-l É", {0x90}},
  };
  for (const Key& k : keys) expectKey(k.name, k.codes);

  // Alt combinations and sequences of keys the terminal description does not know are
  // no DOS keys: nothing of them may arrive, not even their Esc.
  for (const char* dropped : {"M-a", "M-Enter", "-H 1b 5b 32 35 3b 39 7e", "-H 1b 4f 7a"}) {
    size_t before = codes().size();
    sendKey(dropped);
    expectKey("b", {'b'});
    std::vector<int> all = codes();
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), std::vector<int>{'b'})
        << "leaked from " << dropped;
  }
  // The screen follows the buffer between reads.
  EXPECT_TRUE(screenShows("keys read: ")) << screen();

  // Asking whether a key waits must answer at once when none does.
  expectKey("w", {'w'});
  EXPECT_TRUE(waitFor([&] { return readFile(dir_ + "/keys.log").find("waiting 0") != std::string::npos; }));

  expectKey("h", {'h'});
  EXPECT_TRUE(waitFor([&] { return pane("#{cursor_flag}") == "0"; })) << "cursor not hidden";

  expectKey("q", {'q'});
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTypes, ::testing::Values("tmux-256color", "screen"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST_F(TerminalInTmux, TooSmallTerminalGetsAMessageAndDropsKeys) {
  start(60, 20);
  ASSERT_TRUE(screenShows("this one is 60x20")) << screen();
  EXPECT_NE(flat(screen()).find("at least 80x24"), std::string::npos);
  EXPECT_NE(flat(screen()).find("Agrándela"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("PROBE READY"), std::string::npos);

  // A key pressed now is read and thrown away.
  int pid = probePid();
  long before = bytesRead(pid);
  sendKey("a");
  EXPECT_TRUE(waitFor([&] { return bytesRead(pid) > before; })) << "key not read";

  tmux("resize-window -t program -x 80 -y 25");
  ASSERT_TRUE(screenShows("PROBE READY")) << screen();
  EXPECT_EQ(lines(screen())[0], "╔═══════╗");

  tmux("resize-window -t program -x 79 -y 30");
  ASSERT_TRUE(screenShows("this one is 79x30")) << screen();
  tmux("resize-window -t program -x 100 -y 30");
  ASSERT_TRUE(screenShows("PROBE READY")) << screen();
  EXPECT_EQ(flat(screen()).find("this one is"), std::string::npos);

  expectKey("b", {'b'});
  EXPECT_EQ(codes(), (std::vector<int>{'b'}));
  expectKey("q", {'q'});
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

TEST_F(TerminalInTmux, ToneTakesItsTimeAndRingsTheBellWithoutAudio) {
  start(80, 25);
  ASSERT_TRUE(screenShows("PROBE READY")) << screen();
  EXPECT_EQ(pane("#{window_bell_flag}"), "0");
  expectKey("t", {'t'});
  std::string tone;
  ASSERT_TRUE(waitFor([&] {
    for (const std::string& l : log())
      if (l.rfind("tone ", 0) == 0) tone = l;
    return !tone.empty();
  }));
  long ms = 0;
  int device = -1;
  ASSERT_EQ(std::sscanf(tone.c_str(), "tone %ld device %d", &ms, &device), 2) << tone;
  EXPECT_GE(ms, 200) << "a 150 ms tone and 50 ms of silence returned early";
  if (device == 0) {
    EXPECT_EQ(pane("#{window_bell_flag}"), "1") << "no bell without an audio device";
  }
  expectKey("q", {'q'});
  EXPECT_EQ(exitStatus(), 1);
  expectRestored();
}

class TerminalSignals : public TerminalInTmux, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalSignals, RestoreTheTerminalAndExitWithTheSignal) {
  start(80, 25);
  ASSERT_TRUE(screenShows("PROBE READY")) << screen();
  int pid = probePid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, GetParam()), 0);
  EXPECT_EQ(exitStatus(), 128 + GetParam());
  expectRestored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(TerminalInTmux, CrashRestoresTheTerminalAndStillCrashes) {
  start(80, 25);
  ASSERT_TRUE(screenShows("PROBE READY")) << screen();
  sendKey("x");
  EXPECT_EQ(exitStatus(), 128 + SIGSEGV);
  expectRestored();
}

}  // namespace
