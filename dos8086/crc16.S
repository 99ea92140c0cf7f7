# CRC-16/ARC of packed and unpacked bytes: reflected polynomial 0xA001, initial value 0, no
# final XOR, one table step per byte. The table is built once at start, in the tables area.
part_crc16:

# build_crc_table: entry n is the CRC of the single byte n. ES = PSP.
build_crc_table:
	mov $crc_table, %di
	xor %bx, %bx
1:	mov %bx, %ax
	mov $8, %cx
2:	shr $1, %ax
	jnc 3f
	xor $0xA001, %ax
3:	loop 2b
	stosw
	inc %bl
	jnz 1b
	ret

# crc16: folds CX bytes (0 or more) at DS:SI into the CRC in DX. Changes AX, BX, CX, SI.
crc16:
	jcxz 2f
	xor %bh, %bh
1:	lodsb
	xor %dl, %al
	mov %al, %bl
	shl $1, %bx
	mov %dh, %dl
	mov $0, %dh
	xor %ss:crc_table(%bx), %dx
	xor %bh, %bh
	loop 1b
2:	ret
