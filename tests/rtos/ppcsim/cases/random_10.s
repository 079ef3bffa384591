# Written by gen_cases.py (seed 22110, case 10); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0x0
	lis 4, 0
	ori 4, 4, 0x0
	lis 5, -15819
	ori 5, 5, 0x2bc8
	lis 6, 0
	ori 6, 6, 0x0
	lis 7, -32768
	ori 7, 7, 0x0
	lis 8, -1
	ori 8, 8, 0xffff
	lis 9, 0
	ori 9, 9, 0x1
	lis 10, 31600
	ori 10, 10, 0x4ead
	lis 24, -790
	ori 24, 24, 0xa1c3
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 7327
	ori 26, 26, 0x836c
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, -15732
	ori 28, 28, 0x56eb
	lis 29, 0
	ori 29, 29, 0x7bff
	lis 30, -1
	ori 30, 30, 0xffff
	lis 31, -32768
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 477
	ori 12, 12, 0x46
	stw 12, 4(11)
	lis 12, 21294
	ori 12, 12, 0x90c0
	stw 12, 8(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 12(11)
	lis 12, -18026
	ori 12, 12, 0xc782
	stw 12, 16(11)
	lis 12, -9658
	ori 12, 12, 0xc20d
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 24(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, -4868
	ori 12, 12, 0x4c2d
	stw 12, 36(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0xeb5f
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0xc3b9
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 52(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, -19892
	ori 12, 12, 0xd963
	stw 12, 60(11)
	lis 12, -12399
	ori 12, 12, 0x7bff
	mtcrf 0xff, 12
	lis 12, 24576
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 9548
	ori 12, 12, 0x98c6
	mtctr 12
	mflr 12
	mtlr 12
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 0
	mtctr 12
	bcctr 12, 15
	lbz 8, 22(11)
.L1:
	b .L3
	stmw 25, 10(11)
.L3:
	lis 12, -24576
	ori 12, 12, 0xc
	mtxer 12
	li 0, 8
	lswx 8, 11, 0
	bc 4, 31, .L4
	eieio
.L4:
	mflr 0
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 0
	mtctr 12
	bcctr 4, 26
	stswi 3, 11, 16
.L5:
	or 5, 6, 6
	mflr 0
	bl .L8
.L8:
	mflr 12
	addi 12, 12, .L7-.L8
	mtlr 12
	bclr 12, 2
	sync
.L7:
	mtlr 0
	bc 4, 21, .L9
	addc. 3, 5, 8
.L9:
	addi 5, 7, 0
	cror 28, 4, 23
	dcbtst 0, 11
	mfxer 9
	addi 12, 11, 25
	lwzu 5, 23(12)
	addic. 6, 5, -32768
	li 4, 43
	srw. 7, 8, 4
	mflr 0
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 12
	bclr 12, 5
	cmplw 5, 6, 8
.L10:
	mtlr 0
	li 12, 5
	mtctr 12
.L13:
	addi 10, 5, -32768
	bdnz .L13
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
	mflr 0
	bl .L15
.L15:
	mflr 12
	addi 12, 12, .L14-.L15
	mtlr 0
	mtctr 12
	bcctr 12, 11
	sync
.L14:
	mtctr 10
	mfctr 6
	stmw 31, 29(11)
	neg. 3, 4
	bc 4, 13, .L16
	addi 12, 11, 0
	lwzu 5, 8(12)
.L16:
	dcbst 0, 11
	mflr 0
	bl .L18
.L18:
	mflr 12
	addi 12, 12, .L17-.L18
	mtlr 0
	mtctr 12
	bcctr 20, 28
	lswi 3, 11, 4
.L17:
	srawi 8, 7, 18
	lmw 27, 31(11)
	xor 4, 4, 30
	addi 12, 11, 43
	stbu 9, 2(12)
	bc 4, 15, .L19
	lmw 25, 21(11)
	xor 5, 8, 30
.L19:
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
	b .L20
	stswi 7, 11, 8
.L20:
	mulli 10, 7, 1
	icbi 0, 11
	subf 5, 3, 6
	blr
