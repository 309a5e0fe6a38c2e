/* VSHARE.COM: a .COM program, loaded at offset 100h of its segment. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)
SECTIONS
{
  . = 0x100;
  .com : {
    *(.text .text.*)
    *(.data .data.*)
    *(.bss .bss.*)
  } =0
  /DISCARD/ : { *(.note*) *(.comment*) }
}
