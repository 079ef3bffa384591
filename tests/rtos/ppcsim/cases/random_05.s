# Written by gen_cases.py (seed 22110, case 5); do not edit.
	.globl routine
routine:
	lis 3, -32768
	ori 3, 3, 0x0
	lis 4, -1
	ori 4, 4, 0xffff
	lis 5, 0
	ori 5, 5, 0x0
	lis 6, -4444
	ori 6, 6, 0xd73e
	lis 7, 25084
	ori 7, 7, 0x459f
	lis 8, 0
	ori 8, 8, 0x0
	lis 9, 0
	ori 9, 9, 0x0
	lis 10, 0
	ori 10, 10, 0x1
	lis 24, -613
	ori 24, 24, 0x35f6
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 0
	ori 26, 26, 0x0
	lis 27, 32767
	ori 27, 27, 0xffff
	lis 28, 0
	ori 28, 28, 0x7423
	lis 29, -32768
	ori 29, 29, 0x0
	lis 30, 32767
	ori 30, 30, 0xffff
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0xc904
	stw 12, 4(11)
	lis 12, -17070
	ori 12, 12, 0x4862
	stw 12, 8(11)
	lis 12, -17789
	ori 12, 12, 0x72ef
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 16(11)
	lis 12, -22999
	ori 12, 12, 0xfff8
	stw 12, 20(11)
	lis 12, -14702
	ori 12, 12, 0x7fef
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x46a4
	stw 12, 28(11)
	lis 12, -15824
	ori 12, 12, 0x9e90
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x26fd
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x4bb7
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 48(11)
	lis 12, -22850
	ori 12, 12, 0x6dd2
	stw 12, 52(11)
	lis 12, 4251
	ori 12, 12, 0x75e
	stw 12, 56(11)
	lis 12, -3841
	ori 12, 12, 0x6884
	stw 12, 60(11)
	lis 12, 1689
	ori 12, 12, 0xd8ec
	mtcrf 0xff, 12
	lis 12, -16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 10076
	ori 12, 12, 0xea8a
	mtctr 12
	mtctr 4
	mfctr 6
	lswi 5, 11, 8
	stmw 31, 59(11)
	mfcr 6
	crand 12, 0, 24
	mfcr 10
	stmw 29, 25(11)
	lis 12, -16384
	ori 12, 12, 0xc
	mtxer 12
	li 0, 44
	lswx 3, 11, 0
	mulhwu. 4, 8, 9
	mulhw 9, 3, 5
	mullw 6, 8, 10
	crxor 25, 28, 17
	subfc 10, 5, 5
	subfic 8, 5, 1
	or 7, 6, 4
	b .L1
	isync
.L1:
	li 0, 4
	lhbrx 10, 11, 0
	ori 9, 5, 44080
	li 0, 7
	mr 12, 11
	stbux 6, 12, 0
	stmw 24, 23(11)
	mflr 14
	bl .L3
.L3:
	mflr 13
	addi 12, 13, .L2-.L3
	mtctr 12
	bcctrl 20, 24
	mulhwu 5, 8, 8
.L2:
	mflr 7
	subf 7, 13, 7
	mtlr 14
	lis 12, 24576
	ori 12, 12, 0x36
	mtxer 12
	mfxer 10
	subfc 3, 4, 3
	b .L4
	addic. 3, 9, 1
.L4:
	dcbf 0, 11
	li 12, 3
	mtctr 12
.L6:
	li 5, 45
	srw 3, 10, 5
	bdnz .L6
	subfic 10, 7, -1
	stmw 29, 14(11)
	stswi 6, 11, 8
	bc 12, 28, .L7
	addi 12, 11, 42
	lbzu 8, 17(12)
.L7:
	mulhwu 9, 9, 8
	lmw 31, 50(11)
	xor 5, 9, 31
	li 0, 14
	lwzx 9, 11, 0
	lmw 28, 6(11)
	xor 5, 6, 31
	addic. 6, 4, 171
	lis 12, 8192
	ori 12, 12, 0x8
	mtxer 12
	li 0, 16
	lswx 4, 11, 0
	mtctr 10
	mfctr 7
	stswi 7, 11, 12
	lis 12, 32767
	ori 12, 12, 0xffff
	divwu 7, 3, 12
	addis 3, 4, -21908
	mulhwu 4, 3, 4
	subfic 7, 6, -32768
	subfe 4, 7, 10
	lis 12, 8192
	ori 12, 12, 0x8
	mtxer 12
	li 0, 20
	stswx 8, 11, 0
	subfc 10, 8, 6
	lmw 27, 29(11)
	xor 8, 7, 28
	li 0, 20
	mr 12, 11
	lhzux 6, 12, 0
	addic. 4, 6, 17212
	add 9, 4, 4
	ori 7, 3, 32768
	dcbt 0, 11
	mflr 14
	bl .L9
.L9:
	mflr 13
	bcl 20, 22, .L8
	li 0, 44
	sthbrx 5, 11, 0
.L8:
	mflr 8
	subf 8, 13, 8
	mtlr 14
	mflr 12
	mtlr 12
	mcrxr 1
	lmw 29, 33(11)
	xor 5, 9, 31
	addme 3, 8
	cmpwi 1, 9, 0
	mfcr 7
	mcrf 6, 7
	blr
