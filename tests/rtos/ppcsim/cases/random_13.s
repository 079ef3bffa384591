# Written by gen_cases.py (seed 22110, case 13); do not edit.
	.globl routine
routine:
	lis 3, -24282
	ori 3, 3, 0xe162
	lis 4, -29545
	ori 4, 4, 0x507a
	lis 5, 9176
	ori 5, 5, 0xc4d5
	lis 6, 0
	ori 6, 6, 0xdde4
	lis 7, -27927
	ori 7, 7, 0x87ff
	lis 8, 0
	ori 8, 8, 0x1
	lis 9, 0
	ori 9, 9, 0x1
	lis 10, 14498
	ori 10, 10, 0x9e07
	lis 24, 18640
	ori 24, 24, 0xf4d9
	lis 25, -1567
	ori 25, 25, 0x2ef2
	lis 26, -32768
	ori 26, 26, 0x0
	lis 27, -32768
	ori 27, 27, 0x0
	lis 28, 32767
	ori 28, 28, 0xffff
	lis 29, 5523
	ori 29, 29, 0xa001
	lis 30, -4522
	ori 30, 30, 0xb40d
	lis 31, 32767
	ori 31, 31, 0xffff
	addi 11, 1, -64
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, -22054
	ori 12, 12, 0xe719
	stw 12, 4(11)
	lis 12, -8341
	ori 12, 12, 0x1df3
	stw 12, 8(11)
	lis 12, -30945
	ori 12, 12, 0xfd8e
	stw 12, 12(11)
	lis 12, 17158
	ori 12, 12, 0xdf1d
	stw 12, 16(11)
	lis 12, 30556
	ori 12, 12, 0xf435
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x32d7
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 32(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 36(11)
	lis 12, -24192
	ori 12, 12, 0x8abd
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0x2866
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x8177
	stw 12, 48(11)
	lis 12, -12834
	ori 12, 12, 0x649
	stw 12, 52(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 60(11)
	lis 12, -19275
	ori 12, 12, 0x68cf
	mtcrf 0xff, 12
	lis 12, -24576
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 16697
	ori 12, 12, 0x5a0a
	mtctr 12
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 12
	bclr 20, 5
	cmplw 1, 6, 10
.L1:
	mtlr 0
	srw 10, 8, 5
	li 12, 1
	mtctr 12
.L4:
	cntlzw. 7, 6
	bdnz .L4
	mtctr 5
	mfctr 4
	mfxer 7
	crorc 21, 13, 8
	mullw 9, 5, 10
	lis 12, 0
	ori 12, 12, 0x79e9
	divwu. 10, 10, 12
	stswi 9, 11, 8
	eieio
	li 12, 1
	mtctr 12
.L6:
	subfc 4, 9, 9
	bdnz .L6
	subfe 3, 8, 10
	icbi 0, 11
	dcbst 0, 11
	mulli 9, 7, -32768
	lis 12, -24576
	ori 12, 12, 0x4
	mtxer 12
	li 0, 32
	lswx 10, 11, 0
	li 0, 44
	stbx 10, 11, 0
	stmw 24, 18(11)
	subfic 10, 9, 32767
	icbi 0, 11
	mtctr 5
	mfctr 4
	dcbst 0, 11
	subfze 6, 5
	mullw. 7, 9, 6
	add 6, 4, 8
	lis 12, 16384
	ori 12, 12, 0x75
	mtxer 12
	isync
	lis 12, 0
	ori 12, 12, 0x1
	divwu. 9, 7, 12
	nor 3, 5, 6
	lmw 25, 32(11)
	xor 9, 5, 26
	b .L7
	mulli 7, 4, 32767
.L7:
	stswi 4, 11, 8
	lis 12, -11277
	ori 12, 12, 0xe5f3
	divw 3, 9, 12
	li 0, 35
	mr 12, 11
	lbzux 9, 12, 0
	dcbf 0, 11
	stswi 6, 11, 16
	stswi 3, 11, 8
	mtctr 9
	mfctr 3
	rlwinm 7, 8, 3, 31, 28
	addme. 4, 4
	mtctr 4
	mfctr 6
	bc 8, 12, .L8
	crnor 21, 21, 28
.L8:
	li 8, 44
	slw. 8, 5, 8
	lis 12, -8192
	ori 12, 12, 0x10
	mtxer 12
	li 0, 12
	stswx 3, 11, 0
	cmpw 0, 9, 7
	addic 3, 9, -13511
	addi 12, 11, 10
	stwu 7, 8(12)
	icbi 0, 11
	cmpw 5, 3, 5
	lis 12, 16384
	ori 12, 12, 0x7f
	mtxer 12
	lis 12, -32768
	ori 12, 12, 0x8
	mtxer 12
	li 0, 48
	stswx 5, 11, 0
	mfcr 9
	cmplwi 3, 5, 65535
	subfic 6, 6, -1
	stmw 28, 5(11)
	sync
	lis 12, 8192
	ori 12, 12, 0x10
	mtxer 12
	li 0, 24
	lswx 4, 11, 0
	li 0, 9
	lbzx 7, 11, 0
	stmw 25, 10(11)
	xoris 7, 7, 65535
	blr
