# The console writer: every byte the stub shows passes through put_char.
#
# Under -s nothing reaches DOS, yet the column is counted exactly as if it had, so the one-line
# display behaves the same whether it is seen or not.
part_console:

# put_string: put_char for each byte of the string at DS:SI before its NUL. DS = PSP.
put_string:
	lodsb
	test %al, %al
	jz 2f
	call put_char
	jmp put_string

put_cr:
	mov $cr, %al
# put_char: writes AL unless -s is given (function 02h writes at once); the column becomes 0
# after a byte below 0x20 and otherwise counts on, from 255 to 0. Keeps AX, BX, CX, SI, DI.
put_char:
	cmpb $0, opt_silent(%bp)
	jne 1f
	push %ax
	mov %al, %dl
	mov $0x02, %ah
	int $0x21
	pop %ax
1:	incb s_column(%bp)
	cmp $' ', %al
	jae 2f
	movb $0, s_column(%bp)
2:	ret
