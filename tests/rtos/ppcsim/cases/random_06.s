# Written by gen_cases.py (seed 22110, case 6); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0xcb29
	lis 4, 27629
	ori 4, 4, 0x833f
	lis 5, 0
	ori 5, 5, 0x0
	lis 6, -32768
	ori 6, 6, 0x0
	lis 7, 0
	ori 7, 7, 0x77eb
	lis 8, 0
	ori 8, 8, 0x1
	lis 9, -1
	ori 9, 9, 0xffff
	lis 10, 11612
	ori 10, 10, 0xd947
	lis 24, 11447
	ori 24, 24, 0xbf72
	lis 25, 15135
	ori 25, 25, 0x7bb8
	lis 26, 0
	ori 26, 26, 0x1
	lis 27, 32767
	ori 27, 27, 0xffff
	lis 28, 0
	ori 28, 28, 0x1
	lis 29, 32767
	ori 29, 29, 0xffff
	lis 30, 0
	ori 30, 30, 0x0
	lis 31, -32768
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 22706
	ori 12, 12, 0x6630
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x6d2c
	stw 12, 4(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x29d6
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, -5328
	ori 12, 12, 0xa900
	stw 12, 24(11)
	lis 12, 16221
	ori 12, 12, 0xc69b
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0xce31
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 40(11)
	lis 12, -28046
	ori 12, 12, 0x7590
	stw 12, 44(11)
	lis 12, 10027
	ori 12, 12, 0x4160
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x11e1
	stw 12, 52(11)
	lis 12, -3015
	ori 12, 12, 0x538f
	stw 12, 56(11)
	lis 12, 26092
	ori 12, 12, 0x22d2
	stw 12, 60(11)
	lis 12, 31279
	ori 12, 12, 0x78e2
	mtcrf 0xff, 12
	lis 12, 24576
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 4051
	ori 12, 12, 0x645e
	mtctr 12
	dcbf 0, 11
	mflr 12
	mtlr 12
	addic 7, 3, -32768
	cror 24, 23, 19
	subfic 4, 7, -31325
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 12
	bclr 4, 13
	mfcr 4
.L1:
	mtlr 0
	neg. 5, 4
	sraw 3, 4, 5
	li 0, 63
	stbx 3, 11, 0
	rlwinm 6, 10, 2, 6, 18
	li 12, 5
	mtctr 12
.L4:
	srawi 10, 7, 10
	bdnz .L4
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
	mflr 0
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 0
	mtctr 12
	bcctr 12, 30
	dcbst 0, 11
.L5:
	andi. 7, 6, 1
	mflr 0
	bl .L8
.L8:
	mflr 12
	addi 12, 12, .L7-.L8
	mtlr 0
	mtctr 12
	bcctr 20, 15
	mflr 12
	mtlr 12
.L7:
	extsh 8, 4
	bc 18, 29, .L9
	li 6, 31
	slw. 4, 8, 6
.L9:
	eqv 7, 7, 5
	mtctr 4
	mfctr 3
	cmpwi 1, 6, 3058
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
