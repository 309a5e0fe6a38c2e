# DRVPROBE.COM: loads VOICE.DRV the way the player does (offset 0 of the paragraph after the
# start of a 5,124-byte block) and calls it as the command line says, so the driver can be
# tested in DOSBox on its own. Commands, separated by blanks, each printing one line:
#
#   I          initialise                         "I <ax>"
#   S          hand over the status word          "S <ax>"
#   P<file>    stop, release, load <file> behind its 26-byte header (at most 63,974 bytes)
#              and start it                       "P <bytes loaded>"
#   L<n>       the next P passes only n bytes as loaded, though it reads the whole file
#   W          wait until the status word is 0    "W <ticks>" or "W timeout"
#   T<n>       wait n timer ticks                 "T"
#   M          the status word now                "M <status>"
#   X          stop                               "X <status>"
#   Q          terminate; interrupt vectors and PIC masks compared with before I
#                                                 "Q vectors same|changed masks same|changed"
#   R          every register but AX kept by calls 5, 8 and an unknown function, and AX by
#              the unknown one                    "R kept" or "R changed <function>"
#   Z<n>       call function n with nothing set up "Z <ax>"
#   A          the segment of the sound loaded last "A <segment>"
#   O          switch the mixer to stereo, as an earlier program may have left it
#                                                 "O <output register read back>"
#   F          stop, release, and start a streamed voice (function 10) with ES:DI at the
#              start of a block of StreamArena bytes, the same one each time, for whoever
#              feeds the stream to lay the stream block and the ring in
#                                                 "F <ax>"
#   C<n>       from the next timer tick, count the turns of a busy loop for n ticks, to see
#              how much of the processor a playing voice leaves   "C <turns>"
#   G<file>    stop, release, and stream <file> behind its 26-byte header, whatever its
#              length, through a 16 KiB ring as the player does: filled before function
#              10, then topped up on every turn of the waits of W and T until X, P, F or
#              G                                  "G <ax>"

    .code16
    .equ DriverImageLength, 5108
    .equ LoadMax, 63974
    .equ StreamArena, 0x18020       # 96 KiB and a stream block: room for a 32 KiB ring anywhere
    .equ TurnLength, 64             # loop instructions between two looks at the clock
    .equ StreamRing, 16384          # G's ring, behind the stream block in the same block
    .equ StreamRead, 4096           # the most one read of the file brings

    .section .text
    .globl start
start:
    # A .COM program owns all memory; keep 64 KiB so that blocks can be allocated.
    movw $0x1000, %bx
    movb $0x4A, %ah
    int $0x21
    movw $DriverImageLength + 16 + 15, %bx
    shrw $4, %bx
    movb $0x48, %ah
    int $0x21
    jc fail_memory
    incw %ax
    movw %ax, driver_segment
    movw $0, driver_offset
    movw $driver_name, %dx
    movw $0x3D00, %ax
    int $0x21
    jc fail_driver
    movw %ax, %bx
    pushw %ds
    movw driver_segment, %ds
    xorw %dx, %dx
    movw $DriverImageLength, %cx
    movb $0x3F, %ah
    int $0x21
    popw %ds
    jc fail_driver
    cmpw $DriverImageLength, %ax
    jne fail_driver
    movb $0x3E, %ah
    int $0x21

    movw $0x81, %si
    movzbw 0x80, %cx
    movw %si, %di
    addw %cx, %di
    movb $0, (%di)              # the tail ends with CR; end it with 0 instead

next_command:
    lodsb
    testb %al, %al
    jz finish
    cmpb $' ', %al
    je next_command
    cmpb $13, %al
    je finish
    andb $0xDF, %al
    cmpb $'I', %al
    je command_initialise
    cmpb $'S', %al
    je command_status
    cmpb $'P', %al
    je command_play
    cmpb $'L', %al
    je command_limit
    cmpb $'W', %al
    je command_wait
    cmpb $'T', %al
    je command_ticks
    cmpb $'M', %al
    je command_status_now
    cmpb $'X', %al
    je command_stop
    cmpb $'Q', %al
    je command_terminate
    cmpb $'R', %al
    je command_registers
    cmpb $'Z', %al
    je command_any
    cmpb $'O', %al
    je command_stereo
    cmpb $'A', %al
    je command_address
    cmpb $'F', %al
    je command_stream
    cmpb $'C', %al
    je command_count
    cmpb $'G', %al
    je command_feed
    movw $text_unknown, %dx
    call print_text
    jmp next_command

finish:
    movw $0x4C00, %ax
    int $0x21
fail_memory:
    movw $text_no_memory, %dx
    jmp 1f
fail_driver:
    movw $text_no_driver, %dx
1:  call print_text
    movw $0x4C01, %ax
    int $0x21

command_initialise:
    call save_vectors
    movw $3, %bx
    call driver
    movb $'I', %bl
    call print_letter_number
    jmp next_command

command_status:
    pushw %si
    movw $5, %bx
    pushw %ds
    popw %es
    movw $status_word, %di
    call driver
    popw %si
    movb $'S', %bl
    call print_letter_number
    jmp next_command

command_limit:
    call parse_decimal
    movw %ax, load_limit
    movb $1, limit_set
    jmp next_command

command_play:
    call name_and_stop
    pushw %si
    movw $0x3D00, %ax
    int $0x21
    jc play_failed
    movw %ax, file_handle
    movw %ax, %bx
    movw $0x4200, %ax
    xorw %cx, %cx
    movw $26, %dx
    int $0x21
    movw $(LoadMax + 15) / 16, %bx
    movb $0x48, %ah
    int $0x21
    jc play_failed
    movw %ax, sound_segment
    movw file_handle, %bx
    pushw %ds
    movw %ax, %ds
    xorw %dx, %dx
    movw $LoadMax, %cx
    movb $0x3F, %ah
    int $0x21
    popw %ds
    jc play_failed
    movw %ax, %cx
    cmpb $0, limit_set
    je 3f
    movb $0, limit_set
    cmpw load_limit, %cx
    jbe 3f
    movw load_limit, %cx
3:  movw %cx, loaded
    movw file_handle, %bx
    movb $0x3E, %ah
    int $0x21
    movw sound_segment, %es
    xorw %di, %di
    movw loaded, %cx
    movw $6, %bx
    call driver
    movw loaded, %ax
    jmp 4f
play_failed:
    movw $0xFFFF, %ax
4:  popw %si
    movb saved_char, %bl
    movb %bl, (%si)
    movb $'P', %bl
    call print_letter_number
    jmp next_command

command_wait:
    call read_ticks
    movl %eax, wait_start
1:  call feed_stream
    cmpw $0, status_word
    je 2f
    call read_ticks
    subl wait_start, %eax
    cmpl $60 * 182 / 10, %eax
    jb 1b
    movw $text_wait_timeout, %dx
    call print_text
    jmp next_command
2:  call read_ticks
    subl wait_start, %eax
    movb $'W', %bl
    call print_letter_number
    jmp next_command

command_ticks:
    call parse_decimal
    movzwl %ax, %ecx
    call read_ticks
    movl %eax, wait_start
1:  call feed_stream
    call read_ticks
    subl wait_start, %eax
    cmpl %ecx, %eax
    jb 1b
    movw $text_ticks, %dx
    call print_text
    jmp next_command

command_status_now:
    movw status_word, %ax
    movb $'M', %bl
    call print_letter_number
    jmp next_command

command_stop:
    movw $8, %bx
    call driver
    call end_stream
    movw status_word, %ax
    movb $'X', %bl
    call print_letter_number
    jmp next_command

command_terminate:
    movw $9, %bx
    call driver
    movw $text_terminated, %dx
    call print_text
    xorw %ax, %ax
    movw %ax, %es
    movw $vectors_before, %bx
    movw $0x08 * 4, %di
    call compare_vectors
    movw $0x70 * 4, %di
    call compare_vectors
    movw $text_same, %dx
    cmpb $0, vectors_changed
    je 1f
    movw $text_changed, %dx
1:  call print_text
    movw $text_masks, %dx
    call print_text
    inb $0x21, %al
    movb %al, %ah
    inb $0xA1, %al
    movw $text_same_line, %dx
    cmpw masks_before, %ax
    je 2f
    movw $text_changed_line, %dx
2:  call print_text
    jmp next_command

# Registers chosen to be unlike anything the driver would leave: each call must give them
# back, upper halves and segment registers included.
command_registers:
    pushw %si
    movw $5, %bx
    call registers_kept
    jc 1f
    movw $8, %bx
    call registers_kept
    jc 1f
    movw $0x1234, %bx
    call registers_kept
    jc 1f
    cmpw $0x5A5A, %ax
    jne 1f
    popw %si
    movw $text_registers_kept, %dx
    call print_text
    jmp next_command
1:  popw %si
    movw $text_registers_changed, %dx
    call print_text
    jmp next_command

command_any:
    call parse_decimal
    pushw %si
    movw %ax, %bx
    call driver
    popw %si
    movb $'Z', %bl
    call print_letter_number
    jmp next_command

command_stream:
    pushw %si
    movw $8, %bx
    call driver
    call end_stream
    cmpw $0, sound_segment
    je 1f
    movw sound_segment, %es
    movb $0x49, %ah
    int $0x21
    movw $0, sound_segment
1:  cmpw $0, arena_segment
    jne 2f
    movw $(StreamArena + 15) / 16, %bx
    movb $0x48, %ah
    int $0x21
    movw %ax, arena_segment
    movw $0xFFFF, %ax
    jc 3f
2:  movw arena_segment, %es
    xorw %di, %di
    movw $10, %bx
    call driver
3:  popw %si
    movb $'F', %bl
    call print_letter_number
    jmp next_command

command_count:
    call parse_decimal
    movzwl %ax, %eax
    movl %eax, count_end
    call read_ticks
    movl %eax, wait_start
1:  call read_ticks
    cmpl wait_start, %eax
    je 1b
    addl %eax, count_end
    movl $0, turns
2:  movw $TurnLength, %cx
3:  loop 3b
    incl turns
    call read_ticks
    cmpl count_end, %eax
    jb 2b
    movl turns, %eax
    movb $'C', %bl
    call print_letter_long
    jmp next_command

command_feed:
    call name_and_stop
    pushw %si
    movw $0xFFFF, %ax
    cmpw $0, arena_segment
    jne 3f
    movw $(StreamArena + 15) / 16, %bx
    movb $0x48, %ah
    int $0x21
    jc 9f
    movw %ax, arena_segment
3:  movw $0x3D00, %ax
    int $0x21
    jc 8f
    movw %ax, stream_handle
    movw %ax, %bx
    movw $0x4202, %ax           # the file's length
    xorw %cx, %cx
    xorw %dx, %dx
    int $0x21
    shll $16, %edx
    movw %ax, %dx
    subl $26, %edx
    jae 4f
    xorl %edx, %edx
4:  movw arena_segment, %es
    movw %es, %ax
    addw $2, %ax
    movw %ax, %es:0             # the ring right behind the block
    movw $StreamRing, %es:2
    movl %edx, %es:4
    xorl %eax, %eax
    movl %eax, %es:8
    movl %eax, %es:12
    movl %eax, %es:16
    decl %eax
    movl %eax, %es:20
    movl %eax, %es:24
    movb $1, stream_seek
    movb $1, stream_open
5:  movw arena_segment, %es     # filled as far as the ring goes before the start
    movl %es:12, %eax
    call feed_stream
    movw arena_segment, %es
    cmpl %es:12, %eax
    jne 5b
    xorw %di, %di
    movw $10, %bx
    call driver
    jmp 9f
8:  movw $0xFFFF, %ax
9:  popw %si
    movb saved_char, %bl
    movb %bl, (%si)
    movb $'G', %bl
    call print_letter_number
    jmp next_command

# A top-up of G's ring by the player's rules: a restart the driver asked for, then up to
# what the driver lets it write, in one read of at most StreamRead bytes that does not pass
# the ring's end; filled is set by one store once the bytes are there. All registers kept.
feed_stream:
    cmpb $0, stream_open
    jne 1f
    ret
1:  pushal
    pushw %es
    movw arena_segment, %es
    cli
    movl %es:24, %eax           # restartAt
    cmpl $0xFFFFFFFF, %eax
    je 2f
    movl %eax, %es:8
    movl %eax, %es:12
    movl $0xFFFFFFFF, %es:24
    movb $1, stream_seek
2:  movl %es:16, %eax           # what to keep: an open loop's start within half the ring
    movl %es:20, %edx
    cmpl $0xFFFFFFFF, %edx
    je 3f
    movl %eax, %ecx
    subl %edx, %ecx
    cmpl $StreamRing / 2, %ecx
    ja 3f
    movl %edx, %eax
3:  addl $StreamRing, %eax
    cmpl %es:4, %eax
    jbe 4f
    movl %es:4, %eax
4:  movl %es:12, %edi           # filled
    subl %edi, %eax
    jbe 9f
    cmpl $StreamRead, %eax
    jbe 5f
    movl $StreamRead, %eax
5:  movl %edi, %edx
    andl $StreamRing - 1, %edx
    movl $StreamRing, %ecx
    subl %edx, %ecx
    cmpl %ecx, %eax
    jbe 6f
    movl %ecx, %eax
6:  movl %eax, %ecx             # ECX bytes to ring offset DX, filled becomes EDI + ECX
    addl %ecx, %edi
    movl %edi, %eax
    subl $StreamRing, %eax
    jbe 7f
    cmpl %es:8, %eax
    jbe 7f
    movl %eax, %es:8            # base
7:  sti
    cmpb $0, stream_seek
    je 8f
    movb $0, stream_seek
    pushw %cx
    pushw %dx
    movl %edi, %eax
    subl %ecx, %eax
    addl $26, %eax
    movw %ax, %dx
    shrl $16, %eax
    movw %ax, %cx
    movw stream_handle, %bx
    movw $0x4200, %ax
    int $0x21
    popw %dx
    popw %cx
8:  movw stream_handle, %bx
    pushw %ds
    movw %es:0, %ax
    movw %ax, %ds
    movb $0x3F, %ah
    int $0x21
    popw %ds
    movl %edi, %es:12           # filled
9:  sti
    popw %es
    popal
    ret

# The file name at SI runs to the next blank: DX = its start, the blank made a 0 (saved_char
# keeps it) with SI on it; the sound playing is stopped and its memory given back.
name_and_stop:
    movw %si, %dx
1:  lodsb
    cmpb $' ', %al
    ja 1b
    decw %si
    movb (%si), %al
    movb %al, saved_char
    movb $0, (%si)
    movw $8, %bx
    call driver
    call end_stream
    cmpw $0, sound_segment
    je 2f
    movw sound_segment, %es
    movb $0x49, %ah
    int $0x21
    movw $0, sound_segment
2:  ret

end_stream:
    cmpb $0, stream_open
    je 1f
    movb $0, stream_open
    movw stream_handle, %bx
    movb $0x3E, %ah
    int $0x21
1:  ret

command_address:
    movw sound_segment, %ax
    movb $'A', %bl
    call print_letter_number
    jmp next_command

command_stereo:
    movw $0x224, %dx
    movb $0x0E, %al
    outb %al, %dx
    incw %dx
    inb %dx, %al
    orb $0x02, %al
    outb %al, %dx
    inb %dx, %al
    xorb %ah, %ah
    movb $'O', %bl
    call print_letter_number
    jmp next_command

# ---------------------------------------------------------------------------------------

# Far call into the driver with BX = function; the other inputs as set by the caller.
driver:
    lcallw *driver_offset
    ret

# Calls function BX with status_word in ES:DI and patterns in the rest; CF set when any
# register but AX came back different. AX comes back as the driver left it.
registers_kept:
    movl $0x11223344, %ecx
    movl $0x55667788, %edx
    movl $0x99AA0000, %esi
    movl $0xCCDD0000, %ebp
    movl $0x5A5A5A5A, %eax
    pushw %ds
    popw %es
    movw $0x0BAD, %di
    roll $16, %edi
    movw $status_word, %di
    movw %bx, saved_bx_low
    rorl $16, %ebx
    movw $0xBEEF, %bx
    rorl $16, %ebx
    pushw %fs
    pushw %gs
    pushw %ds
    popw %fs
    pushw %ds
    popw %gs
    movw %sp, saved_sp
    lcallw *driver_offset
    movw %ax, driver_ax
    cmpw saved_sp, %sp
    jne 9f
    cmpl $0x11223344, %ecx
    jne 9f
    cmpl $0x55667788, %edx
    jne 9f
    cmpl $0x99AA0000, %esi
    jne 9f
    cmpl $0xCCDD0000, %ebp
    jne 9f
    cmpw $status_word, %di
    jne 9f
    roll $16, %edi
    cmpw $0x0BAD, %di
    jne 9f
    cmpw saved_bx_low, %bx
    jne 9f
    rorl $16, %ebx
    cmpw $0xBEEF, %bx
    jne 9f
    movw %ds, %ax
    movw %es, %cx
    cmpw %ax, %cx
    jne 9f
    movw %fs, %cx
    cmpw %ax, %cx
    jne 9f
    movw %gs, %cx
    cmpw %ax, %cx
    jne 9f
    cmpl $0x5A5A0000, %eax      # upper half of EAX kept too
    jb 9f
    popw %gs
    popw %fs
    movw driver_ax, %ax
    clc
    ret
9:  movw saved_sp, %sp
    popw %gs
    popw %fs
    stc
    ret

save_vectors:
    pushw %si
    pushw %ds
    pushw %ds
    popw %es
    xorw %ax, %ax
    movw %ax, %ds
    movw $0x08 * 4, %si
    movw $vectors_before, %di
    movw $16, %cx
    rep movsw
    movw $0x70 * 4, %si
    movw $16, %cx
    rep movsw
    popw %ds
    inb $0x21, %al
    movb %al, %ah
    inb $0xA1, %al
    movw %ax, masks_before
    popw %si
    ret

# Compares 8 vectors at ES:DI with the copy at BX (which moves on).
compare_vectors:
    movw $16, %cx
1:  movw %es:(%di), %ax
    cmpw (%bx), %ax
    je 2f
    movb $1, vectors_changed
2:  addw $2, %di
    addw $2, %bx
    loop 1b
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

# A decimal number at SI into AX.
parse_decimal:
    xorw %ax, %ax
    movw $10, %cx
1:  movb (%si), %bl
    subb $'0', %bl
    cmpb $9, %bl
    ja 2f
    xorb %bh, %bh
    mulw %cx
    addw %bx, %ax
    incw %si
    jmp 1b
2:  ret

# "<letter> <AX, unsigned>" and a line end; print_letter_long for all of EAX.
print_letter_number:
    movzwl %ax, %eax
print_letter_long:
    pushw %si
    pushl %eax
    movb %bl, %dl
    movb $2, %ah
    int $0x21
    movb $' ', %dl
    movb $2, %ah
    int $0x21
    popl %eax
    movw $number_end, %di
    movl $10, %ecx
1:  xorl %edx, %edx
    divl %ecx
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    testl %eax, %eax
    jnz 1b
    movw %di, %dx
    call print_text
    popw %si
    ret

print_text:
    movb $9, %ah
    int $0x21
    ret

    .section .data
driver_name:        .asciz "VOICE.DRV"
text_no_memory:     .ascii "no memory\r\n$"
text_no_driver:     .ascii "no VOICE.DRV\r\n$"
text_unknown:       .ascii "? unknown command\r\n$"
text_wait_timeout:  .ascii "W timeout\r\n$"
text_ticks:         .ascii "T\r\n$"
text_terminated:    .ascii "Q vectors $"
text_same:          .ascii "same$"
text_changed:       .ascii "changed$"
text_masks:         .ascii " masks $"
text_same_line:     .ascii "same\r\n$"
text_changed_line:  .ascii "changed\r\n$"
text_registers_kept: .ascii "R kept\r\n$"
text_registers_changed: .ascii "R changed\r\n$"
number_digits:      .ascii "0000000000"
number_end:         .ascii "\r\n$"
saved_char:         .byte 0
limit_set:          .byte 0
stream_open:        .byte 0     # G's file is open and its ring being fed
stream_seek:        .byte 0     # the next read of it starts where filled says
vectors_changed:    .byte 0
    .balign 2
driver_offset:      .word 0
driver_segment:     .word 0
status_word:        .word 0
sound_segment:      .word 0
arena_segment:      .word 0
stream_handle:      .word 0
file_handle:        .word 0
loaded:             .word 0
load_limit:         .word 0
masks_before:       .word 0
saved_bx_low:       .word 0
saved_sp:           .word 0
driver_ax:          .word 0
    .balign 4
wait_start:         .long 0
count_end:          .long 0     # the tick a count ends at
turns:              .long 0
vectors_before:     .space 64
