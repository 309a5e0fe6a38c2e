// Software interrupts and the far call into the voice driver, with every register the
// caller names loaded from and stored back to a DosRegs structure (dos_calls.h). The BIOS,
// DOS and the driver are 16-bit code that may use any register, so all 32-bit registers
// are saved around the call; compiled code keeps values in their upper halves.
//
// One gate serves every interrupt, through a near call to a stub of `int N; ret` for the
// vector. An `int` whose number is patched in just before it runs would need a jump after
// the patch on a 386 or 486, whose prefetch queue may already hold the old byte, and it
// makes every call a write into code, which DOSBox's dynamic core and QEMU's translator
// (Unicorn's too) answer by throwing away what they had translated of that code. The stubs
// are never written: the same bytes run on a 386, in both emulators, and for a caller that
// interrupts another call.

    .code16

// DosRegs: ax 0, bx 2, cx 4, dx 6, si 8, di 10, ds 12, es 14, flags 16. BP holds its
// address while the call's registers are loaded and stored: [bp] addresses SS, the
// program's segment, whatever DS the call is given or leaves.

// Entered by a 32-bit near call with the DosRegs address in EAX and the target in EDX;
// both stay where pushal put them, EAX at 32(%esp) and EDX at 24(%esp) behind the two
// segment registers.
.macro ENTER_CALL
    pushal
    pushw %ds
    pushw %es
    movw %ax, %bp
    // Carry, zero, sign, parity and auxiliary carry from regs->flags: a service that
    // leaves carry alone on success then reads as one. Interrupt, direction and trap
    // flags stay as they are.
    movb 16(%bp), %ah
    sahf
    movw 0(%bp), %ax
    movw 2(%bp), %bx
    movw 4(%bp), %cx
    movw 6(%bp), %dx
    movw 8(%bp), %si
    movw 10(%bp), %di
    movw 14(%bp), %es
    movw 12(%bp), %ds
.endm

// With the stack as ENTER_CALL left it.
.macro LEAVE_CALL
    pushfw
    movw 34(%esp), %bp        // the saved EAX behind the flags
    movw %ax, 0(%bp)
    movw %bx, 2(%bp)
    movw %cx, 4(%bp)
    movw %dx, 6(%bp)
    movw %si, 8(%bp)
    movw %di, 10(%bp)
    movw %ds, 12(%bp)
    movw %es, 14(%bp)
    popw 16(%bp)
    popw %es
    popw %ds
    popal
    cld
    retl
.endm

// callInterruptStub(DosRegs*, stub): the stub's interrupt.
    .section .text.callInterruptStub, "ax", @progbits
    .globl callInterruptStub
callInterruptStub:
    ENTER_CALL
    callw *24(%esp)
    LEAVE_CALL

// The stubs for the vectors the program calls (dos_calls.h names them).
.macro INTERRUPT_STUB name, vector
    .section .text.\name, "ax", @progbits
    .globl \name
\name:
    int $\vector
    retw
.endm

INTERRUPT_STUB interruptStub10, 0x10
INTERRUPT_STUB interruptStub16, 0x16
INTERRUPT_STUB interruptStub1A, 0x1A
INTERRUPT_STUB interruptStub21, 0x21

// DOS's EXEC (int 21h AX=4B00h) through the same gate: DOS 2 comes back with every
// register spoilt, SS and SP among them, so the stub keeps the stack where the program's
// own segment, which CS still is, can find it again.
    .section .text.interruptStubExec, "ax", @progbits
    .globl interruptStubExec
interruptStubExec:
    movl %esp, %cs:exec_stack_pointer
    int $0x21
    cli
    movw %cs, %bp
    movw %bp, %ss
    movl %cs:exec_stack_pointer, %esp
    sti
    retw

    .section .bss.exec_stack_pointer, "aw", @nobits
    .p2align 2
exec_stack_pointer:
    .long 0

// callFar(DosRegs*, segment): a far call to segment:0000, returned from with a 16-bit
// far return.
    .section .text.callFar, "ax", @progbits
    .globl callFar
callFar:
    ENTER_CALL
    pushw %cs
    pushw $1f
    pushw 28(%esp)            // the segment, the saved EDX behind the two words just pushed
    pushw $0
    lretw
1:
    LEAVE_CALL

    .section .note.GNU-stack, "", @progbits
