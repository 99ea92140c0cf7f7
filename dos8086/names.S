# Patterns and name folding: the folding copy of a word, the split of the pattern, and which
# records and entries the pattern chooses.
#
# A pattern is a directory part (up to and including its last backslash) and a name part with
# the wildcards * and ?. Only the pattern is folded; stored names are compared as stored.
part_names:

# fold_copy: copies the word at DS:SI to ES:DI, lowering every byte from 0x61 upward by 0x20,
# and ends it with a NUL in place of the first byte at or below 0x20. BX is the target's last
# byte: a byte of the word that would land there is not copied, the NUL takes its place.
# DI ends right behind the NUL; CF = 1 when the whole word fitted, CF = 0 when it was cut short.
fold_copy:
	lodsb
	cmp $0x61, %al
	jb 1f
	sub $0x20, %al
1:	cmp $0x21, %al
	jb 2f                            # CF = 1: the word ended
	cmp %bx, %di
	je 2f                            # CF = 0: no room for it
	stosb
	jmp fold_copy
2:	mov $0, %al
	stosb
	ret

# split_pattern: folds the pattern word at s_pattern into pattern_buffer and sets s_split to
# the start of its name part, behind its last backslash. DS = ES = PSP.
split_pattern:
	mov s_pattern(%bp), %si
	mov $pattern_buffer, %di
	mov $pattern_buffer + pattern_capacity - 1, %bx   # a tail word always fits
	call fold_copy
	mov $pattern_buffer, %si
	mov %si, %bx
1:	lodsb
	cmp $'\\', %al
	jne 2f
	mov %si, %bx
2:	test %al, %al
	jnz 1b
	mov %bx, s_split(%bp)
	ret

# select_record: ZF = 1 when the record whose directory_name is at DS:BX chooses itself: always
# when the name part is empty; otherwise when the name starts with the directory part and ends
# there, or, under -r, goes on behind it. Pattern bytes are above 0x20, so no comparison passes
# the name's NUL. DS = directory_buffer, ES = PSP; keeps BX and SI.
select_record:
	push %si
	mov s_split(%bp), %di
	cmpb $0, %es:(%di)
	je 1f
	mov %di, %cx
	sub $pattern_buffer, %cx         # the directory part's length; ZF = 1 when it is 0
	mov %bx, %si
	mov $pattern_buffer, %di
	repe cmpsb
	jne 1f
	cmpb $0, (%si)
	je 1f
	cmpb $1, opt_recurse(%bp)
1:	pop %si
	ret

# match_name: ZF = 1 when the entry name at DS:BX matches the name part: * steps over every
# byte before the name's next '.' or its end, ? over one byte that is neither, a '.' at the end
# of the name matches nothing and is passed, and every other byte must equal the name's. An
# empty name part matches every name. DS = directory_buffer, ES = PSP; keeps BX and SI.
match_name:
	push %si
	mov s_split(%bp), %di
	cmpb $0, %es:(%di)
	je 5f
	mov %bx, %si
1:	mov %es:(%di), %al               # wanted
	inc %di
	mov (%si), %ah                   # stored
	test %al, %al
	jz 4f
	cmp $'*', %al
	je 2f
	cmp $'?', %al
	je 2f
	cmp $'.', %al
	jne 3f
	test %ah, %ah
	jz 1b
3:	cmp %al, %ah
	jne 5f
	inc %si
	jmp 1b
2:	test %ah, %ah                    # a wildcard stops at the end of the name or a '.'
	jz 1b
	cmp $'.', %ah
	je 1b
	inc %si
	mov (%si), %ah
	cmp $'*', %al
	je 2b
	jmp 1b
4:	test %ah, %ah                    # the pattern is done: so must the name be
5:	pop %si
	ret
