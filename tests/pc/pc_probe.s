# PCPROBE, a DOS program for the emulated PC's own tests, linked at 100h like a .COM and
# given its MZ header by the test. The first letter of its command line picks a probe:
#   i  a DSP silence of 100 samples at 10 kHz; exits with the count of interrupts taken
#   d  256 samples 0 to 255 by DMA channel 1; exits with the count of interrupts taken
#   p  a DMA transfer across a 64 KiB page
#   u  an int 21h function no DOS has
# The card is the one BLASTER names in the tests: port 220h, IRQ 5, DMA 1.

    .code16
    .text
    .globl _start
_start:
    movb 0x82, %al
    cmpb $'i', %al
    je irq_probe
    cmpb $'d', %al
    je dma_probe
    cmpb $'p', %al
    je page_probe
    cmpb $'u', %al
    je unknown_probe
    movw $0x4C09, %ax
    int $0x21

irq_probe:
    call dsp_reset
    call install_irq
    movb $0x40, %al
    call dsp_write
    movb $156, %al               # 100 us a sample
    call dsp_write
    movb $0x80, %al
    call dsp_write
    movb $99, %al
    call dsp_write
    movb $0, %al
    call dsp_write
    jmp wait_and_exit

dma_probe:
    call dsp_reset
    call install_irq
    movw $buffer, %di
    xorw %ax, %ax
    movw $256, %cx
1:  stosb
    incb %al
    loop 1b
    movw %ds, %ax
    movw %ax, %bx
    shrw $12, %bx
    shlw $4, %ax
    addw $buffer, %ax
    adcb $0, %bl
    movw $255, %cx
    call program_dma
    jmp play

page_probe:
    call dsp_reset
    call install_irq
    movw $0xFFF0, %ax
    movb $1, %bl
    movw $31, %cx
    call program_dma

play:
    pushw %cx
    movb $0x40, %al
    call dsp_write
    movb $156, %al
    call dsp_write
    movb $0x14, %al
    call dsp_write
    popw %cx
    movb %cl, %al
    call dsp_write
    movb %ch, %al
    call dsp_write

wait_and_exit:
    movl $5000000, %ecx
1:  cmpw $0, irqs
    jne 2f
    decl %ecx
    jnz 1b
2:  movb $0x4C, %ah
    movb irqs, %al
    int $0x21

unknown_probe:
    movb $0x99, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21

# AX = address, BL = page, CX = bytes - 1.
program_dma:
    pushw %ax
    movb $5, %al
    outb %al, $0x0A
    outb %al, $0x0C
    movb $0x49, %al
    outb %al, $0x0B
    popw %ax
    outb %al, $0x02
    movb %ah, %al
    outb %al, $0x02
    movb %bl, %al
    outb %al, $0x83
    movb %cl, %al
    outb %al, $0x03
    movb %ch, %al
    outb %al, $0x03
    movb $1, %al
    outb %al, $0x0A
    ret

dsp_reset:
    movw $0x226, %dx
    movb $1, %al
    outb %al, %dx
    movw $40, %cx
1:  inb %dx, %al
    loop 1b
    xorb %al, %al
    outb %al, %dx
    movw $0x22E, %dx
2:  inb %dx, %al
    testb $0x80, %al
    jz 2b
    movw $0x22A, %dx
    inb %dx, %al
    ret

dsp_write:
    pushw %ax
    movw $0x22C, %dx
1:  inb %dx, %al
    testb $0x80, %al
    jnz 1b
    popw %ax
    outb %al, %dx
    ret

install_irq:
    movw $0x250D, %ax
    movw $handler, %dx
    int $0x21
    inb $0x21, %al
    andb $0xDF, %al
    outb %al, $0x21
    sti
    ret

handler:
    pushw %ax
    pushw %dx
    movw $0x22E, %dx
    inb %dx, %al
    incw %cs:irqs
    movb $0x20, %al
    outb %al, $0x20
    popw %dx
    popw %ax
    iret

irqs:
    .word 0
buffer:
    .fill 256, 1, 0
