// DOS and BIOS calls from compiled code: the registers going in and coming out, and the
// segment-override accessors through which the player reaches memory outside its own
// segment (the screen at A000h, frame bodies, the environment, the BIOS data area).
#pragma once
#include <stddef.h>
#include <stdint.h>

// AX to DX each as a word and as its two bytes (AL, the low byte, first in memory).
struct DosRegs {
  union { uint16_t ax; struct { uint8_t al, ah; }; };
  union { uint16_t bx; struct { uint8_t bl, bh; }; };
  union { uint16_t cx; struct { uint8_t cl, ch; }; };
  union { uint16_t dx; struct { uint8_t dl, dh; }; };
  uint16_t si, di, ds, es;
  uint16_t flags;  // the low byte going in (carry, zero, sign...); all of them as the call left them
};
static_assert(sizeof(DosRegs) == 18 && offsetof(DosRegs, ah) == 1 && offsetof(DosRegs, dh) == 7 &&
                  offsetof(DosRegs, flags) == 16,
              "the layout bios_calls.S expects");

constexpr uint16_t FlagCarry = 0x0001;
constexpr uint16_t FlagZero = 0x0040;

// The gates take their arguments in EAX and EDX: a call site is then no bigger than one
// to a gate of one argument on the stack.
extern "C" {
// The one interrupt gate (through callInterrupt below): the registers and the flags' low
// byte from `regs`, a near call to `stub`, every register and the flags back into `regs`.
[[gnu::regparm(2)]] void callInterruptStub(DosRegs* regs, const uint8_t* stub);
// `int N; ret` for each vector the program calls.
extern const uint8_t interruptStub10[], interruptStub16[], interruptStub1A[], interruptStub21[];
// `int 21h` for EXEC, which may come back with SS and SP spoilt: they are put back.
extern const uint8_t interruptStubExec[];
[[gnu::regparm(2)]] void callFar(DosRegs* regs, uint16_t segment);  // far call to segment:0
}

// Named only where a vector has no stub, which then fails to compile.
[[gnu::error("no int N; ret stub for this vector in bios_calls.S")]] const uint8_t* missingInterruptStub();

// `int vector` with the registers of `regs`; the vector is a constant, its stub chosen here.
[[gnu::always_inline]] inline void callInterrupt(uint8_t vector, DosRegs& regs) {
  callInterruptStub(&regs, vector == 0x10   ? interruptStub10
                           : vector == 0x16 ? interruptStub16
                           : vector == 0x1A ? interruptStub1A
                           : vector == 0x21 ? interruptStub21
                                            : missingInterruptStub());
}

// The program's own segment: code, data and stack share it.
inline uint16_t ownSegment() {
  uint16_t segment;
  asm volatile("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// A far call to the voice driver in `driverBlock` (its image from offset 16) with BX =
// `function`, ES:DI and CX; the result is AX.
struct Block;
uint16_t driverCallWith(Block driverBlock, uint16_t function, uint16_t es, uint16_t di, uint16_t cx);

// Registers for a call: all zero, carry clear, the segment registers on the program's own
// segment.
static inline DosRegs callRegisters() {
  DosRegs regs = {};
  regs.ds = regs.es = ownSegment();
  return regs;
}

// Whether a call that reports failure by carry failed.
inline bool failed(const DosRegs& regs) { return (regs.flags & FlagCarry) != 0; }

// Offsets go in 32-bit registers with the upper half zero: compiled code addresses memory
// that way, and no access here may reach past FFFFh, which a real 386 faults on.
inline uint8_t farByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(uint32_t(offset))
               : "memory");
  return value;
}

// `offset` at most FFFEh.
inline uint16_t farWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(uint32_t(offset))
               : "memory");
  return value;
}

// Block fills and copies with 16-bit addressing; the caller keeps offset + count within
// FFFFh + 1 on both sides.
inline void farFill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count) {
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosb\n\tpopw %%es"
               : "+D"(offset), "+c"(count)
               : "a"(value), "r"(segment)
               : "memory");
}

inline void farFillWords(uint16_t segment, uint16_t offset, uint16_t value, uint16_t words) {
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosw\n\tpopw %%es"
               : "+D"(offset), "+c"(words)
               : "a"(value), "r"(segment)
               : "memory");
}

inline void farCopy(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment, uint16_t fromOffset,
                    uint16_t count) {
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%es\n\tmovw %w4, %%ds\n\t"
      "rep movsb\n\tpopw %%es\n\tpopw %%ds"
      : "+D"(toOffset), "+S"(fromOffset), "+c"(count)
      : "r"(toSegment), "r"(fromSegment)
      : "memory");
}

inline void farCopyWords(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment, uint16_t fromOffset,
                         uint16_t words) {
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tmovw %w3, %%es\n\tmovw %w4, %%ds\n\t"
      "rep movsw\n\tpopw %%es\n\tpopw %%ds"
      : "+D"(toOffset), "+S"(fromOffset), "+c"(words)
      : "r"(toSegment), "r"(fromSegment)
      : "memory");
}
