// Software interrupts and the far call into the voice driver, with every register the
// caller names loaded from and stored back to a DosRegs structure (dos_calls.h). The BIOS,
// DOS and the driver are 16-bit code that may use any register, so all 32-bit registers
// are saved around the call; compiled code keeps values in their upper halves.

    .code16

// DosRegs: ax 0, bx 2, cx 4, dx 6, si 8, di 10, ds 12, es 14, flags 16.

// Entered by a 32-bit near call with the DosRegs address as the first argument.
.macro LOAD_REGISTERS
    pushal
    pushw %ds
    pushw %es
    movl 40(%esp), %esi       // 4 return + 32 pushal + 4 segment registers
    pushw %si
.endm

.macro ENTER_CALL
    movw 0(%si), %ax
    movw 2(%si), %bx
    movw 4(%si), %cx
    movw 6(%si), %dx
    movw 10(%si), %di
    movw 14(%si), %es
    pushw 12(%si)
    movw 8(%si), %si
    popw %ds
.endm

.macro STORE_REGISTERS
    pushw %ds
    pushw %si
    pushfw
    movw %sp, %bp
    pushw %ss
    popw %ds
    movw 6(%bp), %si
    movw %ax, 0(%si)
    movw %bx, 2(%si)
    movw %cx, 4(%si)
    movw %dx, 6(%si)
    movw 2(%bp), %ax
    movw %ax, 8(%si)
    movw %di, 10(%si)
    movw 4(%bp), %ax
    movw %ax, 12(%si)
    movw %es, 14(%si)
    movw 0(%bp), %ax
    movw %ax, 16(%si)
    addw $8, %sp
    popw %es
    popw %ds
    popal
    cld
    retl
.endm

.macro INTERRUPT_CALL name, vector
    .section .text.\name, "ax", @progbits
    .globl \name
\name:
    LOAD_REGISTERS
    ENTER_CALL
    int $\vector
    STORE_REGISTERS
.endm

INTERRUPT_CALL callDos, 0x21
INTERRUPT_CALL callVideoBios, 0x10
INTERRUPT_CALL callKeyboardBios, 0x16
INTERRUPT_CALL callClockBios, 0x1A

// callFar(DosRegs*, segment): a far call to segment:0000, returned from with a 16-bit
// far return.
    .section .text.callFar, "ax", @progbits
    .globl callFar
callFar:
    LOAD_REGISTERS
    movw 46(%esp), %ax        // the segment, second argument, behind the saved pointer
    pushw %cs
    pushw $1f
    pushw %ax
    pushw $0
    ENTER_CALL
    lretw
1:
    STORE_REGISTERS

    .section .note.GNU-stack, "", @progbits
