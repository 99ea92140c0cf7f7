// Start-up of the real-mode stub: the first code of the image, at image offset 0x81.
//
// The MZ header starts the stub with CS = DS = ES = SS = its PSP and SP at the top of the near
// area. The compiled code is 32-bit code run in 16-bit mode: it addresses locals through ESP and
// returns with a 4-byte retl, so ESP's high half is cleared and run_stub is reached with a 32-bit
// call. Compiled struct copies use string instructions, which need ES = DS and the direction flag
// clear; neither changes after this point. The loader may have loaded up to 511 archive bytes
// behind the image, where .bss begins, so .bss is cleared here, and the input window (below).
	.code16
	.section .text.dos_start,"ax",@progbits
	.globl dos_start
dos_start:
	cld
	movzwl %sp, %esp
	mov $__bss_start, %di
	mov $__bss_end, %cx
	sub %di, %cx
	xor %al, %al
	rep stosb
	// GS reaches the input window for the whole run; FS starts on directory_buffer.
	mov %cs, %ax
	add $dos_window_paragraph, %ax
	mov %ax, %gs
	sub $0x1000, %ax
	mov %ax, %fs
	// The input window starts zeroed, as the host stub's does: a damaged stream may take window
	// bytes that no read has filled, and they are then the same on both, not what an earlier
	// program left in memory.
	mov %gs, %ax
	mov %ax, %es
	xor %ax, %ax
	xor %di, %di
	mov $0x8000, %cx
	rep stosw
	mov %ds, %ax
	mov %ax, %es
	calll _Z8run_stubv
	// run_stub ends the process itself; this only guards against a return.
	mov $0x4c00, %ax
	int $0x21
