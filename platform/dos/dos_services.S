// The DOS services of platform/dos_services.h for real mode: INT 21h, the PSP and the regions.
//
// Written in assembly because each service is a handful of instructions around one INT 21h, and
// compiled code spends more on 32-bit moves and prefixes than on the call itself. The calling
// convention is the C one that the core keeps for the platform (SELFEXTRACT_PLATFORM_CALL,
// -mregparm=3 -freg-struct-return, see CMakeLists.txt): arguments in EAX, EDX, ECX; results in
// EAX, a record of up to 8 bytes in EDX:EAX; EBX, ESI, EDI and EBP preserved; returns with retl.
// DOS changes no high half of a 32-bit register, so saving the low half of BX, SI or DI is enough
// to keep the whole register.
//
// HandleResult and CountResult come back as EAX = failed << 16 | AX, failed being DOS's carry
// flag. Far regions are reached through segments: GS holds the input window from start-up on;
// FS is loaded by dos_environment_length here and by the inline getters of directory_buffer and
// output_buffer (platform/dos_services.h); every region pointer is offset 0. A transfer loads DS with its region's segment for the one
// call; the segment comes from a register, since DS no longer reaches memory operands then.
	.code16
	// One section, so that the services share their tails through short jumps.
	.section .text.dos_services,"ax",@progbits

	.macro service name
	.globl \name
\name:
	.endm

// ---- Results -----------------------------------------------------------------------------------

// EAX = CF << 16 | AX, then return.
dos_result:
	sbb %cx, %cx
	neg %cx
	push %cx
	push %ax
	popl %eax
	retl

// ---- Files -------------------------------------------------------------------------------------

// HandleResult dos_open_read(const uint8_t* path): function 3Dh, read only.
	service _Z13dos_open_readPKh
	mov %ax, %dx
	mov $0x3D00, %ax
	int $0x21
	jmp dos_result

// HandleResult dos_create(const uint8_t* path): function 3Ch, attributes 0; truncates.
	service _Z10dos_createPKh
	mov %ax, %dx
	mov $0x3C00, %ax
	xor %cx, %cx
	int $0x21
	jmp dos_result

// void dos_close(FileHandle handle): function 3Eh; the result is not wanted.
	service _Z9dos_closet
	push %bx
	mov %ax, %bx
	mov $0x3E, %ah
	int $0x21
	pop %bx
	retl

// void dos_seek(FileHandle handle, SeekOrigin origin, int32_t offset): function 42h with the
// origin in AL and all 32 bits of the offset in CX:DX, which DOS takes as unsigned from the
// start; the new position in DX:AX is not wanted.
	service _Z8dos_seekt10SeekOrigini
	push %bx
	mov %ax, %bx
	mov %dl, %al
	mov $0x42, %ah
	mov %cx, %dx
	shrl $16, %ecx
	int $0x21
	pop %bx
	retl

// CountResult dos_read_directory(FileHandle handle, uint16_t offset, uint16_t count)
	service _Z18dos_read_directoryttt
	push %bx
	mov %cs, %bx
	add $dos_directory_paragraph, %bx
	jmp dos_read

// CountResult dos_read_window(FileHandle handle, uint16_t offset, uint16_t count)
	service _Z15dos_read_windowttt
	push %bx
	mov %gs, %bx
// Function 3Fh into BX:DX, with AX = handle, CX = count, BX saved on the stack.
dos_read:
	push %ds
	mov %bx, %ds
	mov %ax, %bx
	mov $0x3F, %ah
	int $0x21
	pop %ds
	pop %bx
	jmp dos_result

// CountResult dos_write_window(FileHandle handle, uint16_t count)
	service _Z16dos_write_windowtt
	push %bx
	mov %gs, %bx
	jmp dos_write

// CountResult dos_write_output(FileHandle handle, uint16_t count)
	service _Z16dos_write_outputtt
	push %bx
	mov %cs, %bx
	add $dos_output_paragraph, %bx
// Function 40h from BX:0, with AX = handle, DX = count, BX saved on the stack. A count of 0
// would truncate the file at its position; every caller writes at the end, so nothing changes.
dos_write:
	mov %dx, %cx
	xor %dx, %dx
	push %ds
	mov %bx, %ds
	mov %ax, %bx
	mov $0x40, %ah
	int $0x21
	pop %ds
	pop %bx
	jmp dos_result

// void dos_make_directory(const uint8_t* path): function 39h; failure is ignored.
	service _Z18dos_make_directoryPKh
	mov %ax, %dx
	mov $0x39, %ah
	int $0x21
	retl

// ---- Process -----------------------------------------------------------------------------------

// uint8_t dos_get_version(): function 30h; AL is the major version. BX and CX are changed.
	service _Z15dos_get_versionv
	push %bx
	mov $0x30, %ah
	int $0x21
	pop %bx
	movzbl %al, %eax
	retl

// void dos_put_byte(uint8_t byte): function 02h writes at once, so nothing is ever buffered.
	service _Z12dos_put_byteh
	mov %al, %dl
	mov $0x02, %ah
	int $0x21
	retl

// void dos_terminate(uint8_t code): function 4Ch; DOS closes the open handles.
	service _Z13dos_terminateh
	mov $0x4C, %ah
	int $0x21

// void dos_command_tail(uint8_t* dest): the text from PSP 81h up to its CR, at most 127 bytes.
// The length byte at 80h is not used; a 127th byte that is not a CR is replaced by one, so the
// caller always finds the CR it relies on.
	service _Z16dos_command_tailPh
	push %si
	push %di
	mov %ax, %di
	mov $0x81, %si
	mov $126, %cx
1:	lodsb
	stosb
	cmp $0x0D, %al
	je 2f
	loop 1b
	mov $0x0D, %al
	stosb
2:	pop %di
	pop %si
	retl

// uint16_t dos_environment_length(): FS = the environment segment from PSP 2Ch, AX = its length;
// the block starts at offset 0. The length comes from the memory control block in the paragraph
// below the block, which DOS keeps for every block it hands out; without an environment, or with
// no control block there, the length is 0 and the core falls back on builtin_name.
	service _Z22dos_environment_lengthv
	mov 0x2C, %ax
	xor %dx, %dx
	test %ax, %ax
	jz 3f
	dec %ax
	mov %ax, %fs
	inc %ax
	mov %fs:0, %cl
	cmp $0x4D, %cl  // 'M'
	je 1f
	cmp $0x5A, %cl  // 'Z', the last block
	jne 2f
1:	mov %fs:3, %dx
	cmp $0x1000, %dx
	jb 4f
	mov $0xFFFF, %dx
	jmp 2f
4:	shl $4, %dx
2:	mov %ax, %fs
3:	mov %dx, %ax
	retl
