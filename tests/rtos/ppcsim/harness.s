# Calls the routine "routine" with a clear CR and XER and a stack, then writes
# r3..r10, CR and XER (40 bytes, big-endian) and the 64 bytes below the
# stack pointer the routine was called with to standard output and exits.
	.text
	.globl _start
_start:
	lis 1, stack_top@ha
	addi 1, 1, stack_top@l
	li 0, 0
	mtcrf 0xff, 0
	mtxer 0
	bl routine
	lis 11, regs@ha
	addi 11, 11, regs@l
	stw 3, 0(11)
	stw 4, 4(11)
	stw 5, 8(11)
	stw 6, 12(11)
	stw 7, 16(11)
	stw 8, 20(11)
	stw 9, 24(11)
	stw 10, 28(11)
	mfcr 12
	stw 12, 32(11)
	mfxer 12
	stw 12, 36(11)
	li 0, 4
	li 3, 1
	mr 4, 11
	li 5, 40
	sc
	li 0, 4
	li 3, 1
	lis 4, stack_top@ha
	addi 4, 4, stack_top@l
	addi 4, 4, -64
	li 5, 64
	sc
	li 0, 1
	li 3, 0
	sc
	.data
	.balign 16
regs:	.space 40
	.balign 16
stack:	.space 4096
stack_top:	.space 64
