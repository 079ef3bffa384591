# Written by gen_cases.py (seed 22110, case 8); do not edit.
	.globl routine
routine:
	lis 3, 212
	ori 3, 3, 0x5788
	lis 4, -3492
	ori 4, 4, 0x588d
	lis 5, 27243
	ori 5, 5, 0xc02f
	lis 6, 7557
	ori 6, 6, 0x5c0f
	lis 7, 0
	ori 7, 7, 0x1
	lis 8, -32768
	ori 8, 8, 0x0
	lis 9, -29849
	ori 9, 9, 0x9f18
	lis 10, 0
	ori 10, 10, 0x61c2
	lis 24, 20535
	ori 24, 24, 0x6204
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 26732
	ori 26, 26, 0x93e7
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, -1
	ori 28, 28, 0xffff
	lis 29, 0
	ori 29, 29, 0x1
	lis 30, 12087
	ori 30, 30, 0x8a4b
	lis 31, 0
	ori 31, 31, 0x73da
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, -22339
	ori 12, 12, 0x36c4
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x835
	stw 12, 8(11)
	lis 12, -18049
	ori 12, 12, 0x9888
	stw 12, 12(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 16(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 20(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, -23770
	ori 12, 12, 0xa21
	stw 12, 28(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 32(11)
	lis 12, -12770
	ori 12, 12, 0x86ef
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x9402
	stw 12, 40(11)
	lis 12, 7826
	ori 12, 12, 0x5a02
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0xe6ec
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0xaae5
	stw 12, 52(11)
	lis 12, -14359
	ori 12, 12, 0x93c9
	stw 12, 56(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 60(11)
	lis 12, 10124
	ori 12, 12, 0x35ec
	mtcrf 0xff, 12
	lis 12, -32768
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -1950
	ori 12, 12, 0xe4f5
	mtctr 12
	mfxer 5
	cmpw 4, 5, 3
	stw 6, 1(11)
	nor. 6, 3, 4
	lmw 30, 15(11)
	xor 4, 3, 31
	mfxer 3
	crxor 12, 25, 23
	mflr 14
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 14
	mtctr 12
	bcctr 4, 23
	creqv 2, 13, 24
.L1:
	li 8, 8
	slw. 6, 9, 8
	bc 18, 7, .L3
	addme. 4, 7
.L3:
	mflr 14
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 12
	bclr 20, 28
	addi 12, 11, 31
	lwzu 4, 17(12)
.L4:
	mtlr 14
	sync
	li 0, 37
	mr 12, 11
	sthux 5, 12, 0
	li 5, 53
	slw 3, 9, 5
	isync
	stmw 31, 6(11)
	lswi 5, 11, 16
	mflr 14
	bl .L7
.L7:
	mflr 12
	addi 12, 12, .L6-.L7
	mtlr 14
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
	mflr 14
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 14
	mtctr 12
	bcctr 4, 22
	dcbt 0, 11
.L10:
	sraw 9, 8, 6
	b .L12
	sync
.L12:
	addc 4, 10, 6
	li 12, 4
	mtctr 12
.L14:
	subfic 7, 3, -28873
	bdnz .L14
	li 12, 5
	mtctr 12
.L16:
	li 3, 59
	srw 8, 4, 3
	bdnz .L16
	mulli 4, 9, 1
	mfxer 7
	cror 30, 23, 31
	cmpw 1, 8, 6
	b .L17
	addic 3, 9, -32768
.L17:
	mflr 12
	mtlr 12
	cmpw 2, 4, 4
	cmpwi 2, 9, 0
	adde. 3, 4, 6
	sync
	li 12, 1
	mtctr 12
.L19:
	addc 6, 10, 9
	bdnz .L19
	li 8, 50
	srw 9, 10, 8
	mtctr 5
	mfctr 10
	lmw 26, 1(11)
	xor 9, 3, 28
	crnor 30, 17, 1
	lmw 26, 30(11)
	xor 10, 5, 28
	stb 6, 14(11)
	blr
