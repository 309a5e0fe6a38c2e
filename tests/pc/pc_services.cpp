// DOS and the BIOS of the emulated PC, answered from the interrupt hook: the files of drive
// C, memory blocks, the program's exit, the video, keyboard and time-of-day services.
// Unicorn hands every `int n` here with IP already past it, so a service only sets the
// registers and flags it returns.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/pc/emulated_pc.h"

namespace {

constexpr uint32_t FlagCarry = 0x0001, FlagZero = 0x0040;
constexpr int FirstFileHandle = 5;
constexpr uint16_t ErrorFileNotFound = 2, ErrorTooManyFiles = 4, ErrorAccessDenied = 5, ErrorBadHandle = 6,
                   ErrorNoMemory = 8, ErrorBadBlock = 9, ErrorBadFormat = 0x0B;

std::string Hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

struct Regs {
  EmulatedPc& pc;
  uint16_t get(int reg) {
    uint16_t v = 0;
    uc_reg_read(pc.uc, reg, &v);
    return v;
  }
  void set(int reg, uint16_t v) { uc_reg_write(pc.uc, reg, &v); }
  uint8_t ah() { return uint8_t(get(UC_X86_REG_AX) >> 8); }
  uint8_t al() { return uint8_t(get(UC_X86_REG_AX)); }
  void setAl(uint8_t v) { set(UC_X86_REG_AX, uint16_t((get(UC_X86_REG_AX) & 0xFF00) | v)); }
  void flag(uint32_t bit, bool on) {
    uint32_t f = 0;
    uc_reg_read(pc.uc, UC_X86_REG_EFLAGS, &f);
    f = on ? (f | bit) : (f & ~bit);
    uc_reg_write(pc.uc, UC_X86_REG_EFLAGS, &f);
  }
  void ok() { flag(FlagCarry, false); }
  void error(uint16_t code) {
    set(UC_X86_REG_AX, code);
    flag(FlagCarry, true);
  }
};

std::string Where(Regs& r) {
  return Hex(r.get(UC_X86_REG_CS), 4) + ":" + Hex(uint16_t(r.get(UC_X86_REG_IP) - 2), 4);
}

// A NUL-terminated string of the program's memory.
std::string ReadString(EmulatedPc& pc, uint32_t at) {
  std::string s;
  while (at < PcMemoryBytes && pc.memory[at] != 0 && s.size() < 128) s.push_back(char(pc.memory[at++]));
  return s;
}

bool InMemory(EmulatedPc& pc, uint32_t at, uint32_t n, const char* what) {
  if (uint64_t(at) + n <= PcMemoryBytes) return true;
  PcFault(pc, std::string(what) + " runs past the end of memory");
  return false;
}

// A DOS name on drive C (absolute or relative to C:\) to the host file, matching each part
// without regard to case as DOS does.
bool HostPath(EmulatedPc& pc, std::string name, bool mustExist, std::filesystem::path& out) {
  if (name.size() >= 2 && name[1] == ':') {
    if (std::toupper(uint8_t(name[0])) != 'C') return false;
    name = name.substr(2);
  }
  // A name that does not start at the root starts in the current directory.
  if (name.empty() || name[0] != '\\')
    name = pc.currentDirectory + (pc.currentDirectory.empty() ? "" : "\\") + name;
  while (!name.empty() && name[0] == '\\') name = name.substr(1);
  std::filesystem::path at = pc.driveC;
  size_t from = 0;
  for (;;) {
    size_t to = name.find('\\', from);
    std::string part = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
    bool last = to == std::string::npos;
    if (part == "." || part == ".." || (part.empty() && last)) {
      if (part == ".." && at != pc.driveC) at = at.parent_path();
      if (last) {
        out = at;
        return true;
      }
      from = to + 1;
      continue;
    }
    std::filesystem::path found;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(at, ec)) {
      std::string n = entry.path().filename().string();
      if (strcasecmp(n.c_str(), part.c_str()) == 0) found = entry.path();
    }
    if (found.empty()) {
      if (last && !mustExist) {
        out = at / part;
        return true;
      }
      return false;
    }
    at = found;
    if (last) break;
    from = to + 1;
  }
  out = at;
  return true;
}

// DOS keeps names in upper case.
std::string DosUpper(std::string name) {
  for (char& c : name) c = char(std::toupper(uint8_t(c)));
  return name;
}

PcFile* FileOf(EmulatedPc& pc, uint16_t handle) {
  int slot = int(handle) - FirstFileHandle;
  if (slot < 0 || slot >= 20 || pc.files[slot].fd < 0) return nullptr;
  return &pc.files[slot];
}

bool CriticalError(EmulatedPc& pc, Regs& r);

void OpenFile(EmulatedPc& pc, Regs& r, bool create) {
  if (create && pc.writeProtected) return (void)CriticalError(pc, r);
  std::string name = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  std::filesystem::path path;
  if (!HostPath(pc, name, !create, path)) return r.error(ErrorFileNotFound);
  if (create && !std::filesystem::exists(path))
    path = path.parent_path() / DosUpper(path.filename().string());
  int slot = 0;
  while (slot < 20 && pc.files[slot].fd >= 0) ++slot;
  if (slot == 20) return r.error(ErrorTooManyFiles);
  int mode = create ? (O_RDWR | O_CREAT | O_TRUNC)
                    : ((r.al() & 3) == 0   ? O_RDONLY
                       : (r.al() & 3) == 1 ? O_WRONLY
                                           : O_RDWR);
  int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0644);
  if (fd < 0) return r.error(create ? ErrorAccessDenied : ErrorFileNotFound);
  pc.files[slot].fd = fd;
  pc.files[slot].dosName = name;
  r.set(UC_X86_REG_AX, uint16_t(FirstFileHandle + slot));
  r.ok();
}

void ReadFile(EmulatedPc& pc, Regs& r) {
  PcFile* f = FileOf(pc, r.get(UC_X86_REG_BX));
  if (!f) return r.error(ErrorBadHandle);
  uint16_t count = r.get(UC_X86_REG_CX);
  uint32_t at = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX));
  if (!InMemory(pc, at, count, "a file read")) return;
  std::vector<uint8_t> bytes(count);
  ssize_t got = count ? ::read(f->fd, bytes.data(), count) : 0;
  if (got < 0) return r.error(ErrorAccessDenied);
  // Through Unicorn, so that code it translated from these bytes is thrown away.
  if (got > 0) uc_mem_write(pc.uc, at, bytes.data(), size_t(got));
  r.set(UC_X86_REG_AX, uint16_t(got));
  r.ok();
}

void WriteFile(EmulatedPc& pc, Regs& r) {
  uint16_t handle = r.get(UC_X86_REG_BX);
  uint16_t count = r.get(UC_X86_REG_CX);
  uint32_t at = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX));
  if (!InMemory(pc, at, count, "a file write")) return;
  if (handle == 1 || handle == 2) {
    pc.output.append(reinterpret_cast<const char*>(pc.memory + at), count);
    r.set(UC_X86_REG_AX, count);
    return r.ok();
  }
  PcFile* f = FileOf(pc, handle);
  if (!f) return r.error(ErrorBadHandle);
  if (pc.writeProtected) return (void)CriticalError(pc, r);
  // A full disk takes what room is left and reports the count, with no error.
  if (count > pc.diskFreeBytes) count = uint16_t(pc.diskFreeBytes);
  pc.diskFreeBytes -= count;
  ssize_t put = count ? ::write(f->fd, pc.memory + at, count) : 0;
  if (put < 0) return r.error(ErrorAccessDenied);
  r.set(UC_X86_REG_AX, uint16_t(put));
  r.ok();
}

void SeekFile(EmulatedPc& pc, Regs& r) {
  PcFile* f = FileOf(pc, r.get(UC_X86_REG_BX));
  if (!f) return r.error(ErrorBadHandle);
  int32_t offset = int32_t(uint32_t(r.get(UC_X86_REG_CX)) << 16 | r.get(UC_X86_REG_DX));
  int whence = r.al() == 0 ? SEEK_SET : r.al() == 1 ? SEEK_CUR : SEEK_END;
  if (r.al() > 2) return r.error(1);
  off_t at = whence == SEEK_SET ? ::lseek(f->fd, off_t(uint32_t(offset)), SEEK_SET)
                                : ::lseek(f->fd, off_t(offset), whence);
  if (at < 0) return r.error(0x19);
  r.set(UC_X86_REG_AX, uint16_t(at));
  r.set(UC_X86_REG_DX, uint16_t(uint64_t(at) >> 16));
  r.ok();
}

void CloseFile(EmulatedPc& pc, Regs& r) {
  PcFile* f = FileOf(pc, r.get(UC_X86_REG_BX));
  if (!f) return r.error(ErrorBadHandle);
  ::close(f->fd);
  f->fd = -1;
  r.ok();
}

// DOS's memory arena: every block is preceded by its one-paragraph header, as DOS keeps
// it; blocks are handed out first fit from the program's own header up to the video memory.
struct Gap {
  uint32_t start, end;  // paragraphs, headers included
};

std::vector<Gap> FreeGaps(EmulatedPc& pc) {
  std::sort(pc.blocks.begin(), pc.blocks.end(),
            [](const PcBlock& a, const PcBlock& b) { return a.segment < b.segment; });
  std::vector<Gap> gaps;
  uint32_t cursor = pc.pspSegment - 1u;
  for (const PcBlock& b : pc.blocks) {
    uint32_t header = b.segment - 1u;
    if (header > cursor) gaps.push_back({cursor, header});
    cursor = std::max(cursor, uint32_t(b.segment) + b.paragraphs);
  }
  if (pc.memoryTop > cursor) gaps.push_back({cursor, pc.memoryTop});
  return gaps;
}

void Allocate(EmulatedPc& pc, Regs& r) {
  uint16_t want = r.get(UC_X86_REG_BX);
  uint32_t largest = 0;
  for (const Gap& g : FreeGaps(pc)) {
    uint32_t room = g.end - g.start - 1;
    if (room >= want) {
      pc.blocks.push_back({uint16_t(g.start + 1), want});
      uint32_t held = 0;
      for (const PcBlock& b : pc.blocks)
        if (b.segment != pc.pspSegment) held += b.paragraphs + 1u;
      pc.peakBlockParagraphs = std::max(pc.peakBlockParagraphs, held);
      r.set(UC_X86_REG_AX, uint16_t(g.start + 1));
      return r.ok();
    }
    largest = std::max(largest, room);
  }
  r.set(UC_X86_REG_BX, uint16_t(largest));
  r.error(ErrorNoMemory);
}

void Free(EmulatedPc& pc, Regs& r) {
  uint16_t segment = r.get(UC_X86_REG_ES);
  auto it = std::find_if(pc.blocks.begin(), pc.blocks.end(),
                         [&](const PcBlock& b) { return b.segment == segment; });
  if (it == pc.blocks.end() || segment == pc.pspSegment) {
    PcFault(pc, "a release of block " + Hex(segment, 4) + ", which DOS never handed out, at " + Where(r));
    return r.error(ErrorBadBlock);
  }
  pc.blocks.erase(it);
  r.ok();
}

void Resize(EmulatedPc& pc, Regs& r) {
  uint16_t segment = r.get(UC_X86_REG_ES);
  uint16_t want = r.get(UC_X86_REG_BX);
  auto it = std::find_if(pc.blocks.begin(), pc.blocks.end(),
                         [&](const PcBlock& b) { return b.segment == segment; });
  if (it == pc.blocks.end()) return r.error(ErrorBadBlock);
  uint32_t limit = pc.memoryTop;
  for (const PcBlock& b : pc.blocks)
    if (b.segment > segment && b.segment - 1u < limit) limit = b.segment - 1u;
  if (uint32_t(segment) + want > limit) {
    r.set(UC_X86_REG_BX, uint16_t(limit - segment));
    return r.error(ErrorNoMemory);
  }
  it->paragraphs = want;
  r.ok();
}

constexpr uint16_t ErrorFailedByHandler = 0x53;

// DOS meets a write-protected disk by calling int 24h and doing what its handler answers.
// The PC's DOS takes the answer from the handler's code, which must be `mov al, n; iret`
// (the only form it can follow): 3 fails the call with error 53h; anything else, or no
// handler of the program's own (DOS would ask "Abort, Retry, Fail?"), is a fault. True
// when the call is to fail.
bool CriticalError(EmulatedPc& pc, Regs& r) {
  uint16_t offset = uint16_t(pc.memory[0x24 * 4] | pc.memory[0x24 * 4 + 1] << 8);
  uint16_t segment = uint16_t(pc.memory[0x24 * 4 + 2] | pc.memory[0x24 * 4 + 3] << 8);
  if (segment == PcBiosSegment) {
    PcFault(pc,
            "a critical error with DOS's own handler, which would ask Abort, Retry, Fail, at " + Where(r));
    return false;
  }
  const uint8_t* code = pc.memory + PcLinear(segment, offset);
  if (code[0] != 0xB0 || code[2] != 0xCF) {
    PcFault(pc, "a critical error handler the PC's DOS cannot follow at " + Hex(segment, 4) + ":" +
                    Hex(offset, 4));
    return false;
  }
  if (code[1] != 3) {
    PcFault(pc, "the critical error handler answers " + Hex(code[1], 2) + "h, not Fail");
    return false;
  }
  r.error(ErrorFailedByHandler);
  return true;
}

constexpr uint16_t ErrorPathNotFound = 3, ErrorInvalidDrive = 0x0F, ErrorNoMoreFiles = 0x12;
constexpr uint8_t AttributeReadOnly = 0x01, AttributeHidden = 0x02, AttributeDirectory = 0x10,
                  AttributeArchive = 0x20;

// A name DOS could keep: up to 8 characters, a dot and up to 3, none of them blanks or
// characters DOS refuses. Others (long host names) the PC's DOS does not show.
bool ShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  for (char c : name)
    if (uint8_t(c) <= ' ' || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
  return true;
}

// A name or a pattern in the 11 characters of a directory entry, '*' filling its field with '?'.
std::string EntryForm(const std::string& name) {
  std::string form(11, ' ');
  size_t dot = name == "." || name == ".." ? std::string::npos : name.rfind('.');
  std::string parts[2] = {name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1)};
  for (int p = 0; p < 2; ++p) {
    size_t width = p == 0 ? 8 : 3, at = p == 0 ? 0 : 8;
    for (size_t i = 0; i < width && i < parts[p].size(); ++i) {
      if (parts[p][i] == '*') {
        for (size_t k = i; k < width; ++k) form[at + k] = '?';
        break;
      }
      form[at + i] = char(std::toupper(uint8_t(parts[p][i])));
    }
  }
  return form;
}

bool DosMatch(const std::string& pattern, const std::string& name) {
  std::string p = EntryForm(pattern), n = EntryForm(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

void WriteFound(EmulatedPc& pc, uint16_t search, const PcSearch::Found& f) {
  uint8_t* dta = pc.memory + pc.dta;
  std::memset(dta, 0, 43);
  dta[0] = uint8_t(search);
  dta[1] = uint8_t(search >> 8);
  dta[21] = f.attribute;
  std::memcpy(dta + 26, &f.size, 4);
  std::memcpy(dta + 30, f.name.data(), std::min<size_t>(f.name.size(), 12));
}

void FindFirst(EmulatedPc& pc, Regs& r) {
  std::string spec = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  uint16_t wanted = r.get(UC_X86_REG_CX);
  size_t cut = spec.find_last_of("\\:");
  std::string directory = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  std::filesystem::path at;
  if (!HostPath(pc, directory.empty() ? "." : directory, true, at) || !std::filesystem::is_directory(at))
    return r.error(ErrorPathNotFound);
  PcSearch search;
  if (at != pc.driveC && (wanted & AttributeDirectory)) {
    for (const char* dots : {".", ".."})
      if (DosMatch(pattern, dots)) search.found.push_back({dots, AttributeDirectory, 0});
  }
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(at, ec)) {
    std::string name = entry.path().filename().string();
    if (!ShortName(name) || !DosMatch(pattern, name)) continue;
    bool directory = entry.is_directory(ec);
    if (directory && !(wanted & AttributeDirectory)) continue;
    uint8_t attribute = directory ? AttributeDirectory : AttributeArchive;
    if (!directory && ::access(entry.path().c_str(), W_OK) != 0) attribute |= AttributeReadOnly;
    uint32_t size = directory ? 0 : uint32_t(entry.file_size(ec));
    search.found.push_back({DosUpper(name), attribute, size});
  }
  if (search.found.empty()) return r.error(ErrorNoMoreFiles);
  pc.searches.push_back(search);
  uint16_t id = uint16_t(pc.searches.size() - 1);
  WriteFound(pc, id, pc.searches[id].found[pc.searches[id].next++]);
  r.ok();
}

void FindNext(EmulatedPc& pc, Regs& r) {
  uint16_t id = uint16_t(pc.memory[pc.dta] | pc.memory[pc.dta + 1] << 8);
  if (id >= pc.searches.size()) return r.error(ErrorNoMoreFiles);
  PcSearch& search = pc.searches[id];
  if (search.next >= search.found.size()) return r.error(ErrorNoMoreFiles);
  WriteFound(pc, id, search.found[search.next++]);
  r.ok();
}

void Attributes(EmulatedPc& pc, Regs& r) {
  if (r.al() != 0) {
    PcFault(pc, "int 21h function 43h with AL " + Hex(r.al(), 2) + "h, which the PC's DOS does not have");
    return;
  }
  std::filesystem::path path;
  std::string name = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  if (!HostPath(pc, name, true, path)) return r.error(ErrorFileNotFound);
  std::error_code ec;
  uint16_t attribute = std::filesystem::is_directory(path, ec) ? AttributeDirectory : AttributeArchive;
  if (!(attribute & AttributeDirectory) && ::access(path.c_str(), W_OK) != 0) attribute |= AttributeReadOnly;
  r.set(UC_X86_REG_CX, attribute);
  r.ok();
}

void Delete(EmulatedPc& pc, Regs& r) {
  if (pc.writeProtected) return (void)CriticalError(pc, r);
  std::filesystem::path path;
  std::string name = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  if (!HostPath(pc, name, true, path)) return r.error(ErrorFileNotFound);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec) || ::unlink(path.c_str()) != 0)
    return r.error(ErrorAccessDenied);
  r.ok();
}

void Rename(EmulatedPc& pc, Regs& r) {
  if (pc.writeProtected) return (void)CriticalError(pc, r);
  std::string from = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  std::string to = ReadString(pc, PcLinear(r.get(UC_X86_REG_ES), r.get(UC_X86_REG_DI)));
  std::filesystem::path a, b;
  if (!HostPath(pc, from, true, a)) return r.error(ErrorFileNotFound);
  if (!HostPath(pc, to, false, b)) return r.error(ErrorPathNotFound);
  // DOS renames only to a name that is free.
  std::error_code ec;
  if (std::filesystem::exists(b, ec)) return r.error(ErrorAccessDenied);
  b = b.parent_path() / DosUpper(b.filename().string());
  if (::rename(a.c_str(), b.c_str()) != 0) return r.error(ErrorAccessDenied);
  r.ok();
}

// Function 4B00h. DOS copies the caller's environment into a block of its own, then loads
// the program into the largest block left: PSP, image and the paragraphs its header asks
// for at least. The PC runs one program at a time: it answers as DOS does when that does
// not fit (error 8, not enough memory), and any EXEC that DOS would carry out is a fault.
void Exec(EmulatedPc& pc, Regs& r) {
  if (r.al() != 0) {
    PcFault(pc, "int 21h function 4Bh with AL " + Hex(r.al(), 2) + ", which the PC's DOS does not have, at " +
                    Where(r));
    return r.error(1);
  }
  const std::string name = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  std::filesystem::path path;
  if (!HostPath(pc, name, true, path) || !std::filesystem::is_regular_file(path)) return r.error(ErrorFileNotFound);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MzLayout layout;
  std::string why;
  if (!ReadMzLayout(file, layout, why)) return r.error(ErrorBadFormat);
  const uint32_t environment = (uint32_t(pc.environment.size()) + 3 + 128 + 15) / 16;
  const uint32_t program = 16 + (layout.imageBytes + 15) / 16 + layout.minExtra;
  std::vector<uint32_t> rooms;
  for (const Gap& g : FreeGaps(pc)) rooms.push_back(g.end - g.start - 1);
  std::sort(rooms.begin(), rooms.end());
  // The environment takes the first block that holds it; the program the largest then.
  bool fits = false;
  if (!rooms.empty()) {
    const uint32_t largest = rooms.back();
    const bool apart = rooms.size() > 1 && rooms[rooms.size() - 2] >= environment;
    fits = apart ? largest >= program : largest >= environment + 1 + program;
  }
  if (!fits) return r.error(ErrorNoMemory);
  PcFault(pc, "an EXEC of " + name + ", which would fit, at " + Where(r) + ": the PC runs one program at a time");
  r.error(ErrorNoMemory);
}

// Function 60h: the full name DOS knows a file by, from the root of its drive, in capitals
// and with "." and ".." worked out, whether or not the file exists.
void TrueName(EmulatedPc& pc, Regs& r) {
  const std::string name = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_SI)));
  std::filesystem::path path;
  if (name.empty() || !HostPath(pc, name, false, path)) return r.error(ErrorPathNotFound);
  std::string full = "C:\\";
  const std::string inside = std::filesystem::relative(path, pc.driveC).string();
  if (inside != ".") full += inside;
  for (char& c : full) c = c == '/' ? '\\' : char(std::toupper(uint8_t(c)));
  const uint32_t at = PcLinear(r.get(UC_X86_REG_ES), r.get(UC_X86_REG_DI));
  if (!InMemory(pc, at, uint32_t(full.size() + 1), "a full name")) return;
  std::memcpy(pc.memory + at, full.c_str(), full.size() + 1);
  r.ok();
}

void CreateUnique(EmulatedPc& pc, Regs& r) {
  if (pc.writeProtected) return (void)CriticalError(pc, r);
  uint32_t at = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX));
  std::string directory = ReadString(pc, at);
  std::filesystem::path path;
  if (!HostPath(pc, directory.empty() ? "." : directory, true, path) || !std::filesystem::is_directory(path))
    return r.error(ErrorPathNotFound);
  int slot = 0;
  while (slot < 20 && pc.files[slot].fd >= 0) ++slot;
  if (slot == 20) return r.error(ErrorTooManyFiles);
  for (;;) {
    char made[16];
    std::snprintf(made, sizeof made, "CS%06X", ++pc.uniqueNames);
    int fd = ::open((path / made).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return r.error(ErrorAccessDenied);
    std::string full = directory + made;
    if (!InMemory(pc, at, uint32_t(full.size() + 1), "a made-up name")) return;
    std::memcpy(pc.memory + at, full.c_str(), full.size() + 1);
    pc.files[slot].fd = fd;
    pc.files[slot].dosName = full;
    r.set(UC_X86_REG_AX, uint16_t(FirstFileHandle + slot));
    return r.ok();
  }
}

void DeviceInformation(EmulatedPc& pc, Regs& r) {
  if (r.al() != 0) {
    PcFault(pc, "int 21h function 44h with AL " + Hex(r.al(), 2) + "h, which the PC's DOS does not have");
    return;
  }
  uint16_t handle = r.get(UC_X86_REG_BX);
  // The standard handles are the console and its kin; the rest are files of drive C.
  if (handle < FirstFileHandle) {
    r.set(UC_X86_REG_DX, 0x80D3);
  } else if (FileOf(pc, handle)) {
    r.set(UC_X86_REG_DX, 0x0002);
  } else {
    return r.error(ErrorBadHandle);
  }
  r.ok();
}

bool TakeKey(EmulatedPc& pc, uint16_t& word) {
  if (pc.keyBuffer.empty()) {
    // The BIOS waits for the keyboard: time runs on to the next key, if one ever comes.
    if (pc.nextKey >= pc.keySchedule.size()) {
      PcFault(pc, "the program waits for a key and none is to come");
      return false;
    }
    uint64_t due = pc.keySchedule[pc.nextKey].atNs;
    uint64_t target =
        uint64_t((unsigned __int128)due * pc.instructionsPerSecond / PcNanosecondsPerSecond) + 1;
    if (target > pc.instructions) pc.instructions = target;
    PcDevicesAdvance(pc);
  }
  word = pc.keyBuffer.front();
  pc.keyBuffer.pop_front();
  PcKeyBufferToBios(pc);
  return true;
}

bool Dos(EmulatedPc& pc, Regs& r) {
  uint8_t function = r.ah();
  switch (function) {
    case 0x07:
    case 0x08: {
      if (pc.keysOnDemand) {
        PcTextScreen screen;
        screen.cells.assign(pc.memory + 0xB8000, pc.memory + 0xB8000 + 4000);
        screen.column = pc.memory[0x450];
        screen.row = pc.memory[0x451];
        screen.cursorShape = uint16_t(pc.memory[0x461] << 8 | pc.memory[0x460]);
        pc.keyWaitScreens.push_back(std::move(screen));
        if (pc.demandKeys.empty()) {
          pc.keysUsedUp = true;
          pc.stopRequested = true;
          return true;
        }
        r.setAl(pc.demandKeys.front());
        pc.demandKeys.pop_front();
        return true;
      }
      if (pc.haveScanPending) {
        pc.haveScanPending = false;
        r.setAl(pc.extendedScanPending);
        return true;
      }
      uint16_t word;
      if (!TakeKey(pc, word)) return true;
      if ((word & 0xFF) == 0 || (word & 0xFF) == 0xE0) {
        pc.haveScanPending = true;
        pc.extendedScanPending = uint8_t(word >> 8);
        r.setAl(0);
      } else {
        r.setAl(uint8_t(word));
      }
      return true;
    }
    case 0x02: pc.output.push_back(char(r.get(UC_X86_REG_DX) & 0xFF)); return true;
    case 0x09: {
      uint32_t at = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX));
      while (at < PcMemoryBytes && pc.memory[at] != '$') pc.output.push_back(char(pc.memory[at++]));
      return true;
    }
    case 0x0B:
      // Key scripts never type ahead.
      if (pc.keysOnDemand) {
        r.setAl(0);
        return true;
      }
      pc.clockReadings.push_back({ObserveDosKeyStatus, PcNowNs(pc)});
      PcDevicesAdvance(pc);
      r.setAl(pc.haveScanPending || !pc.keyBuffer.empty() ? 0xFF : 0x00);
      return true;
    case 0x19:
      r.setAl(2);  // C:
      return true;
    case 0x1A: pc.dta = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)); return true;
    case 0x2F:
      r.set(UC_X86_REG_ES, uint16_t(pc.dta >> 4));
      r.set(UC_X86_REG_BX, uint16_t(pc.dta & 15));
      return true;
    case 0x47: {
      uint8_t drive = uint8_t(r.get(UC_X86_REG_DX));
      if (drive != 0 && drive != 3) return r.error(ErrorInvalidDrive), true;
      uint32_t at = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_SI));
      if (!InMemory(pc, at, 64, "the current directory")) return true;
      std::memset(pc.memory + at, 0, 64);
      std::memcpy(pc.memory + at, pc.currentDirectory.data(),
                  std::min<size_t>(63, pc.currentDirectory.size()));
      r.ok();
      return true;
    }
    case 0x41: Delete(pc, r); return true;
    case 0x43: Attributes(pc, r); return true;
    case 0x44: DeviceInformation(pc, r); return true;
    case 0x4E: FindFirst(pc, r); return true;
    case 0x4F: FindNext(pc, r); return true;
    case 0x56: Rename(pc, r); return true;
    case 0x5A: CreateUnique(pc, r); return true;
    case 0x60: TrueName(pc, r); return true;
    case 0x68: {
      PcFile* f = FileOf(pc, r.get(UC_X86_REG_BX));
      if (!f) return r.error(ErrorBadHandle), true;
      ::fsync(f->fd);
      r.ok();
      return true;
    }
    case 0x25: {
      uint32_t v = r.al() * 4u;
      uint16_t dx = r.get(UC_X86_REG_DX), ds = r.get(UC_X86_REG_DS);
      pc.memory[v] = uint8_t(dx);
      pc.memory[v + 1] = uint8_t(dx >> 8);
      pc.memory[v + 2] = uint8_t(ds);
      pc.memory[v + 3] = uint8_t(ds >> 8);
      return true;
    }
    case 0x30:
      r.set(UC_X86_REG_AX, 0x0005);  // DOS 5.0
      r.set(UC_X86_REG_BX, 0);
      r.set(UC_X86_REG_CX, 0);
      return true;
    case 0x35: {
      uint32_t v = r.al() * 4u;
      r.set(UC_X86_REG_BX, uint16_t(pc.memory[v] | pc.memory[v + 1] << 8));
      r.set(UC_X86_REG_ES, uint16_t(pc.memory[v + 2] | pc.memory[v + 3] << 8));
      return true;
    }
    case 0x3C: OpenFile(pc, r, true); return true;
    case 0x3D: OpenFile(pc, r, false); return true;
    case 0x3E: CloseFile(pc, r); return true;
    case 0x3F: ReadFile(pc, r); return true;
    case 0x40: WriteFile(pc, r); return true;
    case 0x42: SeekFile(pc, r); return true;
    case 0x48: Allocate(pc, r); return true;
    case 0x49: Free(pc, r); return true;
    case 0x4A: Resize(pc, r); return true;
    case 0x4B: Exec(pc, r); return true;
    case 0x4C:
      // DOS puts back the program's Ctrl+Break and critical error vectors from its PSP.
      std::memcpy(pc.memory + 0x22 * 4, pc.memory + PcLinear(pc.pspSegment, 0x0A), 12);
      pc.exited = true;
      pc.exitCode = r.al();
      return true;
    case 0x62: r.set(UC_X86_REG_BX, pc.pspSegment); return true;
    default:
      PcFault(pc,
              "int 21h function " + Hex(function, 2) + "h, which the PC's DOS does not have, at " + Where(r));
      return false;
  }
}

void FillWords(EmulatedPc& pc, uint32_t at, uint16_t value, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    pc.memory[at + i * 2] = uint8_t(value);
    pc.memory[at + i * 2 + 1] = uint8_t(value >> 8);
  }
}

bool Video(EmulatedPc& pc, Regs& r) {
  uint8_t function = r.ah();
  switch (function) {
    case 0x00: {
      uint8_t mode = r.al() & 0x7F;
      bool keep = r.al() & 0x80;
      if (mode == 0x13 && !pc.hasVga) return true;
      if (mode != 0x13 && mode != 3 && mode != 2) {
        PcFault(pc, "video mode " + Hex(mode, 2) + "h, which the PC's BIOS does not set");
        return false;
      }
      pc.videoMode = mode;
      pc.memory[0x449] = mode;
      pc.memory[0x44A] = mode == 0x13 ? 40 : 80;
      pc.memory[0x450] = pc.memory[0x451] = 0;
      PcLoadModePalette(pc, mode);
      if (!keep) {
        if (mode == 0x13)
          std::memset(pc.memory + 0xA0000, 0, 0x10000);
        else
          FillWords(pc, 0xB8000, 0x0720, 80 * 25);
      }
      return true;
    }
    case 0x01:
      pc.memory[0x460] = uint8_t(r.get(UC_X86_REG_CX));
      pc.memory[0x461] = uint8_t(r.get(UC_X86_REG_CX) >> 8);
      return true;
    case 0x03:
      r.set(UC_X86_REG_CX, uint16_t(pc.memory[0x461] << 8 | pc.memory[0x460]));
      r.set(UC_X86_REG_DX, uint16_t(pc.memory[0x451] << 8 | pc.memory[0x450]));
      return true;
    case 0x02:
      pc.memory[0x450] = uint8_t(r.get(UC_X86_REG_DX));
      pc.memory[0x451] = uint8_t(r.get(UC_X86_REG_DX) >> 8);
      return true;
    case 0x06: {
      if (r.al() != 0) {
        PcFault(pc, "a text scroll, which the PC's BIOS does not do");
        return false;
      }
      uint16_t cx = r.get(UC_X86_REG_CX), dx = r.get(UC_X86_REG_DX);
      uint8_t attribute = uint8_t(r.get(UC_X86_REG_BX) >> 8);
      if (pc.videoMode == 0x13) return true;
      for (int row = cx >> 8; row <= (dx >> 8) && row < 25; ++row)
        for (int col = cx & 0xFF; col <= (dx & 0xFF) && col < 80; ++col)
          FillWords(pc, 0xB8000 + uint32_t(row * 80 + col) * 2, uint16_t(attribute << 8 | ' '), 1);
      return true;
    }
    case 0x0F:
      r.set(UC_X86_REG_AX, uint16_t((pc.videoMode == 0x13 ? 40 : 80) << 8 | pc.videoMode));
      r.set(UC_X86_REG_BX, uint16_t(r.get(UC_X86_REG_BX) & 0x00FF));
      return true;
    case 0x10:
      if (r.al() == 0x17) {
        uint16_t first = r.get(UC_X86_REG_BX), count = r.get(UC_X86_REG_CX);
        uint32_t at = PcLinear(r.get(UC_X86_REG_ES), r.get(UC_X86_REG_DX));
        if (!InMemory(pc, at, count * 3u, "a DAC block read")) return true;
        for (uint32_t i = 0; i < count * 3u; ++i) pc.memory[at + i] = pc.dac[(first * 3u + i) % 768];
        return true;
      }
      break;
    default: break;
  }
  PcFault(pc, "int 10h function " + Hex(r.get(UC_X86_REG_AX), 4) +
                  "h, which the PC's BIOS does not have, at " + Where(r));
  return false;
}

bool Keyboard(EmulatedPc& pc, Regs& r) {
  switch (r.ah()) {
    case 0x00: {
      uint16_t word;
      if (TakeKey(pc, word)) r.set(UC_X86_REG_AX, word);
      return true;
    }
    case 0x01:
      pc.clockReadings.push_back({ObserveBiosKeyStatus, PcNowNs(pc)});
      PcDevicesAdvance(pc);
      if (pc.keyBuffer.empty()) {
        r.flag(FlagZero, true);
      } else {
        r.set(UC_X86_REG_AX, pc.keyBuffer.front());
        r.flag(FlagZero, false);
      }
      return true;
    default:
      PcFault(pc,
              "int 16h function " + Hex(r.ah(), 2) + "h, which the PC's BIOS does not have, at " + Where(r));
      return false;
  }
}

bool Clock(EmulatedPc& pc, Regs& r) {
  if (r.ah() != 0x00) {
    PcFault(pc,
            "int 1Ah function " + Hex(r.ah(), 2) + "h, which the PC's BIOS does not have, at " + Where(r));
    return false;
  }
  pc.clockReadings.push_back({ObserveBiosTicks, PcNowNs(pc)});
  uint32_t ticks = PcBiosTicks(pc);
  std::memcpy(pc.memory + 0x46C, &ticks, 4);
  r.set(UC_X86_REG_CX, uint16_t(ticks >> 16));
  r.set(UC_X86_REG_DX, uint16_t(ticks));
  r.setAl(0);
  return true;
}

// The BIOS's own routine for a hardware interrupt nobody took over: end it at the
// controllers.
bool UnclaimedIrq(EmulatedPc& pc, uint32_t vector) {
  if (vector >= 0x70) {
    pc.pic[1].inService = 0;
    pc.pic[0].inService = uint8_t(pc.pic[0].inService & ~0x04);
  } else {
    pc.pic[0].inService = uint8_t(pc.pic[0].inService & ~(1 << (vector - 8)));
  }
  return true;
}

}  // namespace

bool PcSoftwareInterrupt(EmulatedPc& pc, uint32_t vector) {
  Regs r{pc};
  uint16_t cs = r.get(UC_X86_REG_CS);
  uint16_t ip = uint16_t(r.get(UC_X86_REG_IP) - 2);
  bool fromBios = cs == PcBiosSegment && ip == PcBiosVectorOffset(uint8_t(vector));
  uint32_t v = vector * 4;
  uint16_t ownerOffset = uint16_t(pc.memory[v] | pc.memory[v + 1] << 8);
  uint16_t ownerSegment = uint16_t(pc.memory[v + 2] | pc.memory[v + 3] << 8);
  bool biosOwns = ownerSegment == PcBiosSegment && ownerOffset == PcBiosVectorOffset(uint8_t(vector));
  if (!fromBios && !biosOwns) {
    // The program took this vector over: the processor goes there.
    pc.softwareVector = int(vector);
    return true;
  }
  switch (vector) {
    case 0x21: return Dos(pc, r);
    case 0x10: return Video(pc, r);
    case 0x16: return Keyboard(pc, r);
    case 0x1A: return Clock(pc, r);
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x70:
    case 0x71:
    case 0x72:
    case 0x73:
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
      if (fromBios) return UnclaimedIrq(pc, vector);
      break;
    case 0x23:
    case 0x24: break;
    default: break;
  }
  PcFault(pc, "int " + Hex(vector, 2) + "h, which the PC does not answer, at " + Where(r));
  return false;
}
