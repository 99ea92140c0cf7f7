# The command tail: the word scanners, the parse of options, destination and first pattern, and
# the move to the next pattern word.
#
# Words are separated by blanks (0x20 only); the first CR ends the tail. Position 0 of the tail
# holds a blank here, so that a cursor at position 0 (no word) steps with skip_word to the first
# word exactly as a scan from position 1 does, and a copy from it is the empty word.
part_command_tail:

# skip_word: SI at a word steps over it and the blanks behind it; at the CR it stays. AL is
# the byte at the new SI. DS = PSP.
skip_word:
	lodsb
	cmp $cr, %al
	je 1f
	cmp $' ', %al
	jne skip_word
2:	lodsb
	cmp $' ', %al
	je 2b
1:	dec %si
	ret

# Sets s_destination and s_pattern to the first two words when neither starts with '-', and
# every option named by a word that does; a word behind the first option word is left to the
# passes. DS = ES = PSP.
parse_command_tail:
	mov $tail, %si
	movb $' ', (%si)
	movb $cr, tail_end
	mov %si, s_destination(%bp)
	mov %si, s_pattern(%bp)
	call skip_word
	lea s_destination(%bp), %di      # s_pattern follows it
	mov $2, %cx
1:	cmp $'-', %al
	je 2f
	cmp $cr, %al
	je 4f
	mov %si, (%di)
	scasw                            # DI on to the next field; the flags are not used
	call skip_word
	loop 1b
2:	cmp $cr, %al
	je 4f
	cmp $'-', %al
	jne 3f
	# The letter behind the '-' sets the flag of its place in the option span, if it has one.
	mov 1(%si), %al
	mov $option_span, %di
	mov $option_span_bytes, %cx
	repne scasb
	jne 3f
	xchg %cx, %di
	movb $1, s_options(%bp,%di)
3:	call skip_word
	jmp 2b
4:	ret

# Moves s_pattern to the next word that neither starts with '-' nor is the destination word;
# when there is none, the last pass is done and the run ends. DS = PSP.
advance_pattern_cursor:
	mov s_pattern(%bp), %si
1:	call skip_word
	cmp $cr, %al
	je terminate
	cmp $'-', %al
	je 1b
	cmp s_destination(%bp), %si
	je 1b
	mov %si, s_pattern(%bp)
	ret
