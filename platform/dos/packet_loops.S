// The fast loops of the line-delta and byte-run chunks on DOS: player/machine.h's
// screenDeltaPackets(Block) and screenRunPackets(Block), entered by a 32-bit near call
// with the block (segment, size) on the stack. They walk the program-wide packetWalk and
// leave it on a packet's or a line's start for the decoder's careful loop
// (player/fli.cpp's finishWalk), which clips; the host's loops are in
// platform/host/machine_host.cpp.
//
// Registers through both loops: FS:SI the body, ES:DI the screen, BX the packets left on
// the line, DX the chunk's end, BP the last start of a packet that needs no look at its
// length, CX the count with CH kept 0 (the upper halves of ESI, EDX and ECX 0 too, for
// the sums near the chunk's end and the line delta's jump on its count). A line whose packets cannot reach past the screen
// whatever they hold runs without the screen check (the U loop), others with it (C), and
// the chunk's last bytes with a look at each packet's length (T).

    .code16

// PacketWalk (player/machine.h), six words.
#define WalkAt packetWalk
#define WalkEnd (packetWalk + 2)
#define WalkPackets (packetWalk + 4)
#define WalkPosition (packetWalk + 6)
#define WalkLineStart (packetWalk + 8)
#define WalkLineEnd (packetWalk + 10)

#define ScreenSegment 0xA000
#define ScreenWidth 320
#define ScreenBytes 64000
// The most bytes one packet takes from the body: skip and count, then 127 to copy (line
// delta), or count and 128 to copy (byte run). A packet starting at least this far from
// the chunk's end needs no look at its length.
#define PacketMostBytes 129
// The most a packet writes (128 bytes); one starting no later than this stays on screen.
#define LastSafePacketStart (ScreenBytes - 128)
// Where a walk may start: past it, the 16-bit sums of a skip could wrap round.
#define PositionLimit (ScreenBytes + 256)
// The most a line-delta packet can move the screen position: skip 255, fill 128.
#define DeltaPacketReach 383
// Lines of up to this many packets that start high enough on the screen are let through
// by two comparisons.
#define FewPackets 16

// The C++ frame, the checks every walk passes first, FS on the body and the walk's
// registers loaded. A walk that breaks them goes to \refused untouched; \load (LOAD_LONG
// or LOAD_WORD) is how the chunk's offsets are loaded.
.macro WALK_ENTER refused, load
    pushl %ebp
    movl %esp, %ebp
    pushl %edi
    pushl %esi
    pushl %ebx
    cmpw $0, 8(%ebp)                  // an invalid block
    je \refused
    movw WalkEnd, %ax
    cmpw %ax, 10(%ebp)                // the chunk's end past the block's
    jb \refused
    cmpw WalkAt, %ax
    jb \refused
    cmpw $PositionLimit - 1, WalkPosition  // a skip would wrap round to the top
    ja \refused
    cmpw $ScreenBytes, WalkLineEnd
    jbe 1f
    movw $ScreenBytes, WalkLineEnd
1:
    movw 8(%ebp), %ax
    movw %ax, %fs
    \load WalkAt, si
    \load WalkEnd, dx
    movw WalkPosition, %di
    movw WalkPackets, %bx
    movw %dx, %ax
    subw $PacketMostBytes, %ax
    jae 1f
    xorw %ax, %ax
1:
    pushw %bp
    movw %ax, %bp
    pushw %es
    movw $ScreenSegment, %ax
    movw %ax, %es
.endm

.macro LOAD_LONG from, to
    movzwl \from, %e\to
.endm
.macro LOAD_WORD from, to
    movw \from, %\to
.endm

// The walk stored back where the loop stopped, and the C++ frame left.
.macro WALK_LEAVE refused
    popw %es
    popw %bp
    movw %si, WalkAt
    movw %di, WalkPosition
    movw %bx, WalkPackets
\refused:
    popl %ebx
    popl %esi
    popl %edi
    popl %ebp
    retl
.endm

// The end of a packet: on along the line in \loop, else to the next line (\line), which
// the last loop of a function falls into.
.macro NEXT_PACKET loop, line, fall=0
    decw %bx
    jnz \loop
  .if !\fall
    jmp \line
  .endif
.endm

// CL bytes from FS:SI to ES:DI, or of AL (AH a copy of it) at ES:DI, as the odd byte and
// then words.
.macro COPY_WORDS
    shrw $1, %cx
    jnc 1f
    movsb %fs:(%si), %es:(%di)
1:
    rep movsw %fs:(%si), %es:(%di)
.endm
.macro FILL_WORDS
    movb %al, %ah
    shrw $1, %cx
    jnc 1f
    stosb
1:
    rep stosw
.endm

// The same with the odd byte, the odd word, then double words, a fill's value spread to
// all four bytes of EAX. Two instructions more than words take, which a copy gains back
// from LongCopyBytes on.
.macro COPY_LONGS
    shrw $1, %cx
    jnc 1f
    movsb %fs:(%si), %es:(%di)
1:
    shrw $1, %cx
    jnc 2f
    movsw %fs:(%si), %es:(%di)
2:
    rep movsl %fs:(%si), %es:(%di)
.endm
.macro FILL_LONGS
    shrw $1, %cx
    jnc 1f
    stosb
1:
    shrw $1, %cx
    jnc 2f
    stosw
2:
    rep stosl
.endm

// The shortest copy that double words move in fewer instructions than words, whatever
// its two low bits.
#define LongCopyBytes 12

// A loop over a line delta's packets (skip, count): its skip added and the screen looked
// at when \screen, then one jump on the count through the loop's table: a copy of fewer
// than LongCopyBytes by words, a longer one by double words, a negative count (80h and
// up) to the fill, negated into its length on the way.
.macro DELTA_LOOP name, screen, fall=0
.Ld\name:
    cmpw %bp, %si
    ja .LdT
.Ld\name\()first:
    lodsw %fs:(%si), %ax
    movb %al, %cl
    addw %cx, %di
  .if \screen
    cmpw $LastSafePacketStart, %di
    ja .Ldscreen
  .endif
    movb %ah, %cl
    jmp *.Ld\name\()table(,%ecx,2)
.Ld\name\()words:
    COPY_WORDS
    NEXT_PACKET .Ld\name, .Ldline
.Ld\name\()longs:
    COPY_LONGS
    NEXT_PACKET .Ld\name, .Ldline
.Ld\name\()negative:
    negb %cl
.Ld\name\()fill:
    lodsb %fs:(%si), %al
    FILL_WORDS
    NEXT_PACKET .Ld\name, .Ldline, \fall
    .pushsection .rodata._Z18screenDeltaPackets5Block.\name, "a", @progbits
    .balign 2
.Ld\name\()table:
    .rept LongCopyBytes
    .word .Ld\name\()words
    .endr
    .rept 128 - LongCopyBytes
    .word .Ld\name\()longs
    .endr
    .rept 128
    .word .Ld\name\()negative
    .endr
    .popsection
.endm

    .section .text._Z18screenDeltaPackets5Block, "ax", @progbits
    .globl _Z18screenDeltaPackets5Block
// void screenDeltaPackets(Block body)
_Z18screenDeltaPackets5Block:
    WALK_ENTER .Ldrefused, LOAD_LONG
    xorl %ecx, %ecx
    testw %bx, %bx
    jnz .LdC
    jmp .Ldline
    DELTA_LOOP C, 1
// The chunk's last bytes: the packet's header, then a copy's data, seen to lie inside it;
// few packets come here, so they go by words.
.LdT:
    leal 3(%esi), %eax
    cmpl %edx, %eax
    ja .Ldout
    lodsw %fs:(%si), %ax
    movb %al, %cl
    addw %cx, %di
    cmpw $LastSafePacketStart, %di
    ja .Ldscreen
    movb %ah, %cl
    negb %cl
    jg .LdCfill
    movb %ah, %cl
    leal (%esi,%ecx), %eax
    cmpl %edx, %eax
    ja .Ldcut
    COPY_WORDS
    NEXT_PACKET .LdC, .Ldline
    DELTA_LOOP U, 0, 1
// The next line: its packet count, and which loop may run it. A count that leaves the
// line's first packet clear of the chunk's last bytes spares that packet's look.
.Ldline:
    movw WalkLineStart, %di
    cmpw WalkLineEnd, %di
    jae .Ldout
    cmpw %bp, %si
    jae .Ldlinetail
    lodsb %fs:(%si), %al
    movb %al, %bl
    addw $ScreenWidth, WalkLineStart
    decb %al
    cmpb $FewPackets - 1, %al
    ja 1f
    cmpw $ScreenBytes - FewPackets * DeltaPacketReach, %di
    jbe .LdUfirst
    jmp .LdCfirst
1:
    testb %bl, %bl
    jz .Ldline
    imulw $DeltaPacketReach, %bx, %ax
    jc .LdCfirst
    addw %di, %ax
    jc .LdCfirst
    cmpw $ScreenBytes, %ax
    jbe .LdUfirst
    jmp .LdCfirst
// The same near the chunk's end, every packet then looked at.
.Ldlinetail:
    cmpw %dx, %si
    jae .Ldout
    lodsb %fs:(%si), %al
    movb %al, %bl
    addw $ScreenWidth, WalkLineStart
    testb %al, %al
    jz .Ldline
    jmp .LdC
// A copy cut short by the chunk's end, or a packet near the screen's end: back to the
// packet's start for the careful loop.
.Ldcut:
    movb %fs:-2(%si), %cl
.Ldscreen:
    subw %cx, %di
    subw $2, %si
.Ldout:
    WALK_LEAVE .Ldrefused

// A loop over a byte run's packets (count): a run has no skip, so a line of n packets
// writes at most 128 n bytes. Its packets are long (a first frame's runs of one colour),
// so they go as double words. \screen adds the screen's look, and the entry past the
// length's look (.LrCbody) that the tail takes.
.macro RUN_LOOP name, screen, fall=0
.Lr\name:
    cmpw %bp, %si
    ja .Lrtail
  .if \screen
.Lr\name\()body:
    cmpw $LastSafePacketStart, %di
    ja .Lrout
  .endif
    lodsb %fs:(%si), %al
    movb %al, %cl
    testb %al, %al
    js .Lr\name\()copy
    movzbl %fs:(%si), %eax
    incw %si
    imull $0x01010101, %eax, %eax
    FILL_LONGS
    NEXT_PACKET .Lr\name, .Lrline
.Lr\name\()copy:
    negb %cl
    COPY_LONGS
    NEXT_PACKET .Lr\name, .Lrline, \fall
.endm

    .section .text._Z16screenRunPackets5Block, "ax", @progbits
    .globl _Z16screenRunPackets5Block
// void screenRunPackets(Block body)
_Z16screenRunPackets5Block:
    WALK_ENTER .Lrrefused, LOAD_WORD
    xorw %cx, %cx
    testw %bx, %bx
    jnz .LrC
    jmp .Lrline
    RUN_LOOP C, 1
    RUN_LOOP U, 0, 1
.Lrline:
    movw WalkLineStart, %di
    cmpw WalkLineEnd, %di
    jae .Lrout
    cmpw %dx, %si
    jae .Lrout
    lodsb %fs:(%si), %al
    movb %al, %bl
    addw $ScreenWidth, WalkLineStart
    testb %al, %al
    jz .Lrline
    movw %bx, %ax
    shlw $7, %ax
    addw %di, %ax
    jc .LrC
    cmpw $ScreenBytes, %ax
    jbe .LrU
    jmp .LrC
// The chunk's last bytes: the packet, with its fill value or all its copy's data, seen
// to lie inside the chunk.
.Lrtail:
    movw %dx, %ax
    subw %si, %ax
    jz .Lrout
    movb %fs:(%si), %cl
    testb %cl, %cl
    js 1f
    movb $0, %cl
    cmpw $2, %ax
    jb .Lrout
    jmp .LrCbody
1:
    negb %cl
    incw %cx
    cmpw %cx, %ax
    movb $0, %cl
    jb .Lrout
    jmp .LrCbody
.Lrout:
    WALK_LEAVE .Lrrefused

    .section .note.GNU-stack, "", @progbits
