#include "tests/pc/elf_symbols.h"

#include <elf.h>

#include <cstring>

uint32_t SymbolValue(const std::vector<uint8_t>& elf, const char* name) {
  if (elf.size() < sizeof(Elf32_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0) return 0;
  Elf32_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf32_Shdr section;
    size_t at = header.e_shoff + size_t(i) * header.e_shentsize;
    if (at + sizeof section > elf.size()) return 0;
    std::memcpy(&section, elf.data() + at, sizeof section);
    if (section.sh_type != SHT_SYMTAB) continue;
    Elf32_Shdr strings;
    size_t stringsAt = header.e_shoff + size_t(section.sh_link) * header.e_shentsize;
    if (stringsAt + sizeof strings > elf.size()) return 0;
    std::memcpy(&strings, elf.data() + stringsAt, sizeof strings);
    for (size_t s = 0; s + sizeof(Elf32_Sym) <= section.sh_size; s += sizeof(Elf32_Sym)) {
      Elf32_Sym symbol;
      std::memcpy(&symbol, elf.data() + section.sh_offset + s, sizeof symbol);
      size_t nameAt = strings.sh_offset + symbol.st_name;
      if (nameAt >= elf.size()) continue;
      if (std::strcmp(reinterpret_cast<const char*>(elf.data() + nameAt), name) == 0) return symbol.st_value;
    }
  }
  return 0;
}
