#include "tests/support/dosbox_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string resultName(const char* kind, size_t index) {
  return std::string(kind) + std::to_string(index + 1) + ".TXT";
}

// DOSBox's shell opens a redirection even when the IF before it is false, so every exit
// code that might be the one appends to the command's own file and only the true one
// writes a line.
std::string batchFile(const std::vector<std::string>& commands) {
  std::string batch = "@ECHO OFF\r\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    batch += commands[i] + " > " + resultName("OUT", i) + "\r\n";
    for (int code = 255; code >= 0; --code) {
      batch += "IF ERRORLEVEL " + std::to_string(code);
      if (code < 255) batch += " IF NOT ERRORLEVEL " + std::to_string(code + 1);
      batch += " ECHO " + std::to_string(code) + " >> " + resultName("EXIT", i) + "\r\n";
    }
    batch += "ECHO done >> " + resultName("DONE", i) + "\r\n";
  }
  return batch;
}

std::string config(const DosboxOptions& options, const fs::path& driveC) {
  std::string text =
      "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
      "[dosbox]\nmachine=" +
      options.machine +
      "\nmemsize=16\n"
      // A 386 that refuses 486 instructions, at a steady speed.
      "[cpu]\ncore=normal\ncputype=386\ncycles=fixed 100000\n"
      "[mixer]\nnosound=true\n"
      "[speaker]\npcspeaker=false\n";
  text += options.extraConfig;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "[autoexec]\nmount c \"" + driveC.string() + "\"\nc:\ncall RUNALL.BAT\nexit\n";
  return text;
}

std::vector<std::string> environmentFor(const DosboxOptions& options, const fs::path& home) {
  std::vector<std::pair<std::string, std::string>> changes = {
      {"SDL_VIDEODRIVER", "dummy"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"HOME", home.string()},  // DOSBox writes its own config there otherwise
  };
  changes.insert(changes.end(), options.environment.begin(), options.environment.end());
  return environmentWith(changes);
}

int firstNumber(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == text.size()) return -1;
  return std::atoi(text.c_str() + at);
}

}  // namespace

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "clipshow-XXXXXX").string();
  if (mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path.empty()) fs::remove_all(path, ignored);
}

std::vector<std::string> outputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      values.erase(name);
    } else {
      values[name] = value;
    }
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : values) list.push_back(name + "=" + value);
  return list;
}

fs::path findOnPath(const char* name) {
  const char* pathVariable = std::getenv("PATH");
  std::stringstream folders(pathVariable ? pathVariable : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

fs::path findDosbox() { return findOnPath("dosbox"); }

std::vector<std::string> dosboxLogErrors(const std::string& log) {
  static const char* const faults[] = {"error",     "illegal", "unhandled", "dma",    "fault",
                                       "exception", "crash",   "segbound",  "invalid"};
  std::vector<std::string> found;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::string lower;
    for (char c : line) lower += char(std::tolower(static_cast<unsigned char>(c)));
    // The shell names the files it redirects to; host sound and MIDI are off on purpose.
    if (lower.rfind("shell:redirect", 0) == 0 || lower.rfind("alsa", 0) == 0) continue;
    for (const char* fault : faults) {
      if (lower.find(fault) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

DosboxResult runInDosbox(const DosboxOptions& options) {
  DosboxResult result;
  fs::path dosbox = findDosbox();
  TempFolder home;
  if (dosbox.empty() || home.path.empty()) return result;

  fs::path driveC = fs::absolute(options.driveC);
  for (size_t i = 0; i < options.commands.size(); ++i) {
    for (const char* kind : {"OUT", "EXIT", "DONE"}) fs::remove(driveC / resultName(kind, i));
  }
  writeText(driveC / "RUNALL.BAT", batchFile(options.commands));
  fs::path conf = home.path / "clipshow.conf";
  writeText(conf, config(options, driveC));
  fs::path logPath = home.path / "dosbox.log";

  std::vector<std::string> environment = environmentFor(options, home.path);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = dosbox.string(), confFlag = "-conf", confText = conf.string();
  char* argv[] = {program.data(), confFlag.data(), confText.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a kill at the time limit reaches everything it started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  auto start = std::chrono::steady_clock::now();
  int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return result;
  result.started = true;

  auto limit = start + std::chrono::seconds(options.timeLimitSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= limit) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  result.log = readText(logPath);
  result.logErrors = dosboxLogErrors(result.log);
  for (size_t i = 0; i < options.commands.size(); ++i) {
    DosboxCommandResult command;
    command.finished = fs::exists(driveC / resultName("DONE", i));
    command.exitCode = firstNumber(readText(driveC / resultName("EXIT", i)));
    command.output = readText(driveC / resultName("OUT", i));
    result.commands.push_back(command);
  }
  return result;
}
