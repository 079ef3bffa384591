# Written by gen_cases.py (seed 22110, case 5); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0x966c
	lis 4, 0
	ori 4, 4, 0x1
	lis 5, -5686
	ori 5, 5, 0x9d50
	lis 6, 0
	ori 6, 6, 0x0
	lis 7, -32768
	ori 7, 7, 0x0
	lis 8, -32768
	ori 8, 8, 0x0
	lis 9, -1
	ori 9, 9, 0xffff
	lis 10, 0
	ori 10, 10, 0x0
	lis 24, -4444
	ori 24, 24, 0xd73e
	lis 25, 25084
	ori 25, 25, 0x459f
	lis 26, 0
	ori 26, 26, 0x0
	lis 27, 0
	ori 27, 27, 0x0
	lis 28, 0
	ori 28, 28, 0x1
	lis 29, -613
	ori 29, 29, 0x35f6
	lis 30, -32768
	ori 30, 30, 0x0
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x7423
	stw 12, 4(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 8(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0xc904
	stw 12, 24(11)
	lis 12, -17070
	ori 12, 12, 0x4862
	stw 12, 28(11)
	lis 12, -17789
	ori 12, 12, 0x72ef
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 36(11)
	lis 12, -22999
	ori 12, 12, 0xfff8
	stw 12, 40(11)
	lis 12, -14702
	ori 12, 12, 0x7fef
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x46a4
	stw 12, 48(11)
	lis 12, -15824
	ori 12, 12, 0x9e90
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x26fd
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x4bb7
	stw 12, 60(11)
	lis 12, -11256
	ori 12, 12, 0x935b
	mtcrf 0xff, 12
	lis 12, -8192
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 1498
	ori 12, 12, 0x48bf
	mtctr 12
	addis 7, 0, -16561
	mulhwu 8, 9, 3
	mcrf 2, 0
	bc 18, 13, .L1
	crand 7, 29, 30
.L1:
	cmplwi 3, 9, 23125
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
	b .L2
	isync
.L2:
	li 0, 4
	lhbrx 10, 11, 0
	ori 9, 5, 44080
	li 0, 7
	mr 12, 11
	stbux 6, 12, 0
	stmw 24, 23(11)
	li 12, 3
	mtctr 12
.L4:
	cmplwi 1, 8, 48669
	bdnz .L4
	andc 4, 8, 10
	subfc 3, 4, 3
	b .L5
	addic. 3, 9, 1
.L5:
	dcbf 0, 11
	mflr 0
	bl .L7
.L7:
	mflr 12
	addi 12, 12, .L6-.L7
	mtlr 0
	mtctr 12
	bcctr 4, 20
	stswi 6, 11, 12
.L6:
	addc 3, 5, 7
	srawi. 10, 8, 14
	slw 6, 9, 4
	b .L8
	mcrf 7, 1
.L8:
	cmpw 7, 5, 5
	stswi 6, 11, 16
	lswi 9, 11, 8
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
	li 12, 1
	mtctr 12
.L10:
	subfze 5, 8
	bdnz .L10
	mflr 12
	mtlr 12
	mcrxr 1
	lmw 29, 33(11)
	xor 5, 9, 31
	addme 3, 8
	cmpwi 1, 9, 0
	mfcr 7
	blr
