/* dos.ld: lays a DOS program out in one 64 KiB segment and writes its MZ header.
   The segment starts at the PSP: 100h bytes of PSP, then code, constants and
   data (the file image), then static storage and the stack, which DOS gives
   us through the header's allocation fields and nothing more.
   Pass --defsym=__stack_size=N. */

OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

programSegmentPrefix = 0;       /* the PSP, as bytes at DS:0 */

SECTIONS
{
  /* The 32-byte MZ header sits right in front of the image, so that
     objcopy -O binary writes header and image as one file. The initial CS
     and SS of FFF0h are relative to the load segment (PSP + 10h): they put
     CS and SS on the PSP itself, with no relocations. */
  .header 0xE0 : {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_size % 512)                        /* bytes in the last page */
    SHORT((__file_size + 511) / 512)                /* 512-byte pages in the file */
    SHORT(0)                                        /* relocations */
    SHORT(2)                                        /* header paragraphs */
    SHORT(__alloc_paragraphs)                       /* minimum allocation */
    SHORT(__alloc_paragraphs)                       /* maximum allocation: no heap */
    SHORT(0xFFF0)                                   /* SS */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0xFFF0)                                   /* CS */
    SHORT(0x1C)                                     /* relocation table offset */
    SHORT(0)                                        /* overlay number */
    LONG(0)                                         /* padding to 32 bytes */
  }

  .text 0x100 : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array .ctors))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
    . = ALIGN(16);              /* whole paragraphs: DOS loads paragraphs */
  }
  __image_end = .;

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
    . = ALIGN(16);
  }
  .stack (NOLOAD) : {
    . += __stack_size;
    . = ALIGN(16);
    __stack_top = .;
  }

  __file_size = __image_end - ADDR(.header);
  __alloc_paragraphs = (__stack_top - __image_end) / 16;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.gnu.*) *(.debug*)
  }
}

ASSERT(_start == 0x100, "the start-up has to open the image")
ASSERT(__stack_top <= 0xFFF0, "the program does not fit in one 64 KiB segment")
