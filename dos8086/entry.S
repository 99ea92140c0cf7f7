# The output path of an entry, its checks, its directory levels and its status line.
#
# The path is built in path_buffer from the folded destination word, a backslash when the
# destination is not empty and ends in neither ':' nor '\', the folded directory_name of the
# record and the folded entry name. Names from the archive are hostile: a record or entry name
# whose folded bytes hold '/' or ':', begin with '\', or have a level that begins with a dot
# could reach outside the destination, and such an entry is refused before anything is made on
# disk, as is a path that with its NUL does not fit the 80 bytes of path_buffer.
#
# s_directory says what the record's directory part allows: dir_refused, every entry of the
# record is refused; dir_levels_pending, its levels are made for the first entry that is not
# refused; dir_levels_made, they stand.
	.set dir_refused, 0
	.set dir_levels_pending, 1
	.set dir_levels_made, 2
part_entry:

# compose_directory_path: when a record's name is at s_pending, takes it (s_pending 0) and
# composes its directory part, with s_dir_end behind it, and s_directory. Makes nothing. When
# the part does not fit, or the record's name is refused, leaves what fitted, so the entries
# still show a name.
compose_directory_path:
	xor %cx, %cx
	xchg %cx, s_pending(%bp)
	jcxz 9f
	push %ss
	pop %ds
	mov s_destination(%bp), %si
	mov $path_buffer, %di
	call fold_path
	jnc 8f
	dec %di                          # at the NUL: the destination's end
	cmp $path_buffer, %di
	je 1f
	mov -1(%di), %al
	cmp $':', %al
	je 1f
	cmp $'\\', %al
	je 1f
	cmp %bx, %di
	je 7f                            # no room for the backslash and a NUL
	mov $'\\', %al
	stosb
1:	push %di
	mov %cx, %si                     # the record's name
	mov s_dir_segment(%bp), %ds
	call fold_copy
	push %ss
	pop %ds
	pop %si
	jnc 8f
	call is_refused_name
	jc 8f
	mov $dir_levels_pending, %al
	jmp 6f
7:	inc %di
8:	mov $dir_refused, %al
6:	dec %di
	mov %di, s_dir_end(%bp)
	mov %al, s_directory(%bp)
9:	ret

# is_refused_name: CF = 1 when the folded name piece at DS:SI could leave the directory it is
# appended to: a drive prefix or '/', a leading backslash, or a level that begins with a dot,
# which covers "." and ".." and also names such as "..." whose meaning differs between DOS
# versions; no 8.3 name begins with a dot.
is_refused_name:
	cmpb $'\\', (%si)
	je 8f
1:	lodsb                            # the first byte of a level
	cmp $'.', %al
	je 8f
2:	test %al, %al
	jz 9f                            # CF = 0
	cmp $'/', %al
	je 8f
	cmp $':', %al
	je 8f
	cmp $'\\', %al
	je 1b
	lodsb
	jmp 2b
8:	stc
9:	ret

# extract_entry: extracts the entry whose name is at SI in directory_buffer, with the archive at
# its block and the record's directory part composed. Appends the folded name at s_dir_end;
# unless the entry is refused, makes the record's pending levels first: at each backslash of
# the directory part, from left to right, the directory named by the bytes before it, ignoring
# the result. Under -l then clears a line left by a success; writes the path (under -n the name
# alone); creates the file, has unpack_block fill it and closes it. A success counts and ends
# the line with LF CR (nothing under -l); a failure writes its word and " File Error!" LF CR,
# and ends the run under -e. DS = ES = PSP after.
extract_entry:
	mov s_dir_segment(%bp), %ds
	mov s_dir_end(%bp), %di
	call fold_path
	push %ss
	pop %ds
	mov $text_open, %bx              # the failure word of a refused entry and a failed create
	cmc                              # CF = 1 from here to the status line: the entry is refused
	jc 3f
	mov s_dir_end(%bp), %si
	call is_refused_name
	jc 3f
	mov s_directory(%bp), %al
	cmp $dir_levels_pending, %al
	jb 3f                            # the record's part is refused
	ja 3f                            # its levels stand
	movb $dir_levels_made, s_directory(%bp)
	mov $path_buffer, %si
	mov %si, %dx
1:	cmp s_dir_end(%bp), %si
	je 3f
	lodsb
	cmp $'\\', %al
	jne 1b
	movb $0, -1(%si)
	mov $0x39, %ah
	int $0x21
	movb $'\\', -1(%si)
	jmp 1b
	# The status line.
3:	pushf
	cmpb $0, opt_one_line(%bp)
	je 5f
	mov s_column(%bp), %cx
	jcxz 5f
	call put_cr
4:	mov $' ', %al
	call put_char
	loop 4b
	call put_cr
5:	mov $path_buffer, %si
	cmpb $0, opt_names_only(%bp)
	je 6f
	mov s_dir_end(%bp), %si
6:	call put_string
	popf
	jc 8f
	mov $path_buffer, %dx
	xor %cx, %cx
	mov $0x3C, %ah
	int $0x21
	jc 8f
	mov %ax, s_output(%bp)
	call unpack_block                # AX = 0, or the failure word
	push %ax
	mov s_output(%bp), %bx
	mov $0x3E, %ah
	int $0x21
	pop %bx
	push %ss
	pop %ds
	push %ss
	pop %es
	test %bx, %bx
	jnz 8f
	incb s_extracted(%bp)
	cmpb $0, opt_one_line(%bp)
	jne 7f
	mov $text_success_end, %si
	jmp put_string
7:	ret
8:	mov %bx, %si
	call put_string
	mov $text_file_error, %si
	call put_string
	cmpb $0, opt_stop(%bp)
	jne terminate
	ret
