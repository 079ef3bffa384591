# Written by gen_cases.py (seed 22110, case 12); do not edit.
	.globl routine
routine:
	lis 3, -1
	ori 3, 3, 0xffff
	lis 4, 32767
	ori 4, 4, 0xffff
	lis 5, 0
	ori 5, 5, 0x0
	lis 6, -32768
	ori 6, 6, 0x0
	lis 7, -25597
	ori 7, 7, 0x5064
	lis 8, 0
	ori 8, 8, 0x4548
	lis 9, -1
	ori 9, 9, 0xffff
	lis 10, 32767
	ori 10, 10, 0xffff
	lis 24, -32049
	ori 24, 24, 0x9239
	lis 25, 0
	ori 25, 25, 0x84c
	lis 26, -1
	ori 26, 26, 0xffff
	lis 27, -28409
	ori 27, 27, 0x42a7
	lis 28, -32768
	ori 28, 28, 0x0
	lis 29, 16303
	ori 29, 29, 0x558a
	lis 30, 0
	ori 30, 30, 0x1
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 0(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 4(11)
	lis 12, 18079
	ori 12, 12, 0x2090
	stw 12, 8(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0xead8
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0xbb30
	stw 12, 20(11)
	lis 12, 25693
	ori 12, 12, 0xd8e6
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 28(11)
	lis 12, -23965
	ori 12, 12, 0xc63a
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 40(11)
	lis 12, -13267
	ori 12, 12, 0x3c26
	stw 12, 44(11)
	lis 12, 12429
	ori 12, 12, 0x6ed5
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0xfa87
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0xc40e
	stw 12, 56(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 60(11)
	lis 12, -1050
	ori 12, 12, 0xeb25
	mtcrf 0xff, 12
	lis 12, -32768
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 23271
	ori 12, 12, 0x8f5
	mtctr 12
	crxor 5, 4, 22
	lmw 27, 16(11)
	xor 7, 5, 29
	mflr 14
	bl .L2
.L2:
	mflr 13
	addi 12, 13, .L1-.L2
	mtctr 12
	bcctrl 20, 25
	sync
.L1:
	mflr 9
	subf 9, 13, 9
	mtlr 14
	subfe. 10, 10, 6
	xori 4, 4, 0
	cmpwi 7, 6, 32767
	lis 12, -24576
	ori 12, 12, 0x10
	mtxer 12
	li 0, 32
	lswx 5, 11, 0
	addi 7, 6, -1
	mflr 12
	mtlr 12
	cmplwi 3, 4, 65535
	stswi 5, 11, 16
	lswi 6, 11, 16
	srw 6, 3, 3
	cmplw 5, 3, 5
	b .L3
	nor 6, 6, 3
.L3:
	mtctr 4
	mfctr 4
	li 12, 1
	mtctr 12
.L5:
	andis. 3, 9, 0
	bdnz .L5
	rlwnm 7, 7, 10, 25, 21
	bc 4, 13, .L6
	rlwnm 8, 9, 4, 17, 13
.L6:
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
	mflr 14
	bl .L8
.L8:
	mflr 13
	addi 12, 13, .L7-.L8
	mtlr 12
	bclrl 20, 31
	li 0, 0
	mr 12, 11
	lwzux 3, 12, 0
.L7:
	mflr 8
	subf 8, 13, 8
	mtlr 14
	rlwnm 8, 9, 9, 21, 6
	mfxer 3
	li 0, 36
	mr 12, 11
	stbux 10, 12, 0
	mfxer 10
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
	sync
	lis 12, -32768
	ori 12, 12, 0x10
	mtxer 12
	li 0, 0
	stswx 4, 11, 0
	lis 12, 24576
	ori 12, 12, 0x8
	mtxer 12
	li 0, 24
	lswx 6, 11, 0
	crandc 25, 18, 5
	addme 7, 10
	mflr 12
	mtlr 12
	cmplw 6, 3, 10
	mflr 14
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 14
	mtctr 12
	bcctr 4, 12
	rlwimi 5, 5, 16, 5, 3
.L9:
	addi 12, 11, 20
	stbu 6, 33(12)
	crnand 18, 5, 29
	xori 8, 7, 65535
	blr
