# The directory walk: the check of the directory rules, and one pass per pattern word.
#
# Checking is a pass that chooses nothing (s_extracting 0). It runs before the first pass and
# ends the run at the first broken rule, so a pass that extracts meets none. A record is
# walkable when at least 4 bytes of the header are left for it, its next_record is at most
# header_length, and its name's NUL, every entry name with its NUL and 4 bytes of block_offset,
# and the end_mark lie before next_record. A next_record at or before the record itself breaks
# the rule for the name, so it needs no test of its own. No position passes 65,535: the record
# is at most 65,531, and block_offset's 4 bytes are tested by the carry of the step over them.
# Records are taken in order, and the entries of a chosen record in order; for each entry the
# pattern matches, the archive is positioned at its block, the record's directory part is
# composed before its first such entry, and it is extracted.
part_directory_walk:

# walk_directory: one pass. DS = directory_buffer and ES = PSP inside; DS = PSP after.
walk_directory:
	push %ss
	pop %es
	mov s_dir_segment(%bp), %ds
	mov $8, %si                      # the first record, behind the archive header
walk_record:
	mov s_header_length(%bp), %ax
	sub %si, %ax
	je walk_done
	cmp $4, %ax                      # next_record, an empty name, the end_mark
	jb walk_broken
	lodsw
	xchg %al, %ah
	cmp s_header_length(%bp), %ax
	ja walk_broken
	mov %ax, s_next_record(%bp)
	mov %si, %bx                     # directory_name
	call skip_name
	call select_record               # ZF: chosen (never while checking)
	lahf
	mov %ah, s_chosen(%bp)           # the flags: ZF is bit 6
	jne walk_entry
	mov %bx, s_pending(%bp)
walk_entry:
	cmp s_next_record(%bp), %si
	jae walk_broken                  # no end_mark before next_record
	cmpb $0, (%si)
	je 3f
	mov %si, %bx                     # the entry's name
	call skip_name
	testb $0x40, s_chosen(%bp)
	jz 2f
	call match_name
	jne 2f
	call read_be32                   # block_offset; SI is at the next entry
	push %si
	push %bx
	mov s_archive(%bp), %bx
	mov $0x4200, %ax
	int $0x21
	call compose_directory_path      # for the record's first such entry
	pop %si
	call extract_entry               # ends the run when it fails under -e
	pop %si
	mov s_dir_segment(%bp), %ds
	jmp walk_entry
2:	add $4, %si                      # the next entry's test covers these 4 bytes
	jnc walk_entry
	jmp walk_broken
3:	mov s_next_record(%bp), %si
	jmp walk_record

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
walk_done:
	push %ss
	pop %ds
	ret
