# Written by gen_cases.py (seed 22110, case 10); do not edit.
	.globl routine
routine:
	lis 3, 7327
	ori 3, 3, 0x836c
	lis 4, -1
	ori 4, 4, 0xffff
	lis 5, -15732
	ori 5, 5, 0x56eb
	lis 6, 0
	ori 6, 6, 0x7bff
	lis 7, -1
	ori 7, 7, 0xffff
	lis 8, -32768
	ori 8, 8, 0x0
	lis 9, 32767
	ori 9, 9, 0xffff
	lis 10, 477
	ori 10, 10, 0x46
	lis 24, 21294
	ori 24, 24, 0x90c0
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, -18026
	ori 26, 26, 0xc782
	lis 27, -9658
	ori 27, 27, 0xc20d
	lis 28, 0
	ori 28, 28, 0x1
	lis 29, -32768
	ori 29, 29, 0x0
	lis 30, 0
	ori 30, 30, 0x0
	lis 31, -4868
	ori 31, 31, 0x4c2d
	addi 11, 1, -64
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0xeb5f
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0xc3b9
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 12(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, -19892
	ori 12, 12, 0xd963
	stw 12, 20(11)
	lis 12, 9548
	ori 12, 12, 0x98c6
	stw 12, 24(11)
	lis 12, 4849
	ori 12, 12, 0xae8a
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 36(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0x264e
	stw 12, 44(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 52(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x3ea0
	stw 12, 60(11)
	lis 12, -12587
	ori 12, 12, 0x6fc5
	mtcrf 0xff, 12
	lis 12, -16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 24687
	ori 12, 12, 0x3f76
	mtctr 12
	lmw 29, 37(11)
	xor 7, 9, 31
	li 12, 1
	mtctr 12
.L2:
	addc. 3, 5, 6
	bdnz .L2
	addc. 3, 9, 3
	neg. 7, 5
	mulli 5, 10, 32767
	dcbt 0, 11
	dcbtst 0, 11
	mfxer 9
	addi 12, 11, 25
	lwzu 5, 23(12)
	addic. 6, 5, -32768
	li 4, 43
	srw. 7, 8, 4
	mflr 14
	bl .L4
.L4:
	mflr 12
	addi 12, 12, .L3-.L4
	mtlr 12
	bclr 12, 5
	cmplw 5, 6, 8
.L3:
	mtlr 14
	li 12, 5
	mtctr 12
.L6:
	addi 10, 5, -32768
	bdnz .L6
	addi 12, 11, 4
	lwzu 6, 6(12)
	crxor 0, 0, 20
	addis 6, 6, 1
	mfxer 6
	subfme 8, 6
	addis 9, 10, 0
	stb 5, 50(11)
	lis 12, -32768
	ori 12, 12, 0x0
	divw. 10, 4, 12
	mfxer 9
	li 12, 2
	mtctr 12
.L8:
	oris 6, 3, 32768
	bdnz .L8
	stmw 31, 29(11)
	neg. 3, 4
	bc 4, 13, .L9
	addi 12, 11, 0
	lwzu 5, 8(12)
.L9:
	dcbst 0, 11
	mflr 14
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 14
	mtctr 12
	bcctr 20, 28
	lswi 3, 11, 4
.L10:
	srawi 8, 7, 18
	lmw 27, 31(11)
	xor 4, 4, 30
	addi 12, 11, 43
	stbu 9, 2(12)
	bc 4, 15, .L12
	lmw 25, 21(11)
	xor 5, 8, 30
.L12:
	stswi 4, 11, 12
	mulhw 5, 8, 8
	rlwnm 10, 8, 3, 2, 4
	lswi 4, 11, 12
	sraw. 3, 5, 9
	mfxer 8
	extsb. 10, 4
	lis 12, 16384
	ori 12, 12, 0x8
	mtxer 12
	li 0, 12
	stswx 4, 11, 0
	lis 12, -16384
	ori 12, 12, 0x8
	mtxer 12
	li 0, 4
	stswx 7, 11, 0
	cmpw 6, 8, 5
	isync
	cmplwi 1, 6, 38447
	dcbt 0, 11
	neg 3, 8
	mfcr 7
	lis 12, 8192
	ori 12, 12, 0x8
	mtxer 12
	li 0, 40
	stswx 4, 11, 0
	cmpwi 2, 5, 1
	rlwinm. 6, 10, 3, 9, 6
	b .L13
	stswi 7, 11, 8
.L13:
	mulli 10, 7, 1
	icbi 0, 11
	subf 5, 3, 6
	cror 4, 21, 21
	and. 9, 10, 10
	lis 12, 0
	ori 12, 12, 0x73ed
	divw 5, 9, 12
	mcrf 7, 0
	addze 10, 8
	andis. 3, 4, 41332
	blr
