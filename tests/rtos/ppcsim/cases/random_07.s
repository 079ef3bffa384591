# Written by gen_cases.py (seed 22110, case 7); do not edit.
	.globl routine
routine:
	lis 3, -18229
	ori 3, 3, 0x6ce6
	lis 4, -12746
	ori 4, 4, 0x7cb2
	lis 5, 0
	ori 5, 5, 0xa98b
	lis 6, -32466
	ori 6, 6, 0x4a47
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, 0
	ori 8, 8, 0x0
	lis 9, -10302
	ori 9, 9, 0x14c9
	lis 10, 28953
	ori 10, 10, 0x3f19
	lis 24, 0
	ori 24, 24, 0xc14b
	lis 25, -8991
	ori 25, 25, 0xeac5
	lis 26, -19557
	ori 26, 26, 0x2134
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, 0
	ori 28, 28, 0x0
	lis 29, -1
	ori 29, 29, 0xffff
	lis 30, -32768
	ori 30, 30, 0x0
	lis 31, -24882
	ori 31, 31, 0xe86b
	addi 11, 1, -64
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 4(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x6b2c
	stw 12, 12(11)
	lis 12, -21034
	ori 12, 12, 0xd1a5
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 26520
	ori 12, 12, 0x5de9
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, -29038
	ori 12, 12, 0xd351
	stw 12, 40(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0xde73
	stw 12, 52(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 56(11)
	lis 12, 857
	ori 12, 12, 0xcadd
	stw 12, 60(11)
	lis 12, -1840
	ori 12, 12, 0xb5f1
	mtcrf 0xff, 12
	lis 12, -16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 25265
	ori 12, 12, 0x7e73
	mtctr 12
	li 4, 63
	srw. 6, 5, 4
	or 9, 9, 3
	lis 12, -32768
	ori 12, 12, 0x4a
	mtxer 12
	mflr 14
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 14
	mtctr 12
	bcctr 4, 14
	lmw 27, 34(11)
	xor 8, 4, 29
.L1:
	mulli 8, 10, 1
	mcrf 7, 2
	crorc 22, 0, 11
	xor 4, 5, 7
	sync
	eieio
	subfic 10, 8, -21249
	subfme 9, 3
	li 7, 22
	slw 8, 6, 7
	addi 12, 11, 19
	stbu 10, 10(12)
	cmplwi 0, 5, 1
	xoris 3, 4, 65535
	li 0, 48
	mr 12, 11
	sthux 7, 12, 0
	lwz 5, 17(11)
	addic 8, 7, 1
	lis 12, -16384
	ori 12, 12, 0x8
	mtxer 12
	li 0, 8
	stswx 9, 11, 0
	lis 12, -16384
	ori 12, 12, 0x10
	mtxer 12
	li 0, 44
	stswx 4, 11, 0
	mflr 14
	bl .L4
.L4:
	mflr 12
	addi 12, 12, .L3-.L4
	mtlr 14
	mtctr 12
	bcctr 20, 0
	srawi 5, 5, 29
.L3:
	ori 6, 10, 55037
	stswi 7, 11, 4
	li 12, 3
	mtctr 12
.L6:
	li 3, 33
	sraw 10, 6, 3
	bdnz .L6
	stmw 24, 22(11)
	extsh 5, 5
	lis 12, -32768
	ori 12, 12, 0x8
	mtxer 12
	li 0, 36
	lswx 9, 11, 0
	rlwnm 5, 10, 4, 0, 6
	mflr 14
	bl .L8
.L8:
	mflr 12
	addi 12, 12, .L7-.L8
	mtlr 12
	bclr 12, 24
	lswi 3, 11, 16
.L7:
	mtlr 14
	lmw 24, 26(11)
	xor 9, 3, 27
	rlwimi 4, 6, 23, 5, 10
	isync
	lis 12, -32768
	ori 12, 12, 0x0
	divw. 6, 5, 12
	li 12, 1
	mtctr 12
.L10:
	xor 3, 8, 8
	bdnz .L10
	mflr 14
	bl .L12
.L12:
	mflr 12
	addi 12, 12, .L11-.L12
	mtlr 12
	bclr 20, 12
	srw. 4, 9, 6
.L11:
	mtlr 14
	subfc. 3, 6, 8
	icbi 0, 11
	li 0, 0
	lhax 8, 11, 0
	li 0, 25
	mr 12, 11
	stbux 7, 12, 0
	b .L13
	addis 4, 10, 32767
.L13:
	creqv 18, 5, 24
	stmw 24, 11(11)
	orc. 7, 7, 4
	lis 12, 0
	ori 12, 12, 0x4
	mtxer 12
	li 0, 4
	stswx 6, 11, 0
	cmplwi 5, 3, 1
	slw. 10, 5, 9
	mfxer 6
	mflr 14
	bl .L15
.L15:
	mflr 13
	addi 12, 13, .L14-.L15
	mtlr 12
	bclrl 20, 30
	subfc. 8, 9, 7
.L14:
	mflr 10
	subf 10, 13, 10
	mtlr 14
	mtctr 5
	mfctr 5
	xoris 6, 5, 0
	addc 3, 9, 5
	b .L16
	cmplw 4, 5, 3
.L16:
	extsh. 9, 7
	subfic 7, 5, -32768
	lis 12, -8192
	ori 12, 12, 0xd
	mtxer 12
	cror 23, 7, 5
	stswi 6, 11, 12
	xor 9, 6, 3
	rlwnm 9, 10, 6, 26, 5
	blr
