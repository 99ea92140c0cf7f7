# How deep the 8086 stub's stack goes: assembled into a test build of the stub (SELF86SK.EXE)
# with --defsym STACK_PROBE=1.
#
# At the entry, before the first call, every byte between pattern_buffer's end and the top of
# the stack is set to a known value; at termination the lowest byte that changed shows the
# deepest the stack went. Both hooks are jumped to, so neither adds a frame of its own to what
# it measures. The two numbers, depth and room (stack top minus pattern_buffer's end), are
# appended to C:\STACK.LOG as one line, as the C++ build's probe writes them.
	.set probe_untouched, 0xA5
	.set probe_stack_floor, pattern_buffer + pattern_capacity

stack_probe_paint:
	mov $probe_stack_floor, %di
	mov $stack_top, %cx
	sub %di, %cx
	mov $probe_untouched, %al
	rep stosb
	jmp stack_probe_painted

stack_probe_report:
	push %ss
	pop %ds
	push %ss
	pop %es
	mov $probe_stack_floor, %si
1:	cmpb $probe_untouched, (%si)
	jne 2f
	inc %si
	jmp 1b
2:	mov $stack_top, %ax
	sub %si, %ax                     # the depth
	push %ax
	mov $probe_line_end, %di
	std                              # the digits go in from the right: the room first
	mov $stack_top, %ax
	sub $probe_stack_floor, %ax
	call probe_put_number
	mov $' ', %al
	stosb
	pop %ax
	call probe_put_number
	cld
	inc %di                          # the line's first byte
	mov %di, %si
	mov $probe_log, %dx
	mov $0x3D02, %ax                 # read and write
	int $0x21
	jnc 3f
	mov $0x3C00, %ax
	xor %cx, %cx
	int $0x21
3:	xchg %ax, %bx
	mov $0x4202, %ax                 # to the end
	xor %cx, %cx
	xor %dx, %dx
	int $0x21
	mov %si, %dx
	mov $probe_line_end + 3, %cx
	sub %si, %cx
	mov $0x40, %ah
	int $0x21
	mov $0x3E, %ah
	int $0x21
	jmp stack_probe_reported

# Writes AX in decimal backwards from ES:DI (the direction flag set); DI ends before the first
# digit.
probe_put_number:
	mov $10, %cx
1:	xor %dx, %dx
	div %cx
	xchg %ax, %dx
	add $'0', %al
	stosb
	xchg %ax, %dx
	test %ax, %ax
	jnz 1b
	ret

probe_log:
	.asciz "C:\\STACK.LOG"
probe_line:
	.ascii "00000 00000"
probe_line_end:
	.ascii "0\r\n"
