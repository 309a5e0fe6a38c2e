// Runs a real terminal program in a detached tmux session of its own: what it shows,
// the keys it is sent, its exit status and the terminal it leaves behind.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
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

namespace tmuxtest {

inline std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

// One cell of a `capture-pane -e` line: its text and its colours as ANSI numbers
// (bright colours 8-15, bold folded into the foreground, -1 for the default colour).
struct StyledCell {
  std::string text;
  int foreground = -1;
  int background = -1;
};

// `capture-pane -e` writes only the changes of style, carried from line to line.
inline std::vector<std::vector<StyledCell>> styledScreen(const std::string& capture) {
  std::vector<std::vector<StyledCell>> screen(1);
  int fg = -1, bg = -1;
  bool bold = false;
  const std::string& line = capture;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\n') {
      screen.emplace_back();
      ++i;
      continue;
    }
    if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      std::vector<int> params;
      std::stringstream s(line.substr(i + 2, end - i - 2));
      std::string p;
      while (std::getline(s, p, ';')) params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
      if (params.empty()) params.push_back(0);
      for (size_t k = 0; k < params.size(); ++k) {
        int v = params[k];
        if (v == 0)
          fg = bg = -1, bold = false;
        else if (v == 1)
          bold = true;
        else if (v == 22)
          bold = false;
        else if (v >= 30 && v <= 37)
          fg = v - 30;
        else if (v == 39)
          fg = -1;
        else if (v >= 40 && v <= 47)
          bg = v - 40;
        else if (v == 49)
          bg = -1;
        else if (v >= 90 && v <= 97)
          fg = v - 90 + 8;
        else if (v >= 100 && v <= 107)
          bg = v - 100 + 8;
        else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
          (v == 38 ? fg : bg) = params[k + 2];
          k += 2;
        }
      }
      i = end + 1;
      continue;
    }
    size_t length = 1;
    unsigned char lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0)
      length = 4;
    else if (lead >= 0xE0)
      length = 3;
    else if (lead >= 0xC0)
      length = 2;
    StyledCell cell;
    cell.text = line.substr(i, length);
    cell.foreground = bold && fg >= 0 && fg < 8 ? fg + 8 : fg;
    cell.background = bg;
    screen.back().push_back(cell);
    i += length;
  }
  return screen;
}

// The screen's text with every run of white space made one space, for messages that
// wrap at the terminal's width.
inline std::string flat(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool space = c == ' ' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

inline bool hasTerminfo(const std::string& term) {
  return std::system(("infocmp " + term + " >/dev/null 2>&1").c_str()) == 0;
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "tmux is not installed (apt-get install tmux); the terminal tests need it";
    }
    char pattern[] = "/tmp/clipshow-terminal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    socket_ = "clipshow-test-" + std::to_string(getpid()) + "-" + dir_.substr(dir_.size() - 6);
  }

  void TearDown() override {
    if (dir_.empty()) return;
    tmux("kill-server");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string tmux(const std::string& args) {
    return run("env -u TMUX tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>&1");
  }

  // Starts `command` in a shell that records the terminal settings around it and, once
  // it has ended, its exit status.
  void startProgram(const std::string& command, int columns, int lines, const std::string& term = "") {
    std::string script = dir_ + "/run.sh";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "ulimit -c 0\n"
        << (term.empty() ? "" : "TERM=" + term + "; export TERM\n") << "stty -g > " << dir_
        << "/stty.before\n"
        << command << "\n"
        << "status=$?\n"
        << "stty -g > " << dir_ << "/stty.after\n"
        << "echo PROGRAM-ENDED\n"
        // Written last and whole: the test reads the rest once this file exists.
        << "echo $status > " << dir_ << "/status.tmp; mv " << dir_ << "/status.tmp " << dir_ << "/status\n"
        << "exec sleep 600\n";
    out.close();
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    tmux("new-session -d -s program -x " + std::to_string(columns) + " -y " + std::to_string(lines) + " " +
         script);
  }

  std::string screen() { return tmux("capture-pane -p -t program"); }
  std::string screenWithColours() { return tmux("capture-pane -p -e -t program"); }
  std::string pane(const std::string& format) {
    std::string s = tmux("display -p -t program '" + format + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  bool screenShows(const std::string& text) {
    return waitFor([&] { return flat(screen()).find(text) != std::string::npos; });
  }

  void sendKey(const std::string& key) { tmux("send-keys -t program " + key); }

  int exitStatus() {
    if (!waitFor([&] { return !readFile(dir_ + "/status").empty(); })) return -1;
    return std::atoi(readFile(dir_ + "/status").c_str());
  }

  // The program has ended and left the terminal as it found it.
  void expectRestored() {
    EXPECT_EQ(readFile(dir_ + "/stty.after"), readFile(dir_ + "/stty.before"));
    EXPECT_TRUE(screenShows("PROGRAM-ENDED"));
    EXPECT_EQ(pane("#{alternate_on}"), "0") << "still on the alternate screen";
    EXPECT_EQ(pane("#{cursor_flag}"), "1") << "cursor left hidden";
    EXPECT_EQ(pane("#{keypad_cursor_flag}"), "0") << "cursor keys left in application mode";
  }

  std::string dir_;
  std::string socket_;
};

}  // namespace tmuxtest
