// DOS programs run on a second emulated PC: FreeDOS booted from its floppy in QEMU, with a
// Sound Blaster 16 and a FAT16 hard disk as C: holding the files under test. The boot's
// AUTOEXEC.BAT runs the commands one by one, each program's output redirected to a file
// and its exit code written to the debug console; the monitor types keys and takes
// screendumps while they run; at the end a tiny program switches QEMU off, and C:'s files,
// the recorded sound and the console's lines come back. A boot that hangs (one in ten, with
// many in parallel, in the kernel's disk set-up) is killed at its limit and tried once more.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A screendump: RGB, 3 bytes a pixel.
struct QemuScreen {
  uint32_t width = 0, height = 0;
  Bytes rgb;
};

class QemuSession;

struct QemuOptions {
  std::vector<std::pair<std::string, Bytes>> files;  // DOS paths from C:\ (SHOW\A.VOC), bytes
  // DOS command lines; each program's standard output goes to OUTn.TXT in the current
  // folder, or in `outputFolder` (C:\ keeps them off a full disk). SET, CD and drive lines
  // (B:) are the shell's own: run as they are, with no result.
  std::vector<std::string> commands;
  std::string outputFolder;
  std::string blaster;          // SET BLASTER= before the commands; empty for none
  std::string vga = "std";      // -vga's value: std, cirrus, std,retrace=precise
  bool sound = true;            // a Sound Blaster 16, recorded to a WAV file
  int bootLimitSeconds = 60;    // from QEMU's start to the first command
  int runLimitSeconds = 180;    // from then to the end of the last command
  // A floppy image of the test's making as drive B:, written in place (put back as it was
  // before a second boot); empty for none.
  std::filesystem::path floppyB;
  // Called once the commands have begun, on this thread, while DOS runs them.
  std::function<void(QemuSession&)> during;
};

struct QemuCommandResult {
  bool finished = false;
  int exitCode = -1;
  std::string output;  // the program's standard output, CR LF as DOS wrote it
};

struct QemuResult {
  bool started = false;   // QEMU was found and booted DOS
  bool timedOut = false;  // killed at a limit, after the retry
  int boots = 0;          // 1, or 2 when the first boot hung
  double seconds = 0;     // wall-clock from the first command to the end
  std::string log;        // QEMU's standard error and the monitor's replies
  std::vector<QemuCommandResult> commands;
  std::vector<std::pair<std::string, Bytes>> files;  // every file on C: after the run, paths in capitals
  Bytes wav;                                         // the sound card's output, as QEMU wrote it
  std::vector<std::string> marks;                    // the debug console's lines
};

// The running machine, as the `during` hook sees it.
class QemuSession {
 public:
  // A monitor command and its reply (the text before the next prompt).
  std::string monitor(const std::string& command);
  // The monitor's sendkey (names as QEMU spells them: esc, ret, f2, ctrl-h, a, shift-a).
  void sendKey(const std::string& key);
  // `count` bytes of the machine's memory from physical `address` (the monitor's xp).
  Bytes memory(uint32_t address, uint32_t count);
  // Row `row` (0 to 24) of the colour text screen at B800h, its characters only.
  std::string textRow(int row);
  // A screendump of what the display shows now; empty when QEMU gave none.
  QemuScreen screendump();
  // The debug console's lines so far; waits up to `seconds` for a line that starts with
  // `prefix` (an empty prefix takes none), true when it came.
  bool waitForMark(const std::string& prefix, double seconds);
  std::vector<std::string> marks();
  void pause(double seconds);
  // Seconds since the first command began.
  double elapsed() const;
  // Whether QEMU still runs.
  bool running();
  // Whether the run's time limit has passed: a hook that loops must stop then.
  bool pastLimit() const { return elapsed() > limitSeconds; }

  int monitorFd = -1;
  int pid = -1;
  std::filesystem::path folder;
  std::filesystem::path console;
  double startedAt = 0;
  double limitSeconds = 0;
  int dumps = 0;
  std::string* log = nullptr;
};

// QEMU's i386 system emulator on PATH, or empty.
std::filesystem::path findQemu();
// What is missing for these runs (QEMU, mtools, mkfs.fat, the FreeDOS floppy), or empty.
std::string qemuMissing();

QemuResult runInQemu(const QemuOptions& options);

// The WAV QEMU wrote: its rate, channels, and the samples (16-bit, channels interleaved).
struct QemuWave {
  bool read = false;
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};
QemuWave readQemuWave(const Bytes& wav);

// The FreeDOS floppy: CLIPSHOW_FREEDOS_IMAGE, by default ../shared/freedos beside the tree.
std::filesystem::path freedosImage();
