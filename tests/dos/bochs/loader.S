// A boot disk that runs one DOS program under a PC emulator and reports what it did.
//
// The test writes a raw disk: this loader in sectors 0 to 15, a manifest in sector 16 (program,
// command tail, environment, files), then the files themselves. The boot sector loads the rest
// of the loader and the manifest to 0:7E00; the loader builds a PSP, an environment with its
// memory control block and loads the MZ image, then runs it with the INT 21h functions the stub
// uses over a tiny file system: the manifest's files are read-only and read from the disk; every
// created file, written byte, made directory and console byte is reported as a record on the
// emulator's debug port 0xE9, and the test replays the records into a tree. Nothing of a created
// file is kept here: a name that cannot be a file (empty, or ending in a backslash) fails as on
// DOS, and what else DOS would refuse (a missing directory, a name taken by a directory) is
// judged by the replay, which fails the run where this layer answered differently.
//
// A segment-limit violation arrives in real mode as interrupt 0Dh (#GP) or 0Ch (#SS); those
// vectors, 00h (divide error) and 06h (invalid opcode) report the faulting CS:IP and stop the
// machine. IRQ 4 and 5, which share 0Ch and 0Dh, are masked, so both vectors mean a fault.
//
// Records: 'P' psp(2); 'C' byte; 'O' handle name NUL; 'W' handle count(2) bytes; 'K' handle;
// 'D' name NUL; 'X' code; 'F' vector cs(2) ip(2); 'T' function ds(2) dx(2) cx(2) for a transfer
// that would pass its segment's end; 'U' function al for a request this layer does not serve;
// 'L' reason for a load failure; 'E' ends the log. Words are little-endian. The log starts with
// the eight bytes of start_magic, so that the emulator's own chatter on the same stream is
// skipped.
	.code16

	// Points interrupt vector number at handler, in segment 0 where the loader runs.
	.macro set_vector number, handler
	movw $\handler, \number * 4
	movw $0, \number * 4 + 2
	.endm

	.set manifest, 0x9C00
	.set m_version, manifest + 4     // major, minor
	.set m_file_count, manifest + 6
	.set m_program, manifest + 7     // index of the file to run
	.set m_tail, manifest + 8        // 128 bytes: PSP 80h to FFh
	.set m_env_bytes, manifest + 136
	.set m_env, manifest + 138       // at most 246 bytes
	.set m_files, manifest + 384     // 2 entries of 64 bytes: name[56], lba(4), size(4)
	.set file_entry_bytes, 64
	.set file_lba, 56
	.set file_size, 60

	.set mcb_segment, 0x0EFF
	.set env_segment, 0x0F00
	.set psp_segment, 0x1000
	.set memory_top, 0xA000
	.set handle_count, 20
	.set handle_bytes, 8             // type, file index, spare(2), position(4)
	.set type_free, 0
	.set type_file, 1
	.set type_created, 2
	.set type_device, 3

	// The frame int21 builds on its own stack: ES, DS, then PUSHAL.
	.set f_es, 0
	.set f_ds, 2
	.set f_di, 4
	.set f_si, 8
	.set f_bx, 20
	.set f_dx, 24
	.set f_cx, 28
	.set f_ax, 32

// ---- Boot sector -------------------------------------------------------------------------------
	.section .text.boot,"ax",@progbits
	.globl boot
boot:
	cli
	xor %ax, %ax
	mov %ax, %ds
	mov %ax, %es
	mov %ax, %ss
	mov $0x7C00, %sp
	cld
	ljmp $0, $1f
1:	mov %dl, boot_drive
	mov $boot_request, %si
	mov $0x42, %ah
	int $0x13
	jc 2f
	jmp main
2:	mov $'B', %al  // the rest of the loader could not be read
	out %al, $0xE9
3:	hlt
	jmp 3b
boot_request:
	.byte 0x10, 0
	.word 16, 0x7E00, 0
	.long 1, 0
	.org 510
	.word 0xAA55

// ---- Start -------------------------------------------------------------------------------------
	.text
main:
	in $0x21, %al
	or $0x30, %al
	out %al, $0x21
	movl $0xFFFFFFFF, cached_lba
	mov $start_magic, %si
	mov $8, %cx
1:	lodsb
	out %al, $0xE9
	loop 1b
	mov $'P', %al
	call emit
	mov $psp_segment, %ax
	call emit_word

	cli
	set_vector 0x21, int21
	set_vector 0x20, int20
	set_vector 0x00, fault_00
	set_vector 0x06, fault_06
	set_vector 0x0C, fault_0c
	set_vector 0x0D, fault_0d
	sti

	// Handles 0 to 4 are the standard devices; the rest are free.
	mov $handles, %di
	mov $handle_count * handle_bytes, %cx
	xor %al, %al
	rep stosb
	mov $handles, %di
	mov $5, %cx
2:	movb $type_device, (%di)
	add $handle_bytes, %di
	loop 2b

	// The environment, and the memory control block DOS keeps in the paragraph below it.
	mov $mcb_segment, %ax
	mov %ax, %es
	xor %di, %di
	mov $16, %cx
	xor %al, %al
	rep stosb
	movb $'M', %es:0
	movw $psp_segment, %es:1
	movw $0x10, %es:3
	mov $env_segment, %ax
	mov %ax, %es
	xor %di, %di
	mov $256, %cx
	rep stosb
	xor %di, %di
	mov $m_env, %si
	mov m_env_bytes, %cx
	rep movsb

	// The PSP: INT 20h at 0, the top of memory at 2, the environment at 2Ch, the tail at 80h.
	mov $psp_segment, %ax
	mov %ax, %es
	xor %di, %di
	mov $0x80, %cx
	xor %al, %al
	rep stosb
	movw $0x20CD, %es:0
	movw $memory_top, %es:2
	movw $env_segment, %es:0x2C
	mov $m_tail, %si
	mov $0x80, %cx
	rep movsb

	// The MZ header, then the load module: every page the header declares, less the header.
	movzbl m_program, %eax
	shl $6, %ax
	add $m_files, %ax
	mov %ax, %si
	push %ds
	pop %es
	mov $mz_header, %di
	xor %ebx, %ebx
	mov $32, %cx
	call file_read
	mov $'H', %dl
	cmp $32, %ax
	jne load_failed
	cmpw $0x5A4D, mz_header
	jne load_failed
	mov $'R', %dl
	cmpw $0, mz_header + 6
	jne load_failed
	movzwl mz_header + 4, %eax   // pages
	shl $9, %eax
	movzwl mz_header + 8, %ebx   // header paragraphs
	shl $4, %ebx
	sub %ebx, %eax
	mov $'S', %dl
	cmp $0xFFF0, %eax
	ja load_failed
	mov %ax, %cx
	mov %ax, load_bytes
	mov $psp_segment + 0x10, %ax
	mov %ax, %es
	xor %di, %di
	call file_read               // a file shorter than its pages loads what it has
	mov $'A', %dl                // the minimum allocation must fit below the top of memory
	mov load_bytes, %ax
	add $15, %ax
	shr $4, %ax
	add mz_header + 0x0A, %ax
	jc load_failed
	add $psp_segment + 0x10, %ax
	jc load_failed
	cmp $memory_top, %ax
	ja load_failed

	// Start it as DOS does, with DS = ES = the PSP; the high halves of the general registers
	// hold garbage, as nothing promises them to be clear.
	cli
	mov mz_header + 0x0E, %ax
	add $psp_segment + 0x10, %ax
	mov mz_header + 0x10, %dx
	mov mz_header + 0x16, %bx
	add $psp_segment + 0x10, %bx
	mov mz_header + 0x14, %cx
	mov %ax, %ss
	movl $0x5AA50000, %esp
	mov %dx, %sp
	push %bx
	push %cx
	mov $psp_segment, %ax
	mov %ax, %ds
	mov %ax, %es
	movl $0xA55A0000, %eax
	mov %eax, %ebx
	mov %eax, %ecx
	mov %eax, %edx
	mov %eax, %esi
	mov %eax, %edi
	mov %eax, %ebp
	sti
	lret

load_failed:
	mov $'L', %al
	call emit
	mov %dl, %al
	call emit
	jmp finish

// ---- Records -----------------------------------------------------------------------------------

// Writes AL to the debug port.
emit:
	out %al, $0xE9
	ret

// Writes AX, low byte first.
emit_word:
	out %al, $0xE9
	mov %ah, %al
	out %al, $0xE9
	ret

// Writes the name at ES:SI up to its NUL, at most 128 bytes, then a NUL.
emit_name:
	mov $128, %cx
1:	mov %es:(%si), %al
	test %al, %al
	jz 2f
	out %al, $0xE9
	inc %si
	loop 1b
2:	xor %al, %al
	out %al, $0xE9
	ret

// Ends the log and the emulator: "Shutdown" on port 8900h.
finish:
	mov $'E', %al
	out %al, $0xE9
	mov $0x8900, %dx
	mov $shutdown_text, %si
	mov $8, %cx
1:	mov %cs:(%si), %al
	out %al, %dx
	inc %si
	loop 1b
2:	cli
	hlt
	jmp 2b

// ---- Faults ------------------------------------------------------------------------------------
fault_00:
	pushw $0x00
	jmp fault
fault_06:
	pushw $0x06
	jmp fault
fault_0c:
	pushw $0x0C
	jmp fault
fault_0d:
	pushw $0x0D
// The vector, then the IP and CS the processor pushed: those of the faulting instruction.
fault:
	mov %sp, %bp
	mov $'F', %al
	call emit
	mov (%bp), %al
	call emit
	mov 4(%bp), %ax
	call emit_word
	mov 2(%bp), %ax
	call emit_word
	jmp finish

// ---- INT 20h and INT 21h -----------------------------------------------------------------------
int20:
	mov $'X', %al
	call emit
	xor %al, %al
	call emit
	jmp finish

// Runs on its own stack, so that the program's stack carries only the interrupt's six bytes and
// the two of the flag update, as DOS keeps its work off the caller's stack too.
int21:
	mov %ss, %cs:saved_ss
	mov %sp, %cs:saved_sp
	push %cs
	pop %ss
	mov $0x7C00, %sp
	pushal
	push %ds
	push %es
	mov %sp, %bp
	push %cs
	pop %ds
	cld
	sti
	movb $0, carry
	mov f_ax + 1(%bp), %al
	cmp $0x02, %al
	je put_byte
	cmp $0x30, %al
	je get_version
	cmp $0x39, %al
	je make_directory
	cmp $0x3C, %al
	je create
	cmp $0x3D, %al
	je open_read
	cmp $0x3E, %al
	je close
	cmp $0x3F, %al
	je read
	cmp $0x40, %al
	je write
	cmp $0x42, %al
	je seek
	cmp $0x4C, %al
	je terminate
unsupported:
	mov $'U', %al
	call emit
	mov f_ax + 1(%bp), %al
	call emit
	mov f_ax(%bp), %al
	call emit
	jmp finish

// Back to the caller with the frame's registers and CF = carry.
int21_return:
	cli
	pop %es
	pop %ds
	popal
	mov %cs:saved_ss, %ss
	mov %cs:saved_sp, %sp
	push %bp
	mov %sp, %bp
	andw $0xFFFE, 6(%bp)
	cmpb $0, %cs:carry
	je 1f
	orw $1, 6(%bp)
1:	pop %bp
	iret

// Failure with the DOS error code AL.
fail:
	xor %ah, %ah
	mov %ax, f_ax(%bp)
	movb $1, carry
	jmp int21_return

put_byte:
	mov $'C', %al
	call emit
	mov f_dx(%bp), %al
	call emit
	jmp int21_return

get_version:
	mov m_version, %ax
	mov %ax, f_ax(%bp)
	movw $0, f_bx(%bp)
	movw $0, f_cx(%bp)
	jmp int21_return

make_directory:
	mov $'D', %al
	call emit
	mov f_ds(%bp), %es
	mov f_dx(%bp), %si
	call emit_name
	jmp int21_return

terminate:
	mov $'X', %al
	call emit
	mov f_ax(%bp), %al
	call emit
	jmp finish

// DI = the first free handle entry and BX its number; AL = 4 (too many open files) and CF when
// none is free.
allocate_handle:
	mov $handles + 5 * handle_bytes, %di
	mov $5, %bx
1:	cmpb $type_free, (%di)
	je 2f
	add $handle_bytes, %di
	inc %bx
	cmp $handle_count, %bx
	jb 1b
	mov $4, %al
	stc
	ret
2:	movl $0, 4(%di)
	clc
	ret

// DI = the entry of the handle in the frame's BX; AL = 6 (invalid handle) and CF when it is not
// open.
find_handle:
	mov f_bx(%bp), %bx
	cmp $handle_count, %bx
	jae 1f
	mov %bx, %di
	shl $3, %di
	add $handles, %di
	cmpb $type_free, (%di)
	je 1f
	clc
	ret
1:	mov $6, %al
	stc
	ret

// A name that is empty or ends in a backslash names no file: DOS answers "path not found".
create:
	mov f_ds(%bp), %es
	mov f_dx(%bp), %si
	xor %al, %al
1:	mov %al, %ah
	mov %es:(%si), %al
	inc %si
	test %al, %al
	jnz 1b
	cmp $0, %ah
	je 2f
	cmp $'\\', %ah
	jne 3f
2:	mov $3, %al
	jmp fail
3:	call allocate_handle
	jc fail
	movb $type_created, (%di)
	mov %bx, f_ax(%bp)
	mov $'O', %al
	call emit
	mov %bl, %al
	call emit
	mov f_ds(%bp), %es
	mov f_dx(%bp), %si
	call emit_name
	jmp int21_return

// Only the manifest's files open, matched without regard to case.
open_read:
	call allocate_handle
	jc fail
	xor %dx, %dx          // file index
	mov $m_files, %bx
1:	cmp m_file_count, %dl
	jae 5f
	mov f_ds(%bp), %es
	mov f_dx(%bp), %si
	push %bx
2:	mov %es:(%si), %al
	mov (%bx), %ah
	call upper_al
	xchg %al, %ah
	call upper_al
	cmp %al, %ah
	jne 3f
	test %al, %al
	jz 4f
	inc %si
	inc %bx
	jmp 2b
3:	pop %bx
	add $file_entry_bytes, %bx
	inc %dl
	jmp 1b
4:	pop %bx
	movb $type_file, (%di)
	mov %dl, 1(%di)
	mov %di, %ax
	sub $handles, %ax
	shr $3, %ax
	mov %ax, f_ax(%bp)
	jmp int21_return
5:	mov $2, %al           // file not found
	jmp fail

upper_al:
	cmp $'a', %al
	jb 1f
	cmp $'z', %al
	ja 1f
	sub $0x20, %al
1:	ret

close:
	call find_handle
	jc fail
	cmpb $type_created, (%di)
	jne 1f
	mov $'K', %al
	call emit
	mov %bl, %al
	call emit
1:	cmpb $type_device, (%di)
	je 2f
	movb $type_free, (%di)
2:	jmp int21_return

// A transfer must end within its segment: DX + CX <= 10000h, else it is reported and stopped.
check_transfer:
	mov f_dx(%bp), %ax
	add f_cx(%bp), %ax
	jnc 1f
	jz 1f
	mov $'T', %al
	call emit
	mov f_ax + 1(%bp), %al
	call emit
	mov f_ds(%bp), %ax
	call emit_word
	mov f_dx(%bp), %ax
	call emit_word
	mov f_cx(%bp), %ax
	call emit_word
	jmp finish
1:	ret

read:
	call find_handle
	jc fail
	cmpb $type_file, (%di)
	jne unsupported
	call check_transfer
	movzbl 1(%di), %eax
	shl $6, %ax
	add $m_files, %ax
	mov %ax, %si
	mov 4(%di), %ebx
	mov f_cx(%bp), %cx
	push %di
	mov f_ds(%bp), %es
	mov f_dx(%bp), %di
	call file_read
	pop %di
	mov %ax, f_ax(%bp)
	movzwl %ax, %eax
	add %eax, 4(%di)
	jmp int21_return

write:
	call find_handle
	jc fail
	cmpb $type_created, (%di)
	je 1f
	cmpb $type_device, (%di)
	jne unsupported
	cmp $1, %bx
	jb unsupported
	cmp $2, %bx
	ja unsupported
	mov $1, %bl           // standard output and error: the console
1:	call check_transfer
	mov $'W', %al
	call emit
	mov %bl, %al
	call emit
	mov f_cx(%bp), %ax
	call emit_word
	mov f_cx(%bp), %cx
	mov %cx, f_ax(%bp)
	mov f_ds(%bp), %es
	mov f_dx(%bp), %si
	jcxz 3f
2:	mov %es:(%si), %al
	out %al, $0xE9
	inc %si
	loop 2b
3:	jmp int21_return

// Origin AL: 0 the start, 1 the position, 2 the end; CX:DX is added as a signed 32-bit offset.
seek:
	call find_handle
	jc fail
	cmpb $type_file, (%di)
	jne unsupported
	mov f_ax(%bp), %al
	xor %ebx, %ebx
	cmp $0, %al
	je 1f
	mov 4(%di), %ebx
	cmp $1, %al
	je 1f
	movzbl 1(%di), %esi
	shl $6, %si
	mov m_files + file_size(%si), %ebx
	cmp $2, %al
	je 1f
	mov $1, %al           // invalid function
	jmp fail
1:	mov f_cx(%bp), %ax
	shl $16, %eax
	mov f_dx(%bp), %ax
	add %eax, %ebx
	mov %ebx, 4(%di)
	mov %bx, f_ax(%bp)
	shr $16, %ebx
	mov %bx, f_dx(%bp)
	jmp int21_return

// ---- Disk --------------------------------------------------------------------------------------

// Reads CX bytes from position EBX of the file whose manifest entry is at SI to ES:DI, within
// the file's size; AX = the count read. The caller makes sure DI does not wrap.
file_read:
	mov file_size(%si), %eax
	sub %ebx, %eax
	jbe 9f
	movzwl %cx, %ecx
	cmp %ecx, %eax
	jae 1f
	mov %ax, %cx
1:	mov %cx, read_count
	jcxz 8f
2:	mov %ebx, %eax
	shr $9, %eax
	add file_lba(%si), %eax
	cmp cached_lba, %eax
	je 3f
	call read_sector
3:	mov %bx, %dx
	and $511, %dx
	mov $512, %ax
	sub %dx, %ax
	cmp %cx, %ax
	jbe 4f
	mov %cx, %ax
4:	push %si
	push %cx
	mov %dx, %si
	add $sector_buffer, %si
	mov %ax, %cx
	rep movsb
	pop %cx
	pop %si
	sub %ax, %cx
	movzwl %ax, %eax
	add %eax, %ebx
	test %cx, %cx
	jnz 2b
8:	mov read_count, %ax
	ret
9:	xor %ax, %ax
	ret

// Sector EAX of the disk into sector_buffer. The BIOS keeps only the 16-bit registers, so all
// 32 bits of every register are saved around it.
read_sector:
	pushal
	push %es
	mov %eax, disk_request + 8
	mov %eax, cached_lba
	mov $disk_request, %si
	mov boot_drive, %dl
	mov $0x42, %ah
	int $0x13
	pop %es
	popal
	jnc 1f
	mov $'L', %al
	call emit
	mov $'I', %al
	call emit
	jmp finish
1:	ret

// ---- Data --------------------------------------------------------------------------------------
start_magic:
	.byte 0, 'B', 'X', 'L', 'O', 'G', 1, 0xFF
shutdown_text:
	.ascii "Shutdown"
disk_request:
	.byte 0x10, 0
	.word 1, sector_buffer, 0
	.long 0, 0

	.bss
boot_drive: .byte 0
carry: .byte 0
	.balign 4
cached_lba: .long 0
saved_ss: .word 0
saved_sp: .word 0
read_count: .word 0
load_bytes: .word 0
mz_header: .space 32
handles: .space handle_count * handle_bytes
	.balign 16
sector_buffer: .space 512
