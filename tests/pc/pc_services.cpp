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
#include <cstdio>
#include <cstring>

#include "tests/pc/emulated_pc.h"

namespace {

constexpr uint32_t FlagCarry = 0x0001, FlagZero = 0x0040;
constexpr int FirstFileHandle = 5;
constexpr uint16_t ErrorFileNotFound = 2, ErrorTooManyFiles = 4, ErrorAccessDenied = 5,
                   ErrorBadHandle = 6, ErrorNoMemory = 8, ErrorBadBlock = 9;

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
  while (!name.empty() && name[0] == '\\') name = name.substr(1);
  std::filesystem::path at = pc.driveC;
  size_t from = 0;
  for (;;) {
    size_t to = name.find('\\', from);
    std::string part = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
    bool last = to == std::string::npos;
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

PcFile* FileOf(EmulatedPc& pc, uint16_t handle) {
  int slot = int(handle) - FirstFileHandle;
  if (slot < 0 || slot >= 20 || pc.files[slot].fd < 0) return nullptr;
  return &pc.files[slot];
}

void OpenFile(EmulatedPc& pc, Regs& r, bool create) {
  std::string name = ReadString(pc, PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX)));
  std::filesystem::path path;
  if (!HostPath(pc, name, !create, path)) return r.error(ErrorFileNotFound);
  int slot = 0;
  while (slot < 20 && pc.files[slot].fd >= 0) ++slot;
  if (slot == 20) return r.error(ErrorTooManyFiles);
  int mode = create ? (O_RDWR | O_CREAT | O_TRUNC) : ((r.al() & 3) == 0 ? O_RDONLY : (r.al() & 3) == 1 ? O_WRONLY : O_RDWR);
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
  ssize_t put = ::write(f->fd, pc.memory + at, count);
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
  auto it = std::find_if(pc.blocks.begin(), pc.blocks.end(), [&](const PcBlock& b) { return b.segment == segment; });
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
  auto it = std::find_if(pc.blocks.begin(), pc.blocks.end(), [&](const PcBlock& b) { return b.segment == segment; });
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

bool TakeKey(EmulatedPc& pc, uint16_t& word) {
  if (pc.keyBuffer.empty()) {
    // The BIOS waits for the keyboard: time runs on to the next key, if one ever comes.
    if (pc.nextKey >= pc.keySchedule.size()) {
      PcFault(pc, "the program waits for a key and none is to come");
      return false;
    }
    uint64_t due = pc.keySchedule[pc.nextKey].atNs;
    uint64_t target = uint64_t((unsigned __int128)due * pc.instructionsPerSecond / PcNanosecondsPerSecond) + 1;
    if (target > pc.instructions) pc.instructions = target;
    PcDevicesAdvance(pc);
  }
  word = pc.keyBuffer.front();
  pc.keyBuffer.pop_front();
  return true;
}

bool Dos(EmulatedPc& pc, Regs& r) {
  uint8_t function = r.ah();
  switch (function) {
    case 0x07:
    case 0x08: {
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
    case 0x02:
      pc.output.push_back(char(r.get(UC_X86_REG_DX) & 0xFF));
      return true;
    case 0x09: {
      uint32_t at = PcLinear(r.get(UC_X86_REG_DS), r.get(UC_X86_REG_DX));
      while (at < PcMemoryBytes && pc.memory[at] != '$') pc.output.push_back(char(pc.memory[at++]));
      return true;
    }
    case 0x0B:
      pc.clockReadings.push_back({ObserveDosKeyStatus, PcNowNs(pc)});
      PcDevicesAdvance(pc);
      r.setAl(pc.haveScanPending || !pc.keyBuffer.empty() ? 0xFF : 0x00);
      return true;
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
    case 0x4C:
      // DOS puts back the program's Ctrl+Break and critical error vectors from its PSP.
      std::memcpy(pc.memory + 0x22 * 4, pc.memory + PcLinear(pc.pspSegment, 0x0A), 12);
      pc.exited = true;
      pc.exitCode = r.al();
      return true;
    case 0x62:
      r.set(UC_X86_REG_BX, pc.pspSegment);
      return true;
    default:
      PcFault(pc, "int 21h function " + Hex(function, 2) + "h, which the PC's DOS does not have, at " + Where(r));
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
        if (mode == 0x13) std::memset(pc.memory + 0xA0000, 0, 0x10000);
        else FillWords(pc, 0xB8000, 0x0720, 80 * 25);
      }
      return true;
    }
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
  PcFault(pc, "int 10h function " + Hex(r.get(UC_X86_REG_AX), 4) + "h, which the PC's BIOS does not have, at " + Where(r));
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
      PcFault(pc, "int 16h function " + Hex(r.ah(), 2) + "h, which the PC's BIOS does not have, at " + Where(r));
      return false;
  }
}

bool Clock(EmulatedPc& pc, Regs& r) {
  if (r.ah() != 0x00) {
    PcFault(pc, "int 1Ah function " + Hex(r.ah(), 2) + "h, which the PC's BIOS does not have, at " + Where(r));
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
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
      if (fromBios) return UnclaimedIrq(pc, vector);
      break;
    case 0x23: case 0x24:
      break;
    default: break;
  }
  PcFault(pc, "int " + Hex(vector, 2) + "h, which the PC does not answer, at " + Where(r));
  return false;
}
