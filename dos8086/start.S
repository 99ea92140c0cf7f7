# Start-up and the pass loop: the entry at image offset 0x81 and the end of the run.
#
# The header starts the stub with CS = DS = ES = SS = its PSP and SP right below the state
# record. The loader may have loaded up to 511 archive bytes behind the image, where the near
# area begins, so the state record is cleared here; apart from the input window (below),
# nothing else relies on a zero.
# Every failure before the directory is walked, and the end of the last pass, jump to terminate
# from wherever they are: the process ends there, so no caller needs to be returned to.
part_start:
entry:
	cld
.ifdef STACK_PROBE
	jmp stack_probe_paint
stack_probe_painted:
.endif
	mov $state, %bp
	mov %bp, %di
	mov $state_bytes, %cx
	xor %ax, %ax
	rep stosb
	# The far regions lie one 64 KB segment after another behind the tables.
	mov %cs, %ax
	add $directory_paragraph, %ax
	lea s_dir_segment(%bp), %di
	mov $3, %cl
1:	stosw
	add $0x1000, %ax
	loop 1b
	# The input window starts zeroed, as the host stub's does: a damaged stream may take window
	# bytes that no read has filled, and they are then the same on both, not what an earlier
	# program left in memory.
	sub $0x2000, %ax
	mov %ax, %es
	xor %ax, %ax
	xor %di, %di
	mov $0x8000, %cx
	rep stosw
	push %ss
	pop %es
	call build_crc_table
	call parse_command_tail
	mov $text_banner, %si
	call put_string
	call find_own_path
	call load_directory
	call walk_directory              # the rules, checked before anything is extracted
	incb s_extracting(%bp)
next_pass:
	call split_pattern
	call walk_directory
	call advance_pattern_cursor      # ends the run when no pattern word is left
	jmp next_pass

# Ends the process with extracted_count as its exit status; DOS closes the open files.
terminate:
.ifdef STACK_PROBE
	jmp stack_probe_report
stack_probe_reported:
.endif
	mov s_extracted(%bp), %al
	mov $0x4C, %ah
	int $0x21
