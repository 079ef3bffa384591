# Written by gen_cases.py (seed 22110, case 0); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0xb629
	lis 4, -1
	ori 4, 4, 0xffff
	lis 5, -32768
	ori 5, 5, 0x0
	lis 6, 0
	ori 6, 6, 0x1
	lis 7, 32767
	ori 7, 7, 0xffff
	lis 8, 0
	ori 8, 8, 0x1
	lis 9, 0
	ori 9, 9, 0xe401
	lis 10, 32767
	ori 10, 10, 0xffff
	lis 24, 0
	ori 24, 24, 0x1
	lis 25, 0
	ori 25, 25, 0x0
	lis 26, 0
	ori 26, 26, 0x0
	lis 27, -32768
	ori 27, 27, 0x0
	lis 28, 16330
	ori 28, 28, 0x9d94
	lis 29, -21811
	ori 29, 29, 0x2b75
	lis 30, -1
	ori 30, 30, 0xffff
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 19878
	ori 12, 12, 0xbb5b
	stw 12, 0(11)
	lis 12, 14536
	ori 12, 12, 0x2882
	stw 12, 4(11)
	lis 12, -4620
	ori 12, 12, 0xce5c
	stw 12, 8(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 16(11)
	lis 12, 22518
	ori 12, 12, 0x151e
	stw 12, 20(11)
	lis 12, 25209
	ori 12, 12, 0x87fb
	stw 12, 24(11)
	lis 12, 26880
	ori 12, 12, 0x1065
	stw 12, 28(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 40(11)
	lis 12, 8823
	ori 12, 12, 0x6936
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x623a
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 52(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 56(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 60(11)
	lis 12, 27807
	ori 12, 12, 0x575e
	mtcrf 0xff, 12
	lis 12, 0
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -14837
	ori 12, 12, 0x10e
	mtctr 12
	rlwimi. 5, 5, 16, 30, 7
	mflr 14
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 12
	bclr 4, 10
	li 0, 52
	lhzx 10, 11, 0
.L1:
	mtlr 14
	isync
	add. 6, 5, 9
	stmw 24, 23(11)
	cmplwi 6, 3, 0
	addic. 9, 5, 1
	lis 12, 8192
	ori 12, 12, 0x17
	mtxer 12
	li 0, 40
	mr 12, 11
	lhaux 10, 12, 0
	lmw 28, 6(11)
	xor 5, 3, 29
	mflr 14
	bl .L4
.L4:
	mflr 12
	addi 12, 12, .L3-.L4
	mtlr 14
	mtctr 12
	bcctr 4, 26
	mfxer 3
.L3:
	mtctr 5
	mfctr 10
	bc 8, 20, .L5
	addic. 9, 7, 32767
.L5:
	extsh 3, 3
	eieio
	li 0, 38
	mr 12, 11
	lwzux 10, 12, 0
	cmplwi 5, 7, 32768
	b .L6
	rlwinm. 8, 6, 28, 8, 31
.L6:
	cmplwi 7, 7, 65535
	addic 4, 3, -32768
	dcbst 0, 11
	extsh 7, 4
	lis 12, 16384
	ori 12, 12, 0xc
	mtxer 12
	li 0, 32
	stswx 5, 11, 0
	li 0, 29
	stbx 3, 11, 0
	andc. 4, 7, 10
	subfic 6, 5, 1
	xoris 8, 6, 1
	mulhwu 5, 4, 3
	cmpw 7, 4, 4
	b .L7
	cmplwi 0, 4, 0
.L7:
	sync
	mflr 12
	mtlr 12
	b .L8
	crnand 0, 6, 7
.L8:
	crand 14, 26, 14
	cmplw 3, 6, 9
	cmplwi 1, 7, 65535
	li 10, 19
	slw. 10, 10, 10
	addic 10, 10, 32767
	rlwinm. 3, 8, 31, 2, 10
	stswi 6, 11, 12
	mflr 14
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 14
	mtctr 12
	bcctr 4, 31
	icbi 0, 11
.L9:
	li 0, 38
	lwzx 6, 11, 0
	rlwnm 3, 10, 3, 25, 12
	lswi 9, 11, 8
	ori 8, 3, 32768
	cmpw 6, 7, 8
	crandc 8, 18, 29
	addic 8, 6, 0
	crxor 4, 24, 16
	rlwimi. 4, 9, 24, 2, 24
	rlwimi. 7, 8, 8, 9, 19
	cmpw 2, 9, 3
	mcrf 7, 5
	orc. 3, 4, 8
	addic 9, 4, 0
	stmw 26, 32(11)
	subfme. 6, 6
	mflr 14
	bl .L12
.L12:
	mflr 13
	bcl 20, 0, .L11
	li 8, 63
	srw 6, 5, 8
.L11:
	mflr 7
	subf 7, 13, 7
	mtlr 14
	mflr 14
	bl .L14
.L14:
	mflr 13
	addi 12, 13, .L13-.L14
	mtctr 12
	bcctrl 20, 7
	mfxer 5
.L13:
	mflr 4
	subf 4, 13, 4
	mtlr 14
	lmw 28, 34(11)
	xor 6, 3, 29
	blr
