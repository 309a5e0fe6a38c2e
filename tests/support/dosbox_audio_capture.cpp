#include "tests/support/dosbox_audio_capture.h"

#include "tests/support/dosbox_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts a program in a process group of its own, stdin from /dev/null, stdout and stderr
// to `output`, and `extraFd` (if not -1) as its descriptor 3. 0 when it cannot start.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& output, int extraFd = -1) {
  std::vector<std::string> args = argv, env = environment;
  std::vector<char*> argp, envp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed ? 0 : pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// Runs a short tool to its end within `seconds`; its output (stdout and stderr) returned.
bool runTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const fs::path& scratch, double seconds, std::string* output = nullptr) {
  fs::path out = scratch / "tool.txt";
  fs::remove(out);
  pid_t pid = start(argv, environment, out);
  if (!pid) return false;
  auto limit = Clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= limit) {
      stop(pid);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (output) *output = readText(out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string marker(const char* kind, size_t index) {
  return std::string(kind) + std::to_string(index + 1) + ".TXT";
}

std::string batchFile(const std::vector<CaptureStep>& steps) {
  std::string batch = "@ECHO OFF\r\n";
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].before.empty()) batch += steps[i].before + "\r\n";
    // The marker file tells the helper that the batch waits at PAUSE; the helper starts the
    // capture and then presses the key that lets the step run.
    batch += "ECHO x > " + marker("GO", i) + "\r\nPAUSE\r\n";
    batch += steps[i].command + " > " + marker("OUT", i) + "\r\n";
    // The shell opens a redirection even after a false IF, so each line appends and only
    // the true one writes.
    batch += "IF ERRORLEVEL 8 ECHO 8 >> " + marker("EXIT", i) + "\r\n";
    for (int code = 7; code >= 0; --code) {
      batch += "IF ERRORLEVEL " + std::to_string(code) + " IF NOT ERRORLEVEL " + std::to_string(code + 1) +
               " ECHO " + std::to_string(code) + " >> " + marker("EXIT", i) + "\r\n";
    }
    batch += "ECHO x > " + marker("END", i) + "\r\nPAUSE\r\n";
  }
  return batch;
}

std::string config(const AudioCaptureOptions& options, const fs::path& driveC, const fs::path& captures) {
  std::string text =
      "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
      "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" +
      captures.string() +
      "\n"
      "[cpu]\ncore=normal\ncputype=386\ncycles=fixed " +
      std::to_string(options.cycles) +
      "\n"
      "[mixer]\nnosound=true\nrate=44100\n"
      "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
      "[midi]\nmpu401=none\nmididevice=none\n"
      "[sblaster]\n" +
      options.soundBlaster;
  if (text.back() != '\n') text += '\n';
  text += "[autoexec]\nmount c \"" + driveC.string() + "\"\nc:\ncall CAPTURE.BAT\nexit\n";
  return text;
}

// Xvfb on display `number`, which it names on descriptor 3 once it takes clients. Numbers
// are chosen per test process: servers that pick a free one themselves at the same moment
// can race and remove each other's socket. Without -noreset the server resets when its last
// client leaves, and a client that connects just then is turned away.
pid_t startDisplay(const fs::path& xvfb, const fs::path& scratch, int number, std::string* display) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 0;
  pid_t pid = start({xvfb.string(), ":" + std::to_string(number), "-displayfd", "3", "-screen", "0",
                     "800x600x24", "-nolisten", "tcp", "-noreset"},
                    environmentWith({}), scratch / "xvfb.log", pipeFds[1]);
  close(pipeFds[1]);
  std::string named;
  auto limit = Clock::now() + std::chrono::seconds(15);
  while (pid && Clock::now() < limit && named.find('\n') == std::string::npos) {
    pollfd wait = {pipeFds[0], POLLIN, 0};
    if (poll(&wait, 1, 100) > 0) {
      char buffer[32];
      ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      named.append(buffer, size_t(n));
    }
  }
  close(pipeFds[0]);
  if (named.find('\n') == std::string::npos) {
    stop(pid);
    return 0;
  }
  *display = ":" + named.substr(0, named.find('\n'));
  return pid;
}

// A display that answers a client, tried at up to five numbers from `first`: servers
// started at the same moment by parallel tests can race for a number. 0 when none.
pid_t startAnsweringDisplay(const fs::path& xvfb, const fs::path& xdotool, const fs::path& scratch, int first,
                            std::string* display) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    pid_t xserver = startDisplay(xvfb, scratch, first + 811 * attempt, display);
    if (!xserver) continue;
    if (runTool({xdotool.string(), "getdisplaygeometry"}, environmentWith({{"DISPLAY", *display}}), scratch,
                10))
      return xserver;
    stop(xserver);
  }
  return 0;
}

// DOSBox's environment on that display: SDL's own video driver, no sound device.
std::vector<std::string> dosboxEnvironment(const std::string& display, const fs::path& scratch) {
  return environmentWith({{"DISPLAY", display},
                          {"SDL_VIDEODRIVER", ""},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"HOME", scratch.string()}});
}

uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

std::vector<fs::path> waveFiles(const fs::path& folder) {
  std::vector<fs::path> waves;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.path().extension() == ".wav") waves.push_back(entry.path());
  }
  std::sort(waves.begin(), waves.end());
  return waves;
}

// DOSBox writes the RIFF sizes when it closes the capture.
bool waveClosed(const fs::path& path) {
  std::string head(8, '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(head.data(), 8)) return false;
  return le32(head, 4) != 0;
}

}  // namespace

CapturedWave readWave(const fs::path& path) {
  CapturedWave wave;
  std::string bytes = readText(path);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wave;
  int channels = 0, bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    size_t size = le32(bytes, at + 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      channels = le16(bytes, body + 2);
      wave.rate = int(le32(bytes, body + 4));
      bits = le16(bytes, body + 14);
    } else if (id == "data" && channels > 0 && bits == 16) {
      size_t end = std::min(bytes.size(), body + size);
      size_t frame = size_t(channels) * 2;
      for (size_t s = body; s + frame <= end; s += frame) {
        wave.samples.push_back(int16_t(le16(bytes, s)));
        if (channels > 1 && le16(bytes, s + 2) != le16(bytes, s)) ++wave.stereoFrames;
      }
      wave.read = true;
      return wave;
    }
    at = body + size + (size & 1);
  }
  return wave;
}

AudioCaptureResult captureInDosbox(const AudioCaptureOptions& options) {
  AudioCaptureResult result;
  fs::path dosbox = findDosbox(), xvfb = findOnPath("Xvfb"), xdotool = findOnPath("xdotool");
  if (dosbox.empty()) result.missingTool = "dosbox";
  if (xvfb.empty()) result.missingTool = "Xvfb";
  if (xdotool.empty()) result.missingTool = "xdotool";
  TempFolder scratch;
  if (!result.missingTool.empty() || scratch.path.empty()) return result;

  fs::path driveC = fs::absolute(options.driveC);
  fs::path captures = scratch.path / "captures";
  fs::create_directories(captures);
  for (size_t i = 0; i < options.steps.size(); ++i) {
    for (const char* kind : {"GO", "OUT", "EXIT", "END"}) fs::remove(driveC / marker(kind, i));
  }
  writeText(driveC / "CAPTURE.BAT", batchFile(options.steps));
  fs::path conf = scratch.path / "capture.conf";
  writeText(conf, config(options, driveC, captures));
  fs::path logPath = scratch.path / "dosbox.log";

  auto begin = Clock::now();
  auto limit = begin + std::chrono::seconds(options.timeLimitSeconds);
  std::string display;
  pid_t xserver = startAnsweringDisplay(xvfb, xdotool, scratch.path, 100 + int(getpid() % 800), &display);
  if (!xserver) {
    result.trouble = "no X display could be started";
    return result;
  }
  std::vector<std::string> environment = dosboxEnvironment(display, scratch.path);
  pid_t emulator = start({dosbox.string(), "-conf", conf.string()}, environment, logPath);
  result.started = emulator != 0;

  std::string window;
  auto key = [&](const char* keys) {
    if (window.empty()) {
      std::string found;
      if (!runTool({xdotool.string(), "search", "--sync", "--name", "DOSBox"}, environment, scratch.path, 20,
                   &found)) {
        result.trouble = "no DOSBox window on " + display;
        return false;
      }
      window = found.substr(0, found.find('\n'));
    }
    runTool({xdotool.string(), "windowfocus", "--sync", window}, environment, scratch.path, 10);
    return runTool({xdotool.string(), "key", keys}, environment, scratch.path, 10);
  };
  // Ctrl+F6 until DOSBox shows that it took it: a new WAV file when starting, the file's
  // header filled in when stopping. A busy machine can lose the first press.
  auto toggleCapture = [&](size_t waves, bool starting) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!key("ctrl+F6")) return false;
      auto until = Clock::now() + std::chrono::seconds(5);
      while (Clock::now() < until) {
        std::vector<fs::path> found = waveFiles(captures);
        if (starting ? found.size() == waves + 1
                     : found.size() == waves && !found.empty() && waveClosed(found.back()))
          return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    result.trouble = std::string("DOSBox did not ") + (starting ? "start" : "stop") + " a capture for step " +
                     std::to_string(waves + (starting ? 1 : 0));
    return false;
  };
  auto press = [&](size_t step, bool starting) {
    return toggleCapture(step + (starting ? 0 : 1), starting) && key("space");
  };
  auto waitFor = [&](const fs::path& file) {
    while (!fs::exists(file)) {
      if (Clock::now() >= limit) {
        result.timedOut = true;
        return false;
      }
      if (exited(emulator)) {
        emulator = 0;
        result.trouble = "DOSBox ended before " + file.filename().string() + " on " + display +
                         (exited(xserver) ? ", whose server had ended: " : ": ") +
                         readText(scratch.path / "xvfb.log");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };

  bool going = result.started;
  for (size_t i = 0; going && i < options.steps.size(); ++i) {
    going = waitFor(driveC / marker("GO", i)) && press(i, true) && waitFor(driveC / marker("END", i)) &&
            press(i, false);
  }
  while (going && emulator) {
    if (exited(emulator)) {
      emulator = 0;
      break;
    }
    if (Clock::now() >= limit) {
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop(emulator);
  stop(xserver);
  result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();

  result.log = readText(logPath);
  result.logErrors = dosboxLogErrors(result.log);
  std::vector<fs::path> waves = waveFiles(captures);
  if (result.trouble.empty() && waves.size() != options.steps.size()) {
    result.trouble =
        std::to_string(waves.size()) + " captures for " + std::to_string(options.steps.size()) + " steps";
  }
  for (size_t i = 0; i < options.steps.size(); ++i) {
    CaptureStepResult step;
    step.finished = fs::exists(driveC / marker("END", i));
    std::string code = readText(driveC / marker("EXIT", i));
    size_t digit = code.find_first_of("012345678");
    if (digit != std::string::npos) step.exitCode = code[digit] - '0';
    step.output = readText(driveC / marker("OUT", i));
    // One capture per step, numbered in order, so long as every step got its own.
    if (waves.size() == options.steps.size()) step.wave = readWave(waves[i]);
    result.steps.push_back(step);
  }
  return result;
}

std::string keySessionFault(const KeySessionResult& run, size_t commands) {
  if (!run.started) return "DOSBox did not start: " + run.trouble;
  if (!run.trouble.empty()) return run.trouble;
  if (run.timedOut) return "the session ran out of time";
  if (!run.logErrors.empty()) return "DOSBox's log: " + run.logErrors.front();
  if (run.commands.size() != commands)
    return std::to_string(run.commands.size()) + " commands ran, not " + std::to_string(commands);
  for (size_t i = 0; i < commands; ++i)
    if (!run.commands[i].finished) return "command " + std::to_string(i + 1) + " did not end";
  return "";
}

KeySessionResult keysInDosbox(const KeySessionOptions& options) {
  KeySessionResult result;
  fs::path dosbox = findDosbox(), xvfb = findOnPath("Xvfb"), xdotool = findOnPath("xdotool");
  if (dosbox.empty()) result.missingTool = "dosbox";
  if (xvfb.empty()) result.missingTool = "Xvfb";
  if (xdotool.empty()) result.missingTool = "xdotool";
  TempFolder scratch;
  if (!result.missingTool.empty() || scratch.path.empty()) return result;

  fs::path driveC = fs::absolute(options.driveC);
  std::string batch = "@ECHO OFF\r\n";
  for (const std::string& line : options.setup) batch += line + "\r\n";
  for (size_t i = 0; i < options.commands.size(); ++i) {
    fs::remove(driveC / marker("EXIT", i));
    fs::remove(driveC / marker("END", i));
    batch += options.commands[i] + " > " + marker("OUT", i) + "\r\n";
    batch += "IF ERRORLEVEL 8 ECHO 8 >> " + marker("EXIT", i) + "\r\n";
    for (int code = 7; code >= 0; --code) {
      batch += "IF ERRORLEVEL " + std::to_string(code) + " IF NOT ERRORLEVEL " + std::to_string(code + 1) +
               " ECHO " + std::to_string(code) + " >> " + marker("EXIT", i) + "\r\n";
    }
    batch += "ECHO x > " + marker("END", i) + "\r\n";
  }
  writeText(driveC / "KEYS.BAT", batch);
  fs::path conf = scratch.path / "keys.conf";
  writeText(conf,
            "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
            "[dosbox]\nmachine=svga_s3\n" +
                (options.captures.empty() ? std::string() : "captures=" + options.captures.string() + "\n") +
                "[cpu]\ncore=normal\ncputype=386\ncycles=fixed 100000\n"
                "[mixer]\nnosound=true\nrate=44100\n"
                "[midi]\nmpu401=none\nmididevice=none\n"
                "[autoexec]\nmount c \"" +
                driveC.string() + "\"\nc:\ncall KEYS.BAT\nexit\n");
  fs::path logPath = scratch.path / "dosbox.log";

  auto limit = Clock::now() + std::chrono::seconds(options.timeLimitSeconds);
  std::string display;
  pid_t xserver = startAnsweringDisplay(xvfb, xdotool, scratch.path, 100 + int(getpid() % 800) + 7, &display);
  if (!xserver) {
    result.trouble = "no X display could be started";
    return result;
  }
  std::vector<std::string> environment = dosboxEnvironment(display, scratch.path);
  pid_t emulator = start({dosbox.string(), "-conf", conf.string()}, environment, logPath);
  result.started = emulator != 0;

  std::string window;
  if (result.started && !runTool({xdotool.string(), "search", "--sync", "--name", "DOSBox"}, environment,
                                 scratch.path, 20, &window)) {
    result.trouble = "no DOSBox window on " + display;
  }
  window = window.substr(0, window.find('\n'));
  auto pause = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
  };
  if (result.trouble.empty() && result.started) {
    pause(options.firstKeySeconds);
    for (size_t i = 0; i < options.keys.size(); ++i) {
      const std::string& k = options.keys[i];
      if (k.rfind("wait:", 0) == 0) {
        pause(std::stod(k.substr(5)));
      } else {
        runTool({xdotool.string(), "windowfocus", "--sync", window}, environment, scratch.path, 10);
        if (!runTool({xdotool.string(), "key", k}, environment, scratch.path, 10)) {
          result.trouble = "xdotool could not press " + k;
          break;
        }
        pause(options.keyGapSeconds);
      }
      if (options.afterKey) options.afterKey(i);
    }
  }
  while (emulator && result.started) {
    if (exited(emulator)) {
      emulator = 0;
      break;
    }
    if (Clock::now() >= limit) {
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop(emulator);
  stop(xserver);
  result.log = readText(logPath);
  result.logErrors = dosboxLogErrors(result.log);
  for (size_t i = 0; i < options.commands.size(); ++i) {
    CaptureStepResult step;
    step.finished = fs::exists(driveC / marker("END", i));
    std::string code = readText(driveC / marker("EXIT", i));
    size_t digit = code.find_first_of("012345678");
    if (digit != std::string::npos) step.exitCode = code[digit] - '0';
    step.output = readText(driveC / marker("OUT", i));
    result.commands.push_back(step);
  }
  return result;
}
