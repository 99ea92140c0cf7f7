/* The layout of SELFEXT.EXE: MZ header, image and the memory behind it.
 *
 * The stub runs in the tiny model: the header starts it with CS = DS = ES = SS = its PSP, so
 * every link address is an offset from the PSP and the image begins at 0x100. The header is
 * written here from the image's own size, so it always describes the stub file exactly and the
 * loader never loads an appended archive as program. What lies behind the image is reserved only
 * through the header's minimum allocation; nothing of it is in the file.
 *
 * Near segment, behind the image, from its end rounded up to a paragraph:
 *   512 bytes: path_buffer at 0, pattern_buffer at 80, the stack, which grows down to them, and
 *              the state record at the top (dos8086/layout.inc)
 *   896 bytes: the three decoding tables of 128 bytes and crc_table
 * Far regions, each 64 KB at offset 0 of its own segment:
 *   directory_buffer, input window, output buffer
 * 0x20 + 0x38 + 3 * 0x1000 = 0x3058 paragraphs beyond the image: the header's minimum allocation.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(entry)

SECTIONS
{
  /* 32 bytes at file offset 0, never loaded. Initial CS = SS = 0xFFF0 relative to the load
   * segment (PSP + 0x10) is the PSP itself. */
  .mz_header 0 : AT(0)
  {
    SHORT(0x5A4D)                            /* "MZ" */
    SHORT(stub_file_bytes % 512)             /* bytes in the last page; 0: a full page */
    SHORT((stub_file_bytes + 511) / 512)     /* pages, the last one partial */
    SHORT(0)                                 /* relocation entries */
    SHORT(2)                                 /* header paragraphs */
    SHORT(beyond_image_paragraphs)           /* minimum allocation beyond the image */
    SHORT(0xFFFF)                            /* maximum allocation */
    SHORT(0xFFF0)                            /* SS */
    SHORT(stack_top)                         /* SP */
    SHORT(0)                                 /* checksum, not used */
    SHORT(entry)                             /* IP */
    SHORT(0xFFF0)                            /* CS */
    SHORT(0x1C)                              /* relocation table offset: empty table */
    SHORT(0)                                 /* overlay number */
    SHORT(0)
    SHORT(0)
  }

  .image 0x100 : AT(0x20)
  {
    *(.text)
    image_end = .;
  }
  stub_file_bytes = image_end - 0x100 + 0x20;

  near_area = ALIGN(image_end, 16);
  path_buffer = near_area;
  pattern_buffer = near_area + 80;
  state = near_area + 512 - state_record_bytes;
  stack_top = state;
  run_table = near_area + 512;
  distance_table = run_table + 128;
  length_table = run_table + 256;
  crc_table = run_table + 384;
  far_regions = run_table + 896;
  directory_paragraph = far_regions / 16;
  beyond_image_paragraphs = (far_regions + 3 * 0x10000 - near_area) / 16;

  /DISCARD/ : { *(.data) *(.bss) *(.comment) *(.note .note.*) }
}

ASSERT(entry == 0x181, "the entry must stand at image offset 0x81")
ASSERT(beyond_image_paragraphs == 0x3058, "the memory behind the image must be 0x3058 paragraphs")
ASSERT(far_regions % 16 == 0, "the far regions start on a paragraph")
ASSERT(far_regions <= 0x10000, "the near segment must end within 64 KB")
