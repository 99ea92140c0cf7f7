# Checksummed block I/O and the packed block reader: the block header, then a stored copy, a raw
# copy of a compressed block, or decoding followed by the two CRC verdicts.
#
# Every byte of a block that comes from the archive or goes to the output file passes through
# read_block or write_out, which fold it into the packed or the unpacked CRC. A failure anywhere
# below unpack_block (a failed transfer, a damaged stream) abandons the block at once: the stack
# is reset to where unpack_block began and unpack_block returns the failure's status word.
part_block_reader:

# read_block: reads the next stretch of the block into the window at DX, as one request of
# min(61,440 - DX, s_remaining) bytes, and folds it into the packed CRC. AX = that count, with
# ZF = 1 when it is 0: then no request is made. Requires DX <= 61,440 and DS = the window.
# read_exact: the same for a count in CX of at least 1. Both leave s_last_word for the remaining
# count: while block bytes remain unread, no byte of a bit word may lie at window offset 61,440
# or beyond; once all are read, any word may be loaded.
read_block:
	mov $window_used, %cx
	sub %dx, %cx
	cmpw $0, s_remaining + 2(%bp)    # a remaining of 65,536 or more never lowers the count
	jne 1f
	cmp s_remaining(%bp), %cx
	jbe 1f
	mov s_remaining(%bp), %cx
1:	xor %ax, %ax
	jcxz 2f
read_exact:
	mov s_archive(%bp), %bx
	mov $0x3F, %ah
	int $0x21
	jc read_failed
	cmp %cx, %ax
	jne read_failed
	sub %ax, s_remaining(%bp)
	sbbw $0, s_remaining + 2(%bp)
	mov %dx, %si
	mov s_packed_crc(%bp), %dx
	call crc16
	mov %dx, s_packed_crc(%bp)
2:	mov s_remaining(%bp), %bx
	or s_remaining + 2(%bp), %bx
	cmp $1, %bx
	sbb %bx, %bx
	or $last_word_start, %bx
	mov %bx, s_last_word(%bp)
	test %ax, %ax
	ret

# write_window, write_out: writes CX bytes from offset 0 of the window, or of the segment in AX,
# to the output file as one request (a count of 0 leaves the file unchanged), and folds them
# into the unpacked CRC. Keeps DI.
write_window:
	mov s_window_segment(%bp), %ax
write_out:
	push %ds
	mov %ax, %ds
	mov s_output(%bp), %bx
	xor %dx, %dx
	mov $0x40, %ah
	int $0x21
	jc write_failed
	cmp %cx, %ax
	jne write_failed
	xor %si, %si
	mov s_unpacked_crc(%bp), %dx
	call crc16
	mov %dx, s_unpacked_crc(%bp)
	pop %ds
	ret

# The failures, each with its status word, back to unpack_block's caller.
read_failed:
	mov $text_read, %ax
	jmp 1f
write_failed:
	mov $text_write, %ax
	jmp 1f
damaged:
	mov $text_crc, %ax
1:	mov s_unwind(%bp), %sp
	ret

# unpack_block: turns the packed block at the archive's position into the bytes of s_output.
# AX = 0 on success, or the failure's status word: " CRC" for a bad signature, a damaged stream
# or a CRC that differs, " Read" for a read that fails or comes up short, " Write" for a write
# that fails or takes less. The output file then holds, in the same order: nothing, everything
# the flushes wrote before the damage, or the complete output for a CRC; everything written
# before the transfer failed, plus any part of the failed write. The CRCs of the header bytes
# are not used. Leaves DS and ES anywhere.
unpack_block:
	mov %sp, s_unwind(%bp)
	mov s_window_segment(%bp), %ds   # for the whole block
	mov $8, %cx                      # "QVX", the method, unpacked_size
	cwd                              # at offset 0 (AX < 0x8000: a handle)
	call read_exact
	xor %si, %si
	lodsw
	cmp $0x5651, %ax                 # "QV"
	jne damaged
	lodsw
	xor $'X', %al
	jnz damaged
	shr $1, %ah                      # the method, 0 or 1, into CF
	jnz damaged
	call read_be32                   # unpacked_size, into s_remaining
	# Stored: no CRC is compared, and -c makes no difference.
	jnc copy_through
	mov $10, %cx                     # header bytes 8 to 17 land at offsets 8 to 17
	mov $8, %dx
	call read_exact
	mov $8, %si
	call read_be32                   # packed_size, into s_remaining
	cmpb $0, opt_keep_packed(%bp)
	je 2f
	# Raw copy: the block as the archive holds it, header included; no CRC is compared.
	mov $18, %cx
	call write_window
	jmp copy_through
2:	lodsw
	xchg %al, %ah
	mov %ax, s_expected_unpacked_crc(%bp)
	lodsw
	xchg %al, %ah
	mov %ax, s_expected_packed_crc(%bp)
	inc %si                          # the byte at 16 is not used
	lodsb
	mov %al, s_chunks(%bp)
	xor %dx, %dx
	mov %dx, s_packed_crc(%bp)
	mov %dx, s_unpacked_crc(%bp)
	call read_block                  # the first stretch of the stream, at offset 0
	call decode_chunks               # DI = out_pos: the output not yet written; ES = output
	mov %di, %cx
	mov %es, %ax
	call write_out                   # the whole output is in the file before the verdicts
	mov s_packed_crc(%bp), %ax       # both CRCs; the packed one is judged first, but either
	xor s_expected_packed_crc(%bp), %ax   # shows as " CRC"
	mov s_unpacked_crc(%bp), %cx
	xor s_expected_unpacked_crc(%bp), %cx
	or %cx, %ax
	jnz damaged
	ret

# copy_through: copies the rest of the block, s_remaining bytes, to the output file in pieces
# of up to 61,440 bytes, each written straight from the window where the read put it.
copy_through:
	xor %dx, %dx
	call read_block
	jz 1f                            # AX = 0: success
	xchg %ax, %cx
	call write_window
	jmp copy_through
1:	ret
