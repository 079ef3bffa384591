# The entry of the round-robin extension and its service stubs.  A stub loads
# r2 with the service number and traps; the host answers in r3.  A target
# read that fails comes back with LR cleared, so the stub's return ends the
# whole run.
	.section .text.start, "ax"
	.globl _start
_start:
	b rr_init

	.text
	.macro service name, number
	.globl \name
	.type \name, @function
\name:
	li 2, \number
	tw 31, 0, 0
	blr
	.size \name, . - \name
	.endm

	service ext_define_command, 257
	service ext_define_function, 258
	service ext_define_task_id, 262
	service ext_define_task_name, 263
	service ext_define_task_list, 264
	service ext_define_magic_info, 270
	service ext_symbol_address, 513
	service ext_read_long, 771
	service ext_read_buffer, 785
	service ext_printf, 1024
	service ext_print, 1025

	.section .note.GNU-stack, "", @progbits
