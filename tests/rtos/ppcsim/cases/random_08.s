# Written by gen_cases.py (seed 22110, case 8); do not edit.
	.globl routine
routine:
	lis 3, -25164
	ori 3, 3, 0x56fa
	lis 4, -29394
	ori 4, 4, 0x788a
	lis 5, 0
	ori 5, 5, 0x0
	lis 6, 32726
	ori 6, 6, 0x4a5a
	lis 7, -29595
	ori 7, 7, 0x6409
	lis 8, -28525
	ori 8, 8, 0xb32e
	lis 9, 7557
	ori 9, 9, 0x5c0f
	lis 10, 0
	ori 10, 10, 0x1
	lis 24, -32768
	ori 24, 24, 0x0
	lis 25, -29849
	ori 25, 25, 0x9f18
	lis 26, 0
	ori 26, 26, 0x61c2
	lis 27, 20535
	ori 27, 27, 0x6204
	lis 28, -32768
	ori 28, 28, 0x0
	lis 29, 26732
	ori 29, 29, 0x93e7
	lis 30, -1
	ori 30, 30, 0xffff
	lis 31, -1
	ori 31, 31, 0xffff
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, 12087
	ori 12, 12, 0x8a4b
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x73da
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 12(11)
	lis 12, -22339
	ori 12, 12, 0x36c4
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0x835
	stw 12, 20(11)
	lis 12, -18049
	ori 12, 12, 0x9888
	stw 12, 24(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 36(11)
	lis 12, -23770
	ori 12, 12, 0xa21
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, -12770
	ori 12, 12, 0x86ef
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x9402
	stw 12, 52(11)
	lis 12, 7826
	ori 12, 12, 0x5a02
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0xe6ec
	stw 12, 60(11)
	lis 12, -21936
	ori 12, 12, 0xaf5
	mtcrf 0xff, 12
	lis 12, 24576
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 24498
	ori 12, 12, 0x92f2
	mtctr 12
	creqv 12, 14, 13
	lswi 8, 11, 12
	xor 3, 10, 5
	subfc 7, 3, 7
	xoris 3, 6, 0
	lmw 30, 15(11)
	xor 4, 3, 31
	mfxer 3
	crxor 12, 25, 23
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 0
	mtctr 12
	bcctr 4, 23
	creqv 2, 13, 24
.L1:
	li 8, 8
	slw. 6, 9, 8
	bc 18, 7, .L3
	addme. 4, 7
.L3:
	mflr 0
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 12
	bclr 20, 28
	addi 12, 11, 31
	lwzu 4, 17(12)
.L4:
	mtlr 0
	sync
	li 0, 37
	mr 12, 11
	sthux 5, 12, 0
	li 5, 53
	slw 3, 9, 5
	isync
	stmw 31, 6(11)
	lswi 5, 11, 16
	mflr 0
	bl .L7
.L7:
	mflr 12
	addi 12, 12, .L6-.L7
	mtlr 0
	mtctr 12
	bcctr 12, 28
	nand 3, 8, 3
.L6:
	nand 8, 6, 4
	add. 10, 4, 6
	xor 4, 10, 5
	b .L8
	srawi 10, 5, 30
.L8:
	addi 12, 11, 55
	lbzu 6, 7(12)
	ori 7, 8, 32768
	stswi 5, 11, 8
	bc 18, 27, .L9
	dcbtst 0, 11
.L9:
	crand 16, 18, 3
	dcbtst 0, 11
	adde. 7, 7, 4
	or. 6, 5, 6
	srawi 9, 7, 6
	lmw 25, 4(11)
	xor 5, 4, 29
	lmw 25, 9(11)
	xor 6, 7, 30
	extsh 8, 7
	nor. 9, 3, 5
	mfxer 5
	mulhw 7, 6, 7
	mflr 0
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 0
	mtctr 12
	bcctr 4, 22
	dcbt 0, 11
.L10:
	sraw 9, 8, 6
	b .L12
	sync
.L12:
	addc 4, 10, 6
	bc 4, 25, .L13
	crnor 16, 1, 3
.L13:
	extsb. 9, 3
	sync
	lis 12, 0
	ori 12, 12, 0xc
	mtxer 12
	li 0, 0
	lswx 8, 11, 0
	dcbt 0, 11
	lis 12, 24576
	ori 12, 12, 0xc
	mtxer 12
	li 0, 28
	stswx 7, 11, 0
	stmw 31, 50(11)
	addme. 3, 3
	or 7, 9, 5
	creqv 4, 7, 15
	cmpwi 2, 9, 0
	adde. 3, 4, 6
	sync
	li 12, 1
	mtctr 12
.L15:
	addc 6, 10, 9
	bdnz .L15
	li 8, 50
	srw 9, 10, 8
	mtctr 5
	mfctr 10
	lmw 26, 1(11)
	xor 9, 3, 28
	crnor 30, 17, 1
	blr
