# The output path of an entry, its checks, its directory levels and its status line.
#
# The path is built in path_buffer from the folded destination word, a backslash when the
# destination is not empty and ends in neither ':' nor '\', the folded directory_name of the
# record and the folded entry name. Names from the archive are hostile: a record or entry name
# whose folded bytes hold '/' or ':', begin with '\', or have a level that begins with a dot
# could reach outside the destination, and such an entry is refused before anything is made on
# disk, as is a path that with its NUL does not fit the 80 bytes of path_buffer.
part_entry:

# compose_directory_path: the directory part for the record whose name is at s_pending, with
# s_dir_end behind it. Makes nothing: it sets s_levels, and the record's first entry that is not
# refused makes the levels. When the part does not fit, or the record's name is refused, sets
# s_refused and leaves what fitted, so the entries still show a name. DS = PSP after.
compose_directory_path:
	push %ss
	pop %ds
	mov s_destination(%bp), %si
	mov $path_buffer, %di
	mov $path_buffer + path_capacity - 1, %bx
	call fold_copy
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
	mov s_pending(%bp), %si
	mov s_dir_segment(%bp), %ds
	call fold_copy
	push %ss
	pop %ds
	pop %si
	jnc 8f
	call is_refused_name
	jc 8f
	mov $0x0100, %ax                 # s_levels 1, s_refused 0
	jmp 9f
7:	inc %di
8:	mov $1, %ax                      # s_refused 1
9:	dec %di
	mov %di, s_dir_end(%bp)
	mov %ax, s_refused(%bp)
	ret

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

# extract_entry: extracts the entry whose name is at BX in directory_buffer, with the archive at
# its block and the record's directory part composed. Appends the folded name at s_dir_end;
# unless the entry is refused, makes the record's pending levels first: at each backslash of
# the directory part, from left to right, the directory named by the bytes before it, ignoring
# the result. Under -l then clears a line left by a success; writes the path (under -n the name
# alone); creates the file, has unpack_block fill it and closes it. A success counts and ends
# the line with LF CR (nothing under -l); a failure writes its word and " File Error!" LF CR,
# and ends the run under -e. DS = ES = PSP after.
extract_entry:
	mov s_dir_segment(%bp), %ds
	mov %bx, %si
	mov s_dir_end(%bp), %di
	mov $path_buffer + path_capacity - 1, %bx
	call fold_copy
	push %ss
	pop %ds
	mov $text_open, %bx              # BX: the failure word while the entry is refused
	jnc 3f
	mov s_dir_end(%bp), %si
	call is_refused_name
	jc 3f
	cmpb $0, s_refused(%bp)
	jne 3f
	xor %bx, %bx
	cmpb $0, s_levels(%bp)
	je 3f
	movb $0, s_levels(%bp)
	mov $path_buffer, %si
1:	cmp s_dir_end(%bp), %si
	je 3f
	lodsb
	cmp $'\\', %al
	jne 1b
	movb $0, -1(%si)
	mov $path_buffer, %dx
	mov $0x39, %ah
	int $0x21
	movb $'\\', -1(%si)
	jmp 1b
	# The status line.
3:	cmpb $0, opt_one_line(%bp)
	je 5f
	mov s_column(%bp), %cl
	xor %ch, %ch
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
	test %bx, %bx
	jnz 8f
	mov $path_buffer, %dx
	xor %cx, %cx
	mov $0x3C, %ah
	int $0x21
	mov $text_open, %bx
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
	call put_string
7:	ret
8:	mov %bx, %si
	call put_string
	mov $text_file_error, %si
	call put_string
	cmpb $0, opt_stop(%bp)
	jne terminate
	ret
