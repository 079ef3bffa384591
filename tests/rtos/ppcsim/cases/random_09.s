# Written by gen_cases.py (seed 22110, case 9); do not edit.
	.globl routine
routine:
	lis 3, 32767
	ori 3, 3, 0xffff
	lis 4, 0
	ori 4, 4, 0xa6b7
	lis 5, 32767
	ori 5, 5, 0xffff
	lis 6, 20847
	ori 6, 6, 0xb724
	lis 7, 0
	ori 7, 7, 0x1
	lis 8, -32768
	ori 8, 8, 0x0
	lis 9, -32768
	ori 9, 9, 0x0
	lis 10, 32767
	ori 10, 10, 0xffff
	lis 24, -28121
	ori 24, 24, 0xf0c6
	lis 25, 32767
	ori 25, 25, 0xffff
	lis 26, 0
	ori 26, 26, 0x1
	lis 27, -9984
	ori 27, 27, 0x64d1
	lis 28, 32767
	ori 28, 28, 0xffff
	lis 29, 4157
	ori 29, 29, 0xb560
	lis 30, 23975
	ori 30, 30, 0x12f6
	lis 31, 32767
	ori 31, 31, 0xffff
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, 27713
	ori 12, 12, 0xc40a
	stw 12, 4(11)
	lis 12, -2534
	ori 12, 12, 0xad02
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 12(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 24(11)
	lis 12, 2504
	ori 12, 12, 0x4c28
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x2db9
	stw 12, 32(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, -10374
	ori 12, 12, 0x294d
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 48(11)
	lis 12, 15472
	ori 12, 12, 0x9d8a
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 56(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 60(11)
	lis 12, -28433
	ori 12, 12, 0x8486
	mtcrf 0xff, 12
	lis 12, 8192
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 7137
	ori 12, 12, 0xae0e
	mtctr 12
	li 0, 29
	mr 12, 11
	stbux 4, 12, 0
	mtctr 3
	mfctr 7
	stmw 31, 50(11)
	stswi 3, 11, 4
	mulli 3, 4, 30833
	lswi 4, 11, 4
	stswi 10, 11, 4
	lmw 28, 41(11)
	xor 6, 8, 28
	crxor 22, 5, 14
	dcbt 0, 11
	lis 12, 0
	ori 12, 12, 0x4
	mtxer 12
	li 0, 12
	stswx 9, 11, 0
	addis 5, 0, -1
	xor 10, 9, 9
	li 0, 36
	mr 12, 11
	lhaux 4, 12, 0
	rlwnm. 10, 8, 5, 15, 28
	bc 2, 21, .L1
	stmw 25, 14(11)
.L1:
	srw. 3, 9, 5
	li 12, 2
	mtctr 12
.L3:
	li 4, 58
	sraw 6, 5, 4
	bdnz .L3
	sync
	mflr 0
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 0
	mtctr 12
	bcctr 20, 8
	lis 12, -17380
	ori 12, 12, 0x83cc
	divw. 4, 3, 12
.L4:
	mulli 9, 9, -32768
	addic 8, 9, -1
	subfic 3, 6, -15721
	nand 8, 4, 8
	rlwimi. 8, 9, 3, 26, 17
	crand 3, 21, 12
	lswi 8, 11, 4
	subfic 10, 9, 1
	li 0, 54
	lwbrx 8, 11, 0
	ori 9, 10, 65535
	bc 18, 31, .L6
	xor 7, 8, 8
.L6:
	lis 12, 24576
	ori 12, 12, 0x4
	mtxer 12
	li 0, 48
	lswx 5, 11, 0
	li 12, 2
	mtctr 12
.L8:
	rlwinm 4, 9, 22, 4, 8
	bdnz .L8
	subfe 5, 3, 4
	addme. 6, 7
	bc 0, 1, .L9
	addic 5, 10, 0
.L9:
	mfxer 9
	stmw 28, 10(11)
	eqv 10, 10, 5
	lis 12, -8192
	ori 12, 12, 0x65
	mtxer 12
	addi 8, 7, 0
	eqv. 6, 10, 3
	addi 12, 11, 12
	lhzu 6, 8(12)
	addi 8, 5, -32768
	lswi 5, 11, 4
	mflr 0
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 0
	mtctr 12
	bcctr 20, 23
	li 0, 42
	mr 12, 11
	lwzux 6, 12, 0
.L10:
	nor. 6, 9, 9
	oris 7, 6, 0
	lis 12, -32768
	ori 12, 12, 0xc
	mtxer 12
	li 0, 12
	lswx 5, 11, 0
	lha 9, 14(11)
	lis 12, -24576
	ori 12, 12, 0x10
	mtxer 12
	li 0, 36
	lswx 7, 11, 0
	mtctr 7
	mfctr 7
	crandc 12, 0, 1
	lis 12, 24576
	ori 12, 12, 0x1e
	mtxer 12
	dcbtst 0, 11
	mulhwu. 8, 6, 6
	srw. 10, 6, 8
	b .L12
	lis 12, -8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 12
	lswx 6, 11, 0
.L12:
	li 0, 8
	mr 12, 11
	lwzux 9, 12, 0
	lswi 7, 11, 16
	blr
