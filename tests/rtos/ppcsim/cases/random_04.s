# Written by gen_cases.py (seed 22110, case 4); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0x1
	lis 4, 0
	ori 4, 4, 0x814b
	lis 5, 20153
	ori 5, 5, 0x770e
	lis 6, -1592
	ori 6, 6, 0x20c3
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, 22683
	ori 8, 8, 0x8668
	lis 9, 0
	ori 9, 9, 0x1
	lis 10, 0
	ori 10, 10, 0x0
	lis 24, 32767
	ori 24, 24, 0xffff
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, -4219
	ori 26, 26, 0x5cf7
	lis 27, 0
	ori 27, 27, 0x0
	lis 28, 28027
	ori 28, 28, 0xf6dc
	lis 29, 0
	ori 29, 29, 0x1
	lis 30, 0
	ori 30, 30, 0x0
	lis 31, 0
	ori 31, 31, 0x84f2
	addi 11, 1, -64
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 4(11)
	lis 12, 2163
	ori 12, 12, 0xb948
	stw 12, 8(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, -7241
	ori 12, 12, 0xe5c9
	stw 12, 16(11)
	lis 12, 32497
	ori 12, 12, 0x287
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 32(11)
	lis 12, -14459
	ori 12, 12, 0x8b27
	stw 12, 36(11)
	lis 12, -1323
	ori 12, 12, 0x7cc3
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
	lis 12, -7855
	ori 12, 12, 0x7dfe
	stw 12, 56(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 60(11)
	lis 12, -24996
	ori 12, 12, 0xb4b3
	mtcrf 0xff, 12
	lis 12, 16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 25298
	ori 12, 12, 0xcf6b
	mtctr 12
	cmpwi 3, 10, 32767
	orc. 7, 10, 3
	cmplwi 0, 7, 65535
	add 7, 8, 3
	isync
	b .L1
	li 0, 59
	sthbrx 5, 11, 0
.L1:
	or 7, 3, 10
	li 12, 2
	mtctr 12
.L3:
	addme 6, 3
	bdnz .L3
	sync
	li 9, 51
	srw 10, 5, 9
	addic. 5, 6, -1
	lis 12, 32767
	ori 12, 12, 0xffff
	divw. 5, 7, 12
	stmw 25, 17(11)
	creqv 23, 18, 16
	bc 4, 23, .L4
	dcbst 0, 11
.L4:
	mflr 0
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 0
	mtctr 12
	bcctr 20, 31
	or 10, 5, 6
.L5:
	lmw 25, 21(11)
	xor 7, 7, 31
	b .L7
	lis 12, 8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 28
	lswx 7, 11, 0
.L7:
	crnor 30, 26, 6
	dcbt 0, 11
	addi 12, 11, 2
	lhzu 4, 1(12)
	bc 20, 6, .L8
	li 10, 2
	slw 7, 7, 10
.L8:
	addi 12, 11, 5
	stwu 4, 34(12)
	b .L9
	cmpw 1, 4, 3
.L9:
	mcrxr 6
	icbi 0, 11
	crand 23, 14, 11
	mflr 0
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 12
	bclr 4, 30
	addme. 4, 5
.L10:
	mtlr 0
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
	mflr 0
	bl .L13
.L13:
	mflr 12
	addi 12, 12, .L12-.L13
	mtlr 12
	bclr 20, 16
	addme. 3, 10
.L12:
	mtlr 0
	addi 12, 11, 12
	sthu 4, 30(12)
	crandc 19, 29, 19
	li 0, 20
	mr 12, 11
	lbzux 8, 12, 0
	mflr 12
	mtlr 12
	b .L14
	adde 8, 4, 4
.L14:
	stmw 28, 39(11)
	subfic 6, 4, 1
	srawi. 6, 5, 24
	lis 12, 0
	ori 12, 12, 0x31f1
	divwu 5, 9, 12
	crnand 5, 0, 21
	rlwimi 10, 3, 21, 23, 21
	li 0, 1
	sthx 10, 11, 0
	mflr 0
	bl .L16
.L16:
	mflr 12
	addi 12, 12, .L15-.L16
	mtlr 0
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
	mflr 0
	bl .L18
.L18:
	mflr 12
	addi 12, 12, .L17-.L18
	mtlr 12
	bclr 12, 26
	mullw. 8, 7, 8
.L17:
	mtlr 0
	icbi 0, 11
	li 0, 14
	lwbrx 6, 11, 0
	addic. 3, 7, 1
	blr
