// CLIPSHOW.EXE on FreeDOS in QEMU on a full disk: drive B: is a floppy filled to its last
// cluster that holds a saved script and a presentation. Saves and builds over the old files
// and under new names must leave the old files byte for byte and no new file of any
// length. A small probe then measures what FreeDOS's write says there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "script/script_file.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/presentation_files.h"
#include "tests/support/qemu_session.h"

namespace {

namespace fs = std::filesystem;

// A shell command's standard output; mkfs.fat lives in sbin.
std::string shell(const std::string& command) {
  std::string out;
  std::FILE* p = popen(("PATH=$PATH:/usr/sbin:/sbin " + command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, got);
  pclose(p);
  return out;
}

// What mdir says is free on the image, in bytes; -1 when it says nothing.
long bytesFree(const fs::path& image) {
  const std::string listing = shell("mdir -i '" + image.string() + "' ::");
  const size_t at = listing.find(" bytes free");
  if (at == std::string::npos) return -1;
  size_t from = at;
  while (from > 0 && (std::isdigit(uint8_t(listing[from - 1])) || listing[from - 1] == ' ')) --from;
  std::string digits;
  for (size_t i = from; i < at; ++i)
    if (std::isdigit(uint8_t(listing[i]))) digits += listing[i];
  return digits.empty() ? -1 : std::stol(digits);
}

void put(const fs::path& image, const fs::path& folder, const std::string& name, const std::string& bytes) {
  writeBytes(folder / name, Bytes(bytes.begin(), bytes.end()));
  shell("mcopy -o -i '" + image.string() + "' '" + (folder / name).string() + "' '::" + name + "'");
}

// FULLW.COM: creates B:\PROBE.TMP, writes 300 bytes to it, closes it, opens it again and
// finds its length, removes it. To the debug console: "W" and the carry flag after the
// write, and AX in hex; "L" and the length's low word; "F" if the file would not open.
const Bytes WriteProbe = {
    0xb4, 0x3c, 0x31, 0xc9, 0xba, 0x8e, 0x01, 0xcd, 0x21,  // mov ah,3Ch; xor cx,cx; mov dx,name; int 21h
    0x72, 0x55, 0x89, 0xc3,                                // jc fail; mov bx,ax
    0xb4, 0x40, 0xb9, 0x2c, 0x01, 0xba, 0x00, 0x01, 0xcd, 0x21,  // mov ah,40h; mov cx,300; mov dx,100h; int 21h
    0x89, 0xc6, 0xb0, 0x30, 0x14, 0x00, 0x88, 0xc2,              // mov si,ax; mov al,'0'; adc al,0; mov dl,al
    0xb0, 0x57, 0xe6, 0xe9, 0x88, 0xd0, 0xe6, 0xe9,              // out 'W'; out dl
    0x89, 0xf0, 0xe8, 0x41, 0x00,                                // mov ax,si; call hex
    0xb4, 0x3e, 0xcd, 0x21,                                      // close
    0xb8, 0x00, 0x3d, 0xba, 0x8e, 0x01, 0xcd, 0x21,              // mov ax,3D00h; mov dx,name; int 21h
    0x72, 0x26, 0x89, 0xc3,                                      // jc fail; mov bx,ax
    0xb8, 0x02, 0x42, 0x31, 0xc9, 0x31, 0xd2, 0xcd, 0x21,  // mov ax,4202h; xor cx,cx; xor dx,dx; int 21h
    0x89, 0xc6, 0xb0, 0x4c, 0xe6, 0xe9,                    // mov si,ax; out 'L'
    0x89, 0xf0, 0xe8, 0x1d, 0x00,                          // mov ax,si; call hex
    0xb4, 0x3e, 0xcd, 0x21,                                // close
    0xb4, 0x41, 0xba, 0x8e, 0x01, 0xcd, 0x21,              // mov ah,41h; mov dx,name; int 21h
    0xb8, 0x00, 0x4c, 0xcd, 0x21,                          // exit 0
    0xb0, 0x46, 0xe6, 0xe9, 0xb0, 0x0a, 0xe6, 0xe9,        // fail: out 'F'; out 0Ah
    0xb8, 0x01, 0x4c, 0xcd, 0x21,                          // exit 1
    0x89, 0xc6, 0xb0, 0x20, 0xe6, 0xe9, 0xb9, 0x04, 0x00,  // hex: mov si,ax; out ' '; mov cx,4
    0xc1, 0xc6, 0x04, 0x89, 0xf0, 0x24, 0x0f, 0x04, 0x30,  // digit: rol si,4; mov ax,si; and al,0Fh; add al,'0'
    0x3c, 0x39, 0x76, 0x02, 0x04, 0x07, 0xe6, 0xe9,        // cmp al,'9'; jbe +2; add al,7; out al
    0xe2, 0xed, 0xb0, 0x0a, 0xe6, 0xe9, 0xc3,              // loop digit; out 0Ah; ret
    'B',  ':',  '\\', 'P',  'R',  'O',  'B',  'E',  '.',  'T',  'M', 'P', 0};  // name

// The keys of a name typed into a dialog, then Enter.
std::vector<std::string> typed(const std::string& name) {
  std::vector<std::string> keys;
  for (char c : name)
    keys.push_back(c == '\\'  ? "backslash"
                   : c == ':' ? "shift-semicolon"
                              : std::string(1, char(std::tolower(c))));
  keys.push_back("ret");
  return keys;
}

TEST(EditorFullDiskOnQemu, SavesAndBuildsFailAndLeaveTheOldFilesWholeAndNoNewOnes) {
  std::string missing = qemuMissing();
  if (!missing.empty()) GTEST_SKIP() << missing << " is missing";
  TempFolder folder;
  static ScriptTable table;
  table = {};
  table.rows[0].used = 1;
  table.rows[0].code = static_cast<uint8_t>(InstructionCode::PlaySound);
  std::snprintf(table.rows[0].fileName, FileNameSize, "%s", "S.VOC");
  ASSERT_TRUE(saveScriptFile((folder.path / "SHOW.C&D").c_str(), table, 0, 0));
  const Bytes script = readBytes(folder.path / "SHOW.C&D");

  // A 1.44 MB floppy holding the old files and a filler of all the room left.
  const fs::path floppy = folder.path / "full.img";
  shell("mkfs.fat -C -n FULL '" + floppy.string() + "' 1440");
  const std::string goodScript = std::string(script.begin(), script.end()) + "an older script";
  const std::string oldPresentation = "MZ an older presentation";
  put(floppy, folder.path, "GOOD.C&D", goodScript);
  put(floppy, folder.path, "OLD.EXE", oldPresentation);
  put(floppy, folder.path, "SHOW.C&D", std::string(script.begin(), script.end()));
  put(floppy, folder.path, "S.VOC", "a sound of the row");
  const long room = bytesFree(floppy);
  ASSERT_GT(room, 0) << shell("mdir -i '" + floppy.string() + "' ::");
  put(floppy, folder.path, "FILLER.DAT", std::string(size_t(room), 'x'));
  ASSERT_EQ(bytesFree(floppy), 0) << "the floppy is not full";

  QemuOptions options;
  options.files = {{"CLIPSHOW.EXE", readBytes(CLIPSHOW_DOS_EDITOR)}, {"FULLW.COM", WriteProbe}};
  options.floppyB = floppy;
  options.sound = false;
  // The editor in B:\ (its name field takes no drive); the outputs on C:.
  options.commands = {"B:", "C:\\CLIPSHOW.EXE", "FULLW"};
  options.outputFolder = "C:\\";
  const char* names[] = {"GOOD", "NEW", "OLD", "NEWP"};
  const char* commands[] = {"ctrl-g", "ctrl-g", "ctrl-h", "ctrl-h"};
  std::vector<std::string> status;
  options.during = [&](QemuSession& s) {
    if (!s.waitForMark("START 2", 60)) return;
    s.pause(2.0);  // the editor's first screen
    // The script file list of B:\ holds GOOD.C&D, then SHOW.C&D.
    for (const char* key : {"ctrl-c", "down", "ret"}) {
      s.sendKey(key);
      s.pause(0.5);
    }
    s.pause(1.0);
    for (int i = 0; i < 4; ++i) {
      s.sendKey(commands[i]);
      s.pause(0.5);
      for (const std::string& key : typed(names[i])) {
        s.sendKey(key);
        s.pause(0.3);
      }
      s.pause(3.0);
      status.push_back(s.textRow(24));
    }
    for (const char* key : {"esc", "s"}) {
      s.sendKey(key);
      s.pause(0.5);
    }
    s.waitForMark("EXIT 3 ", 30);
  };
  const QemuResult r = runInQemu(options);
  ASSERT_TRUE(r.started) << r.log;
  ASSERT_FALSE(r.timedOut) << ::testing::PrintToString(r.marks) << r.log;
  ASSERT_EQ(r.commands.size(), 3u);
  EXPECT_TRUE(r.commands[1].finished) << "CLIPSHOW.EXE was not left";
  EXPECT_EQ(r.commands[1].exitCode, 1) << "CLIPSHOW.EXE's exit";
  for (size_t i = 0; i < status.size(); ++i)
    std::printf("line 25 after %s %s:%s\n", commands[i], names[i], status[i].c_str());

  // The floppy's files, read back by mtools.
  const fs::path back = folder.path / "back";
  fs::create_directories(back);
  shell("mcopy -s -n -i '" + floppy.string() + "' '::*' '" + back.string() + "/'");
  std::map<std::string, std::string> left;
  for (const auto& entry : fs::directory_iterator(back)) {
    const Bytes bytes = readBytes(entry.path());
    left[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::string> leftNames;
  for (const auto& [name, bytes] : left) leftNames.push_back(name);
  EXPECT_EQ(leftNames, (std::vector<std::string>{"FILLER.DAT", "GOOD.C&D", "OLD.EXE", "S.VOC", "SHOW.C&D"}));
  EXPECT_TRUE(left["GOOD.C&D"] == goodScript) << "GOOD.C&D now holds " << left["GOOD.C&D"].size() << " bytes";
  EXPECT_TRUE(left["OLD.EXE"] == oldPresentation)
      << "OLD.EXE now holds " << left["OLD.EXE"].size() << " bytes";
  for (const std::string& line : status) EXPECT_NE(line.find("disco lleno"), std::string::npos) << line;

  // What FreeDOS's write of 300 bytes on the full disk said, and the length it left.
  std::string write, length;
  for (const std::string& mark : r.marks) {
    if (mark.rfind("W", 0) == 0) write = mark;
    if (mark.rfind("L ", 0) == 0) length = mark;
  }
  std::printf("FreeDOS on a full disk, a write of 300 bytes: %s (W, carry, AX); length after: %s\n",
              write.c_str(), length.c_str());
  RecordProperty("full_disk_write", write);
  RecordProperty("full_disk_length", length);
  EXPECT_TRUE(r.commands[2].finished && r.commands[2].exitCode == 0) << "the probe did not run: " << write;
}

}  // namespace
