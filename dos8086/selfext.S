# SELFEXT.EXE, the DOS stub: a real-mode program for the 8086 and every later x86.
#
# One assembly unit, one file per part of the program, so that every jump is local and the
# assembler picks its short form. The image is the fixed texts and builtin_name, then code to
# its end: whatever else the code needs (the CRC table, the decoding tables) is built at run
# time in the memory behind the image. The layout and the MZ header are in selfext.ld.
	.code16
	.arch i8086
	.text
	.include "layout.inc"
	.include "texts.S"
	.include "start.S"
	.include "command_tail.S"
	.include "console.S"
	.include "archive_load.S"
	.include "directory_walk.S"
	.include "names.S"
	.include "entry.S"
	.include "crc16.S"
	.include "block_reader.S"
	.include "bit_window.S"
	.include "chunks.S"
.ifdef STACK_PROBE
	.include "stack_probe_8086.S"    # a test build's measurement (tests/dos/stack_probe)
.endif
part_end:
	.globl entry
	# The state record's size, for the layout in selfext.ld.
	.globl state_record_bytes
	.set state_record_bytes, state_bytes
