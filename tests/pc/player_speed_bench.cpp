// How fast the DOS player decodes on a 386: FDUMP.EXE (the player core's frame reading and
// decoding through the DOS machine layer) runs each fixture animation on the emulated PC,
// which counts the instructions between one frame's retrace and the next frame's wait for
// a retrace: reading the frame from the file and decoding it (plus FDUMP's dump of the
// screen, a few DOS calls). The frame rate on a 386 at 25 MHz follows from an assumed
// instruction rate; the file's own rate is printed beside it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tests/pc/pc_session.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

// A 386DX at 25 MHz spends 4 to 5 clocks on an average instruction of compiled code
// (register moves 2, memory operands 4 to 7, string steps 4 to 5 a byte, far calls and
// interrupts dozens): 4.5 clocks, 5.56 million instructions a second.
constexpr double ClockHertz = 25e6;
constexpr double ClocksPerInstruction = 4.5;
constexpr double InstructionsPerSecond = ClockHertz / ClocksPerInstruction;

}  // namespace

int main() {
  const fs::path fixtures = CLIPSHOW_FIXTURES;
  if (!fs::is_directory(fixtures / "fli")) {
    std::printf("no fixtures at %s\n", fixtures.c_str());
    return 0;
  }
  std::printf("386 at 25 MHz taken as %.2f million instructions a second (%.1f clocks each)\n\n",
              InstructionsPerSecond / 1e6, ClocksPerInstruction);
  std::printf("%-24s %7s %13s %13s %10s %10s %10s\n", "animation", "decoded", "instr/frame",
              "max/frame", "386 fps", "worst fps", "file fps");
  const char* files[] = {"animatorpro_ANN2.FLI", "flicdt_Bball.fli", "allegropas_intro.fli",
                         "flicdt_warbeat.fli", "flicdt_Pacman.fli", "pillow_a.fli"};
  for (const char* name : files) {
    Bytes fli = readBytes(fixtures / "fli" / name);
    PcSetup setup;
    setup.files = {{"FDUMP.EXE", readBytes(CLIPSHOW_FRAME_DUMP_IMAGE)}, {"ANIM.FLI", fli}};
    setup.program = "FDUMP.EXE";
    setup.tail = "ANIM.FLI DUMP.BIN";
    PcOutcome run = RunOnPc(setup);
    if (!run.faults.empty() || run.exitCode != 0) {
      std::printf("%-24s failed: %s\n", name, Describe(run).c_str());
      continue;
    }
    // Each frame with chunks (frames without a body never wait for a retrace): from the poll
    // that saw its retrace to the first poll of the next wait.
    uint64_t total = 0, worst = 0;
    size_t frames = 0;
    size_t wait = 0;
    for (size_t s = 0; s + 1 < run.snapshotInstructions.size(); ++s) {
      uint64_t seen = run.snapshotInstructions[s];
      while (wait < run.retraceWaitStarts.size() && run.retraceWaitStarts[wait] <= seen) ++wait;
      if (wait >= run.retraceWaitStarts.size()) break;
      uint64_t work = run.retraceWaitStarts[wait] - seen;
      total += work;
      worst = std::max(worst, work);
      ++frames;
    }
    // The last frame's decoding runs to the program's end.
    if (!run.snapshotInstructions.empty() && run.snapshotInstructions.size() >= 2) {
      uint64_t work = run.instructions - run.snapshotInstructions[run.snapshotInstructions.size() - 2];
      total += work;
      worst = std::max(worst, work);
      ++frames;
    }
    int16_t speed = int16_t(fli[16] | fli[17] << 8);
    double perFrame = frames ? double(total) / double(frames) : 0;
    // The player waits speed x 65 clock units of 1/256 tick.
    double fileFps = speed > 0 ? 1193182.0 / 256.0 / (speed * 65.0) : 0;
    std::printf("%-24s %7zu %13.0f %13llu %10.1f %10.1f %10.1f\n", name, frames, perFrame,
                (unsigned long long)worst, InstructionsPerSecond / perFrame,
                InstructionsPerSecond / double(worst), fileFps);
  }
  return 0;
}
