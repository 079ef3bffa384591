# Start code of the qemu-ppc program: bench(work, ROUNDS), its result as a
# big-endian word on standard output, exit 0.  ROUNDS comes from the
# assembler's command line.
	.text
	.globl _start
_start:
	lis 1, stack_top@ha
	addi 1, 1, stack_top@l
	lis 3, work@ha
	addi 3, 3, work@l
	lis 4, ROUNDS@h
	ori 4, 4, ROUNDS@l
	bl bench
	lis 11, result@ha
	addi 11, 11, result@l
	stw 3, 0(11)
	li 0, 4
	li 3, 1
	mr 4, 11
	li 5, 4
	sc
	li 0, 1
	li 3, 0
	sc
	.section .note.GNU-stack, "", @progbits
	.data
	.balign 16
work:	.space 2560
stack:	.space 8192
stack_top:	.space 16
result:	.space 4
