// Start-up of the player image. DOS enters at PSP:0100h with CS = DS = ES = SS = the PSP
// (see program.ld). The first instructions are 8086 code: they find out whether the
// processor can run the rest (386 instructions with size prefixes) and end the program
// with a message when it cannot, before any 386 instruction could hang an older machine.

    .code16

    .section .text.start_up_8086, "ax", @progbits
    .globl _start
_start:
    // A short jump over the refusal, so that the refusal sits right behind it.
    jmp cpu_check
cpu_too_old:
    movw $cpu_message, %dx
    movw $cpu_message_end - cpu_message, %cx
    movw $1, %bx
    movb $0x40, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

cpu_check:
    // FLAGS bits 12 to 15 are always set on an 8086 or 80186 and always clear on a 286 in
    // real mode; a 386 lets bits 12 to 14 be changed.
    pushf
    pop %ax
    movw %ax, %cx
    andw $0x0FFF, %ax
    push %ax
    popf
    pushf
    pop %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je cpu_restore_flags
    movw %cx, %ax
    orw $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    push %cx
    popf
    testw $0x7000, %ax
    jz cpu_too_old
    jmp start_386
cpu_restore_flags:
    push %cx
    popf
    jmp cpu_too_old

    .section .text.start_up, "ax", @progbits
start_386:
    // Compiled code addresses the stack through ESP, and DOS sets only SP.
    movzwl %sp, %esp
    xorl %ebp, %ebp
    cld
    // DOS loads the image only; bss is whatever memory held before.
    movw $BssStart, %di
    movw $BssEnd, %cx
    subw %di, %cx
    xorw %ax, %ax
    rep stosb
    // DOS gave the program the largest free block; keep only up to the top of the stack
    // so that frame bodies, sounds and the driver can have blocks of their own.
    movw $ProgramParagraphs, %bx
    movb $0x4A, %ah
    int $0x21
    // Ctrl+C and Ctrl+Break must not end the player behind its own back (with the driver
    // playing and the video mode not restored), and a disk error must come back as a
    // failed call rather than an "Abort, Retry, Fail" that can abort it. DOS puts both
    // vectors back from the PSP when the program ends.
    movw $0x2523, %ax
    movw $ignore_break, %dx
    int $0x21
    movw $0x2524, %ax
    movw $fail_critical_error, %dx
    int $0x21
    // Global constructors, if any.
    movw $InitArrayStart, %si
1:  cmpw $InitArrayEnd, %si
    jae 2f
    calll *(%si)
    addw $4, %si
    jmp 1b
2:  calll DosMain
    movw $0x4C01, %ax
    int $0x21

ignore_break:
    iret
fail_critical_error:
    movb $3, %al
    iret

    .section .rodata.cpu_message, "a", @progbits
cpu_message:
    .ascii "Necesitas un procesador 386 o superior. Lo Siento...\r\n"
cpu_message_end:

    .section .note.GNU-stack, "", @progbits
