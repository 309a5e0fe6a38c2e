# VSHARE.COM: how much of the processor a playing voice leaves to the program it
# interrupts. "VSHARE <file> <ticks>" counts the turns of a busy loop for <ticks> timer
# ticks with nothing playing, then loads VOICE.DRV as the player does, plays <file>
# (behind its 26-byte header, at most 63,974 bytes) and counts again for as long from the
# tick the call to play starts in, so that the call's own time counts; then it stops,
# terminates and prints
#
#   "C <turns alone> <turns while playing> <status word at the end>"
#
# A driver that keeps the processor in its interrupt never lets the second count end.

    .code16
    .equ DriverImageLength, 5108
    .equ LoadMax, 63974
    .equ TurnLength, 64             # loop instructions between two looks at the clock

    .section .text
    .globl start
start:
    movw $0x1000, %bx           # keep 64 KiB, give the rest back for the blocks below
    movb $0x4A, %ah
    int $0x21
    movw $DriverImageLength + 16 + 15, %bx
    shrw $4, %bx
    movb $0x48, %ah
    int $0x21
    jc fail
    incw %ax                    # the image at offset 0 of the paragraph after the block's
    movw %ax, driver_segment
    movw $(LoadMax + 15) / 16, %bx
    movb $0x48, %ah
    int $0x21
    jc fail
    movw %ax, sound_segment

    # The tail: a file name, blanks, a number of ticks.
    movw $0x81, %si
    movzbw 0x80, %cx
    movw %si, %di
    addw %cx, %di
    movb $0, (%di)
1:  cmpb $' ', (%si)
    jne 2f
    incw %si
    jmp 1b
2:  movw %si, name_at            # the name runs to the next blank
3:  lodsb
    cmpb $' ', %al
    ja 3b
    movb $0, -1(%si)
    testb %al, %al
    jz fail
    xorw %ax, %ax
4:  cmpb $' ', (%si)
    jne 5f
    incw %si
    jmp 4b
5:  movb (%si), %bl
    subb $'0', %bl
    cmpb $9, %bl
    ja 6f
    movw $10, %cx
    mulw %cx
    xorb %bh, %bh
    addw %bx, %ax
    incw %si
    jmp 5b
6:  testw %ax, %ax
    jz fail
    movw %ax, ticks

    # The sound, behind its header.
    movw name_at, %dx
    movw $0x3D00, %ax
    int $0x21
    jc fail
    movw %ax, %bx
    movw $0x4200, %ax
    xorw %cx, %cx
    movw $26, %dx
    int $0x21
    pushw %ds
    movw sound_segment, %ds
    xorw %dx, %dx
    movw $LoadMax, %cx
    movb $0x3F, %ah
    int $0x21
    popw %ds
    jc fail
    movw %ax, loaded
    movb $0x3E, %ah
    int $0x21

    movw $driver_name, %dx
    movw $0x3D00, %ax
    int $0x21
    jc fail
    movw %ax, %bx
    pushw %ds
    movw driver_segment, %ds
    xorw %dx, %dx
    movw $DriverImageLength, %cx
    movb $0x3F, %ah
    int $0x21
    popw %ds
    jc fail
    cmpw $DriverImageLength, %ax
    jne fail
    movb $0x3E, %ah
    int $0x21

    movw $3, %bx
    call driver
    testw %ax, %ax
    jnz fail
    pushw %ds
    popw %es
    movw $status_word, %di
    movw $5, %bx
    call driver

    call next_tick
    call count_turns
    movl %eax, turns_alone

    call next_tick
    pushl %ebx
    movw sound_segment, %es
    xorw %di, %di
    movw loaded, %cx
    movw $6, %bx
    call driver
    popl %ebx

    call count_turns
    movl %eax, turns_playing
    movw status_word, %ax
    movw %ax, status_at_end
    movw $8, %bx
    call driver
    movw $9, %bx
    call driver

    movb $'C', %dl
    movb $2, %ah
    int $0x21
    movl turns_alone, %eax
    call print_number
    movl turns_playing, %eax
    call print_number
    movzwl status_at_end, %eax
    call print_number
    movw $line_end, %dx
    movb $9, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21

fail:
    movw $text_failed, %dx
    movb $9, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

# Waits for a tick to begin, so that each count starts alike; EBX = that tick.
next_tick:
    call read_ticks
    movl %eax, %ebx
1:  call read_ticks
    cmpl %ebx, %eax
    je 1b
    movl %eax, %ebx
    ret

# Turns of the busy loop until `ticks` ticks after tick EBX, into EAX.
count_turns:
    movzwl ticks, %eax
    addl %eax, %ebx
    xorl %edx, %edx
2:  movw $TurnLength, %cx
3:  loop 3b
    incl %edx
    call read_ticks
    cmpl %ebx, %eax
    jb 2b
    movl %edx, %eax
    ret

# BIOS timer ticks into EAX.
read_ticks:
    pushw %cx
    pushw %dx
    xorb %ah, %ah
    int $0x1A
    movw %cx, %ax
    shll $16, %eax
    movw %dx, %ax
    popw %dx
    popw %cx
    ret

driver:
    lcallw *driver_offset
    ret

# A blank and EAX in decimal.
print_number:
    movw $number_end, %di
    movl $10, %ecx
1:  xorl %edx, %edx
    divl %ecx
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    testl %eax, %eax
    jnz 1b
    decw %di
    movb $' ', (%di)
    movw %di, %dx
    movb $9, %ah
    int $0x21
    ret

    .section .data
driver_name:        .asciz "VOICE.DRV"
text_failed:        .ascii "failed\r\n$"
number_digits:      .ascii "           "
number_end:         .ascii "$"
line_end:           .ascii "\r\n$"
    .balign 2
driver_offset:      .word 0
driver_segment:     .word 0
sound_segment:      .word 0
status_word:        .word 0
status_at_end:      .word 0
loaded:             .word 0
ticks:              .word 0
name_at:            .word 0
    .balign 4
turns_alone:        .long 0
turns_playing:      .long 0
