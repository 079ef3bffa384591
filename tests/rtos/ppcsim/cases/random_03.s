# Written by gen_cases.py (seed 22110, case 3); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0xd7ef
	lis 4, 17437
	ori 4, 4, 0x6828
	lis 5, -6263
	ori 5, 5, 0x241c
	lis 6, -12871
	ori 6, 6, 0x84d7
	lis 7, 10163
	ori 7, 7, 0xe46b
	lis 8, -2043
	ori 8, 8, 0xceb1
	lis 9, 32767
	ori 9, 9, 0xffff
	lis 10, -1
	ori 10, 10, 0xffff
	lis 24, 0
	ori 24, 24, 0x1
	lis 25, -1
	ori 25, 25, 0xffff
	lis 26, 0
	ori 26, 26, 0x0
	lis 27, 1599
	ori 27, 27, 0x93a8
	lis 28, 25550
	ori 28, 28, 0xddad
	lis 29, 0
	ori 29, 29, 0x0
	lis 30, -1
	ori 30, 30, 0xffff
	lis 31, 32767
	ori 31, 31, 0xffff
	addi 11, 1, -64
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x551a
	stw 12, 4(11)
	lis 12, -4892
	ori 12, 12, 0x4c4b
	stw 12, 8(11)
	lis 12, -3617
	ori 12, 12, 0xa032
	stw 12, 12(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, -31068
	ori 12, 12, 0xa25c
	stw 12, 20(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, 20227
	ori 12, 12, 0x912f
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 36(11)
	lis 12, -3695
	ori 12, 12, 0x6de9
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0x72e2
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 48(11)
	lis 12, -7957
	ori 12, 12, 0x67fb
	stw 12, 52(11)
	lis 12, -23383
	ori 12, 12, 0xf85e
	stw 12, 56(11)
	lis 12, -32243
	ori 12, 12, 0xcd9a
	stw 12, 60(11)
	lis 12, 183
	ori 12, 12, 0xb328
	mtcrf 0xff, 12
	lis 12, 0
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 29614
	ori 12, 12, 0xca2c
	mtctr 12
	addic. 4, 8, 1
	b .L1
	mfxer 10
.L1:
	crnand 11, 17, 6
	subfe. 7, 5, 4
	li 12, 1
	mtctr 12
.L3:
	cmpwi 4, 5, 1
	bdnz .L3
	addic 4, 9, 0
	mcrf 2, 6
	dcbst 0, 11
	cmpw 3, 4, 6
	mflr 0
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 12
	bclr 4, 29
	rlwimi. 9, 6, 27, 2, 28
.L4:
	mtlr 0
	li 0, 26
	sthbrx 4, 11, 0
	isync
	lmw 28, 44(11)
	xor 8, 3, 28
	li 0, 54
	mr 12, 11
	lhaux 4, 12, 0
	li 12, 4
	mtctr 12
.L7:
	cmpwi 1, 9, -32768
	bdnz .L7
	lmw 24, 26(11)
	xor 7, 4, 31
	crorc 16, 5, 8
	cmpw 1, 10, 3
	lmw 27, 18(11)
	xor 9, 8, 29
	subfe 5, 3, 9
	lbz 9, 23(11)
	lmw 26, 36(11)
	xor 3, 9, 28
	dcbt 0, 11
	rlwnm 8, 6, 7, 29, 28
	cmplw 4, 8, 4
	addis 6, 7, -32768
	andi. 10, 8, 65535
	li 0, 18
	sthbrx 4, 11, 0
	li 12, 3
	mtctr 12
.L9:
	addic. 8, 7, 32767
	bdnz .L9
	stmw 26, 15(11)
	stswi 4, 11, 16
	crnand 16, 24, 20
	and 5, 3, 9
	mtctr 10
	mfctr 10
	bc 12, 15, .L10
	rlwimi 5, 5, 21, 23, 13
.L10:
	nor 5, 9, 6
	li 12, 4
	mtctr 12
.L12:
	slw 6, 6, 4
	bdnz .L12
	isync
	rlwimi. 8, 4, 2, 17, 14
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
	mflr 0
	bl .L14
.L14:
	mflr 12
	addi 12, 12, .L13-.L14
	mtlr 12
	bclr 4, 10
	stmw 29, 50(11)
.L13:
	mtlr 0
	cmplw 4, 4, 8
	stmw 25, 35(11)
	cntlzw 7, 6
	mflr 0
	bl .L16
.L16:
	mflr 12
	addi 12, 12, .L15-.L16
	mtlr 0
	mtctr 12
	bcctr 12, 4
	cmplwi 7, 7, 36002
.L15:
	addi 10, 5, -32768
	blr
