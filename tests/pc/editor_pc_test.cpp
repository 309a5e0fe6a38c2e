// CLIPSHOW.EXE on the emulated PC against the editor on the host, key script by key script:
// both get the same keys one at a time as they ask for them, and at every wait for a key
// the 4,000 bytes at B800h and the BIOS cursor (position and shape) equal the host's text
// screen, with the host's status line over its line 25 as DOS draws it (the same text, or the
// screen's own line when there is none); the tones (timer counter 2's divisor and how long port 61h kept the speaker on)
// equal the host's; the files both leave in their folders are byte for byte the same. At
// the exit, the interrupt vectors, the text screen and the cursor are as DOS left them.
//
// What cannot be the same: the file list's title names the directory, /tmp/... on the host
// and C:\... on DOS, so that line is compared as DOS would spell the host's, and a script
// saved from picked files holds each machine's own spelling of the path, so its rows are
// compared with the host's paths spelt the DOS way.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "console/console.h"
#include "editor/command_loop.h"
#include "editor/dialog_lines.h"
#include "editor/editor_hooks.h"
#include "editor/file_warnings.h"
#include "editor/table_view.h"
#include "files/files.h"
#include "kit/window.h"
#include "platform/terminal/console_hooks.h"
#include "script/script_file.h"
#include "tests/pc/emulated_pc.h"
#include "tests/support/editor_harness.h"
#include "tests/support/voc_sounds.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Screen {
  Bytes cells;
  int row, column;
  uint16_t shape;
  std::string status;  // the host's status line, code page 437
};

struct RunRecord {
  std::vector<Screen> screens;
  std::vector<Tone> tones;  // hz and ms on the host; divisor and rounded ms on the PC
  bool exited = false;
  int exitCode = -1;
  std::vector<std::string> faults;
  uint32_t deepestStack = 0;  // bytes below the stack's top ever written (the PC only)
};

struct Case {
  const char* name;
  std::vector<Keys> keys;
  std::vector<std::pair<const char*, std::string>> files;  // name (subfolders with '/'), contents
  bool fullDisk = false;
  bool writeProtected = false;
  // Files the keys leave on both machines and how each of them ends.
  std::vector<std::pair<const char*, std::string>> endings = {};
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

std::vector<int> keyBytes(const std::vector<Keys>& keys) {
  std::vector<int> bytes;
  for (const Keys& k : keys) bytes.insert(bytes.end(), k.bytes.begin(), k.bytes.end());
  return bytes;
}

std::vector<Keys> repeat(int times, std::vector<Keys> keys) {
  std::vector<Keys> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), keys.begin(), keys.end());
  return out;
}

std::vector<Keys> join(std::initializer_list<std::vector<Keys>> parts) {
  std::vector<Keys> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A script of DOS-style relative names, as a host editor saves one from its own folder.
std::string scriptOf(std::initializer_list<std::pair<int, const char*>> rows, uint8_t fadeIn,
                     uint8_t fadeOut) {
  std::string bytes = {char(fadeIn), char(fadeOut)};
  for (const auto& [code, name] : rows) {
    bytes.push_back(char(code));
    if (code == 2 || code == 3) bytes += std::string(name) + '\0';
    if (code == 3) bytes += std::string("\x02\x00", 2);
  }
  bytes.push_back('\xFF');
  return bytes;
}

// A folder of many names, all of them listed by both.
std::vector<std::pair<const char*, std::string>> withManyFiles(
    std::vector<std::pair<const char*, std::string>> files) {
  static std::vector<std::string> names;
  if (names.empty())
    for (int i = 519; i >= 0; --i) names.push_back("MUCHOS/F" + std::to_string(1000 + i) + ".VOC");
  for (const std::string& name : names) files.emplace_back(name.c_str(), "");
  return files;
}

const std::vector<std::pair<const char*, std::string>> ShowFolder = {
    {"GONG.VOC", std::string(3000, 'g')},
    {"BELL.VOC", std::string(1200, 'b')},
    {"ALARM.VOC", std::string(77, 'a')},
    {"INTRO.FLI", std::string(5000, 'i')},
    {"ANN2.FLI", std::string(2500, 'n')},
    {"NOTES.TXT", "not listed"},
    {"SONIDOS/DEEP.VOC", std::string(900, 'd')},
    {"SONIDOS/HONDO/EKO.VOC", std::string(10, 'e')},
    {"ANIM/GIRA.FLI", std::string(20000, 'r')},
    {"VIEJO.C&D", scriptOf({{2, "GONG.VOC"}, {3, "ANN2.FLI"}, {5, ""}, {4, ""}}, 1, 2)},
    {"ROTO.C&D", scriptOf({{2, "FALTA.VOC"}}, 0, 0)},
};

// Composing a sound, an animation played 3 times and a wait. The file list of the show's
// folder: "..", ANIM/, SONIDOS/, then the files; a letter moves to the next entry it begins.
const std::vector<Keys> Compose = {Enter, 's',   'g', Enter, Down, Enter, 'a', 'a',
                                   'a',   Enter, "3", Enter, Down, Enter, 'e'};

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Files of each kind of warning CLIPSHOW.EXE has: a WAV in a sound row, a sound longer than
// the player loads, an FLC and an FLI cut short in animation rows, and a script of them.
std::vector<std::pair<const char*, std::string>> warnedFiles() {
  std::string wav("RIFF\x24\0\0\0WAVEfmt ", 16);
  wav.resize(44, '\0');
  std::string flc = text(playableAnimation()), cutShort = flc;
  flc[5] = '\xAF', flc[4] = '\x12';
  cutShort.resize(cutShort.size() - 100);
  return {{"SIREN.VOC", wav},
          {"LARGO.VOC", text(toneFile(166, 500, 8.0))},
          {"PRO.FLI", flc},
          {"ROTA.FLI", cutShort},
          {"AVISOS.C&D", scriptOf({{2, "SIREN.VOC"}, {2, "LARGO.VOC"}, {3, "PRO.FLI"}, {3, "ROTA.FLI"}}, 0, 0)}};
}

// A script of whole sounds beside the show: its 8 s sound plays to its end.
std::vector<std::pair<const char*, std::string>> withWholeSounds() {
  std::vector<std::pair<const char*, std::string>> files = ShowFolder;
  files.emplace_back("LARGO.VOC", text(toneFile(166, 500, 8.0)));
  files.emplace_back("ENTERO.C&D", scriptOf({{2, "LARGO.VOC"}, {5, ""}}, 0, 2) + "CLIPSHOW\x01");
  return files;
}

// The build's line after each: the first row's file, then each row deleted in turn.
std::vector<Keys> buildThenDeleteTheFirstRow(int times) {
  std::vector<Keys> keys = {CtrlC, 'a', Enter};
  for (int i = 0; i < times; ++i) keys.insert(keys.end(), {CtrlH, "SHOW", Enter, Delete});
  return keys;
}

const Case Cases[] = {
    {"StartUp", {}, ShowFolder},
    {"Scrolling", join({repeat(16, {Enter, 'p', Down}), repeat(17, {Up}), repeat(3, {Down})}), ShowFolder},
    {"InsertAndDelete",
     join({repeat(4, {Enter, 'p', Down}),
           {Up, Up, Insert, Enter, 'e', Insert, Down, Delete, Delete, Up, Delete},
           repeat(3, {Down}),
           {Insert, Delete}}),
     ShowFolder},
    {"Menu",
     {Enter, Down, Down, Down, Down, Up, End, Home, 'x', Esc, Enter, Up, Enter, Down, Enter, 'P'},
     ShowFolder},
    {"PickerOverSubfolders",
     {Enter,
      's',
      Down,
      Enter,
      Down,
      Down,
      Enter,
      Down,
      Enter,
      Down,
      Enter,
      End,
      Home,
      Enter,
      'd',
      'z',
      Keys(std::vector<int>{0, ScanPageDown}),
      Keys(std::vector<int>{0, ScanPageUp}),
      Esc,
      Enter,
      'S',
      'g',
      'b',
      Enter},
     ShowFolder},
    {"PickerOf520Files",
     {Enter, 's', Down, Down, Enter, End, Keys(std::vector<int>{0, ScanPageUp}), Up, 'f', Home,
      Keys(std::vector<int>{0, ScanPageDown}), Esc},
     withManyFiles(ShowFolder)},
    {"CountField",
     {Enter, 'a',   End,  Enter, Enter, "0", Enter, Backspace, Backspace, "12", "34",
      "-",   Enter, Down, Enter, 'a',   'a', 'a',   Enter,     Backspace, "7",  Enter},
     ShowFolder},
    // Choosing nothing on a used row inside the table empties it; the rows after it stay,
    // in the saved script and the built presentation too.
    {"NothingChosenInsideTheTable",
     join({Compose, {Up, Enter, 'a', Esc, Down, Up, CtrlG, "MEDIO", Enter, CtrlH, "MEDIO", Enter, Down, Down}}),
     ShowFolder},
    {"Fades", {F2, Right, Right, Right, Down, Left, Left, Up, Left, Esc, F2, Down, Right, Esc}, ShowFolder},
    // DOS keeps names in upper case and the host as typed, so no file list is opened after a
    // typed name was saved.
    {"SaveTypedAndPicked",
     join({Compose,
           {CtrlG, Enter, 'v', Enter, F2, Right, Esc, CtrlG, Enter, Esc, CtrlG, "a.b", Backspace, "DEMO",
            Enter}}),
     ShowFolder},
    {"LoadThenSave", {CtrlC, 'v', Enter, Down, Down, CtrlG, "COPIA", Enter, F2, Esc}, ShowFolder},
    {"Build", join({Compose, {F2, Down, Right, Esc, CtrlH, "SHOW", Enter}}), ShowFolder},
    {"FailedBuildOfAMissingFile", {CtrlC, 'r', Enter, CtrlH, "ROTO", Enter}, ShowFolder},
    {"FailedSaveOnAFullDisk", {Enter, 'p', CtrlG, "VIEJO", Enter, Down}, ShowFolder, true},
    {"FailedSaveAndBuildOnAWriteProtectedDisk",
     {Enter, 'p', CtrlG, "VIEJO", Enter, CtrlH, "SHOW", Enter, Down},
     ShowFolder,
     false,
     true},
    {"MediaWarnings", buildThenDeleteTheFirstRow(4), warnedFiles()},
    // F4 on, off, on; a script without them clears them and one with them sets them; the
    // build says them, or warns of the long sound without them; a saved script keeps them,
    // or has no trailer without them.
    {"WholeSounds",
     {F4, F4, F4, CtrlC, 'v', Enter, F4, CtrlC, 'e', Enter, F4, F4, CtrlH, "SHOW", Enter, F4, CtrlH, "SHOW", Enter,
      F4, CtrlG, "COPIA", Enter, F4, CtrlG, "SIMPLE", Enter, Down},
     withWholeSounds(),
     false,
     false,
     {{"COPIA.C&D", std::string("\x05\xFF" "CLIPSHOW\x01", 11)}, {"SIMPLE.C&D", "\x05\xFF"}}},
    {"Help",
     {F1, 'x', Enter, F1, Esc, Esc},
     ShowFolder},
    {"Exit", {Esc, 'n', Esc, 'x', 'N', Esc, Enter}, ShowFolder},
};

void writeFiles(const fs::path& folder, const Case& c) {
  for (const auto& [name, bytes] : c.files) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under `folder` but CLIPSHOW.EXE, by its name in upper case as DOS keeps it.
std::map<std::string, Bytes> filesIn(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), folder).string();
    for (char& ch : name) ch = char(std::toupper(uint8_t(ch)));
    if (name != "CLIPSHOW.EXE") files[name] = readBytes(entry.path());
  }
  return files;
}

// ---- the host editor ----

struct KeysUsedUp {};
struct ProgramEnded {
  int code;
};

std::deque<int> hostKeys;
RunRecord* hostRun;

int hostKey(bool wait) {
  // Keys of a script arrive one by one as the editor asks: none is ever typed ahead.
  if (!wait) return -1;
  hostRun->screens.push_back({Bytes(textScreen.cells, textScreen.cells + TextScreenBytes),
                              textScreen.cursorLine, textScreen.cursorColumn, textScreen.cursorShape,
                              currentStatusLine()});
  if (hostKeys.empty()) throw KeysUsedUp{};
  const int key = hostKeys.front();
  hostKeys.pop_front();
  return key;
}

void hostTone(uint16_t hz, uint16_t ms) { hostRun->tones.emplace_back(hz, ms); }

void hostExit(int code) { throw ProgramEnded{code}; }

RunRecord runOnHost(const fs::path& folder, const std::vector<int>& keys) {
  RunRecord run;
  hostRun = &run;
  hostKeys.assign(keys.begin(), keys.end());
  const HostHooks saved = hostHooks;
  const EditorHooks savedEditor = editorHooks;
  hostHooks = {hostKey, hostTone, hostExit};
  // What CLIPSHOW.EXE's main gives the editor: the few media warnings it has room for and
  // the dialogs' lines.
  editorHooks = {fileWarnings, dialogLine};
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  resetEditorState();
  resetTextScreen();
  resetKit();
  statusHold(nullptr);
  statusLine(nullptr);
  try {
    statusStartKeys();
    commandLoop();
  } catch (const KeysUsedUp&) {
  } catch (const ProgramEnded& e) {
    run.exited = true;
    run.exitCode = e.code;
  }
  fs::current_path(previous);
  hostHooks = saved;
  editorHooks = savedEditor;
  return run;
}

// ---- CLIPSHOW.EXE ----

std::string pcCurrentDirectory;

// The show's folder is C:\SHOW, the current directory, with CLIPSHOW.EXE in C:\, so
// that the file list has a directory above the show's, as the host's has.
// The stack's place in the editor's segment, as the link put it.
struct EditorStack {
  uint32_t start = 0, end = 0;
};

EditorStack editorStack() {
  EditorStack stack;
  FILE* symbols = popen(("nm '" + std::string(CLIPSHOW_EDITOR_ELF) + "'").c_str(), "r");
  if (!symbols) return stack;
  char line[256];
  while (std::fgets(line, sizeof line, symbols)) {
    unsigned value = 0;
    char kind = 0, name[200] = {};
    if (std::sscanf(line, "%x %c %199s", &value, &kind, name) != 3) continue;
    if (std::strcmp(name, "StackStart") == 0) stack.start = value;
    if (std::strcmp(name, "StackEnd") == 0) stack.end = value;
  }
  pclose(symbols);
  return stack;
}

RunRecord runOnPc(const fs::path& folder, const std::vector<int>& keys, uint64_t diskFree,
                  bool writeProtected, bool* vectorsKept, bool* screenKept) {
  RunRecord run;
  fs::copy_file(CLIPSHOW_DOS_EDITOR, folder / "CLIPSHOW.EXE");
  pcCurrentDirectory = "SHOW";
  EmulatedPc pc;
  pc.instructionLimit = 600 * pc.instructionsPerSecond;
  pc.keysOnDemand = true;
  for (int key : keys) pc.demandKeys.push_back(uint8_t(key));
  if (!PcStart(pc, folder, "", "")) {
    run.faults.push_back("Unicorn would not start");
    return run;
  }
  pc.diskFreeBytes = diskFree;
  pc.writeProtected = writeProtected;
  pc.currentDirectory = pcCurrentDirectory;
  const Bytes vectors(pc.memory, pc.memory + 1024);
  // The text screen DOS left, with a text of its own, and the cursor's place and shape.
  const char* prompt = "C:\\SHOW>CLIPSHOW";
  for (int i = 0; prompt[i]; ++i) pc.memory[0xB8000 + 80 * 2 * 3 + i * 2] = uint8_t(prompt[i]);
  pc.memory[0x450] = 16;
  pc.memory[0x451] = 4;
  pc.memory[0x460] = 0x07;
  pc.memory[0x461] = 0x06;
  const Bytes screen(pc.memory + 0xB8000, pc.memory + 0xB8000 + 4000),
      cursor(pc.memory + 0x450, pc.memory + 0x462);
  if (PcLoadProgram(pc, "C:\\CLIPSHOW.EXE", "")) PcRun(pc);
  // Free memory starts as the machine's fill pattern and nothing clears the stack, so its
  // lowest byte that differs from it is as deep as the calls went.
  const EditorStack stack = editorStack();
  for (uint32_t at = stack.start; at < stack.end; ++at)
    if (pc.memory[PcLinear(pc.pspSegment, uint16_t(at))] != PcFreeMemoryPattern) {
      run.deepestStack = stack.end - at;
      break;
    }
  for (const PcTextScreen& s : pc.keyWaitScreens)
    run.screens.push_back({s.cells, s.row, s.column, s.cursorShape, ""});
  for (const PcTone& t : pc.tones) run.tones.emplace_back(t.divisor, int(std::llround(double(t.ns) / 1e6)));
  run.exited = pc.exited;
  run.exitCode = pc.exitCode;
  run.faults = pc.faults;
  *vectorsKept = std::equal(vectors.begin(), vectors.end(), pc.memory);
  *screenKept = std::equal(screen.begin(), screen.end(), pc.memory + 0xB8000) &&
                pc.memory[0x450] == cursor[0] && pc.memory[0x451] == cursor[1] &&
                pc.memory[0x460] == cursor[16] && pc.memory[0x461] == cursor[17];
  PcStop(pc);
  fs::remove(folder / "CLIPSHOW.EXE");
  return run;
}

// The host's tones as the PC plays them: the divisor DOS programs for each frequency.
std::vector<Tone> asDivisors(const std::vector<Tone>& tones) {
  std::vector<Tone> out;
  for (const Tone& t : tones) out.emplace_back(int(1193182 / t.first), t.second);
  return out;
}

// A host path in the folder the way DOS names the same file, the folder being C:\SHOW; a
// relative path stays as it is.
std::string dosSpelling(const std::string& hostPath, const fs::path& hostFolder) {
  if (hostPath == hostFolder.string()) return "C:\\SHOW";
  const std::string prefix = hostFolder.string() + "/";
  if (hostPath.compare(0, prefix.size(), prefix) != 0) return hostPath;
  std::string rest = hostPath.substr(prefix.size());
  for (char& ch : rest)
    if (ch == '/') ch = '\\';
  return "C:\\SHOW\\" + rest;
}

// A script with each row's host path spelt as DOS spells it.
Bytes scriptInDosSpelling(const Bytes& bytes, const fs::path& hostFolder) {
  static ScriptTable table;
  uint8_t fadeIn, fadeOut;
  decodeScript(bytes.data(), bytes.size(), table, fadeIn, fadeOut);
  for (int i = 0; i < TableRows; ++i) {
    ScriptRow& row = table.rows[i];
    if (!row.fileName[0]) continue;
    const std::string dos = dosSpelling(row.fileName, hostFolder);
    std::snprintf(row.fileName, sizeof row.fileName, "%s", dos.c_str());
  }
  Bytes out;
  encodeScript(table, fadeIn, fadeOut,
               {[](const uint8_t* b, size_t n, void* context) {
                  auto* v = static_cast<Bytes*>(context);
                  v->insert(v->end(), b, b + n);
                  return true;
                },
                &out});
  return out;
}

bool pickerOpen(const Bytes& cells) {
  const auto at = [&](int row, int column) { return size_t((row * ScreenColumns + column) * 2); };
  return cells[at(2, 20)] == 0xDA && cells[at(2, 60)] == 0xBF && cells[at(2, 20) + 1] == 0x2F;
}

std::string rowText(const Bytes& cells, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column)
    text.push_back(char(cells[size_t((row * ScreenColumns + column) * 2)]));
  return text;
}

// The file list's title as the kit centres it over the top border, for a given path.
std::string titleLine(const std::string& path) {
  std::string title = " " + path + " ";
  const size_t room = 39;
  if (title.size() > room) title = title.substr(title.size() - room);
  std::string line(room, '\xC4');
  line.replace((room - title.size()) / 2, title.size(), title);
  return line;
}

class EditorOnPc : public ::testing::TestWithParam<Case> {};

TEST_P(EditorOnPc, ScreensTonesAndFilesEqualTheHostEditors) {
  const Case& c = GetParam();
  // A short name, so that the file list's title shows the whole path.
  char hostName[] = "/tmp/cs-XXXXXX";
  char pcName[] = "/tmp/clipshow-edpc-dos-XXXXXX";
  const fs::path hostFolder = fs::canonical(mkdtemp(hostName)), pcDrive = mkdtemp(pcName);
  const fs::path pcFolder = pcDrive / "SHOW";
  fs::create_directory(pcFolder);
  struct Cleanup {
    fs::path a, b;
    bool mounted = false;
    ~Cleanup() {
      if (mounted) umount2(a.c_str(), MNT_DETACH);
      std::error_code ec;
      fs::remove_all(a, ec);
      fs::remove_all(b, ec);
    }
  } cleanup{hostFolder, pcDrive};

  uint64_t diskFree = UINT64_MAX;
  if (c.fullDisk || c.writeProtected) {
    // The host's folder on a small file system of its own, filled to the last block or made
    // read-only; the PC's disk takes nothing more or is write-protected.
    if (mount("tmpfs", hostFolder.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "a full disk on the host needs a small tmpfs (root): " << std::strerror(errno);
    cleanup.mounted = true;
  }
  writeFiles(hostFolder, c);
  writeFiles(pcFolder, c);
  if (c.writeProtected) {
    ASSERT_EQ(mount(nullptr, hostFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }
  if (c.fullDisk) {
    const int fill = ::open((hostFolder / "LLENO.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fill, 0);
    const std::string block(512, 'f');
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    ::close(fill);
    fs::copy_file(hostFolder / "LLENO.DAT", pcFolder / "LLENO.DAT");
    diskFree = 0;
  }

  const std::vector<int> keys = keyBytes(c.keys);
  const RunRecord host = runOnHost(hostFolder, keys);
  bool vectorsKept = false, screenKept = false;
  const RunRecord dos = runOnPc(pcDrive, keys, diskFree, c.writeProtected, &vectorsKept, &screenKept);

  ASSERT_TRUE(dos.faults.empty()) << dos.faults.front();
  ASSERT_EQ(dos.screens.size(), host.screens.size()) << "waits for a key";
  for (size_t i = 0; i < host.screens.size(); ++i) {
    SCOPED_TRACE("wait for key " + std::to_string(i));
    Bytes expected = host.screens[i].cells, shown = dos.screens[i].cells;
    if (pickerOpen(expected)) {
      // The title: the host's directory spelt the DOS way, centred the same.
      const std::string hostTitle = rowText(expected, 2, 21, 59);
      const size_t from = hostTitle.find_first_not_of('\xC4') + 1, to = hostTitle.find_last_not_of('\xC4');
      const std::string hostPath = hostTitle.substr(from, to - from);
      const size_t slash = hostPath.rfind('/');
      const std::string dosDirectory = dosSpelling(hostPath.substr(0, slash), hostFolder);
      const std::string dosPath =
          (dosDirectory.back() == '\\' ? dosDirectory : dosDirectory + "\\") + hostPath.substr(slash + 1);
      EXPECT_EQ(rowText(shown, 2, 21, 59), titleLine(dosPath));
      for (int column = 21; column <= 59; ++column)
        expected[size_t((2 * ScreenColumns + column) * 2)] = shown[size_t((2 * ScreenColumns + column) * 2)];
    }
    // The status line over line 25: a blank cell, the text, blanks to the end, yellow on blue.
    // A name field's line names the folder: the host's, perhaps shortened to its end
    // ("...cs-1a2b3c"), where DOS has room for the whole of its shorter C:\SHOW.
    std::string status = host.screens[i].status;
    const std::string folderName = hostFolder.string();
    if (const size_t at = status.find(folderName); at != std::string::npos) {
      status.replace(at, folderName.size(), "C:\\SHOW");
    } else if (const size_t cut = status.find("..."); cut != std::string::npos) {
      for (size_t k = folderName.size() - 1; k >= 8; --k)
        if (status.compare(cut + 3, k, folderName, folderName.size() - k, k) == 0) {
          status.replace(cut, 3 + k, "C:\\SHOW");
          break;
        }
    }
    // DOS fails a call on a write-protected disk through the int 24h handler's answer, with
    // error 53h: "error del disco" where the host knows the disk is read-only.
    const std::string readOnly = "(disco de s\xA2lo lectura)";
    if (c.writeProtected)
      if (const size_t at = status.find(readOnly); at != std::string::npos)
        status.replace(at, readOnly.size(), "(error del disco)");
    if (!status.empty()) {
      const std::string line = " " + status.substr(0, 79) + std::string(79 - std::min<size_t>(status.size(), 79), ' ');
      for (int column = 0; column < ScreenColumns; ++column) {
        expected[size_t((24 * ScreenColumns + column) * 2)] = uint8_t(line[size_t(column)]);
        expected[size_t((24 * ScreenColumns + column) * 2 + 1)] = attr(Yellow, Blue);
      }
    }
    const std::string shownStatus = rowText(shown, 24, 1, 79);
    EXPECT_EQ(shownStatus.substr(0, shownStatus.find_last_not_of(' ') + 1), status.substr(0, 79))
        << "status line";
    for (int row = 0; row < ScreenLines; ++row)
      EXPECT_EQ(rowText(shown, row, 0, 79), rowText(expected, row, 0, 79)) << "line " << row + 1;
    EXPECT_TRUE(shown == expected) << "attributes";
    EXPECT_EQ(dos.screens[i].row, host.screens[i].row);
    EXPECT_EQ(dos.screens[i].column, host.screens[i].column);
    EXPECT_EQ(dos.screens[i].shape, host.screens[i].shape);
    if (HasFailure()) break;
  }
  EXPECT_EQ(dos.tones, asDivisors(host.tones));
  EXPECT_EQ(dos.exited, host.exited);
  EXPECT_EQ(dos.exitCode, host.exitCode);
  // A stack that ran into the table below it would change what the table holds: a quarter
  // of it stays unused.
  const EditorStack stack = editorStack();
  ASSERT_GT(stack.end, stack.start) << "the editor's stack symbols";
  EXPECT_LT(dos.deepestStack, (stack.end - stack.start) * 3 / 4);
  RecordProperty("deepest_stack_bytes", int(dos.deepestStack));
  if (dos.exited) {
    EXPECT_TRUE(vectorsKept) << "interrupt vectors";
    EXPECT_TRUE(screenKept) << "the text screen and the cursor DOS left";
  }

  const auto hostFiles = filesIn(hostFolder), dosFiles = filesIn(pcFolder);
  std::vector<std::string> hostNames, dosNames;
  for (const auto& [name, bytes] : hostFiles) hostNames.push_back(name);
  for (const auto& [name, bytes] : dosFiles) dosNames.push_back(name);
  ASSERT_EQ(dosNames, hostNames);
  for (const auto& [name, bytes] : hostFiles) {
    SCOPED_TRACE(name);
    const bool script = name.size() > 4 && name.compare(name.size() - 4, 4, ".C&D") == 0;
    EXPECT_EQ(dosFiles.at(name), script ? scriptInDosSpelling(bytes, hostFolder) : bytes);
  }
  for (const auto& [name, ending] : c.endings) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(dosFiles.count(name));
    const Bytes& bytes = dosFiles.at(name);
    ASSERT_GE(bytes.size(), ending.size());
    EXPECT_EQ(std::string(bytes.end() - ending.size(), bytes.end()), ending);
  }
}

// F5 on the PC, which runs one program at a time: every way a preview fails before the
// presentation runs, each said on the status line (and with the error tone, but for an
// empty table), the presentation's file never left in TEMP.
struct PreviewCase {
  const char* name;
  std::vector<Keys> keys;
  const char* temp;    // TEMP's value
  uint16_t memoryTop;  // the paragraph where free memory ends
  const char* status;
  bool tone;
};

std::ostream& operator<<(std::ostream& out, const PreviewCase& c) { return out << c.name; }

const PreviewCase PreviewCases[] = {
    {"NoSuchTemporaryFolder", {Enter, 'p', F5}, "C:\\NOPE", 0xA000,
     // Cut at the line's end, as on the host.
     "Vista previa: no se puede crear el archivo temporal (una carpeta del camino no", true},
    {"EmptyTable", {F5}, "C:\\TMP", 0xA000, "La tabla est\xA0 vac\xA1" "a: no hay nada que mostrar.", false},
    {"RowFileMissing", {CtrlC, 'r', Enter, F5}, "C:\\TMP\\", 0xA000, "Fila 1: no se puede leer FALTA.VOC (no existe).",
     true},
    // The editor keeps its 64 KiB and the kept screens; the 48 KiB more, the file list's lent
    // with them, are not the player's 64 KiB.
    {"NoMemoryForThePlayer", {Enter, 'p', F5}, "C:\\TMP", 0x2800,
     "Vista previa: no se pudo ejecutar la presentaci\xA2n (sin memoria).", true},
};

class PreviewOnPc : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewOnPc, AFailureIsSaidAndNoFileIsLeft) {
  const PreviewCase& c = GetParam();
  char name[] = "/tmp/clipshow-f5pc-XXXXXX";
  const fs::path drive = mkdtemp(name);
  struct Cleanup {
    fs::path a;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(a, ec);
    }
  } cleanup{drive};
  fs::create_directory(drive / "SHOW");
  fs::create_directory(drive / "TMP");
  writeFiles(drive / "SHOW", Case{"", {}, ShowFolder});
  fs::copy_file(CLIPSHOW_DOS_EDITOR, drive / "CLIPSHOW.EXE");
  EmulatedPc pc;
  pc.instructionLimit = 600 * pc.instructionsPerSecond;
  pc.keysOnDemand = true;
  // The status line is read at the wait for the key after the last.
  for (int key : keyBytes(c.keys)) pc.demandKeys.push_back(uint8_t(key));
  ASSERT_TRUE(PcStart(pc, drive, "", ""));
  pc.currentDirectory = "SHOW";
  pc.memoryTop = c.memoryTop;
  pc.environment += std::string("TEMP=") + c.temp;
  pc.environment.push_back('\0');
  if (PcLoadProgram(pc, "C:\\CLIPSHOW.EXE", "")) PcRun(pc);
  const std::vector<std::string> faults = pc.faults;
  ASSERT_FALSE(pc.keyWaitScreens.empty());
  const Bytes last = pc.keyWaitScreens.back().cells;
  std::vector<uint16_t> divisors;
  for (const PcTone& t : pc.tones) divisors.push_back(t.divisor);
  PcStop(pc);
  ASSERT_TRUE(faults.empty()) << faults.front();
  const std::string line = rowText(last, 24, 1, 79);
  EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), c.status);
  EXPECT_EQ(last[size_t(24 * ScreenColumns * 2 + 1)], attr(Yellow, Blue));
  // F5's tone is the last one; an empty table has none, and no command before it sounds one.
  if (c.tone)
    EXPECT_TRUE(!divisors.empty() && divisors.back() == 1193182 / 600);
  else
    EXPECT_TRUE(divisors.empty());
  EXPECT_TRUE(fs::is_empty(drive / "TMP"));
  EXPECT_FALSE(fs::exists(drive / "NOPE"));
}

INSTANTIATE_TEST_SUITE_P(Failures, PreviewOnPc, ::testing::ValuesIn(PreviewCases),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(KeyScripts, EditorOnPc, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Past the 4,681 names CLIPSHOW.EXE's list has room for (the host's has room for all), the
// list keeps the first by name and its lower border says how many more the folder holds.
TEST(EditorAloneOnPc, AFolderPastTheListsRoomSaysHowManyNamesAreNotShown) {
  char pcName[] = "/tmp/clipshow-edpc-many-XXXXXX";
  const fs::path drive = mkdtemp(pcName);
  fs::create_directory(drive / "SHOW");
  for (int i = 0; i < 4700; ++i) std::ofstream(drive / "SHOW" / ("S" + std::to_string(10000 + i) + ".VOC"));
  bool vectorsKept = false, screenKept = false;
  const RunRecord run = runOnPc(drive, keyBytes({Enter, 's', End}), UINT64_MAX, false, &vectorsKept, &screenKept);
  std::error_code ec;
  fs::remove_all(drive, ec);
  EXPECT_TRUE(run.faults.empty()) << run.faults.front();
  ASSERT_FALSE(run.screens.empty());
  const Bytes& atEnd = run.screens.back().cells;
  ASSERT_TRUE(pickerOpen(atEnd));
  // "..", then 4,680 of the 4,700 sounds.
  EXPECT_EQ(rowText(atEnd, 15, 22, 31), "S14679.VOC");
  const std::string note = " 20 nombres m\xA0s no caben ";
  EXPECT_EQ(rowText(atEnd, 16, 21, 59), "\xC4" + note + std::string(38 - note.size(), '\xC4'));
}

}  // namespace
