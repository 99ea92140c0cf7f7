/* The boot disk's loader: the boot sector at 0:7C00, the rest behind it up to the manifest at
 * 0:9C00, all in segment 0; .bss from 0:9E00, never on the disk. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(boot)

SECTIONS
{
  .boot 0x7C00 : { KEEP(*(.text.boot)) }
  .text 0x7E00 : { *(.text .text.*) *(.data .data.* .rodata .rodata.*) }
  ASSERT(. <= 0x9C00, "the loader must end before the manifest")
  .bss 0x9E00 (NOLOAD) : { *(.bss .bss.*) }
  ASSERT(. <= 0xEFF0, "the loader's data must end below the environment")
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) }
}
