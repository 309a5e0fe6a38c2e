/* A DOS program image, the player's among them: a tiny-model program whose code, data,
   bss and stack share the PSP's segment, linked at 100h like a .COM but given an MZ
   header so that DOS loads exactly the image and the presentation behind it stays on
   disk. The header's CS and SS of FFF0h are relative to the load segment, i.e. the PSP
   itself, so every segment register starts equal and nothing needs relocating. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* A program may ask for another stack size with --defsym=ProgramStackBytes=N. */
StackBytes = DEFINED(ProgramStackBytes) ? ProgramStackBytes : 0x2000;
MzHeaderBytes = 32;
ImageStart = 0x100 - MzHeaderBytes;

SECTIONS
{
  .mzheader ImageStart : {
    SHORT(0x5A4D)                         /* "MZ" */
    SHORT(ImageBytes % 512)               /* bytes in the last page, 0 for a full one */
    SHORT((ImageBytes + 511) / 512)       /* pages, the last one included */
    SHORT(0)                              /* no relocations */
    SHORT(MzHeaderBytes / 16)             /* header paragraphs */
    SHORT(ExtraParagraphs)                /* bss and stack behind the image */
    SHORT(0xFFFF)                         /* start-up gives back what it does not need */
    SHORT(0xFFF0)                         /* SS: the PSP */
    SHORT(StackEnd)                       /* SP */
    SHORT(0)                              /* checksum, unused */
    SHORT(_start)                         /* IP */
    SHORT(0xFFF0)                         /* CS: the PSP */
    SHORT(MzHeaderBytes)                  /* where a relocation table would be: none */
    SHORT(0)                              /* overlay */
    LONG(ImageBytes)                      /* the image's own length, read by the player */
  }

  /* The processor check runs before anything else and must be 8086 code: a section of its
     own, so that a test can disassemble exactly it. */
  .text8086 0x100 : { KEEP(*(.text.start_up_8086)) }
  .text : { KEEP(*(.text.start_up)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /* No alignment assignment at the end of a loaded section: ld would leave the padding
     out of the file and the header would describe bytes that are not there. */
  .data : {
    InitArrayStart = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    InitArrayEnd = .;
    *(.data .data.*)
  }
  ImageEnd = .;
  ImageBytes = ImageEnd - ImageStart;

  .bss (NOLOAD) : {
    BssStart = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    BssEnd = .;
  }
  .stack (NOLOAD) : {
    StackStart = .;
    . += StackBytes;
    StackEnd = .;
  }
  ExtraParagraphs = (StackEnd - ImageEnd + 15) / 16;
  /* Paragraphs from the PSP to the top of the stack: what start-up keeps of its block. */
  ProgramParagraphs = StackEnd / 16;

  ASSERT(StackEnd <= 0xFFF0, "player image, bss and stack do not fit in 64 KiB")

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) *(.fini_array*) *(.dtors*) }
}
