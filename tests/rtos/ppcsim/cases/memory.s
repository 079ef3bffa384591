# Loads and stores on the stack: byte, half and word widths, the algebraic
# and byte-reversed forms, the update forms, lmw/stmw and lswi.
	.globl routine
routine:
	lis 12, 0x8182
	ori 12, 12, 0x8384
	stw 12, -16(1)
	lbz 3, -15(1)        # 0x82
	lha 4, -14(1)        # sign-extended 0x8384
	lhz 5, -16(1)        # 0x8182
	addi 11, 1, -16
	lwbrx 6, 0, 11       # 0x84838281
	li 12, 0x1234
	sthbrx 12, 0, 11     # 0x3412 at -16
	lwz 7, -16(1)        # 0x34128384
	addi 11, 1, -32
	li 12, 0x55
	stbu 12, 2(11)       # r11 = r1-30
	lbzu 8, 0(11)
	subf 8, 11, 8        # 0x55 - (r1-30)
	add 8, 8, 11         # back to 0x55
	li 29, 29
	li 30, 30
	li 31, 31
	stmw 29, -48(1)
	li 29, 0
	li 31, 0
	lmw 30, -44(1)       # r30 = 30, r31 = 31
	lwz 9, -48(1)        # 29
	add 9, 9, 30         # 29 + r30
	addi 11, 1, -64
	lis 12, 0x0102
	ori 12, 12, 0x0304
	stw 12, 0(11)
	lis 12, 0x0506
	ori 12, 12, 0x0708
	stw 12, 4(11)
	lswi 26, 11, 8       # r26, r27
	add 10, 26, 27
	blr
