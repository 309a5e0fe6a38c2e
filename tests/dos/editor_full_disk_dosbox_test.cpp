// CLIPSHOW.EXE in DOSBox on a full disk: a folder of drive C is a small file system of its
// own, filled to the last byte, that holds a saved script and a presentation. DOSBox says
// a write there went through while the host file stays short, so only a look at the new
// file tells. Saves and builds over the old files and under new names must leave the old
// files byte for byte, no new file of any length, and sound the editor's error tone each.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "script/script_file.h"
#include "tests/support/dosbox_audio_capture.h"
#include "tests/support/dosbox_runner.h"

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A small tmpfs on `where`, taken away (even while busy) at the end.
struct SmallDisk {
  explicit SmallDisk(const fs::path& where) : path(where) {
    fs::create_directory(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") == 0;
    failure = mounted ? 0 : errno;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  fs::path path;
  bool mounted = false;
  int failure = 0;
};

// Fills the disk of `folder` to its last byte.
void fill(const fs::path& folder) {
  std::FILE* f = std::fopen((folder / "FILLER.DAT").c_str(), "wb");
  if (!f) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fwrite("x", 1, 1, f) == 1) {
  }
  std::fclose(f);
}

struct Tone {
  double start, seconds, hertz;
  bool onePitch;  // nine periods in ten within a fifth of the median: not rising notes
};

// The PC speaker's tones in a recording: runs of rising crossings of half its swing, apart
// by more than a tenth of a second. DOSBox's idle speaker rests at a level of its own and
// drifts, so silence is not zero there.
std::vector<Tone> speakerTones(const CapturedWave& wave) {
  std::vector<std::vector<size_t>> runs;
  for (size_t i = 1; i < wave.samples.size(); ++i) {
    if (!(wave.samples[i - 1] < 2500 && wave.samples[i] >= 2500)) continue;
    if (runs.empty() || i - runs.back().back() > size_t(wave.rate / 10)) runs.emplace_back();
    runs.back().push_back(i);
  }
  // The pitch is the median period's, which a lost stretch of the recording does not move.
  std::vector<Tone> tones;
  for (const std::vector<size_t>& run : runs) {
    std::vector<size_t> periods;
    for (size_t i = 1; i < run.size(); ++i) periods.push_back(run[i] - run[i - 1]);
    if (periods.empty()) periods.push_back(0);
    std::vector<size_t> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double median = double(sorted[sorted.size() / 2]);
    size_t near = 0;
    for (size_t period : periods) near += period > 0.8 * median && period < 1.25 * median;
    const double hertz = median > 0 ? wave.rate / median : 0;
    tones.push_back({double(run.front()) / wave.rate, double(run.back() - run.front() + median) / wave.rate, hertz,
                     median > 0 && near * 10 >= periods.size() * 9});
  }
  return tones;
}

// xdotool's keys for a name typed into a dialog, then Enter.
std::vector<std::string> typed(const std::string& name) {
  std::vector<std::string> keys;
  for (char c : name) keys.push_back(c == '\\' ? "backslash" : std::string(1, c));
  keys.push_back("Return");
  return keys;
}

TEST(EditorFullDiskInDosbox, SavesAndBuildsFailAudiblyAndLeaveTheOldFilesWholeAndNoNewOnes) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system is mounted only as root";
  TempFolder folder;
  const fs::path show = folder.path;
  fs::copy_file(CLIPSHOW_DOS_EDITOR, show / "CLIPSHOW.EXE");
  fs::permissions(show / "CLIPSHOW.EXE", fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(show / "S.VOC") << "a sound of the row";
  static ScriptTable table;
  table = {};
  table.rows[0].used = 1;
  table.rows[0].code = static_cast<uint8_t>(InstructionCode::PlaySound);
  std::snprintf(table.rows[0].fileName, FileNameSize, "%s", "S.VOC");
  ASSERT_TRUE(saveScriptFile((show / "SHOW.C&D").c_str(), table, 0, 0));

  SmallDisk disk(show / "F");
  ASSERT_TRUE(disk.mounted) << "tmpfs on " << disk.path << ": " << std::strerror(disk.failure);
  const std::string goodScript = bytesOf(show / "SHOW.C&D") + "an older script";
  const std::string oldPresentation = "MZ an older presentation";
  std::ofstream(disk.path / "GOOD.C&D", std::ios::binary) << goodScript;
  std::ofstream(disk.path / "OLD.EXE", std::ios::binary) << oldPresentation;
  fill(disk.path);

  // Outside drive C, whose file list the keys count on.
  TempFolder recordings;
  const fs::path captures = recordings.path;
  KeySessionOptions options;
  options.driveC = show;
  options.captures = captures;
  options.commands = {"CLIPSHOW"};
  // The script file list of C:\ holds F, then SHOW.C&D. The tones are recorded from the
  // first save on.
  const char* names[] = {"F\\GOOD", "F\\NEW", "F\\OLD", "F\\NEWP"};
  std::vector<std::string> keys = {"ctrl+c", "Down", "Return", "ctrl+F6"};
  const char* commands[] = {"ctrl+g", "ctrl+g", "ctrl+h", "ctrl+h"};
  for (int i = 0; i < 4; ++i) {
    keys.push_back(commands[i]);
    for (const std::string& key : typed(names[i])) keys.push_back(key);
  }
  // Shift alone does nothing in the editor: room for the last tone before the recording stops
  // (with less, a loaded machine's slower build had its tone cut by the recording's end).
  for (const char* key : {"shift", "shift", "shift", "shift", "shift", "ctrl+F6", "Escape", "s"}) keys.push_back(key);
  options.keys = keys;
  // Room for a build to end and sound before the recording stops.
  options.keyGapSeconds = 1;
  options.timeLimitSeconds = 240;
  const KeySessionResult run = keysInDosbox(options);
  if (!run.missingTool.empty()) GTEST_SKIP() << run.missingTool << " is not installed";
  ASSERT_EQ(keySessionFault(run, 1), "");
  EXPECT_EQ(run.commands[0].exitCode, 1) << "CLIPSHOW.EXE's exit";

  EXPECT_TRUE(bytesOf(disk.path / "GOOD.C&D") == goodScript)
      << "GOOD.C&D now holds " << bytesOf(disk.path / "GOOD.C&D").size() << " bytes";
  EXPECT_TRUE(bytesOf(disk.path / "OLD.EXE") == oldPresentation)
      << "OLD.EXE now holds " << bytesOf(disk.path / "OLD.EXE").size() << " bytes";
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(disk.path)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"FILLER.DAT", "GOOD.C&D", "OLD.EXE"}));

  // Each of the four failed and said so: the error tone, 600 Hz for 0.2 s, four times,
  // and no tone of a save or a build that went through (rising notes). On a busy host the
  // recording may lose part of a tone, never add to it.
  std::vector<fs::path> waves;
  for (const auto& entry : fs::directory_iterator(captures))
    if (entry.path().extension() == ".wav") waves.push_back(entry.path());
  ASSERT_EQ(waves.size(), 1u) << "the session's recording";
  const CapturedWave wave = readWave(waves[0]);
  ASSERT_TRUE(wave.read);
  const std::vector<Tone> tones = speakerTones(wave);
  ASSERT_EQ(tones.size(), 4u) << "one tone for each save and build";
  for (const Tone& tone : tones) {
    EXPECT_NEAR(tone.hertz, 600, 15) << "at " << tone.start << " s";
    EXPECT_TRUE(tone.onePitch) << "at " << tone.start << " s";
    EXPECT_LT(tone.seconds, 0.22) << "at " << tone.start << " s";
  }
}

}  // namespace
