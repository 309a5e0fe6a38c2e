#include "tests/pc/pc_session.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

struct Folder {
  fs::path path;
  Folder() {
    char name[] = "/tmp/clipshow-pc-XXXXXX";
    path = mkdtemp(name);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

PcOutcome RunOnPc(const PcSetup& setup) {
  PcOutcome outcome;
  Folder folder;
  for (const auto& [name, bytes] : setup.files) {
    std::ofstream out(folder.path / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  EmulatedPc pc;
  pc.instructionsPerSecond = setup.instructionsPerSecond;
  pc.instructionLimit = setup.limitSeconds * setup.instructionsPerSecond;
  pc.countEveryInstruction = setup.countEveryInstruction;
  pc.hasVga = setup.vga;
  pc.keySchedule = setup.keys;
  pc.watchedOffsets = setup.watchedOffsets;
  if (!PcStart(pc, folder.path, setup.blaster, setup.card)) {
    outcome.faults.push_back("Unicorn would not start");
    return outcome;
  }
  pc.dma.countAsProgrammedAtEnd = setup.dmaCountAsProgrammedAtEnd;
  if (setup.prepare) setup.prepare(pc);
  std::vector<uint8_t> vectors(pc.memory, pc.memory + 1024);
  uint8_t masks[2] = {pc.pic[0].mask, pc.pic[1].mask};
  if (PcLoadProgram(pc, "C:\\" + setup.program, setup.tail)) PcRun(pc);
  outcome.vectorsAsAtStart = std::equal(vectors.begin(), vectors.end(), pc.memory);
  outcome.picMasksAsAtStart = masks[0] == pc.pic[0].mask && masks[1] == pc.pic[1].mask;
  outcome.exited = pc.exited;
  outcome.exitCode = pc.exitCode;
  outcome.output = pc.output;
  outcome.faults = pc.faults;
  for (const PcSnapshot& shot : pc.snapshots) {
    DisplayState state;
    state.retrace = shot.retrace;
    state.ns = shot.ns;
    state.mode = shot.mode;
    std::copy(std::begin(shot.dac), std::end(shot.dac), state.dac.begin());
    if (shot.screen >= 0) state.screen = pc.screens[size_t(shot.screen)];
    state.atExit = shot.atExit;
    outcome.states.push_back(std::move(state));
    outcome.snapshotInstructions.push_back(shot.instructions);
  }
  outcome.sound = pc.sound;
  outcome.dspCommands = pc.dspCommands;
  outcome.instructions = pc.instructions;
  outcome.retraceWaitStarts = pc.retraceWaitStarts;
  outcome.watchedEntries = pc.watchedEntries;
  for (const auto& entry : pc.segmentEntries) outcome.driverCalls.push_back(entry.first);
  outcome.clockReadings = pc.clockReadings;
  for (const auto& [ns, value] : pc.statusChanges) outcome.voiceStatus.push_back({ns, value});
  outcome.endNs = PcNowNs(pc);
  outcome.interrupts = pc.irqsDelivered;
  outcome.blocksLeft = pc.blocks.empty() ? 0 : pc.blocks.size() - 1;
  outcome.peakBlockParagraphs = pc.peakBlockParagraphs;
  outcome.driverInstructions = pc.driverInstructions;
  if (setup.keepProgramSegment && pc.pspSegment != 0) {
    const uint8_t* from = pc.memory + PcLinear(pc.pspSegment, 0);
    outcome.programSegment.assign(from, from + 0x10000);
  }
  outcome.mixerOutput = pc.soundBlaster.present && pc.soundBlaster.versionMajor >= 3 ? pc.dsp.mixer[0x0E] : 0;
  PcStop(pc);
  for (const std::string& name : setup.keepFiles) {
    std::ifstream in(folder.path / name, std::ios::binary);
    outcome.keptFiles.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return outcome;
}

std::string HostLines(const std::string& dosOutput) {
  std::string lines;
  for (size_t i = 0; i < dosOutput.size(); ++i) {
    if (dosOutput[i] == '\r' && i + 1 < dosOutput.size() && dosOutput[i + 1] == '\n') continue;
    lines.push_back(dosOutput[i]);
  }
  return lines;
}

std::string Describe(const PcOutcome& run) {
  std::string text = "exited " + std::string(run.exited ? "yes" : "no") + ", code " +
                     std::to_string(run.exitCode) + ", " + std::to_string(run.instructions) +
                     " instructions; output \"" + run.output + "\"";
  for (const std::string& fault : run.faults) text += "\nfault: " + fault;
  return text;
}
