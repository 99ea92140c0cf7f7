# The method-1 chunk loop: each chunk's tables and commands decoded into the output buffer, the
# input window refilled and finished output flushed between chunks.
#
# A literal run is copied in one piece straight from the window, a match byte by byte within
# the output, which keeps the meaning of an overlapping copy. Every limit the stream could break
# is checked before the bytes it governs are touched; positions are 16-bit, so a stream that
# wraps round the window after its last byte stays inside the regions.
part_chunks:

# decode_chunks: decodes s_chunks chunks (256 when it is 0) of the stream in the window into the
# output buffer. Requires the first stretch of the stream in the window from offset 0. Returns
# with DI = out_pos: the output at the start of the buffer not yet written; everything before it
# has been written by the flushes.
decode_chunks:
	mov $run_table, %di              # a block never decodes with an earlier block's tables
	mov $3 * table_slot / 2, %cx
	xor %ax, %ax
	rep stosw
	xor %dx, %dx                     # no bits owed, the read-ahead word at 0
	mov %dl, s_spare(%bp)
	xor %si, %si
	xor %di, %di
	mov s_window_segment(%bp), %ds
	mov s_output_segment(%bp), %es
	call set_last_word
	mov $2, %cl                      # the two bits that lead the stream
	call skip
chunk:
	mov $run_table, %bx
	call build_table
	mov $distance_table, %bx
	call build_table
	mov $length_table, %bx
	call build_table
	mov $16, %cl
	call take
	test %ax, %ax
	jz 4f
	mov %ax, s_commands(%bp)
	# A literal run, then while commands are left a match and the next run.
1:	mov $run_table, %bx
	call decode_value
	xchg %ax, %cx
	mov %di, %ax                     # no output byte at 65,535 or beyond
	add %cx, %ax
	jc 4f
	# While block bytes remain unread neither a literal byte nor the word behind the run may
	# reach offset 61,440; once all are read, a run may wrap round the window.
	mov s_last_word(%bp), %ax
	sub %si, %ax
	cmp %ax, %cx
	jbe 2f
	cmpw $0xFFFF, s_last_word(%bp)
	jne 4f
2:	rep movsb
	decw s_commands(%bp)
	jz 5f
	mov $distance_table, %bx
	call decode_value
	inc %ax
	push %ax                         # the distance, 1 to 32,768
	mov $length_table, %bx
	call decode_value
	inc %ax
	inc %ax
	xchg %ax, %cx                    # the length, 2 to 32,769
	pop %bx
	cmp %di, %bx                     # never before the block's first byte of output
	ja 4f
	mov %di, %ax
	add %cx, %ax
	jc 4f
	push %ds
	push %si
	push %es
	pop %ds
	mov %di, %si
	sub %bx, %si
	rep movsb
	pop %si
	pop %ds
	jmp 1b
4:	jmp damaged

	# Between chunks. Refill: when fewer than 32,768 bytes are held from in_pos to the
	# window's offset 61,440 and block bytes remain unread, the held bytes move to the front and more are read
	# behind them.
5:	mov $window_used, %cx
	sub %si, %cx
	cmp $history_bytes, %cx
	jae 6f
	mov s_remaining(%bp), %ax
	or s_remaining + 2(%bp), %ax
	jz 6f
	push %es
	push %di
	push %dx
	push %ds
	pop %es
	xor %di, %di
	mov %cx, %dx
	rep movsb
	call read_block
	pop %dx
	pop %di
	pop %es
	xor %si, %si
	# Flush: from 49,152 bytes of output on, all but the last 32,768 are written, and those
	# move to the front as history.
6:	cmp $flush_threshold, %di
	jb 7f
	push %si
	push %dx
	push %ds
	lea -history_bytes(%di), %cx
	push %cx
	mov %es, %ax
	call write_out
	pop %si
	push %es
	pop %ds
	xor %di, %di
	mov $history_bytes, %cx
	rep movsb
	pop %ds
	pop %dx
	pop %si
7:	call set_last_word
	decb s_chunks(%bp)
	jnz chunk
	ret

# set_last_word: while block bytes remain unread, no byte of a loaded word may lie at window
# offset 61,440 or beyond; once all are read, any word may be loaded.
set_last_word:
	mov s_remaining(%bp), %ax
	or s_remaining + 2(%bp), %ax
	cmp $1, %ax
	sbb %ax, %ax
	or $last_word_start, %ax
	mov %ax, s_last_word(%bp)
	ret
