// PROBEDRV.BIN, a driver image for the tests only: it answers the five calls of the
// player so that DCALL.EXE can see what the far call hands over and gets back, and then
// spoils every register but AX (and sets the direction flag), as a driver may.
//   3 initialise: AX = 0
//   5 status word: keeps ES:DI, writes 1234h there, AX = 0
//   6 start: AX = the first word at ES:DI, the status word = CX
//   8 stop: the status word = 0, AX = 8
//   9 terminate: AX = 9
// Any other function: AX = FFFFh.

    .code16
    .section .text.probe_driver, "ax", @progbits
    .globl probe_driver
probe_driver:
    cmpw $3, %bx
    je initialise
    cmpw $5, %bx
    je status
    cmpw $6, %bx
    je start
    cmpw $8, %bx
    je stop
    cmpw $9, %bx
    je terminate
    movw $0xFFFF, %ax
    jmp done
initialise:
    xorw %ax, %ax
    jmp done
status:
    movw %di, %cs:word_offset
    movw %es, %cs:word_segment
    movw $0x1234, %es:(%di)
    xorw %ax, %ax
    jmp done
start:
    movw %es:(%di), %ax
    lesw %cs:word_offset, %di
    movw %cx, %es:(%di)
    jmp done
stop:
    lesw %cs:word_offset, %di
    movw $0, %es:(%di)
    movw $8, %ax
    jmp done
terminate:
    movw $9, %ax
done:
    orl $0xA5A50000, %eax
    movl $0x5A5A5A5A, %ebx
    movl %ebx, %ecx
    movl %ebx, %edx
    movl %ebx, %esi
    movl %ebx, %edi
    movl %ebx, %ebp
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %fs
    movw %bx, %gs
    std
    lretw
word_offset:
    .word 0
word_segment:
    .word 0

    .section .note.GNU-stack, "", @progbits
