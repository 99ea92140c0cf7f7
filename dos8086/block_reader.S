# Checksummed block I/O and the packed block reader: the block header, then a stored copy, a raw
# copy of a compressed block, or decoding followed by the two CRC verdicts.
#
# Every byte of a block that comes from the archive or goes to the output file passes through
# read_block or write_out, which fold it into the packed or the unpacked CRC. A failure anywhere
# below unpack_block (a failed transfer, a damaged stream) abandons the block at once: the stack
# is reset to where unpack_block began and unpack_block returns the failure's status word.
part_block_reader:

# unpack_block: turns the packed block at the archive's position into the bytes of s_output.
# AX = 0 on success, or the failure's status word: " CRC" for a bad signature, a damaged stream
# or a CRC that differs, " Read" for a read that fails or comes up short, " Write" for a write
# that fails or takes less. The output file then holds, in the same order: nothing, everything
# the flushes wrote before the damage, or the complete output for a CRC; everything written
# before the transfer failed, plus any part of the failed write. Leaves DS and ES anywhere.
unpack_block:
	mov %sp, s_unwind(%bp)
	xor %ax, %ax
	mov %ax, s_packed_crc(%bp)
	mov %ax, s_unpacked_crc(%bp)
	mov %ax, s_remaining + 2(%bp)
	movw $8, s_remaining(%bp)
	cwd                              # DX = 0: the header lands at offset 0
	call read_block
	mov s_window_segment(%bp), %ds
	xor %si, %si
	lodsw
	cmp $0x5651, %ax                 # "QV"
	jne damaged
	lodsw
	cmp $'X', %al
	jne damaged
	cmp $1, %ah                      # the method
	ja damaged
	mov %ah, %bl
	call read_be32                   # unpacked_size
	test %bl, %bl
	jnz 1f
	# Stored: no CRC is compared, and -c makes no difference.
	mov %cx, s_remaining + 2(%bp)
	mov %dx, s_remaining(%bp)
	jmp copy_through
1:	movw $10, s_remaining(%bp)       # header bytes 8 to 17 land at offsets 8 to 17
	mov $8, %dx
	call read_block
	mov $8, %si
	call read_be32                   # packed_size
	mov %cx, s_remaining + 2(%bp)
	mov %dx, s_remaining(%bp)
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
	call decode_chunks               # DI = out_pos: the output not yet written
	mov %di, %cx
	mov s_output_segment(%bp), %ax
	call write_out                   # the whole output is in the file before the verdicts
	mov s_packed_crc(%bp), %ax
	cmp s_expected_packed_crc(%bp), %ax
	jne damaged
	mov s_unpacked_crc(%bp), %ax
	cmp s_expected_unpacked_crc(%bp), %ax
	jne damaged
	xor %ax, %ax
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

# read_block: reads the next stretch of the block into the window at DX, as one request of
# min(61,440 - DX, s_remaining) bytes, and folds it into the packed CRC. AX = that count, with
# ZF = 1 when it is 0: then no request is made. Requires DX <= 61,440.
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
	mov s_archive(%bp), %bx
	mov $0x3F, %ah
	push %ds
	mov s_window_segment(%bp), %ds
	int $0x21
	jc read_failed
	cmp %cx, %ax
	jne read_failed
	sub %ax, s_remaining(%bp)
	sbbw $0, s_remaining + 2(%bp)
	push %ax
	mov %dx, %si
	mov s_packed_crc(%bp), %dx
	call crc16
	mov %dx, s_packed_crc(%bp)
	pop %ax
	pop %ds
	test %ax, %ax
2:	ret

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
