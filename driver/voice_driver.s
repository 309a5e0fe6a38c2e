# CLIPSHOW's Sound Blaster voice driver: a flat real-mode image entered by a far call at
# offset 0 with the function number in BX. Its code, data and interrupt stack all live in
# the image, so it needs nothing from the program that loads it beyond a paragraph.
#
#   BX=3  initialise: AX=0 ready, 1 no DSP answered, 2 BLASTER names a setting we cannot use;
#         an interrupt or channel BLASTER leaves out is asked of the card itself
#   BX=5  ES:DI = the status word, kept nonzero while output runs and 0 once it has ended
#   BX=6  ES:DI = the first data block of a voice, CX = bytes loaded there; plays in the
#         background from the card's interrupt and returns at once
#   BX=8  stop: the status word reads 0 and the buffer is no longer read
#   BX=9  terminate: speaker off, interrupt vector and PIC mask as they were before
#   BX=10 ES:DI = a stream block (below): plays a voice whose data blocks the caller streams
#         through a ring in its own memory, exactly as function 6 plays them loaded whole;
#         AX=0 started, 1 the block names no ring this driver can use
#
# Every register but AX, and the flags, come back as they were; other function numbers
# leave AX untouched too. The DOS programs need a 386, so 32-bit registers are used for
# linear addresses; the interrupt handler saves them whole, since the code it interrupts
# uses them as well.

    .code16

    .equ PlayingStatus, 0xFFFF      # status word value while output runs without a marker
    .equ OutputTransfer, 1          # what the card's next request ends: a DMA transfer
    .equ OutputSilence, 2           # or a silence

    # However the data goes, the program the card interrupts keeps most of the processor:
    # after WalkBudget block headers with nothing long given to the card (an output of at
    # least LongOutput microseconds), and after a pass of a loop that played less than that,
    # the card gets a pause of silence and the walk goes on at its interrupt.
    .equ WalkBudget, 16
    .equ LongOutput, 1000
    .equ PauseTimeConstant, 156     # 10 kHz, a rate every card plays
    .equ PauseSamples, 20           # 2 ms

    .equ DspMixerIndex, 0x04
    .equ DspReset, 0x06
    .equ DspRead, 0x0A
    .equ DspWrite, 0x0C
    .equ DspReadStatus, 0x0E

    .equ CmdTimeConstant, 0x40
    .equ CmdDma8Single, 0x14
    .equ CmdSilence, 0x80
    .equ CmdHaltDma8, 0xD0
    .equ CmdSpeakerOn, 0xD1
    .equ CmdSpeakerOff, 0xD3
    .equ CmdVersion, 0xE1
    .equ CmdRaiseIrq8, 0xF2
    .equ MixerDmaSelect, 0x81
    .equ Unknown, 0xFF              # a setting BLASTER did not give

    .equ DmaMask, 0x0A
    .equ DmaMode, 0x0B
    .equ DmaFlipFlop, 0x0C
    .equ DmaSingleRead, 0x48        # single transfer, memory to card, no auto-init

    .equ PicMaster, 0x20
    .equ PicSlave, 0xA0
    .equ PicEoi, 0x20
    .equ PicReadIsr, 0x0B
    .equ PicReadIrr, 0x0A

    # The stream block, 32 bytes in the caller's memory while a streamed voice plays. Offsets
    # count from the first data block; the ring holds [base, filled), offset x at
    # ring[x & (ringBytes - 1)]. The caller writes the first five fields, the driver the rest.
    .equ StreamRingSegment, 0       # u16: the ring is ringSegment:0 .. ringBytes - 1
    .equ StreamRingBytes, 2         # u16: a power of two, SmallestRing to 32,768
    .equ StreamLength, 4            # u32: bytes of data blocks; offset length is the end
    .equ StreamBase, 8              # u32: the oldest offset the ring holds
    .equ StreamFilled, 12           # u32: just past the newest
    .equ StreamNeedFrom, 16         # u32: the lowest offset still to be read going forward
    .equ StreamLoopFrom, 20         # u32: the open repeat's loop start, else NoOffset
    .equ StreamRestartAt, 24        # u32: NoOffset, or an offset needed that lies below base
    .equ StreamUnderruns, 28        # u16: pauses played for bytes not yet in the ring
    .equ NoOffset, 0xFFFFFFFF
    # Room for a block's header and the fields read behind it in half the ring, so that a
    # caller keeping an open loop's start can always give the walk what it reads next.
    .equ SmallestRing, 32
    .equ LargestRing, 32768
    .equ FieldBytes, 12             # the most of a block's body the walk reads

    .section .text.entry, "ax"
    .globl driver_entry
driver_entry:
    pushfw
    movw %ax, %cs:result
    pushal
    pushw %ds
    pushw %es
    movw %cs, %ax
    movw %ax, %ds
    cld
    cmpw $3, %bx
    je call_initialise
    cmpw $5, %bx
    je call_status_word
    cmpw $6, %bx
    je call_play
    cmpw $8, %bx
    je call_stop
    cmpw $9, %bx
    je call_terminate
    cmpw $10, %bx
    je call_stream
leave_driver:
    popw %es
    popw %ds
    popal
    movw %cs:result, %ax
    popfw
    lret

call_initialise:
    call initialise
    movw %ax, result
    jmp leave_driver

call_status_word:
    cli
    movw %di, status_offset
    movw %es, status_segment
    movb $1, status_known
    movw status_value, %ax
    call put_status
    movw $0, result
    jmp leave_driver

call_play:
    movw $0, result
    cmpb $0, ready
    je leave_driver
    # The data runs from ES:DI for CX bytes, and never past the end of ES: what lies there
    # was not loaded for us.
    xorl %eax, %eax
    movw %es, %ax
    shll $4, %eax
    movzwl %di, %edx
    addl %eax, %edx
    addl $0x10000, %eax
    movzwl %cx, %ecx
    addl %edx, %ecx
    cmpl %eax, %ecx
    jbe 1f
    movl %eax, %ecx
1:  cli
    call stop_output
    movb $0, streaming
    movl %edx, block_at
    movl %ecx, data_end
start_voice:
    movb $0, format_known
    movb $0, extended_pending
    movb $1, playing
    movb $WalkBudget, walk_left
    movw $PlayingStatus, %ax
    call put_status
    call next_output
    jmp leave_driver

call_stream:
    movw $1, result
    cmpb $0, ready
    je leave_driver
    movw %es:StreamRingBytes(%di), %ax
    cmpw $SmallestRing, %ax
    jb leave_driver
    cmpw $LargestRing, %ax
    ja leave_driver
    movw %ax, %dx
    decw %dx
    testw %dx, %ax
    jnz leave_driver
    cli
    call stop_output
    movw $0, result
    movw %di, stream_offset
    movw %es, stream_segment
    movzwl %es:StreamRingBytes(%di), %eax
    decl %eax
    movl %eax, ring_mask
    movzwl %es:StreamRingSegment(%di), %eax
    shll $4, %eax
    movl %eax, ring_linear
    movl %es:StreamLength(%di), %eax
    movl %eax, data_end
    xorl %eax, %eax
    movl %eax, block_at
    movl %eax, %es:StreamNeedFrom(%di)
    movw %ax, %es:StreamUnderruns(%di)
    decl %eax
    movl %eax, %es:StreamLoopFrom(%di)
    movl %eax, %es:StreamRestartAt(%di)
    movb $1, streaming
    jmp start_voice

call_stop:
    cli
    call stop_output
    movw $0, result
    jmp leave_driver

call_terminate:
    movw $0, result
    cmpb $0, ready
    je leave_driver
    cli
    call stop_output
    movb $CmdSpeakerOff, %al
    call dsp_write
    call restore_pic_masks
    pushw %ds
    movb irq_vector, %al
    movb $0x25, %ah
    ldsw old_vector, %dx
    int $0x21
    popw %ds
    movb $0, ready
    jmp leave_driver

# ---------------------------------------------------------------------------------------
# Initialise: find the card, take its interrupt, switch the speaker on. AX = the answer.

initialise:
    xorw %ax, %ax
    cmpb $0, ready
    jne 9f
    call read_blaster
    movw $2, %ax
    jc 9f
    call dsp_reset
    movw $1, %ax
    jc 9f
    movb $CmdVersion, %al
    call dsp_write
    call dsp_read
    jc 8f
    movb %al, dsp_major
    call dsp_read
    jc 8f
    # Cards with a mixer (DSP 3 and later) keep a stereo switch that an earlier program may
    # have left on; with it on, mono data plays at half speed.
    cmpb $3, dsp_major
    jb 1f
    movw sb_base, %dx
    addw $DspMixerIndex, %dx
    movb $0x0E, %al
    outb %al, %dx
    incw %dx
    inb %dx, %al
    andb $0xFD, %al
    outb %al, %dx
1:  call find_settings
    movb sb_irq, %al
    addb $0x08, %al
    cmpb $8, sb_irq
    jb 2f
    addb $0x70 - 0x10, %al
2:  movb %al, irq_vector
    pushw %es
    movb $0x35, %ah
    int $0x21
    movw %bx, old_vector
    movw %es, old_vector + 2
    popw %es
    movb irq_vector, %al
    movb $0x25, %ah
    movw $irq_handler, %dx
    int $0x21
    pushfw
    cli
    movw sb_base, %dx
    addw $DspReadStatus, %dx
    inb %dx, %al
    call unmask_irq
    popfw
    movb $CmdSpeakerOn, %al
    call dsp_write
    movb $1, ready
    xorw %ax, %ax
9:  ret
8:  movw $1, %ax
    ret

# Card settings from BLASTER in the environment of the running program: Ahhh the base port
# in hex, In the interrupt, Dn the 8-bit DMA channel; other letters are passed over. CF set
# when a value is one this driver cannot drive.
read_blaster:
    movw $0x220, sb_base
    movb $Unknown, sb_irq
    movb $Unknown, sb_dma
    pushw %es
    movb $0x62, %ah
    int $0x21
    movw %bx, %es
    movw %es:0x2C, %ax
    testw %ax, %ax
    jz blaster_checked
    movw %ax, %es
    xorw %si, %si
blaster_next_name:
    cmpb $0, %es:(%si)
    je blaster_checked
    pushw %si
    movw $blaster_name, %bx
    movw $8, %cx
1:  movb (%bx), %al
    cmpb %es:(%si), %al
    jne 2f
    incw %bx
    incw %si
    loop 1b
    addw $2, %sp
    jmp blaster_value
2:  popw %si
3:  cmpb $0, %es:(%si)
    je 4f
    incw %si
    cmpw $0x8000, %si           # an environment is at most 32 KiB; never run past it
    jae blaster_checked
    jmp 3b
4:  incw %si
    jmp blaster_next_name

blaster_value:
    movb %es:(%si), %al
    testb %al, %al
    jz blaster_checked
    incw %si
    cmpb $' ', %al
    je blaster_value
    andb $0xDF, %al
    cmpb $'A', %al
    je blaster_port
    cmpb $'I', %al
    je blaster_irq
    cmpb $'D', %al
    je blaster_dma
    # Anything else (H, T, P, M, E or a stray character): pass over to the next blank.
5:  movb %es:(%si), %al
    testb %al, %al
    jz blaster_checked
    cmpb $' ', %al
    je blaster_value
    incw %si
    jmp 5b
blaster_port:
    movw $16, %cx
    call parse_number
    movw %ax, sb_base
    jmp blaster_value
blaster_irq:
    movw $10, %cx
    call parse_number
    movb %al, sb_irq
    cmpw $15, %ax
    ja blaster_bad
    jmp blaster_value
blaster_dma:
    movw $10, %cx
    call parse_number
    movb %al, sb_dma
    cmpw $3, %ax
    ja blaster_bad
    jmp blaster_value

blaster_checked:
    popw %es
    call irq_as_wired
    cmpb $Unknown, sb_irq
    je 8f
    movb sb_irq, %cl
    movw $IrqsUsable, %ax
    shrw %cl, %ax
    testb $1, %al
    jz 7f
8:  testw $0x000F, sb_base      # ports of a card are 16 apart
    jnz 7f
    clc
    ret
7:  stc
    ret
blaster_bad:
    popw %es
    stc
    ret

    # 3 to 7, 9 to 12 and 15: not the timer, keyboard, cascade, clock, coprocessor or disk
    .equ IrqsUsable, 0x9EF8

irq_as_wired:
    cmpb $2, sb_irq             # the cascade input: its requests arrive as IRQ 9
    jne 1f
    movb $9, sb_irq
1:  ret

# The settings BLASTER left out, from the card: the interrupt it raises when asked to (each
# likely line watched at once, through vectors of our own), the channel from an SB16's
# mixer. Without an answer, the settings a Sound Blaster leaves the factory with.
find_settings:
    cmpb $Unknown, sb_irq
    jne 5f
    pushw %es
    pushfw
    cli
    xorw %ax, %ax
    movw %ax, %es
    movw $probe_irqs + ProbeLines - 1, %si
    movw $probe_saved + 4 * ProbeLines, %di
    movw $probe_stubs + 8 * ProbeLines, %cx
1:  subw $4, %di
    subw $8, %cx
    call probe_vector_at
    movl %es:(%bx), %eax
    movl %eax, (%di)
    movw %cx, %es:(%bx)
    movw %ds, %es:2(%bx)
    decw %si
    cmpw $probe_irqs, %si
    jae 1b
    inb $0x21, %al
    movb %al, %ah
    inb $0xA1, %al
    pushw %ax
    movb %ah, %al
    andb $0x53, %al             # 2 (the cascade), 3, 5 and 7 open
    outb %al, $0x21
    popw %ax
    pushw %ax
    andb $0xF9, %al             # 9 and 10 open
    outb %al, $0xA1
    movb $Unknown, probe_hit
    sti
    movb $CmdRaiseIrq8, %al
    call dsp_write
    movw sb_base, %dx
    addw $DspWrite, %dx
    xorw %cx, %cx               # some 65 ms of port reads at most
2:  cmpb $Unknown, probe_hit
    jne 3f
    inb %dx, %al
    loop 2b
3:  cli
    popw %ax
    outb %al, $0xA1
    movb %ah, %al
    outb %al, $0x21
    movw $probe_irqs, %si
    movw $probe_saved, %di
4:  call probe_vector_at
    movl (%di), %eax
    movl %eax, %es:(%bx)
    addw $4, %di
    incw %si
    cmpw $probe_irqs + ProbeLines, %si
    jb 4b
    movb probe_hit, %al
    movb %al, sb_irq
    popfw
    popw %es
    cmpb $Unknown, sb_irq
    jne 5f
    movb $7, sb_irq
5:  cmpb $Unknown, sb_dma
    jne 8f
    movb $1, sb_dma
    cmpb $4, dsp_major
    jb 8f
    movw sb_base, %dx
    addw $DspMixerIndex, %dx
    movb $MixerDmaSelect, %al
    outb %al, %dx
    incw %dx
    inb %dx, %al
    testb $0x02, %al
    jnz 8f
    movb $0, sb_dma
    testb $0x01, %al
    jnz 8f
    movb $3, sb_dma
    testb $0x08, %al
    jnz 8f
    movb $1, sb_dma
8:  ret

# BX = the address in segment 0 of the vector of the interrupt line at [SI].
probe_vector_at:
    movb (%si), %al
    addb $0x08, %al
    cmpb $0x10, %al
    jb 1f
    addb $0x70 - 0x10, %al
1:  movzbw %al, %bx
    shlw $2, %bx
    ret

# The stubs the probe points the vectors at: each notes its line, then takes the request
# from the card and ends the interrupt at the controllers.
    .equ ProbeLines, 5
probe_stubs:
    .irp line, 9, 3, 5, 7, 10
    movb $\line, %cs:probe_hit
    jmp probe_taken
    .endr
probe_taken:
    pushw %ax
    pushw %dx
    movw %cs:sb_base, %dx
    addw $DspReadStatus, %dx
    inb %dx, %al
    movb $PicEoi, %al
    cmpb $8, %cs:probe_hit
    jb 1f
    outb %al, $PicSlave
1:  outb %al, $PicMaster
    popw %dx
    popw %ax
    iret

# The number at ES:SI in base CX (10 or 16) into AX; SI stops at the first other character.
parse_number:
    xorw %ax, %ax
1:  movb %es:(%si), %bl
    subb $'0', %bl
    cmpb $9, %bl
    jbe 2f
    cmpw $16, %cx
    jne 3f
    movb %es:(%si), %bl
    andb $0xDF, %bl
    subb $'A', %bl
    cmpb $5, %bl
    ja 3f
    addb $10, %bl
2:  xorb %bh, %bh
    mulw %cx
    addw %bx, %ax
    incw %si
    jmp 1b
3:  ret

# Unmask the card's interrupt, and the cascade for the second controller, remembering
# whether each was masked before so that terminate can put them back.
unmask_irq:
    movb sb_irq, %cl
    andb $7, %cl
    movb $1, %bl
    shlb %cl, %bl
    movb %bl, irq_bit
    movw $0x21, %dx
    cmpb $8, sb_irq
    jb 1f
    movw $0xA1, %dx
1:  movw %dx, pic_mask_port
    inb %dx, %al
    movb %al, %ah
    andb %bl, %ah
    movb %ah, irq_was_masked
    notb %bl
    andb %bl, %al
    outb %al, %dx
    movb $0, cascade_was_masked
    cmpb $8, sb_irq
    jb 2f
    inb $0x21, %al
    movb %al, %ah
    andb $0x04, %ah
    movb %ah, cascade_was_masked
    andb $0xFB, %al
    outb %al, $0x21
2:  ret

restore_pic_masks:
    movw pic_mask_port, %dx
    movb irq_bit, %bl
    notb %bl
    inb %dx, %al
    andb %bl, %al
    orb irq_was_masked, %al
    outb %al, %dx
    cmpb $8, sb_irq
    jb 1f
    inb $0x21, %al
    andb $0xFB, %al
    orb cascade_was_masked, %al
    outb %al, $0x21
1:  ret

# ---------------------------------------------------------------------------------------
# The DSP. Every wait is bounded, so a card that stops answering cannot hang the machine.

# Write AL; all registers kept.
dsp_write:
    pushw %cx
    pushw %dx
    pushw %ax
    movw sb_base, %dx
    addw $DspWrite, %dx
    xorw %cx, %cx
1:  inb %dx, %al
    testb $0x80, %al
    jz 2f
    loop 1b
2:  popw %ax
    outb %al, %dx
    popw %dx
    popw %cx
    ret

# Read into AL; CF set when nothing came.
dsp_read:
    pushw %cx
    pushw %dx
    movw sb_base, %dx
    addw $DspReadStatus, %dx
    xorw %cx, %cx
1:  inb %dx, %al
    testb $0x80, %al
    jnz 2f
    loop 1b
    stc
    jmp 3f
2:  subw $DspReadStatus - DspRead, %dx
    inb %dx, %al
    clc
3:  popw %dx
    popw %cx
    ret

# Reset the DSP and wait for its AAh; CF set when no DSP answers. With no card the bus
# reads FFh, which is never AAh.
dsp_reset:
    movw sb_base, %dx
    addw $DspReset, %dx
    movb $1, %al
    outb %al, %dx
    movw $32, %cx               # each port read takes about a microsecond; 3 are needed
1:  inb %dx, %al
    loop 1b
    xorb %al, %al
    outb %al, %dx
    movw $100, %bx
2:  call dsp_read
    jc 3f
    cmpb $0xAA, %al
    je 4f
3:  decw %bx
    jnz 2b
    stc
    ret
4:  clc
    ret

# ---------------------------------------------------------------------------------------
# Output. Called with interrupts off, from play and from the card's interrupt.

# Status value AX into the driver's copy and, once it is known, the caller's word.
put_status:
    movw %ax, status_value
    cmpb $0, status_known
    je 1f
    pushw %es
    pushw %bx
    lesw status_offset, %bx
    movw %ax, %es:(%bx)
    popw %bx
    popw %es
1:  ret

stop_output:
    cmpb $0, playing
    je 1f
    movb $0, playing
    movb $CmdHaltDma8, %al
    call dsp_write
    call mask_dma
    # A request the card raised just now must not reach the handler as the end of the
    # next voice's first transfer.
    movw sb_base, %dx
    addw $DspReadStatus, %dx
    inb %dx, %al
    # Some cards still end a halted silence with a request, and on some controllers the
    # request just taken back stays latched: either may come after the next output began.
    cmpb $OutputSilence, output_kind
    je 2f
    movb $PicReadIrr, %al
    movw pic_mask_port, %dx
    decw %dx
    outb %al, %dx
    inb %dx, %al
    testb irq_bit, %al
    jz 1f
2:  movb $1, late_request
1:  movl $0, chunk_left
    movb $0, repeat_active
    xorw %ax, %ax
    call put_status
    ret

mask_dma:
    movb sb_dma, %al
    orb $4, %al
    outb %al, $DmaMask
    ret

# Where the voice's bytes are: ESI is a linear address (function 6) or an offset in the
# stream (function 10); data_end is past the last of them either way.

# EBX = the linear address of the byte at ESI: ESI itself, or its place in the ring.
linear_of:
    movl %esi, %ebx
    cmpb $0, streaming
    je 1f
    andl ring_mask, %ebx
    addl ring_linear, %ebx
1:  ret

# The byte at ESI into AL, CF clear; CF set at or past the end of the data. A stream's
# bytes were made sure of before (hold_bytes).
get_byte:
    cmpl data_end, %esi
    jb 1f
    stc
    ret
1:  pushl %ebx
    movl %esi, %ebx
    cmpb $0, streaming
    je 2f
    andl ring_mask, %ebx
    addl ring_linear, %ebx
2:  rorl $4, %ebx               # the paragraph below, the byte within it on top
    movw %bx, %es
    shrl $28, %ebx
    movb %es:(%bx), %al
    popl %ebx
    clc
    ret

# In a stream, the bytes [ESI, ESI + ECX) the walk reads next (at most FieldBytes of them,
# none past the end) must all be in the ring; when they are not, CF is set and a pause is
# played in their place, after which the walk tries again from where it was. Every
# register kept. Called only while streaming.
hold_bytes:
    pushal
    cmpl $FieldBytes, %ecx
    jbe 1f
    movl $FieldBytes, %ecx
1:  addl %esi, %ecx
    cmpl data_end, %ecx
    jbe 2f
    movl data_end, %ecx
2:  cmpl %ecx, %esi
    jae 8f
    lesw stream_offset, %bx
    cmpl %es:StreamBase(%bx), %esi
    jae 3f
    call ring_restart
    jmp 7f
3:  cmpl %es:StreamFilled(%bx), %ecx
    jbe 8f
    call ring_underrun
7:  popal
    stc
    ret
8:  popal
    clc
    ret

# ES:BX = the stream block. The walk needs ESI, which has left the ring (a repeat's start):
# the caller is to start the ring again there.
ring_restart:
    movl %esi, %es:StreamRestartAt(%bx)
# The bytes needed are not in the ring yet: silence, counted, never bytes left from before.
ring_underrun:
    incw %es:StreamUnderruns(%bx)
    call pause_output
    stc
    ret

# In a stream, ECX (the samples still to play from ESI) cut to one transfer the ring holds:
# inside [base, filled), not past the ring's end, at most a quarter of the ring so that the
# caller can refill the rest meanwhile. A run that filled cuts short still plays when it
# lasts a long output or is a quarter of the ring; shorter, CF is set and a pause played
# instead, so that a caller just behind does not cost an interrupt for every few samples.
# EAX, EBX, EDX changed.
ring_run:
    lesw stream_offset, %bx
    cmpl %es:StreamBase(%bx), %esi
    jb ring_restart
    movl %es:StreamFilled(%bx), %eax
    subl %esi, %eax
    jbe ring_underrun
    cmpl %eax, %ecx
    jbe 2f
    movl %eax, %ecx
    movb time_constant, %al
    negb %al
    movzbl %al, %eax
    jnz 1f
    movb $1, %ah                # 256 - 0
1:  mull %ecx
    cmpl $LongOutput, %eax
    jae 2f
    movl ring_mask, %eax
    shrl $2, %eax
    cmpl %eax, %ecx
    jbe ring_underrun
2:  movl ring_mask, %eax
    incl %eax
    shrl $2, %eax
    cmpl %eax, %ecx
    jbe 3f
    movl %eax, %ecx
3:  movl %esi, %eax
    andl ring_mask, %eax
    subl ring_mask, %eax
    negl %eax
    incl %eax                   # to the ring's end
    cmpl %eax, %ecx
    jbe 4f
    movl %eax, %ecx
4:  clc
    ret

# The next output of the voice; in a stream, then the offsets the caller must keep: the
# transfer in flight, else the next byte the walk reads, and an open loop's start.
next_output:
    call advance
    cmpb $0, streaming
    je 3f
    cmpb $0, playing
    je 3f
    lesw stream_offset, %bx
    movl chunk, %eax
    cmpb $OutputTransfer, output_kind
    jne 1f
    movzwl transfer_count, %edx
    incl %edx
    subl %edx, %eax
    jmp 2f
1:  cmpl $0, chunk_left
    jne 2f
    movl block_at, %eax
2:  movl %eax, %es:StreamNeedFrom(%bx)
    movl $NoOffset, %eax
    cmpb $0, repeat_active
    je 4f
    movl repeat_at, %eax
4:  movl %eax, %es:StreamLoopFrom(%bx)
3:  ret

# The little-endian word at ESI into AX; ESI kept.
get_word:
    call get_byte
    jc 1f
    movb %al, %ah
    incl %esi
    call get_byte
    decl %esi
    jc 1f
    xchgb %al, %ah
1:  ret

# Go on with the voice: the rest of the current samples, else the next blocks until one
# gives the card something to do or the data ends.
advance:
    movl chunk_left, %ecx
    testl %ecx, %ecx
    jnz transfer_samples
    cmpb $0, walk_left
    je pause_output
    movl block_at, %esi
    cmpb $0, streaming
    je 1f
    movl $4, %ecx
    call hold_bytes
    jc held_back
1:  decb walk_left
    call get_byte
    jc output_ended
    movb %al, %bl
    testb %bl, %bl
    jz output_ended
    incl %esi
    call get_byte
    jc output_ended
    movzbl %al, %ecx
    incl %esi
    call get_byte
    jc output_ended
    movb %al, %ch
    incl %esi
    call get_byte
    jc output_ended
    movzbl %al, %eax
    shll $16, %eax
    orl %eax, %ecx
    incl %esi
    # A block whose length reaches past the loaded bytes (a voice cut short) ends with them.
    movl data_end, %eax
    subl %esi, %eax
    cmpl %eax, %ecx
    jbe 1f
    movl %eax, %ecx
1:  cmpb $0, streaming
    je 2f
    call hold_bytes             # the fields its kind reads
    jc held_back
2:  movl %esi, %eax
    addl %ecx, %eax
    movl %eax, block_at
    cmpb $1, %bl
    je block_sound
    cmpb $2, %bl
    je block_continuation
    cmpb $3, %bl
    je block_silence
    cmpb $4, %bl
    je block_marker
    cmpb $6, %bl
    je block_repeat
    cmpb $7, %bl
    je block_repeat_end
    cmpb $8, %bl
    je block_extended
    cmpb $9, %bl
    je block_new_format
    jmp advance                 # text, and types we do not know: passed over
held_back:
    ret

block_sound:
    cmpl $2, %ecx
    jb samples_unplayable
    call get_byte
    movb %al, %dl
    incl %esi
    call get_byte
    incl %esi
    subl $2, %ecx
    xorb %dh, %dh
    cmpb $0, extended_pending
    je 1f
    movb $0, extended_pending
    movb extended_time_constant, %dl
    movb extended_pack, %al
    movb extended_mode, %dh
1:  testb %al, %al              # packed (ADPCM) data: not for this driver
    jnz samples_unplayable
    testb %dh, %dh              # stereo
    jnz samples_unplayable
    movb %dl, time_constant
samples_playable:
    movb $1, format_known
    movl %esi, chunk
    movl %ecx, chunk_left
    # Counted for the whole block here: where the DMA page splits it does not matter.
    movl %ecx, %eax
    movb time_constant, %bl
    call count_output
    jmp advance
samples_unplayable:
    movb $0, format_known
    jmp advance

block_continuation:
    cmpb $0, format_known
    je advance
    jmp samples_playable

block_silence:
    cmpl $3, %ecx
    jb advance
    call get_word
    movw %ax, %di
    addl $2, %esi
    call get_byte
    movb %al, %ah
    call start_silence
    movb $1, repeat_heard
    movb %ah, %bl
    movzwl %di, %eax
    incl %eax
    call count_output
    ret

# The pause that gives the interrupted program its share; it is no sound of the voice, so
# a loop of nothing but pauses is still left.
pause_output:
    movb $WalkBudget, walk_left
    movb $PauseTimeConstant, %ah
    movw $PauseSamples - 1, %di
    jmp start_silence

# A silence of DI + 1 samples at time constant AH; AX and DI kept.
start_silence:
    pushw %ax
    movb $CmdTimeConstant, %al
    call dsp_write
    movb %ah, %al
    call dsp_write
    movb $CmdSilence, %al
    call dsp_write
    movw %di, %ax
    call dsp_write
    movb %ah, %al
    call dsp_write
    movb $OutputSilence, output_kind
    popw %ax
    ret

# An output of EAX samples at time constant BL given to the card: a long one renews the
# walk's budget, and each counts towards the loop pass playing. EAX, EDX changed.
count_output:
    pushl %ebx
    negb %bl
    movzbl %bl, %ebx
    testl %ebx, %ebx
    jnz 1f
    movl $256, %ebx             # 256 - 0
1:  mull %ebx
    popl %ebx
    cmpl $LongOutput, %eax
    jb 2f
    movb $WalkBudget, walk_left
2:  subl %eax, pass_time_wanted
    jae 3f
    movl $0, pass_time_wanted
3:  ret

block_marker:
    cmpl $2, %ecx
    jb advance
    call get_word
    # A marker of 0 would read as the end of output while the voice still plays.
    testw %ax, %ax
    jz advance
    call put_status
    jmp advance

block_repeat:
    cmpl $2, %ecx
    jb advance
    call get_word
    movw %ax, repeat_count
    movl block_at, %eax
    movl %eax, repeat_at
    movb $1, repeat_active
    movb $0, repeat_heard
    movl $LongOutput, pass_time_wanted
    jmp advance

# The blocks between repeat and repeat end play count + 1 times, FFFFh for ever; a loop
# that gave the card nothing to do is left, since repeating it would never end.
block_repeat_end:
    cmpb $0, repeat_active
    je advance
    cmpb $0, repeat_heard
    je 2f
    movw repeat_count, %ax
    cmpw $0xFFFF, %ax
    je 1f
    testw %ax, %ax
    jz 2f
    decw %ax
    movw %ax, repeat_count
1:  movb $0, repeat_heard
    movl repeat_at, %eax
    movl %eax, block_at
    # Each pass starts with the whole budget, and one that played less than a long output
    # is followed by a pause.
    movb $WalkBudget, walk_left
    cmpl $0, pass_time_wanted
    movl $LongOutput, pass_time_wanted
    jne pause_output
    jmp advance
2:  movb $0, repeat_active
    jmp advance

# Rate and format for the sound block that follows: the time constant's high byte is the
# 8-bit one.
block_extended:
    cmpl $4, %ecx
    jb advance
    call get_word
    movb %ah, extended_time_constant
    addl $2, %esi
    call get_byte
    movb %al, extended_pack
    incl %esi
    call get_byte
    movb %al, extended_mode
    movb $1, extended_pending
    jmp advance

# Sample rate, bits, channels and format code ahead of the samples; only 8-bit unsigned
# mono is played.
block_new_format:
    movb $0, extended_pending
    cmpl $12, %ecx
    jb samples_unplayable
    call get_word
    movzwl %ax, %ebx
    addl $2, %esi
    call get_word
    shll $16, %eax
    orl %eax, %ebx
    addl $2, %esi
    call get_byte
    movb %al, %dl
    incl %esi
    call get_byte
    movb %al, %dh
    incl %esi
    call get_word
    addl $6, %esi
    subl $12, %ecx
    cmpb $8, %dl
    jne samples_unplayable
    cmpb $1, %dh
    jne samples_unplayable
    testw %ax, %ax
    jnz samples_unplayable
    testl %ebx, %ebx
    jz samples_unplayable
    # Time constant 256 - 1000000 / rate, the quotient rounded so that the rate played is
    # the nearest the card has, held to what fits a byte.
    movl %ebx, %eax
    shrl $1, %eax
    addl $1000000, %eax
    xorl %edx, %edx
    divl %ebx
    cmpl $256, %eax
    jbe 1f
    movl $256, %eax
1:  testl %eax, %eax
    jnz 2f
    incl %eax
2:  movw $256, %dx
    subw %ax, %dx
    movb %dl, time_constant
    jmp samples_playable

# Start the next transfer of the current samples: never across a 64 KiB page, which the
# DMA controller cannot cross.
transfer_samples:
    movl chunk, %esi
    cmpb $0, streaming
    je 2f
    call ring_run
    jc held_back
2:  call linear_of
    movl %ebx, %edi
    movl %edi, %eax
    andl $0xFFFF, %eax
    movl $0x10000, %edx
    subl %eax, %edx
    cmpl %edx, %ecx
    jbe 1f
    movl %edx, %ecx
1:  addl %ecx, chunk
    subl %ecx, chunk_left
    movb $1, repeat_heard
    movb $OutputTransfer, output_kind
    # The DMA channel: memory to the card, one pass of ECX bytes from EDI.
    movzbw sb_dma, %bx
    movb %bl, %al
    orb $4, %al
    outb %al, $DmaMask
    xorb %al, %al
    outb %al, $DmaFlipFlop
    movb %bl, %al
    orb $DmaSingleRead, %al
    outb %al, $DmaMode
    movw %bx, %dx
    shlw $1, %dx
    movl %edi, %eax
    outb %al, %dx
    movb %ah, %al
    outb %al, %dx
    incw %dx
    movl %ecx, %eax
    decl %eax
    movw %ax, transfer_count
    outb %al, %dx
    movb %ah, %al
    outb %al, %dx
    movb dma_page_ports(%bx), %dl
    xorb %dh, %dh
    movl %edi, %eax
    shrl $16, %eax
    outb %al, %dx
    movb %bl, %al
    outb %al, $DmaMask
    # The DSP: rate, then 8-bit single-cycle output of the same count.
    movb $CmdTimeConstant, %al
    call dsp_write
    movb time_constant, %al
    call dsp_write
    movb $CmdDma8Single, %al
    call dsp_write
    movl %ecx, %eax
    decl %eax
    call dsp_write
    movb %ah, %al
    call dsp_write
    ret

output_ended:
    movb $0, playing
    call mask_dma
    xorw %ax, %ax
    call put_status
    ret

# ---------------------------------------------------------------------------------------
# The card's interrupt: the end of a transfer or of a silence. It runs on the driver's own
# stack, so the interrupted program lends only the few bytes pushed before the switch.

irq_handler:
    pushw %ds
    pushw %ax
    movw %cs, %ax
    movw %ax, %ds
    movw %ss, saved_ss
    movw %sp, saved_sp
    movw %ax, %ss
    movw $stack_top, %sp
    pushal
    pushw %es
    movw %ax, %es
    cld
    # IRQ 7 and 15 also arrive when a request vanished before it was served; those are not
    # the card's, and the controller that reported one must not be sent an end.
    movb sb_irq, %al
    andb $7, %al
    cmpb $7, %al
    jne 2f
    movb $PicReadIsr, %al
    movw $PicMaster, %dx
    cmpb $8, sb_irq
    jb 1f
    movw $PicSlave, %dx
1:  outb %al, %dx
    inb %dx, %al
    movb %al, %ah
    movb $PicReadIrr, %al       # back to what a read of the port usually returns
    outb %al, %dx
    testb $0x80, %ah
    jnz 2f
    cmpw $PicSlave, %dx
    jne irq_return
    movb $PicEoi, %al
    outb %al, $PicMaster
    jmp irq_return
2:  movw sb_base, %dx
    addw $DspReadStatus, %dx
    inb %dx, %al
    cmpb $0, playing
    je 6f
    # The card's request ends the transfer, however the channel's count reads then: an
    # 8237 has counted down to FFFFh, others read the count as programmed. A count partway
    # means a late request from an output stopped before; so may the count as programmed,
    # when one is due.
    cmpb $OutputTransfer, output_kind
    jne 5f
    xorb %al, %al
    outb %al, $DmaFlipFlop
    movzbw sb_dma, %dx
    shlw $1, %dx
    incw %dx
    inb %dx, %al
    movb %al, %ah
    inb %dx, %al
    xchgb %al, %ah
    cmpw $0xFFFF, %ax
    je 5f
    cmpw transfer_count, %ax
    jne 6f
    cmpb $0, late_request
    jne 6f
5:  call next_output
    jmp 3f
6:  movb $0, late_request
3:  movb $PicEoi, %al
    cmpb $8, sb_irq
    jb 4f
    outb %al, $PicSlave
4:  outb %al, $PicMaster
irq_return:
    popw %es
    popal
    movw saved_ss, %ss
    movw saved_sp, %sp
    popw %ax
    popw %ds
    iret

# ---------------------------------------------------------------------------------------

    .section .data
blaster_name:       .ascii "BLASTER="
dma_page_ports:     .byte 0x87, 0x83, 0x81, 0x82
sb_base:            .word 0x220
sb_irq:             .byte 7
sb_dma:             .byte 1
dsp_major:          .byte 0
ready:              .byte 0
playing:            .byte 0
status_known:       .byte 0
irq_vector:         .byte 0
irq_bit:            .byte 0
irq_was_masked:     .byte 0
cascade_was_masked: .byte 0
time_constant:      .byte 0
format_known:       .byte 0
extended_pending:   .byte 0
extended_time_constant: .byte 0
extended_pack:      .byte 0
extended_mode:      .byte 0
repeat_active:      .byte 0
repeat_heard:       .byte 0
output_kind:        .byte 0
late_request:       .byte 0     # a request from a stopped output may still come
probe_hit:          .byte 0     # the line the probe's interrupt came on
probe_irqs:         .byte 9, 3, 5, 7, 10
walk_left:          .byte 0     # block headers the walk may still read
streaming:          .byte 0     # the voice comes through the caller's ring (function 10)
    .balign 2
result:             .word 0
pic_mask_port:      .word 0
status_value:       .word 0
repeat_count:       .word 0
saved_ss:           .word 0
saved_sp:           .word 0
transfer_count:     .word 0     # the count the channel was given, one less than the bytes
status_offset:      .word 0     # with status_segment: the far pointer lesw reads
status_segment:     .word 0
old_vector:         .word 0, 0
stream_offset:      .word 0     # with stream_segment: the caller's stream block
stream_segment:     .word 0
    .balign 4
block_at:           .long 0     # linear address of the next block header
data_end:           .long 0     # linear address just past the loaded data
chunk:              .long 0     # next samples to transfer
chunk_left:         .long 0
repeat_at:          .long 0
pass_time_wanted:   .long 0     # microseconds this pass of the loop is short of a long output
probe_saved:        .long 0, 0, 0, 0, 0     # the vectors the probe borrows
ring_linear:        .long 0     # linear address of the ring's first byte
ring_mask:          .long 0     # ringBytes - 1
