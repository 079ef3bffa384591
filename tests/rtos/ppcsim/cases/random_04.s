# Written by gen_cases.py (seed 22110, case 4); do not edit.
	.globl routine
routine:
	lis 3, -1
	ori 3, 3, 0xffff
	lis 4, -1
	ori 4, 4, 0xffff
	lis 5, -32768
	ori 5, 5, 0x0
	lis 6, -4219
	ori 6, 6, 0x5cf7
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, 28027
	ori 8, 8, 0xf6dc
	lis 9, 0
	ori 9, 9, 0x1
	lis 10, 0
	ori 10, 10, 0x0
	lis 24, 0
	ori 24, 24, 0x84f2
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 0
	ori 26, 26, 0x0
	lis 27, 2163
	ori 27, 27, 0xb948
	lis 28, 32767
	ori 28, 28, 0xffff
	lis 29, -7241
	ori 29, 29, 0xe5c9
	lis 30, 32497
	ori 30, 30, 0x287
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 4(11)
	lis 12, -14459
	ori 12, 12, 0x8b27
	stw 12, 8(11)
	lis 12, -1323
	ori 12, 12, 0x7cc3
	stw 12, 12(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 24(11)
	lis 12, -7855
	ori 12, 12, 0x7dfe
	stw 12, 28(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 32(11)
	lis 12, 23789
	ori 12, 12, 0x2227
	stw 12, 36(11)
	lis 12, 12309
	ori 12, 12, 0xf101
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 52(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 56(11)
	lis 12, -29474
	ori 12, 12, 0x838e
	stw 12, 60(11)
	lis 12, -15585
	ori 12, 12, 0x4e53
	mtcrf 0xff, 12
	lis 12, -32768
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 23205
	ori 12, 12, 0x58bc
	mtctr 12
	stswi 5, 11, 16
	isync
	li 12, 5
	mtctr 12
.L2:
	addic. 5, 9, -32768
	bdnz .L2
	crand 2, 28, 3
	addi 12, 11, 23
	stwu 6, 22(12)
	srawi 3, 8, 13
	stmw 30, 48(11)
	b .L3
	lis 12, -8192
	ori 12, 12, 0x14
	mtxer 12
.L3:
	lswi 8, 11, 4
	mflr 14
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 14
	mtctr 12
	bcctr 20, 21
	lis 12, 8192
	ori 12, 12, 0x6a
	mtxer 12
.L4:
	cror 5, 17, 16
	mulhw. 7, 7, 3
	subfc 4, 8, 10
	li 0, 22
	mr 12, 11
	stbux 6, 12, 0
	lmw 25, 21(11)
	xor 7, 7, 31
	b .L6
	lis 12, 8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 28
	lswx 7, 11, 0
.L6:
	crnor 30, 26, 6
	dcbt 0, 11
	addi 12, 11, 2
	lhzu 4, 1(12)
	bc 20, 6, .L7
	li 10, 2
	slw 7, 7, 10
.L7:
	addi 12, 11, 5
	stwu 4, 34(12)
	b .L8
	cmpw 1, 4, 3
.L8:
	mcrxr 6
	icbi 0, 11
	crand 23, 14, 11
	mflr 14
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 12
	bclr 4, 30
	addme. 4, 5
.L9:
	mtlr 14
	cmplwi 0, 10, 65535
	stswi 5, 11, 12
	srawi 3, 6, 8
	lis 12, -32768
	ori 12, 12, 0x3a
	mtxer 12
	neg 9, 9
	mfxer 10
	andis. 5, 6, 32768
	lis 12, 8192
	ori 12, 12, 0x7d
	mtxer 12
	lis 12, -8192
	ori 12, 12, 0x8
	mtxer 12
	li 0, 48
	stswx 3, 11, 0
	li 12, 3
	mtctr 12
.L12:
	orc. 3, 10, 8
	bdnz .L12
	and 4, 7, 5
	cntlzw. 7, 9
	li 10, 3
	sraw. 3, 4, 10
	dcbf 0, 11
	subf 4, 10, 7
	lswi 3, 11, 4
	crxor 15, 13, 12
	rlwinm. 8, 10, 15, 1, 16
	sth 3, 46(11)
	li 10, 18
	srw. 6, 4, 10
	mflr 14
	bl .L14
.L14:
	mflr 12
	addi 12, 12, .L13-.L14
	mtlr 14
	mtctr 12
	bcctr 20, 10
	rlwimi 10, 3, 21, 23, 21
.L13:
	li 0, 1
	sthx 10, 11, 0
	mflr 14
	bl .L16
.L16:
	mflr 12
	addi 12, 12, .L15-.L16
	mtlr 14
	mtctr 12
	bcctr 20, 9
	crandc 30, 16, 17
.L15:
	mflr 12
	mtlr 12
	srw 3, 4, 8
	mcrf 2, 7
	srawi. 3, 8, 9
	ori 3, 4, 1
	mflr 14
	bl .L18
.L18:
	mflr 12
	addi 12, 12, .L17-.L18
	mtlr 12
	bclr 12, 26
	mullw. 8, 7, 8
.L17:
	mtlr 14
	icbi 0, 11
	li 0, 14
	lwbrx 6, 11, 0
	addic. 3, 7, 1
	mfxer 4
	mflr 14
	bl .L20
.L20:
	mflr 12
	addi 12, 12, .L19-.L20
	mtlr 12
	bclr 12, 21
	cmpwi 0, 6, 1
.L19:
	mtlr 14
	blr
