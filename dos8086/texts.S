# The fixed texts at image offset 0 and builtin_name at 0x74: data, in front of the code.
#
# The texts are byte for byte those of the host stub. " File Error!" ends in LF CR and a NUL,
# whose last three bytes serve alone as the end of a success line.
#
# The option letters s, e, l, r, c and n all stand in the stretch of texts that starts at the
# last word of the banner, each at its first place there: the parse finds a letter by scanning
# that stretch and keeps one flag per place (s_options), so no table of letters is needed. The
# labels below mark the places; state offsets of the six options are derived from them.
text_banner:
	.ascii "selfextract 1.0 - archive extractor - (c) 2026 The "
option_span:
option_s:
	.ascii "s"
option_e:
	.ascii "e"
option_l:
	.ascii "lfext"
option_r:
	.ascii "ra"
option_c:
	.ascii "ct developers\r\n\n\0"
text_open:
	.ascii " Ope"
option_n:
	.ascii "n\0"
option_span_end:
text_crc:
	.asciz " CRC"
text_read:
	.asciz " Read"
text_write:
	.asciz " Write"
text_file_error:
	.ascii " File Error!"
text_success_end:
	.asciz "\n\r"
builtin_name:
	.fill 13, 1, 0

	.set option_span_bytes, option_span_end - option_span
	.if text_open - text_banner != 0x4D || text_crc - text_banner != 0x53
	.error "the texts must keep their offsets"
	.endif
	.if text_file_error - text_banner != 0x65 || builtin_name - text_banner != 0x74
	.error "the texts must keep their offsets"
	.endif
	.if . - text_banner != 0x81
	.error "the entry must stand at image offset 0x81"
	.endif

# Where the parse keeps each option: the flags run backwards, one for each byte of the span
# from its end, since the scan leaves that count in CX (command_tail.S).
	.set opt_silent, s_options + option_span_end - 1 - option_s
	.set opt_stop, s_options + option_span_end - 1 - option_e
	.set opt_one_line, s_options + option_span_end - 1 - option_l
	.set opt_recurse, s_options + option_span_end - 1 - option_r
	.set opt_keep_packed, s_options + option_span_end - 1 - option_c
	.set opt_names_only, s_options + option_span_end - 1 - option_n
