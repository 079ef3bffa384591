# Written by gen_cases.py (seed 22110, case 3); do not edit.
	.globl routine
routine:
	lis 3, -3876
	ori 3, 3, 0x8e53
	lis 4, -16932
	ori 4, 4, 0x9b0c
	lis 5, 0
	ori 5, 5, 0x1
	lis 6, -1
	ori 6, 6, 0xffff
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, 1599
	ori 8, 8, 0x93a8
	lis 9, 25550
	ori 9, 9, 0xddad
	lis 10, 0
	ori 10, 10, 0x0
	lis 24, -1
	ori 24, 24, 0xffff
	lis 25, 32767
	ori 25, 25, 0xffff
	lis 26, -32768
	ori 26, 26, 0x0
	lis 27, 0
	ori 27, 27, 0x551a
	lis 28, -4892
	ori 28, 28, 0x4c4b
	lis 29, -3617
	ori 29, 29, 0xa032
	lis 30, 32767
	ori 30, 30, 0xffff
	lis 31, -31068
	ori 31, 31, 0xa25c
	addi 11, 1, -64
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 0(11)
	lis 12, 20227
	ori 12, 12, 0x912f
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 12(11)
	lis 12, -3695
	ori 12, 12, 0x6de9
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0x72e2
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 24(11)
	lis 12, -7957
	ori 12, 12, 0x67fb
	stw 12, 28(11)
	lis 12, -23383
	ori 12, 12, 0xf85e
	stw 12, 32(11)
	lis 12, -32243
	ori 12, 12, 0xcd9a
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 40(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, 5902
	ori 12, 12, 0xd978
	stw 12, 48(11)
	lis 12, -26238
	ori 12, 12, 0xc236
	stw 12, 52(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 60(11)
	lis 12, 20943
	ori 12, 12, 0xa46c
	mtcrf 0xff, 12
	lis 12, -24576
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 12654
	ori 12, 12, 0x4241
	mtctr 12
	mflr 14
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 14
	mtctr 12
	bcctr 4, 9
	addi 3, 4, -32768
.L1:
	isync
	crxor 23, 2, 18
	cmpwi 0, 4, -32768
	stb 6, 9(11)
	rlwimi. 9, 10, 12, 13, 4
	mflr 14
	bl .L4
.L4:
	mflr 12
	addi 12, 12, .L3-.L4
	mtlr 12
	bclr 12, 12
	addic. 9, 6, 32767
.L3:
	mtlr 14
	mflr 14
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 14
	mtctr 12
	bcctr 20, 5
	icbi 0, 11
.L5:
	nor. 3, 6, 10
	cntlzw 4, 4
	lswi 6, 11, 12
	srw 10, 3, 9
	stswi 3, 11, 12
	cmpwi 2, 4, -32768
	addic. 10, 7, -1
	lha 10, 44(11)
	li 9, 58
	slw 6, 9, 9
	subfic 10, 9, -32768
	addic. 8, 7, 9804
	adde. 9, 8, 6
	lmw 31, 16(11)
	xor 7, 10, 31
	cmpwi 4, 7, -32768
	stb 10, 18(11)
	addic 10, 9, 0
	mflr 14
	bl .L8
.L8:
	mflr 13
	addi 12, 13, .L7-.L8
	mtlr 12
	bclrl 20, 6
	cmpw 7, 8, 5
.L7:
	mflr 9
	subf 9, 13, 9
	mtlr 14
	stmw 26, 15(11)
	stswi 4, 11, 16
	crnand 16, 24, 20
	and 5, 3, 9
	mtctr 10
	mfctr 10
	bc 12, 15, .L9
	rlwimi 5, 5, 21, 23, 13
.L9:
	nor 5, 9, 6
	mflr 14
	bl .L11
.L11:
	mflr 13
	addi 12, 13, .L10-.L11
	mtctr 12
	bcctrl 20, 2
	lmw 26, 26(11)
	xor 6, 6, 26
.L10:
	mflr 7
	subf 7, 13, 7
	mtlr 14
	cmplwi 6, 6, 65535
	cmpw 0, 6, 9
	mulhw 7, 9, 10
	add. 5, 3, 8
	lis 12, 16384
	ori 12, 12, 0xc
	mtxer 12
	li 0, 28
	stswx 4, 11, 0
	crandc 28, 14, 24
	isync
	li 0, 14
	mr 12, 11
	lbzux 5, 12, 0
	cmpw 2, 8, 3
	oris 7, 5, 32768
	addic 8, 9, 32767
	lis 12, -24576
	ori 12, 12, 0x6d
	mtxer 12
	sync
	subfme 6, 4
	cmpwi 2, 9, -1
	cmplw 7, 7, 8
	andi. 8, 10, 32768
	mflr 14
	bl .L13
.L13:
	mflr 12
	addi 12, 12, .L12-.L13
	mtlr 12
	bclr 4, 10
	stmw 29, 50(11)
.L12:
	mtlr 14
	cmplw 4, 4, 8
	stmw 25, 35(11)
	cntlzw 7, 6
	mflr 14
	bl .L15
.L15:
	mflr 12
	addi 12, 12, .L14-.L15
	mtlr 14
	mtctr 12
	bcctr 12, 4
	cmplwi 7, 7, 36002
.L14:
	addi 10, 5, -32768
	mcrf 1, 4
	lswi 3, 11, 12
	stmw 24, 18(11)
	mflr 14
	bl .L17
.L17:
	mflr 12
	addi 12, 12, .L16-.L17
	mtlr 14
	mtctr 12
	bcctr 12, 3
	li 0, 9
	mr 12, 11
	lbzux 3, 12, 0
.L16:
	blr
