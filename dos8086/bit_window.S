# The method-1 bit window and its canonical Huffman tables.
#
# The format's window is the bits owed by earlier bit words followed by the 16 bits of the
# read-ahead word at in_pos; a word is loaded only when a take would leave fewer than 16 bits.
# Here it is held as the format has it: DX the owed bits (s_spare of them, 0 to 15, zeros
# above), and the read-ahead word where it stands, at DS:SI in the window. The next 16 bits are
# DX | word << s_spare. A take that reaches into the read-ahead word makes that word's rest the
# owed bits and the word behind it the read-ahead word, which is the format's load; a literal
# run moves SI, and the window is at once synchronised behind the run.
# A word is read bytewise: at SI = 0xFFFF its second byte wraps round the segment to offset 0,
# where a word access would fault on a 286 or later.
#
# Decoding registers (chunks.S): DS = window, ES = output, SI = in_pos, DI = out_pos, DX = owed
# bits. Every stream check fails through damaged (block_reader.S).
part_bit_window:

# take: AX = the next CL bits (1 to 16), first bit in bit 0; BX = 2^CL - 1. Falls into skip.
take:
	call peek
	mov $1, %bx
	shl %cl, %bx
	dec %bx
	and %bx, %ax
# skip: drops CL bits (1 to 16). Keeps AX and BX.
skip:
	sub %cl, s_spare(%bp)
	jb 1f
	shr %cl, %dx                     # all of them owed bits
	ret
1:	mov s_spare(%bp), %cl            # the spare bits less CL: minus the bits taken of the word
	neg %cl
	mov (%si), %dl
	mov 1(%si), %dh
	shr %cl, %dx                     # the word's rest is owed now
	addb $16, s_spare(%bp)
	inc %si                          # and the word behind it is the read-ahead word
	inc %si
	cmp s_last_word(%bp), %si
	ja damaged
	ret

# peek: AX = the next 16 bits. Keeps CX.
peek:
	mov (%si), %al
	mov 1(%si), %ah
	push %cx
	mov s_spare(%bp), %cl
	shl %cl, %ax
	pop %cx
	or %dx, %ax
	ret

# decode_value: AX = the next value of the table at BX (0 to 32,767): the first entry whose
# code matches the next bits gives symbol s, whose code is taken; s is the value when it is 0
# or 1, otherwise 2^(s-1) plus the next s - 1 bits. A table ends with an entry that matches
# everything and has length 0: reaching it means no code matched, a damaged stream.
decode_value:
	call peek
1:	mov %ax, %cx
	and %ss:(%bx), %cx               # mask
	cmp %ss:2(%bx), %cx              # code, its bits reversed
	je 2f
	add $6, %bx
	jmp 1b
2:	mov %ss:4(%bx), %cx              # CL = the code's length, CH = its symbol
	jcxz 4f
	call skip
	mov %ch, %al
	cbw
	cmp $2, %al
	jb 3f
	mov %al, %cl
	dec %cx
	call take
	add %bx, %ax
	inc %ax
3:	ret
4:	jmp damaged

# build_table: reads a table definition (a 5-bit count, then count 4-bit code lengths) and
# rebuilds the table at BX from it; a count of 0 leaves the table as it was, 17 to 31 is a
# damaged stream. Codes of length 1 to 15 are assigned in order of length, equal lengths in
# ascending symbol order, and the entries are written in that order; once the lengths have
# filled the code space, later entries are shadowed by earlier ones and never match.
# Each entry is mask, code (reversed: the stream delivers a code's top bit first, into bit 0),
# length and symbol. The code is counted up in reversed form, so it needs no reversing: adding
# the step of length L is an increment that carries from bit L - 1 towards bit 0.
build_table:
	push %di
	push %bx
	mov $5, %cl
	call take
	test %ax, %ax
	jz 8f
	cmp $16, %ax
	ja damaged
	mov %ax, s_table_count(%bp)
	xor %di, %di
1:	mov $4, %cl
	call take
	mov %al, s_lengths(%bp,%di)
	inc %di
	cmp s_table_count(%bp), %di
	jb 1b
	pop %di                          # the table
	push %si
	push %dx
	push %ds
	push %es
	push %ss
	pop %ds
	push %ss
	pop %es
	xor %ax, %ax                     # the next code, reversed
	xor %dx, %dx                     # the mask of the length
	mov $1, %cl                      # the length
2:	stc
	rcl $1, %dx
	lea s_lengths(%bp), %si
	xor %ch, %ch                     # the symbol
3:	cmp (%si), %cl
	jne 5f
	xchg %ax, %dx
	stosw
	xchg %ax, %dx
	stosw
	xchg %ax, %cx
	stosw
	xchg %ax, %cx
	mov %dx, %bx                     # the step: bit L - 1 of the reversed code
	inc %bx
	shr $1, %bx
4:	xor %bx, %ax
	test %bx, %ax
	jnz 5f
	shr $1, %bx
	jnz 4b
5:	inc %si
	inc %ch
	cmp s_table_count(%bp), %ch
	jb 3b
	inc %cl
	cmp $16, %cl
	jb 2b
	xor %ax, %ax                     # the end entry
	stosw
	stosw
	stosw
	pop %es
	pop %ds
	pop %dx
	pop %si
	pop %di
	ret
8:	pop %bx
	pop %di
	ret
