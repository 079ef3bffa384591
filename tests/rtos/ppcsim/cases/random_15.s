# Written by gen_cases.py (seed 22110, case 15); do not edit.
	.globl routine
routine:
	lis 3, 32767
	ori 3, 3, 0xffff
	lis 4, 22657
	ori 4, 4, 0xd9b
	lis 5, -27215
	ori 5, 5, 0xb586
	lis 6, 32767
	ori 6, 6, 0xffff
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, 26548
	ori 8, 8, 0xb74b
	lis 9, 0
	ori 9, 9, 0x0
	lis 10, 0
	ori 10, 10, 0x8a24
	lis 24, 0
	ori 24, 24, 0x0
	lis 25, -26725
	ori 25, 25, 0xbc93
	lis 26, 0
	ori 26, 26, 0x8738
	lis 27, 0
	ori 27, 27, 0x7c64
	lis 28, 0
	ori 28, 28, 0x0
	lis 29, -32768
	ori 29, 29, 0x0
	lis 30, 0
	ori 30, 30, 0xa7d3
	lis 31, -1
	ori 31, 31, 0xffff
	addi 11, 1, -64
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 24520
	ori 12, 12, 0xb895
	stw 12, 4(11)
	lis 12, -7176
	ori 12, 12, 0xb3f1
	stw 12, 8(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 20(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, 10146
	ori 12, 12, 0x6e29
	stw 12, 28(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, -7487
	ori 12, 12, 0x312b
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x41e8
	stw 12, 48(11)
	lis 12, -21684
	ori 12, 12, 0x9f94
	stw 12, 52(11)
	lis 12, 13586
	ori 12, 12, 0x1a0e
	stw 12, 56(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 60(11)
	lis 12, -25511
	ori 12, 12, 0x1728
	mtcrf 0xff, 12
	lis 12, -32768
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 20532
	ori 12, 12, 0xfc2
	mtctr 12
	mtcrf 120, 5
	cntlzw 5, 10
	mulli 6, 10, 32767
	lis 12, -32768
	ori 12, 12, 0x4
	mtxer 12
	li 0, 0
	stswx 9, 11, 0
	stmw 27, 40(11)
	lmw 29, 8(11)
	xor 8, 4, 29
	lmw 29, 39(11)
	xor 5, 5, 30
	addi 5, 9, 0
	icbi 0, 11
	stw 10, 27(11)
	lmw 30, 15(11)
	xor 4, 6, 30
	andi. 4, 5, 32768
	lmw 30, 43(11)
	xor 6, 3, 31
	mflr 12
	mtlr 12
	cmplwi 7, 9, 65535
	cntlzw 8, 6
	li 12, 5
	mtctr 12
.L2:
	cmplwi 4, 7, 1
	bdnz .L2
	lmw 26, 37(11)
	xor 9, 6, 28
	li 0, 21
	mr 12, 11
	lbzux 5, 12, 0
	stmw 24, 32(11)
	li 0, 29
	stwbrx 6, 11, 0
	li 0, 38
	stbx 3, 11, 0
	addc. 6, 5, 7
	lis 12, 8192
	ori 12, 12, 0x5a
	mtxer 12
	lmw 24, 11(11)
	xor 5, 3, 27
	creqv 26, 13, 28
	crorc 14, 22, 16
	lis 12, 32767
	ori 12, 12, 0xffff
	divwu 3, 6, 12
	lis 12, 16384
	ori 12, 12, 0x4
	mtxer 12
	li 0, 4
	stswx 10, 11, 0
	addze. 10, 5
	li 8, 61
	srw 8, 3, 8
	lswi 9, 11, 8
	stmw 28, 7(11)
	mflr 14
	bl .L4
.L4:
	mflr 13
	addi 12, 13, .L3-.L4
	mtlr 12
	bclrl 20, 14
	nand 9, 3, 9
.L3:
	mflr 6
	subf 6, 13, 6
	mtlr 14
	ori 6, 10, 65535
	stswi 3, 11, 12
	orc 3, 10, 5
	li 12, 1
	mtctr 12
.L6:
	addme 5, 10
	bdnz .L6
	bc 2, 15, .L7
	add. 4, 10, 8
.L7:
	cror 2, 20, 31
	mflr 14
	bl .L9
.L9:
	mflr 12
	addi 12, 12, .L8-.L9
	mtlr 14
	mtctr 12
	bcctr 12, 8
	li 0, 14
	mr 12, 11
	lwzux 4, 12, 0
.L8:
	eieio
	dcbst 0, 11
	cmplwi 3, 7, 32768
	lis 12, 24523
	ori 12, 12, 0x5376
	divwu 10, 6, 12
	isync
	lis 12, 16384
	ori 12, 12, 0x6
	mtxer 12
	dcbtst 0, 11
	mflr 14
	bl .L11
.L11:
	mflr 13
	bcl 20, 30, .L10
	cntlzw 4, 10
.L10:
	mflr 8
	subf 8, 13, 8
	mtlr 14
	crorc 22, 27, 9
	mulhwu. 8, 4, 5
	cror 21, 26, 17
	mflr 14
	bl .L13
.L13:
	mflr 12
	addi 12, 12, .L12-.L13
	mtlr 14
	mtctr 12
	bcctr 4, 13
	li 0, 5
	stbx 6, 11, 0
.L12:
	li 0, 33
	mr 12, 11
	lhzux 5, 12, 0
	lwz 3, 6(11)
	addze 5, 8
	cmpw 1, 5, 4
	crand 28, 4, 24
	lswi 4, 11, 4
	addi 4, 5, -16575
	blr
