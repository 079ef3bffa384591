# Written by gen_cases.py (seed 22110, case 6); do not edit.
	.globl routine
routine:
	lis 3, -32768
	ori 3, 3, 0x0
	lis 4, 0
	ori 4, 4, 0x308
	lis 5, -32768
	ori 5, 5, 0x0
	lis 6, 0
	ori 6, 6, 0x77eb
	lis 7, 0
	ori 7, 7, 0x1
	lis 8, -1
	ori 8, 8, 0xffff
	lis 9, 11612
	ori 9, 9, 0xd947
	lis 10, 11447
	ori 10, 10, 0xbf72
	lis 24, 15135
	ori 24, 24, 0x7bb8
	lis 25, 0
	ori 25, 25, 0x1
	lis 26, 32767
	ori 26, 26, 0xffff
	lis 27, 0
	ori 27, 27, 0x1
	lis 28, 32767
	ori 28, 28, 0xffff
	lis 29, 0
	ori 29, 29, 0x0
	lis 30, -32768
	ori 30, 30, 0x0
	lis 31, 22706
	ori 31, 31, 0x6630
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x6d2c
	stw 12, 0(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x29d6
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 12(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, -5328
	ori 12, 12, 0xa900
	stw 12, 20(11)
	lis 12, 16221
	ori 12, 12, 0xc69b
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0xce31
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 36(11)
	lis 12, -28046
	ori 12, 12, 0x7590
	stw 12, 40(11)
	lis 12, 10027
	ori 12, 12, 0x4160
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x11e1
	stw 12, 48(11)
	lis 12, -3015
	ori 12, 12, 0x538f
	stw 12, 52(11)
	lis 12, 26092
	ori 12, 12, 0x22d2
	stw 12, 56(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 60(11)
	lis 12, -9513
	ori 12, 12, 0x8e65
	mtcrf 0xff, 12
	lis 12, -16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -11435
	ori 12, 12, 0xee66
	mtctr 12
	dcbtst 0, 11
	addic 7, 3, -32768
	cror 24, 23, 19
	subfic 4, 7, -31325
	li 12, 2
	mtctr 12
.L2:
	subfic 7, 4, 8239
	bdnz .L2
	crxor 5, 2, 15
	mulli 4, 3, -10747
	mflr 12
	mtlr 12
	addi 7, 6, 32767
	mulli 4, 7, -32768
	mtcrf 247, 7
	adde 7, 3, 7
	lmw 27, 1(11)
	xor 8, 10, 27
	lis 12, -8192
	ori 12, 12, 0x7f
	mtxer 12
	crnand 15, 13, 16
	lmw 24, 17(11)
	xor 3, 4, 28
	addze. 9, 8
	rlwinm 6, 9, 0, 18, 6
	dcbf 0, 11
	lmw 25, 20(11)
	xor 10, 6, 29
	lmw 27, 6(11)
	xor 5, 6, 29
	mfxer 5
	crnand 0, 10, 24
	mflr 14
	bl .L4
.L4:
	mflr 12
	addi 12, 12, .L3-.L4
	mtlr 14
	mtctr 12
	bcctr 12, 30
	dcbst 0, 11
.L3:
	andi. 7, 6, 1
	mflr 14
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 14
	mtctr 12
	bcctr 20, 15
	mflr 12
	mtlr 12
.L5:
	extsh 8, 4
	li 12, 4
	mtctr 12
.L8:
	cmplw 3, 6, 10
	bdnz .L8
	rlwinm. 8, 10, 17, 18, 31
	mflr 14
	bl .L10
.L10:
	mflr 13
	bcl 20, 16, .L9
	mfcr 3
.L9:
	mflr 4
	subf 4, 13, 4
	mtlr 14
	addi 4, 4, -1
	xoris 7, 3, 1
	addic 8, 7, 0
	rlwnm 4, 3, 3, 30, 25
	xoris 5, 9, 65535
	crnand 26, 10, 31
	crnand 16, 4, 26
	mullw 6, 10, 6
	lis 12, 16384
	ori 12, 12, 0x58
	mtxer 12
	subfic 3, 9, -1040
	slw. 4, 7, 10
	addic. 4, 3, 0
	lis 12, 0
	ori 12, 12, 0x4
	mtxer 12
	li 0, 52
	stswx 7, 11, 0
	oris 6, 7, 32768
	mtcrf 200, 10
	li 0, 47
	stbx 6, 11, 0
	eieio
	extsh 3, 9
	lhz 4, 59(11)
	stw 6, 7(11)
	cmplwi 1, 4, 1
	li 0, 54
	mr 12, 11
	sthux 10, 12, 0
	subf 10, 10, 3
	lmw 29, 2(11)
	xor 6, 4, 30
	li 0, 62
	sthx 3, 11, 0
	mfxer 8
	addi 12, 11, 52
	lhzu 4, 5(12)
	orc 9, 10, 8
	icbi 0, 11
	stswi 9, 11, 4
	blr
