# The method-1 chunk loop: each chunk's tables and commands decoded into the output buffer, the
# input window refilled and finished output flushed between chunks.
#
# A literal run is copied in one piece straight from the window, a match byte by byte within
# the output, which keeps the meaning of an overlapping copy. Every limit the stream could break
# is checked before the bytes it governs are touched; positions are 16-bit, so a stream that
# wraps round the window after its last byte stays inside the regions.
part_chunks:

# decode_chunks: decodes s_chunks chunks (256 when it is 0) of the stream in the window into the
# output buffer. Requires the first stretch of the stream in the window from offset 0, DS = the
# window and ES = PSP. Returns with DI = out_pos: the output at the start of the buffer not yet
# written, everything before it written by the flushes; ES = the output buffer.
decode_chunks:
	mov $run_table, %di              # a block never decodes with an earlier block's tables
	mov $3 * table_slot / 2, %cl     # CX = 0 behind read_block
	xor %ax, %ax
	rep stosw
	cwd                              # no bits owed, the read-ahead word at 0
	mov %al, s_spare(%bp)
	xor %si, %si
	xor %di, %di
	mov s_output_segment(%bp), %es   # DS is the window (unpack_block)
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
	# window's offset 61,440 and block bytes remain unread, the held bytes move to the front
	# and more are read behind them.
5:	push %dx
	cmpw $0xFFFF, s_last_word(%bp)   # all block bytes read
	je 6f
	mov $window_used, %cx
	sub %si, %cx
	test %ch, %ch                    # 32,768 or more held
	js 6f
	push %es
	push %di
	push %ds
	pop %es
	xor %di, %di
	mov %cx, %dx
	rep movsb
	call read_block
	pop %di
	pop %es
	xor %si, %si
	# Flush: from 49,152 bytes of output on, all but the last 32,768 are written, and those
	# move to the front as history.
6:	cmp $flush_threshold, %di
	jb 7f
	push %si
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
	pop %si
7:	pop %dx
	decb s_chunks(%bp)
	jnz chunk
	ret
