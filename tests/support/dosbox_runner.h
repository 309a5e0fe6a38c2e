// Runs DOS programs in DOSBox without a person or a screen: a config of its own, a folder
// mounted as C:, each command's standard output redirected to a file and its exit code
// read back through IF ERRORLEVEL, a wall-clock limit, and DOSBox's own log scanned for
// the errors it reports while still exiting 0.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A fresh folder under the system's temporary directory, removed with its contents.
struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

struct DosboxOptions {
  std::filesystem::path driveC;       // mounted as C:; programs and results live here
  std::vector<std::string> commands;  // DOS command lines, run in order in one session
  std::string machine = "svga_s3";    // [dosbox] machine: svga_s3, vgaonly, cga, ...
  int timeLimitSeconds = 120;         // for the whole session
  // Appended to the config after the harness's own sections, e.g. "[dosbox]\ncaptures=D".
  std::string extraConfig;
  // Environment of DOSBox beyond the harness's own (SDL drivers dummy, HOME private);
  // a value replaces the harness's, an empty value removes the variable.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct DosboxCommandResult {
  bool finished = false;  // the session went on past the command
  int exitCode = -1;      // 0 to 255 when finished
  std::string output;     // what the command wrote to standard output
};

struct DosboxResult {
  bool started = false;                // DOSBox could be run at all
  bool timedOut = false;               // killed at the time limit
  double seconds = 0;                  // wall-clock time of the session
  std::string log;                     // DOSBox's standard output and error
  std::vector<std::string> logErrors;  // the log's lines that report a fault
  std::vector<DosboxCommandResult> commands;
};

// A file's bytes as text (empty when it cannot be read), and a text written as a file.
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// A DOS program's output as lines, without their CR.
std::vector<std::string> outputLines(const std::string& text);

// This process's environment with `changes` made (an empty value removes the variable).
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes);

// An executable of that name on PATH, or empty.
std::filesystem::path findOnPath(const char* name);
// The dosbox executable on PATH, or empty.
std::filesystem::path findDosbox();

DosboxResult runInDosbox(const DosboxOptions& options);

// The log lines DOSBox writes for faults of the program it runs (illegal instructions,
// unhandled interrupts, DMA transfers over a page, its own exit to error).
std::vector<std::string> dosboxLogErrors(const std::string& log);
