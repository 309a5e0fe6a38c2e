/*
 * Works out how many bytes a real-mode instruction takes without executing it, and from that how
 * many instructions a block holds. InstructionLength strips prefixes, looks the opcode up in
 * OneByte or TwoByte for its Form, adds the address bytes and then the immediate. Both public
 * functions use 0 for failure, and InstructionsInBlock gives up on the whole block at the first
 * instruction that fails.
 */
#include "tests/pc/instruction_length.h"

namespace {

// What follows an opcode: a ModRM byte, and an immediate of a fixed size or of the operand
// size.
enum Immediate : uint8_t { None, Byte, Word, Operand, OperandPlus2, Enter, Moffs, Group3 };

struct Form {
  bool modrm;
  Immediate immediate;
};

Form OneByte(uint8_t op) {
  // The eight arithmetic groups share one layout in their low three bits: four ModRM forms, then
  // AL with a byte and AX with an operand-sized immediate. Prefix bytes in this range have been
  // taken off before the lookup.
  if (op < 0x40) {
    switch (op & 7) {
      case 0:
      case 1:
      case 2:
      case 3: return {true, None};
      case 4: return {false, Byte};
      case 5: return {false, Operand};
      default: return {false, None};
    }
  }
  if (op < 0x60) return {false, None};
  if (op >= 0x70 && op <= 0x7F) return {false, Byte};
  if (op >= 0x84 && op <= 0x8F) return {true, None};
  if (op >= 0x90 && op <= 0x99) return {false, None};
  if (op >= 0xB0 && op <= 0xB7) return {false, Byte};
  if (op >= 0xB8 && op <= 0xBF) return {false, Operand};
  if (op >= 0xD8 && op <= 0xDF) return {true, None};
  if (op >= 0xE0 && op <= 0xE7) return {false, Byte};
  switch (op) {
    case 0x62:
    case 0x63: return {true, None};
    case 0x68: return {false, Operand};
    case 0x69: return {true, Operand};
    case 0x6A: return {false, Byte};
    case 0x6B: return {true, Byte};
    case 0x80:
    case 0x82:
    case 0x83: return {true, Byte};
    case 0x81: return {true, Operand};
    // A far pointer: an offset of the operand size and a two-byte segment.
    case 0x9A: return {false, OperandPlus2};
    case 0xA0:
    case 0xA1:
    case 0xA2:
    // These moves between the accumulator and memory carry a bare offset, so its size follows the
    // address size and not the operand size.
    case 0xA3: return {false, Moffs};
    case 0xA8: return {false, Byte};
    case 0xA9: return {false, Operand};
    case 0xC0:
    case 0xC1: return {true, Byte};
    case 0xC2:
    // The count of stack bytes to drop stays 16 bits wide whatever the operand size.
    case 0xCA: return {false, Word};
    case 0xC4:
    case 0xC5: return {true, None};
    case 0xC6: return {true, Byte};
    case 0xC7: return {true, Operand};
    // ENTER takes a 16-bit frame size and an 8-bit nesting level, three bytes together.
    case 0xC8: return {false, Enter};
    case 0xCD: return {false, Byte};
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3: return {true, None};
    case 0xD4:
    case 0xD5: return {false, Byte};
    case 0xE8:
    case 0xE9: return {false, Operand};
    case 0xEA: return {false, OperandPlus2};
    case 0xEB: return {false, Byte};
    case 0xF6:
    case 0xF7: return {true, Group3};
    case 0xFE:
    case 0xFF: return {true, None};
    default: return {false, None};
  }
}

// Two-byte opcodes after 0Fh; `known` false for what no 386 (or 486) knows.
Form TwoByte(uint8_t op, bool& known) {
  known = true;
  if (op >= 0x80 && op <= 0x8F) return {false, Operand};
  if (op >= 0x90 && op <= 0x9F) return {true, None};
  if (op >= 0xC8 && op <= 0xCF) return {false, None};  // bswap, a 486 instruction
  switch (op) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0xA3:
    case 0xA5:
    case 0xAB:
    case 0xAD:
    case 0xAF:
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF:
    case 0xC0:
    case 0xC1: return {true, None};
    case 0xA4:
    case 0xAC:
    case 0xBA: return {true, Byte};
    case 0x06:
    case 0x08:
    case 0x09:
    case 0x0B:
    case 0x31:
    case 0xA2:
    case 0xA0:
    case 0xA1:
    case 0xA8:
    case 0xA9: return {false, None};
    default: known = false; return {false, None};
  }
}

bool IsPrefix(uint8_t b, bool& operand32, bool& address32) {
  switch (b) {
    case 0x66: operand32 = !operand32; return true;
    case 0x67: address32 = !address32; return true;
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    default: return false;
  }
}

// Bytes of ModRM, SIB and displacement.
size_t AddressBytes(const uint8_t* at, size_t available, bool address32) {
  // Only the ModRM and SIB bytes are read and checked here; whether the displacement fits is left
  // to the caller's final test. A result of 0 means that a byte needed for the decision is not
  // available.
  if (available < 1) return 0;
  uint8_t modrm = at[0];
  uint8_t mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return 1;
  if (!address32) {
    // With 16-bit addressing, mod 0 and rm 6 mean a plain 16-bit displacement in place of [BP],
    // hence three bytes.
    if (mod == 0) return rm == 6 ? 3 : 1;
    return mod == 1 ? 2 : 3;
  }
  size_t length = 1;
  uint8_t base = rm;
  if (rm == 4) {
    if (available < 2) return 0;
    base = at[1] & 7;
    length = 2;
  }
  // Base 5 with mod 0 stands for a 32-bit displacement without a base, with or without SIB: 04 25
  // takes 2 + 4 = 6 bytes.
  if (mod == 0) return length + (base == 5 ? 4 : 0);
  return length + (mod == 1 ? 1 : 4);
}

}  // namespace

size_t InstructionLength(const uint8_t* code, size_t available) {
  bool operand32 = false, address32 = false;
  size_t at = 0;
  // A 386 refuses instructions longer than 15 bytes.
  while (at < available && at < 15 && IsPrefix(code[at], operand32, address32)) ++at;
  if (at >= available) return 0;
  uint8_t op = code[at++];
  Form form;
  if (op == 0x0F) {
    if (at >= available) return 0;
    bool known;
    form = TwoByte(code[at++], known);
    if (!known) return 0;
  } else {
    form = OneByte(op);
  }
  uint8_t reg = 0;
  if (form.modrm) {
    if (at >= available) return 0;
    reg = (code[at] >> 3) & 7;
    size_t bytes = AddressBytes(code + at, available - at, address32);
    if (bytes == 0) return 0;
    at += bytes;
  }
  // Real mode starts from 16-bit operands, so the 66h prefix widens them to four bytes.
  size_t operand = operand32 ? 4 : 2;
  switch (form.immediate) {
    case None: break;
    case Byte: at += 1; break;
    case Word: at += 2; break;
    case Operand: at += operand; break;
    case OperandPlus2: at += operand + 2; break;
    case Enter: at += 3; break;
    case Moffs: at += address32 ? 4 : 2; break;
    case Group3:
      // Only TEST, reg 0 or 1, has an immediate in this group: F6 C0 01 is three bytes long, while
      // NEG, F6 D8 with reg 3, is two.
      if (reg < 2) at += op == 0xF6 ? 1 : operand;
      break;
  }
  return at <= available && at <= 15 ? at : 0;
}

uint32_t InstructionsInBlock(const uint8_t* code, size_t size) {
  uint32_t count = 0;
  size_t at = 0;
  // Each length is limited to the bytes left, so `at` cannot pass `size`. B8 34 12 CD 21 splits
  // into 3 + 2 bytes and counts 2; an empty block counts 0, the same value as a failure.
  while (at < size) {
    size_t length = InstructionLength(code + at, size - at);
    if (length == 0) return 0;
    at += length;
    ++count;
  }
  return at == size ? count : 0;
}
