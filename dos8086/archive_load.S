# Finding the stub's own file and loading the archive header and directory from it.
#
# Every failure here ends the run silently: the banner is out, and extracted_count is still 0.
part_archive_load:

# find_own_path: DX = the path under which the stub opens its own file. From DOS 3 on it is the
# program path behind the environment: the bytes behind the first NUL that is directly followed
# by a second NUL, when the 16-bit word there is 1, copied into path_buffer. builtin_name is the
# answer under DOS 2, and whenever the environment holds no double NUL, no word, a word other
# than 1, or a path that with its NUL does not fit path_buffer or runs to the environment's end.
# The environment's length comes from the memory control block in the paragraph below it; with
# no block there (or no environment) the length is 0. Nothing at or behind that length is read.
# DS = PSP; ES changes.
find_own_path:
	movb $0, builtin_name + 12       # the field is opened as a string
	mov $0x30, %ah
	int $0x21                        # AL = major version; BX and CX change
	cmp $3, %al
	jb 8f
	mov 0x2C, %ax
	xor %cx, %cx
	test %ax, %ax
	jz 2f
	dec %ax
	mov %ax, %es
	mov %es:0, %bl
	cmp $'M', %bl
	je 1f
	cmp $'Z', %bl                    # the last block
	jne 2f
1:	mov %es:3, %ax                   # paragraphs
	mov $16, %cl
	mul %cx
	test %dx, %dx
	jz 3f
	mov $0xFFFF, %ax
3:	xchg %ax, %cx
2:	mov 0x2C, %es
	xor %di, %di
	xor %al, %al
	# CX counts the bytes left: each step below reads a byte only while it is not 0.
4:	jcxz 8f
	repne scasb
	jne 8f
	jcxz 8f
	dec %cx
	scasb
	jne 4b
	cmp $2, %cx
	jb 8f
	dec %cx
	dec %cx
	mov $1, %ax
	scasw
	jne 8f
	mov $path_buffer, %si
5:	jcxz 8f
	dec %cx
	mov %es:(%di), %al
	inc %di
	mov %al, (%si)
	inc %si
	test %al, %al
	jz 9f
	cmp $path_buffer + path_capacity, %si
	jb 5b
8:	mov $builtin_name, %dx
	ret
9:	mov $path_buffer, %dx
	ret

# read_be32: CX:DX = the big-endian 32 bits at DS:SI, which SI passes.
read_be32:
	lodsw
	xchg %al, %ah
	xchg %ax, %cx
	lodsw
	xchg %al, %ah
	xchg %ax, %dx
	ret

# load_directory: opens the path at DX read only (s_archive), reads the 4-byte trailer, the 8
# header bytes at header_offset and the rest of header_length into directory_buffer from its
# offset 0; the run ends when the open fails, a read fails or comes up short, the signature is not
# "QVXA" or header_length is below 8. DS = PSP on entry, directory_buffer's segment after.
load_directory:
	mov $0x3D00, %ax
	int $0x21
	jc terminate
	mov %ax, s_archive(%bp)
	mov s_dir_segment(%bp), %ds
	xchg %ax, %bx
	mov $0x4202, %ax                 # 4 bytes before the end; the result is not examined
	mov $-1, %cx
	mov $-4, %dx
	int $0x21
	xor %dx, %dx
	mov $4, %cx
	call read_directory
	xor %si, %si
	call read_be32                   # header_offset
	mov $0x4200, %ax                 # DOS takes the 32 bits unsigned from the start
	int $0x21
	xor %dx, %dx
	mov $8, %cx
	call read_directory
	xor %si, %si
	lodsw
	cmp $0x5651, %ax                 # "QV"
	jne terminate
	lodsw
	cmp $0x4158, %ax                 # "XA"
	jne terminate
	lodsw
	xchg %al, %ah
	mov %ax, s_header_length(%bp)    # bytes 6 and 7, directory_crc, are not used
	sub $8, %ax
	jb terminate
	xchg %ax, %cx
	mov $8, %dx
# read_directory: CX bytes from the archive into DS:DX, all of them, or the run ends.
read_directory:
	mov s_archive(%bp), %bx
	mov $0x3F, %ah
	int $0x21
	jc terminate
	cmp %cx, %ax
	jne terminate
	ret
