#include "tests/pc/emulated_pc.h"

#include <unicorn/unicorn.h>

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/pc/instruction_length.h"

namespace {

constexpr uint16_t EnvironmentSegment = 0x0800;
constexpr uint16_t EnvironmentParagraphs = 0x0100;
static_assert(PcProgramPspSegment == EnvironmentSegment + EnvironmentParagraphs + 1,
              "the program's block follows the environment's");
constexpr uint16_t ProgramPspSegment = PcProgramPspSegment;
constexpr uint32_t FlagCarry = 0x0001, FlagInterrupt = 0x0200, FlagTrap = 0x0100;
// A linear address no block ever reaches: uc_emu_start's end.
constexpr uint64_t NoEnd = 0xFFFFFFFFull;

uint64_t Fnv(const uint8_t* bytes, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

uint16_t Reg16(uc_engine* uc, int reg) {
  uint16_t v = 0;
  uc_reg_read(uc, reg, &v);
  return v;
}

void SetReg16(uc_engine* uc, int reg, uint16_t v) { uc_reg_write(uc, reg, &v); }

uint32_t Flags(uc_engine* uc) {
  uint32_t v = 0;
  uc_reg_read(uc, UC_X86_REG_EFLAGS, &v);
  return v;
}

std::string Hex(uint32_t v, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, v);
  return text;
}

std::string Where(EmulatedPc& pc) {
  return Hex(Reg16(pc.uc, UC_X86_REG_CS), 4) + ":" + Hex(Reg16(pc.uc, UC_X86_REG_IP), 4);
}

void OnBlock(uc_engine* uc, uint64_t address, uint32_t size, void* data) {
  EmulatedPc& pc = *static_cast<EmulatedPc*>(data);
  if (pc.stopRequested) {
    uc_emu_stop(uc);
    return;
  }
  PcDevicesAdvance(pc);
  if (pc.beforeBlock) pc.beforeBlock(pc);
  if ((address & 15) == 0 && address == uint64_t(Reg16(uc, UC_X86_REG_CS)) << 4 && address != 0) {
    uint16_t function = Reg16(uc, UC_X86_REG_BX);
    pc.segmentEntries.push_back({function, PcNowNs(pc)});
    if (pc.driverCodeAt == 0) pc.driverCodeAt = uint32_t(address);
    if (pc.onDriverCall) pc.onDriverCall(pc, function);
    if (function == 5 && pc.statusWordAt == 0) {
      pc.statusWordAt = PcLinear(Reg16(uc, UC_X86_REG_ES), Reg16(uc, UC_X86_REG_DI));
      pc.statusWordSeen = uint16_t(pc.memory[pc.statusWordAt] | pc.memory[pc.statusWordAt + 1] << 8);
    }
  }
  if (pc.statusWordAt != 0 && pc.statusWordAt + 1 < PcMemoryBytes) {
    uint16_t status = uint16_t(pc.memory[pc.statusWordAt] | pc.memory[pc.statusWordAt + 1] << 8);
    if (status != pc.statusWordSeen) {
      pc.statusWordSeen = status;
      pc.statusChanges.push_back({PcNowNs(pc), status});
    }
  }
  if ((pc.pic[0].requested || pc.pic[1].requested) && (Flags(uc) & FlagInterrupt) &&
      PcPendingInterrupt(pc, false) >= 0) {
    pc.stopRequested = true;
    uc_emu_stop(uc);
    return;
  }
  if (pc.countEveryInstruction) return;
  if (address + size > PcMemoryBytes) {
    PcFault(pc, "code runs past the end of memory at " + Hex(uint32_t(address), 5));
    uc_emu_stop(uc);
    return;
  }
  const uint8_t* code = pc.memory + address;
  uint64_t hash = Fnv(code, size);
  auto cached = pc.blockCounts.find(address);
  uint32_t count;
  if (cached != pc.blockCounts.end() && cached->second.size == size && cached->second.hash == hash) {
    count = cached->second.instructions;
  } else {
    count = InstructionsInBlock(code, size);
    if (count == 0) {
      PcFault(pc, "instructions the PC cannot count at " + Hex(uint32_t(address), 5));
      uc_emu_stop(uc);
      return;
    }
    pc.blockCounts[address] = {size, hash, count};
  }
  if (!pc.watchedOffsets.empty() && pc.pspSegment != 0) {
    uint64_t offset = address - (uint64_t(pc.pspSegment) << 4);
    for (uint16_t watched : pc.watchedOffsets)
      if (offset == watched) pc.watchedEntries.push_back({watched, pc.instructions, pc.lastPollInstructions});
  }
  pc.instructions += count;
  if (pc.driverCodeAt != 0 && address >= pc.driverCodeAt && address < pc.driverCodeAt + PcDriverImageBytes)
    pc.driverInstructions += count;
}

void OnInstruction(uc_engine*, uint64_t, uint32_t, void* data) {
  ++static_cast<EmulatedPc*>(data)->instructions;
}

void OnInterrupt(uc_engine* uc, uint32_t vector, void* data) {
  EmulatedPc& pc = *static_cast<EmulatedPc*>(data);
  if (!PcSoftwareInterrupt(pc, vector)) pc.stopRequested = true;
  if (pc.exited || !pc.faults.empty() || pc.softwareVector >= 0) pc.stopRequested = true;
  (void)uc;
}

uint32_t OnIn(uc_engine*, uint32_t port, int size, void* data) {
  EmulatedPc& pc = *static_cast<EmulatedPc*>(data);
  if (size != 1) {
    PcFault(pc, "a " + std::to_string(size * 8) + "-bit read of port " + Hex(port, 4));
    return 0xFFFFFFFF;
  }
  return PcPortIn(pc, uint16_t(port));
}

void OnOut(uc_engine*, uint32_t port, int size, uint32_t value, void* data) {
  EmulatedPc& pc = *static_cast<EmulatedPc*>(data);
  if (size != 1) {
    PcFault(pc, "a " + std::to_string(size * 8) + "-bit write of port " + Hex(port, 4));
    return;
  }
  PcPortOut(pc, uint16_t(port), uint8_t(value));
}

bool OnBadMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int, int64_t, void* data) {
  EmulatedPc& pc = *static_cast<EmulatedPc*>(data);
  const char* what = type == UC_MEM_FETCH_UNMAPPED  ? "fetch"
                     : type == UC_MEM_READ_UNMAPPED ? "read"
                                                    : "write";
  PcFault(pc, std::string("memory ") + what + " outside the 1 MiB at " + Hex(uint32_t(address), 6) +
                  " from " + Where(pc));
  (void)uc;
  return false;
}

void Push(EmulatedPc& pc, uint16_t value) {
  uint16_t ss = Reg16(pc.uc, UC_X86_REG_SS);
  uint16_t sp = uint16_t(Reg16(pc.uc, UC_X86_REG_SP) - 2);
  SetReg16(pc.uc, UC_X86_REG_SP, sp);
  uint32_t at = PcLinear(ss, sp);
  pc.memory[at] = uint8_t(value);
  pc.memory[(at + 1) % PcMemoryBytes] = uint8_t(value >> 8);
}

// What the processor does on an interrupt: flags, CS and IP onto the stack, IF and TF
// cleared, CS:IP from the vector table.
void Vector(EmulatedPc& pc, uint8_t vector) {
  uint32_t flags = Flags(pc.uc);
  Push(pc, uint16_t(flags));
  Push(pc, Reg16(pc.uc, UC_X86_REG_CS));
  Push(pc, Reg16(pc.uc, UC_X86_REG_IP));
  flags &= ~(FlagInterrupt | FlagTrap);
  uc_reg_write(pc.uc, UC_X86_REG_EFLAGS, &flags);
  uint16_t ip = uint16_t(pc.memory[vector * 4] | pc.memory[vector * 4 + 1] << 8);
  uint16_t cs = uint16_t(pc.memory[vector * 4 + 2] | pc.memory[vector * 4 + 3] << 8);
  SetReg16(pc.uc, UC_X86_REG_CS, cs);
  SetReg16(pc.uc, UC_X86_REG_IP, ip);
}

void PutWord(EmulatedPc& pc, uint32_t at, uint16_t v) {
  pc.memory[at] = uint8_t(v);
  pc.memory[at + 1] = uint8_t(v >> 8);
}

void WriteBios(EmulatedPc& pc) {
  uint8_t* m = pc.memory;
  // Every vector leads to a BIOS routine of its own: `int n; iret`, which the service
  // hook answers. Programs that chain to an old vector therefore reach the service too.
  for (int v = 0; v < 256; ++v) {
    uint32_t at = PcLinear(PcBiosSegment, PcBiosVectorOffset(uint8_t(v)));
    m[at] = 0xCD;
    m[at + 1] = uint8_t(v);
    m[at + 2] = 0xCF;
    m[at + 3] = 0x90;
    PutWord(pc, uint32_t(v * 4), PcBiosVectorOffset(uint8_t(v)));
    PutWord(pc, uint32_t(v * 4 + 2), PcBiosSegment);
  }
  // The BIOS data area: 80x25 colour text, CRTC at 3D4h.
  PutWord(pc, 0x410, 0x0021);
  PutWord(pc, 0x413, 640);
  m[0x449] = 3;
  PutWord(pc, 0x44A, 80);
  PutWord(pc, 0x44C, 4096);
  PutWord(pc, 0x463, 0x3D4);
  PutWord(pc, 0x460, 0x0607);  // the underline cursor
  m[0x484] = 24;
  PutWord(pc, 0x485, 16);
}

std::vector<uint8_t> ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

uint32_t PcLinear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

uint64_t PcNowNs(const EmulatedPc& pc) {
  return uint64_t((unsigned __int128)pc.instructions * PcNanosecondsPerSecond / pc.instructionsPerSecond);
}

void PcFault(EmulatedPc& pc, const std::string& text) {
  pc.faults.push_back(text);
  pc.stopRequested = true;
}

PcRegisters PcReadRegisters(EmulatedPc& pc) {
  PcRegisters r;
  uc_engine* uc = pc.uc;
  r.ax = Reg16(uc, UC_X86_REG_AX);
  r.bx = Reg16(uc, UC_X86_REG_BX);
  r.cx = Reg16(uc, UC_X86_REG_CX);
  r.dx = Reg16(uc, UC_X86_REG_DX);
  r.si = Reg16(uc, UC_X86_REG_SI);
  r.di = Reg16(uc, UC_X86_REG_DI);
  r.bp = Reg16(uc, UC_X86_REG_BP);
  r.sp = Reg16(uc, UC_X86_REG_SP);
  r.ds = Reg16(uc, UC_X86_REG_DS);
  r.es = Reg16(uc, UC_X86_REG_ES);
  r.ss = Reg16(uc, UC_X86_REG_SS);
  r.cs = Reg16(uc, UC_X86_REG_CS);
  r.ip = Reg16(uc, UC_X86_REG_IP);
  r.flags = uint16_t(Flags(uc));
  return r;
}

void PcWriteRegisters(EmulatedPc& pc, const PcRegisters& r) {
  uc_engine* uc = pc.uc;
  SetReg16(uc, UC_X86_REG_AX, r.ax);
  SetReg16(uc, UC_X86_REG_BX, r.bx);
  SetReg16(uc, UC_X86_REG_CX, r.cx);
  SetReg16(uc, UC_X86_REG_DX, r.dx);
  SetReg16(uc, UC_X86_REG_SI, r.si);
  SetReg16(uc, UC_X86_REG_DI, r.di);
  SetReg16(uc, UC_X86_REG_BP, r.bp);
  SetReg16(uc, UC_X86_REG_SP, r.sp);
  SetReg16(uc, UC_X86_REG_DS, r.ds);
  SetReg16(uc, UC_X86_REG_ES, r.es);
  SetReg16(uc, UC_X86_REG_SS, r.ss);
  SetReg16(uc, UC_X86_REG_CS, r.cs);
  SetReg16(uc, UC_X86_REG_IP, r.ip);
  uint32_t flags = r.flags | 0x0002;
  uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

bool PcStart(EmulatedPc& pc, const std::filesystem::path& driveC, const std::string& blaster,
             const std::string& card) {
  pc.driveC = driveC;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &pc.uc) != UC_ERR_OK) return false;
  pc.memory = static_cast<uint8_t*>(std::calloc(PcMemoryBytes, 1));
  if (uc_mem_map_ptr(pc.uc, 0, PcMemoryBytes, UC_PROT_ALL, pc.memory) != UC_ERR_OK) return false;
  std::memset(pc.memory + 0x500, PcFreeMemoryPattern, 0xA0000 - 0x500);
  WriteBios(pc);
  PcDevicesReset(pc);
  pc.videoMode = 3;
  PcLoadModePalette(pc, 3);
  for (uint32_t i = 0; i < 80 * 25; ++i) PutWord(pc, 0xB8000 + i * 2, 0x0720);
  // The card's settings as BLASTER would give them: Ahhh port, In interrupt, Dn channel,
  // Tn type.
  pc.soundBlaster.present = !card.empty();
  for (size_t at = 0; at < card.size(); ++at) {
    char letter = char(std::toupper(uint8_t(card[at])));
    if (at > 0 && card[at - 1] != ' ') continue;
    unsigned long value = std::strtoul(card.c_str() + at + 1, nullptr, letter == 'A' ? 16 : 10);
    if (letter == 'A') pc.soundBlaster.base = uint16_t(value);
    if (letter == 'I') pc.soundBlaster.irq = uint8_t(value);
    if (letter == 'D') pc.soundBlaster.dma = uint8_t(value);
    if (letter == 'T') {
      static const uint8_t versions[][2] = {{1, 5}, {1, 5}, {2, 1}, {3, 1}, {3, 2}, {3, 2}, {4, 5}};
      if (value >= 1 && value <= 6) {
        pc.soundBlaster.versionMajor = versions[value][0];
        pc.soundBlaster.versionMinor = versions[value][1];
      }
    }
  }
  if (pc.soundBlaster.versionMajor >= 4) {
    // An SB16's mixer tells its interrupt and 8-bit channel.
    static const uint8_t irqBits[16] = {0, 0, 1, 0, 0, 2, 0, 4, 0, 1, 8};
    pc.dsp.mixer[0x80] = irqBits[pc.soundBlaster.irq & 15];
    pc.dsp.mixer[0x81] = uint8_t(1 << (pc.soundBlaster.dma & 7));
  }
  pc.environment = "PATH=C:\\";
  pc.environment.push_back('\0');
  if (!blaster.empty()) {
    pc.environment += "BLASTER=" + blaster;
    pc.environment.push_back('\0');
  }
  uc_hook hook;
  if (pc.countEveryInstruction)
    uc_hook_add(pc.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), &pc, 1, 0);
  uc_hook_add(pc.uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(OnBlock), &pc, 1, 0);
  uc_hook_add(pc.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(OnInterrupt), &pc, 1, 0);
  uc_hook_add(pc.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnIn), &pc, 1, 0, UC_X86_INS_IN);
  uc_hook_add(pc.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(OnOut), &pc, 1, 0, UC_X86_INS_OUT);
  uc_hook_add(pc.uc, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(OnBadMemory), &pc, 1, 0);
  return true;
}

void PcStop(EmulatedPc& pc) {
  for (PcFile& f : pc.files) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
  }
  if (pc.uc) uc_close(pc.uc);
  pc.uc = nullptr;
  std::free(pc.memory);
  pc.memory = nullptr;
}

bool ReadMzLayout(const std::vector<uint8_t>& file, MzLayout& layout, std::string& error) {
  auto word = [&](size_t at) { return uint16_t(file[at] | file[at + 1] << 8); };
  if (file.size() < 28 || !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'))) {
    error = "no MZ header";
    return false;
  }
  uint16_t lastPage = word(2), pages = word(4), headerParagraphs = word(8);
  if (lastPage >= 512 || pages == 0) {
    error = "size fields out of range";
    return false;
  }
  uint32_t fileBytes = uint32_t(pages) * 512 - (lastPage ? 512 - lastPage : 0);
  layout.imageOffset = uint32_t(headerParagraphs) * 16;
  if (fileBytes < layout.imageOffset || fileBytes > file.size()) {
    error = "the size fields describe " + std::to_string(fileBytes) + " bytes; the file has " +
            std::to_string(file.size());
    return false;
  }
  layout.imageBytes = fileBytes - layout.imageOffset;
  layout.minExtra = word(10);
  layout.maxExtra = word(12);
  layout.ss = word(14);
  layout.sp = word(16);
  layout.ip = word(20);
  layout.cs = word(22);
  return true;
}

bool PcLoadProgram(EmulatedPc& pc, const std::string& dosPath, const std::string& tail) {
  std::string name = dosPath;
  if (name.size() >= 3 && name[1] == ':' && name[2] == '\\') name = name.substr(3);
  std::filesystem::path host = pc.driveC;
  size_t from = 0;
  while (from <= name.size()) {
    size_t to = name.find('\\', from);
    std::string part = name.substr(from, to == std::string::npos ? std::string::npos : to - from);
    std::filesystem::path found;
    for (auto& entry : std::filesystem::directory_iterator(host)) {
      std::string n = entry.path().filename().string();
      if (n.size() == part.size() && strncasecmp(n.c_str(), part.c_str(), n.size()) == 0)
        found = entry.path();
    }
    if (found.empty()) {
      PcFault(pc, "no file " + dosPath + " on drive C");
      return false;
    }
    host = found;
    if (to == std::string::npos) break;
    from = to + 1;
  }
  std::vector<uint8_t> file = ReadWhole(host);
  if (file.empty()) {
    PcFault(pc, dosPath + " is empty");
    return false;
  }
  uint16_t psp = ProgramPspSegment;
  uint16_t load = uint16_t(psp + 0x10);
  bool com = file.size() < 2 || !((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
  MzLayout layout = {};
  if (com) {
    // A .COM image: the whole file at PSP:0100h, every segment register on the PSP.
    if (file.size() > 0xFF00 - 2) {
      PcFault(pc, dosPath + ": too large for a .COM program");
      return false;
    }
    std::memcpy(pc.memory + PcLinear(psp, 0x100), file.data(), file.size());
    layout.cs = layout.ss = 0xFFF0;
    layout.ip = 0x100;
    layout.sp = 0xFFFE;
  } else {
    std::string error;
    if (!ReadMzLayout(file, layout, error)) {
      PcFault(pc, dosPath + ": " + error);
      return false;
    }
    uint32_t imageParagraphs = (layout.imageBytes + 15) / 16;
    if (uint32_t(load) + imageParagraphs + layout.minExtra > pc.memoryTop) {
      PcFault(pc, dosPath + ": not enough memory to load");
      return false;
    }
    // DOS copies the image the header describes and nothing behind it.
    std::memcpy(pc.memory + PcLinear(load, 0), file.data() + layout.imageOffset, layout.imageBytes);
    uint16_t relocations = uint16_t(file[6] | file[7] << 8);
    uint16_t table = uint16_t(file[24] | file[25] << 8);
    for (uint16_t i = 0; i < relocations; ++i) {
      size_t at = size_t(table) + i * 4u;
      if (at + 4 > file.size()) {
        PcFault(pc, dosPath + ": relocation table past the end of the file");
        return false;
      }
      uint16_t off = uint16_t(file[at] | file[at + 1] << 8);
      uint16_t seg = uint16_t(file[at + 2] | file[at + 3] << 8);
      uint32_t where = PcLinear(uint16_t(load + seg), off);
      PutWord(pc, where, uint16_t(pc.memory[where] | pc.memory[where + 1] << 8) + load);
    }
  }

  // The environment, then a word count of 1 and the program's full path.
  std::string env = pc.environment;
  env.push_back('\0');
  env.push_back('\1');
  env.push_back('\0');
  std::string upper = dosPath;
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  env += upper;
  env.push_back('\0');
  if (env.size() > EnvironmentParagraphs * 16u) {
    PcFault(pc, "environment too large");
    return false;
  }
  std::memcpy(pc.memory + PcLinear(EnvironmentSegment, 0), env.data(), env.size());

  // The program's segment prefix.
  uint8_t* p = pc.memory + PcLinear(psp, 0);
  std::memset(p, 0, 256);
  p[0] = 0xCD;
  p[1] = 0x20;
  PutWord(pc, PcLinear(psp, 2), pc.memoryTop);
  for (int v = 0; v < 3; ++v) {  // int 22h, 23h, 24h as they were
    std::memcpy(p + 0x0A + v * 4, pc.memory + (0x22 + v) * 4, 4);
  }
  PutWord(pc, PcLinear(psp, 0x16), psp);
  const uint8_t handles[20] = {1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(p + 0x18, handles, 20);
  PutWord(pc, PcLinear(psp, 0x2C), EnvironmentSegment);
  PutWord(pc, PcLinear(psp, 0x32), 20);
  PutWord(pc, PcLinear(psp, 0x34), 0x18);
  PutWord(pc, PcLinear(psp, 0x36), psp);
  p[0x50] = 0xCD;
  p[0x51] = 0x21;
  p[0x52] = 0xCB;
  std::string t = tail.empty() ? std::string() : " " + tail;
  if (t.size() > 126) t.resize(126);
  p[0x80] = uint8_t(t.size());
  std::memcpy(p + 0x81, t.data(), t.size());
  p[0x81 + t.size()] = 0x0D;

  pc.dta = PcLinear(psp, 0x80);
  // DOS gives a program the largest block there is.
  pc.pspSegment = psp;
  pc.blocks.clear();
  pc.blocks.push_back({psp, uint16_t(pc.memoryTop - psp)});

  PcRegisters r = {};
  r.ax = 0;
  r.bx = 0;
  r.cx = 0xFF;
  r.ds = r.es = psp;
  r.ss = uint16_t(load + layout.ss);
  r.sp = layout.sp;
  r.cs = uint16_t(load + layout.cs);
  r.ip = layout.ip;
  r.flags = 0x0202;
  PcWriteRegisters(pc, r);
  // The 32-bit halves are left as DOS leaves them: zero.
  uint32_t zero = 0;
  for (int reg :
       {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP})
    uc_reg_write(pc.uc, reg, &zero);
  SetReg16(pc.uc, UC_X86_REG_CX, 0xFF);
  SetReg16(pc.uc, UC_X86_REG_DS, psp);
  SetReg16(pc.uc, UC_X86_REG_ES, psp);
  uint32_t sp = layout.sp;
  uc_reg_write(pc.uc, UC_X86_REG_ESP, &sp);
  if (com) {
    // A .COM program returns to the PSP's int 20h through a zero word on its stack.
    Push(pc, 0);
  }
  return true;
}

namespace {

// Unicorn 2.0.1 takes the start of a 16-bit run as a linear address and sets IP to it less
// CS * 16, with CS as a signed 16-bit number; this gives back exactly `ip`.
uint64_t StartAddress(uint16_t cs, uint16_t ip) { return uint64_t(int64_t(ip) + int64_t(int16_t(cs)) * 16); }

// Runs from the present CS:IP until a stop, taking interrupts as they come due.
void RunLoop(EmulatedPc& pc) {
  while (!pc.exited && pc.faults.empty() && !pc.keysUsedUp) {
    if (pc.instructionLimit && pc.instructions >= pc.instructionLimit) {
      PcFault(pc, "still running after " + std::to_string(pc.instructions) + " instructions at " + Where(pc));
      return;
    }
    if (pc.softwareVector >= 0) {
      Vector(pc, uint8_t(pc.softwareVector));
      pc.softwareVector = -1;
    }
    PcDevicesAdvance(pc);
    if (Flags(pc.uc) & FlagInterrupt) {
      int vector = PcPendingInterrupt(pc, true);
      if (vector >= 0) {
        Vector(pc, uint8_t(vector));
        ++pc.irqsDelivered;
      }
    }
    pc.stopRequested = false;
    uc_err err = uc_emu_start(pc.uc, StartAddress(Reg16(pc.uc, UC_X86_REG_CS), Reg16(pc.uc, UC_X86_REG_IP)),
                              NoEnd, 0, 0);
    if (err != UC_ERR_OK && pc.faults.empty()) {
      PcFault(pc, std::string("the processor stopped: ") + uc_strerror(err) + " at " + Where(pc));
      return;
    }
    if (pc.exited || !pc.faults.empty() || pc.keysUsedUp) continue;
    if (!pc.stopRequested) {
      // Unicorn ends a run at hlt: the processor waits for an interrupt.
      uint32_t at = PcLinear(Reg16(pc.uc, UC_X86_REG_CS), Reg16(pc.uc, UC_X86_REG_IP));
      if (at > 0 && pc.memory[at - 1] == 0xF4 && (Flags(pc.uc) & FlagInterrupt)) {
        uint64_t before = pc.instructions;
        while (PcPendingInterrupt(pc, false) < 0 &&
               pc.instructions - before < pc.instructionsPerSecond * 60) {
          pc.instructions += 100;
          PcDevicesAdvance(pc);
        }
        if (PcPendingInterrupt(pc, false) < 0) PcFault(pc, "halted with nothing to wake it at " + Where(pc));
        continue;
      }
      PcFault(pc, "the processor stopped for no reason at " + Where(pc));
    }
  }
}

}  // namespace

void PcRun(EmulatedPc& pc) {
  RunLoop(pc);
  if (pc.exited) PcSnapshotNow(pc, true);
}
