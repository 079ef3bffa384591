# The entry of the round-robin extension: the initialization routine.  The
# service stubs come from sys/include/extapi.h (rr_ext.c defines them).
	.section .text.start, "ax"
	.globl _start
_start:
	b rr_init

	.section .note.GNU-stack, "", @progbits
