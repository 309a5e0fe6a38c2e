// Records what DOS programs sound like: DOSBox on a virtual X display (Xvfb) with host
// sound off, its wave capture (Ctrl+F6) switched on and off around each step by xdotool
// while the batch file waits at PAUSE. The WAV files are written in emulated time, so the
// durations and frequencies in them are exact whatever the speed of the machine running
// the test. The log is scanned as dosbox_runner.h does.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct CaptureStep {
  std::string before;   // batch lines run first, not recorded (e.g. SET BLASTER=...)
  std::string command;  // the DOS command line recorded; its output goes to a file
};

struct AudioCaptureOptions {
  std::filesystem::path driveC;  // mounted as C:; the programs and their files live here
  std::vector<CaptureStep> steps;
  // The [sblaster] section's lines, e.g. "sbtype=sbpro2\nirq=5\n".
  std::string soundBlaster = "sbtype=sb16\n";
  // Cycles a millisecond, fixed: fast and steady by default; 3,000 is what `cycles=auto`
  // gives a real-mode program.
  int cycles = 100000;
  int timeLimitSeconds = 180;  // for the whole session
};

// One WAV file: 16-bit samples of the left channel, and how many frames have a right
// channel different from the left (none while the card plays mono).
struct CapturedWave {
  bool read = false;
  int rate = 0;
  std::vector<int16_t> samples;
  size_t stereoFrames = 0;
};

struct CaptureStepResult {
  bool finished = false;  // the batch went on past the step
  int exitCode = -1;      // the command's exit code, 0 to 7, or 8 for 8 and above
  std::string output;     // the command's standard output
  CapturedWave wave;
};

struct AudioCaptureResult {
  std::string missingTool;  // dosbox, Xvfb or xdotool when one is not installed
  bool started = false;
  bool timedOut = false;
  std::string trouble;                 // what went wrong in driving DOSBox, if anything
  double seconds = 0;                  // wall-clock time of the session
  std::string log;                     // DOSBox's standard output and error
  std::vector<std::string> logErrors;  // its lines that report a fault
  std::vector<CaptureStepResult> steps;
};

AudioCaptureResult captureInDosbox(const AudioCaptureOptions& options);

CapturedWave readWave(const std::filesystem::path& path);

// A DOSBox session on Xvfb that a person would drive from the keyboard: the batch runs
// `commands` one after another from drive C, and once the DOSBox window is there, `keys`
// (xdotool key names, e.g. "Return", "ctrl+g", "F2") are pressed one by one through XTEST,
// `firstKeySeconds` after the window appears and `keyGapSeconds` apart.
// A key of "wait:S" presses nothing and waits S seconds more.
struct KeySessionOptions {
  std::filesystem::path driveC;
  std::vector<std::string> setup;  // batch lines before the commands, e.g. SET TEMP=C:\TMP
  std::vector<std::string> commands;
  std::vector<std::string> keys;
  std::function<void(size_t key)> afterKey;  // called after each key and its gap
  double firstKeySeconds = 3;
  double keyGapSeconds = 0.6;
  int timeLimitSeconds = 180;
  // Where DOSBox writes its captures: screenshots ("ctrl+F5" among the keys) as PNG files,
  // wave captures ("ctrl+F6" starts and stops one); with none, where DOSBox puts them.
  std::filesystem::path captures;
};

struct KeySessionResult {
  std::string missingTool;
  bool started = false;
  bool timedOut = false;
  std::string trouble;
  std::string log;
  std::vector<std::string> logErrors;
  std::vector<CaptureStepResult> commands;  // exit code and output of each; no wave
};

KeySessionResult keysInDosbox(const KeySessionOptions& options);

// What went wrong with a session that ran (DOSBox started, no trouble, in time, no errors in
// its log, `commands` commands each run to their end), or "" when nothing did.
std::string keySessionFault(const KeySessionResult& run, size_t commands);
