/* The layout of the real-mode stub: MZ header, image and the regions behind it.
 *
 * The stub runs in the tiny model: the header starts it with CS = DS = ES = SS = its PSP, so every
 * link address is an offset from the PSP and the image begins at 0x100. The header is written here
 * from the image's own size, so it always describes the stub file exactly and the loader never
 * loads an appended archive as program. What lies behind the image is reserved only through the
 * header's minimum allocation; nothing of it is in the file.
 *
 * Near segment (DS), behind the image, from its end rounded up to a paragraph:
 *   1024 bytes: .bss (path_buffer at 0, pattern_buffer at 80, then the run's and the block's
 *               records and the rest of .bss), then the stack, which grows down from the area's
 *               end
 *   896 bytes:  the decoding tables and crc_table (TableRegion), reached by near pointers
 * Far regions, each 64 KB at offset 0 of its own segment:
 *   directory_buffer, input window (GS), output buffer
 * 0x40 + 0x38 + 3 * 0x1000 = 0x3078 paragraphs beyond the image: the header's minimum allocation.
 *
 * The near area is 1024 bytes, not 512: compiled 16-bit code pushes 4 bytes at a time, and the
 * deepest call chain (walk, extraction, block reader, decoder, table build) needs about 200 bytes
 * of stack beside the 420 bytes of .bss (the buffers, RunState, the block's StreamState and its bit
 * window), plus room for the interrupt handlers that run on this stack; the stack probe test
 * measures it under DOSBox. The tables sit in the
 * near segment, behind the stack, and the core reaches them through a plain TableRegion*: while a
 * block decodes, the window (GS), the output buffer (FS) and the tables are all in use, and ES
 * must stay equal to DS for string moves, so no segment register is left for far tables.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos_start)

SECTIONS
{
  /* 32 bytes at file offset 0, never loaded. Initial CS = SS = 0xFFF0 relative to the load
   * segment (PSP + 0x10) is the PSP itself. */
  .mz_header 0 : AT(0)
  {
    SHORT(0x5A4D)                            /* "MZ" */
    SHORT(__stub_file_bytes % 512)           /* bytes in the last page; 0: a full page */
    SHORT((__stub_file_bytes + 511) / 512)   /* pages, the last one partial */
    SHORT(0)                                 /* relocation entries */
    SHORT(2)                                 /* header paragraphs */
    SHORT(__beyond_image_paragraphs)         /* minimum allocation beyond the image */
    SHORT(0xFFFF)                            /* maximum allocation */
    SHORT(0xFFF0)                            /* SS */
    SHORT(__stack_top)                       /* SP */
    SHORT(0)                                 /* checksum, not used */
    SHORT(dos_start)                         /* IP */
    SHORT(0xFFF0)                            /* CS */
    SHORT(0x1C)                              /* relocation table offset: empty table */
    SHORT(0)                                 /* overlay number */
    SHORT(0)
    SHORT(0)
  }

  /* The fixed texts come first and in their order (the record fixed_texts, or a program's own
   * .fixed_texts section), then builtin_name at image offset 0x74 (file offset 0x94), where
   * sfxpack fills it. The entry follows at image offset 0x81. */
  .image 0x100 : AT(0x20)
  {
    KEEP(*(.rodata.fixed_texts))
    KEEP(*(.data.builtin_name .bss.builtin_name))
    KEEP(*(.fixed_texts))
    . = 0x81;  /* relative to the section: image offset 0x81 */
    KEEP(*(.text.dos_start))
    *(.text .text.*)
    __text_end = .;
    *(.rodata .rodata.*)
    *(.data .data.*)
    __image_end = .;
  }
  __stub_file_bytes = __image_end - 0x100 + 0x20;

  /* Static constructors would land here, and nothing runs them. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are never run in the DOS stub")

  __near_area = ALIGN(__image_end, 16);
  .bss __near_area (NOLOAD) :
  {
    __bss_start = .;
    *(.bss.path_buffer)
    *(.bss.pattern_buffer)
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  __stack_top = __near_area + 1024;
  dos_table_area = __stack_top;
  __far_regions = dos_table_area + 896;

  /* Paragraphs from the PSP to each far region, added to CS at run time. */
  dos_directory_paragraph = __far_regions / 16;
  dos_window_paragraph = dos_directory_paragraph + 0x1000;
  dos_output_paragraph = dos_directory_paragraph + 0x2000;
  __beyond_image_paragraphs = (__far_regions + 3 * 0x10000 - __near_area) / 16;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.rel.*) *(.got .got.plt .plt) }
}

ASSERT(dos_start == 0x181, "the entry must stand at image offset 0x81")
ASSERT(builtin_name == 0x174, "builtin_name must stand at image offset 0x74, file offset 0x94")
ASSERT(__beyond_image_paragraphs == 0x3078, "the regions must need exactly 0x3078 paragraphs")
/* 768 bytes of stack once held RunState, StreamState and the bit window too, 208 bytes now in .bss. */
ASSERT(__bss_end + 560 <= __stack_top, ".bss leaves less than 560 bytes of stack in the near area")
ASSERT(__far_regions <= 0x10000, "the near segment must end within 64 KB")
