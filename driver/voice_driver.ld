/* The voice driver image: code from offset 0 (the entry point first), then its data, then
   zeros to exactly the length a presentation reserves for it. The interrupt handler's stack
   is the top of that padding. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(driver_entry)

DriverImageLength = 5108;
DriverStackBytes = 384;

SECTIONS
{
  . = 0;
  .image : {
    *(.text.entry)
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
    driver_used_end = .;
    . = ALIGN(2);
    stack_bottom = .;
    ASSERT(stack_bottom + DriverStackBytes <= DriverImageLength,
           "the voice driver does not fit in its 5,108 bytes with its stack");
    . = DriverImageLength;
    stack_top = .;
  } =0
  /DISCARD/ : { *(.note*) *(.comment*) *(.eh_frame*) }
}
