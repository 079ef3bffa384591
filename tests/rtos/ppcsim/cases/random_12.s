# Written by gen_cases.py (seed 22110, case 12); do not edit.
	.globl routine
routine:
	lis 3, -32768
	ori 3, 3, 0x0
	lis 4, -13691
	ori 4, 4, 0xf64d
	lis 5, -32768
	ori 5, 5, 0x0
	lis 6, -32768
	ori 6, 6, 0x0
	lis 7, 0
	ori 7, 7, 0x84c2
	lis 8, 0
	ori 8, 8, 0xf73c
	lis 9, 32208
	ori 9, 9, 0x7d40
	lis 10, 15865
	ori 10, 10, 0x44f1
	lis 24, -32768
	ori 24, 24, 0x0
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 18494
	ori 26, 26, 0x7426
	lis 27, -7960
	ori 27, 27, 0xffd9
	lis 28, -29086
	ori 28, 28, 0x611f
	lis 29, 0
	ori 29, 29, 0x1
	lis 30, -10539
	ori 30, 30, 0x7178
	lis 31, -31839
	ori 31, 31, 0xd800
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 4(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 8(11)
	lis 12, -30608
	ori 12, 12, 0x2eae
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, -25597
	ori 12, 12, 0x5064
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x4548
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 48(11)
	lis 12, -32049
	ori 12, 12, 0x9239
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x84c
	stw 12, 56(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 60(11)
	lis 12, 3475
	ori 12, 12, 0x444b
	mtcrf 0xff, 12
	lis 12, -16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -28409
	ori 12, 12, 0x42a7
	mtctr 12
	icbi 0, 11
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 0
	mtctr 12
	bcctr 4, 4
	cmplwi 3, 10, 1
.L1:
	sync
	subfc 3, 7, 3
	crorc 17, 25, 31
	mcrxr 4
	mcrxr 4
	li 12, 2
	mtctr 12
.L4:
	cmpwi 5, 4, -3704
	bdnz .L4
	stmw 29, 40(11)
	crxor 13, 27, 12
	cmplw 5, 9, 10
	lis 12, -8192
	ori 12, 12, 0x8
	mtxer 12
	li 0, 32
	stswx 7, 11, 0
	crxor 5, 4, 22
	lmw 27, 16(11)
	xor 7, 5, 29
	li 12, 5
	mtctr 12
.L6:
	cmplw 0, 9, 8
	bdnz .L6
	addic. 6, 10, -1
	cmpwi 1, 6, -1
	lmw 24, 13(11)
	xor 6, 9, 30
	sync
	li 0, 5
	lwbrx 8, 11, 0
	mflr 12
	mtlr 12
	cmplwi 3, 4, 65535
	stswi 5, 11, 16
	lswi 6, 11, 16
	srw 6, 3, 3
	cmplw 5, 3, 5
	b .L7
	nor 6, 6, 3
.L7:
	mtctr 4
	mfctr 4
	li 12, 1
	mtctr 12
.L9:
	andis. 3, 9, 0
	bdnz .L9
	rlwnm 7, 7, 10, 25, 21
	bc 4, 13, .L10
	rlwnm 8, 9, 4, 17, 13
.L10:
	lis 12, 11588
	ori 12, 12, 0xbca5
	divw 3, 7, 12
	dcbtst 0, 11
	rlwinm 5, 6, 24, 19, 18
	srawi. 9, 4, 3
	mtctr 6
	mfctr 5
	rlwinm 5, 10, 17, 2, 26
	icbi 0, 11
	crnand 10, 29, 28
	stswi 3, 11, 12
	li 12, 4
	mtctr 12
.L12:
	subfc. 3, 8, 7
	bdnz .L12
	add. 8, 4, 8
	lis 12, 24576
	ori 12, 12, 0xc
	mtxer 12
	li 0, 44
	stswx 7, 11, 0
	cntlzw. 7, 10
	mcrxr 2
	or 10, 5, 6
	mtctr 3
	mfctr 8
	addic. 5, 6, -15396
	dcbst 0, 11
	subfc. 8, 3, 8
	lmw 29, 40(11)
	xor 5, 3, 29
	mullw 5, 3, 4
	addi 8, 8, -1
	mfxer 6
	stswi 8, 11, 4
	mtctr 10
	mfctr 9
	srawi 7, 5, 27
	addi 4, 3, -1
	adde. 7, 6, 6
	isync
	blr
