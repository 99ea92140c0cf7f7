# The directory walk: the check of the directory rules, and one pass per pattern word.
#
# Checking is a pass that chooses nothing (s_extracting 0). It runs before the first pass and
# ends the run at the first broken rule, so a pass that extracts meets none and reads nothing
# behind header_length. A record is walkable when its next_record lies beyond it and at most at
# header_length, and its name, every entry name with its NUL and 4 bytes of block_offset, and
# the end_mark lie before next_record. Records are taken in order, and the entries of a chosen
# record in order; for each entry the pattern matches, the archive is positioned at its block,
# the record's directory part is composed before its first such entry, and it is extracted.
part_directory_walk:

# walk_directory: one pass. DS = directory_buffer and ES = PSP inside; DS = PSP after.
walk_directory:
	push %ss
	pop %es
	mov s_dir_segment(%bp), %ds
	mov $8, %si                      # the first record, behind the archive header
walk_record:
	mov s_header_length(%bp), %ax
	cmp %ax, %si
	je 9f
	sub %si, %ax
	cmp $4, %ax                      # next_record, an empty name, the end_mark
	jb walk_broken
	mov %si, %bx
	lodsw
	xchg %al, %ah
	cmp %bx, %ax
	jbe walk_broken
	cmp s_header_length(%bp), %ax
	ja walk_broken
	mov %ax, s_next_record(%bp)
	mov %si, %bx                     # directory_name
	call skip_name
	movb $0, s_chosen(%bp)
	cmpb $0, s_extracting(%bp)
	je walk_entry
	call select_record
	jne walk_entry
	mov %bx, s_pending(%bp)
	incb s_chosen(%bp)
walk_entry:
	cmp s_next_record(%bp), %si
	jae walk_broken                  # no end_mark before next_record
	cmpb $0, (%si)
	je 3f
	mov %si, %bx                     # the entry's name
	call skip_name
	mov s_next_record(%bp), %ax
	sub %si, %ax
	cmp $4, %ax
	jb walk_broken
	cmpb $0, s_chosen(%bp)
	je 2f
	call match_name
	jne 2f
	call read_be32                   # block_offset; SI is at the next entry
	push %si
	push %bx
	mov s_archive(%bp), %bx
	mov $0x4200, %ax
	int $0x21
	cmpw $0, s_pending(%bp)
	je 1f
	call compose_directory_path
	movw $0, s_pending(%bp)
1:	pop %bx
	call extract_entry               # ends the run when it fails under -e
	pop %si
	mov s_dir_segment(%bp), %ds
	jmp walk_entry
2:	add $4, %si
	jmp walk_entry
3:	mov s_next_record(%bp), %si
	jmp walk_record
9:	push %ss
	pop %ds
	ret

# skip_name: SI passes the NUL-terminated name there; the run ends when no NUL lies before
# next_record.
skip_name:
	cmp s_next_record(%bp), %si
	jae walk_broken
	lodsb
	test %al, %al
	jnz skip_name
	ret
walk_broken:
	jmp terminate
