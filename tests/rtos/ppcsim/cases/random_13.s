# Written by gen_cases.py (seed 22110, case 13); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0x5046
	lis 4, 14915
	ori 4, 4, 0x925f
	lis 5, 0
	ori 5, 5, 0x1
	lis 6, 0
	ori 6, 6, 0x32d7
	lis 7, 0
	ori 7, 7, 0x1
	lis 8, 32767
	ori 8, 8, 0xffff
	lis 9, -24192
	ori 9, 9, 0x8abd
	lis 10, 0
	ori 10, 10, 0x2866
	lis 24, 0
	ori 24, 24, 0x8177
	lis 25, -12834
	ori 25, 25, 0x649
	lis 26, 32767
	ori 26, 26, 0xffff
	lis 27, 0
	ori 27, 27, 0x1
	lis 28, -24141
	ori 28, 28, 0xcccd
	lis 29, 0
	ori 29, 29, 0x1
	lis 30, -20130
	ori 30, 30, 0xc581
	lis 31, -1
	ori 31, 31, 0xffff
	addi 11, 1, -64
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 4(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x9cb4
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0xf384
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 20(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, 14446
	ori 12, 12, 0x5c0c
	stw 12, 28(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0xb457
	stw 12, 36(11)
	lis 12, -4866
	ori 12, 12, 0x2ae8
	stw 12, 40(11)
	lis 12, 11789
	ori 12, 12, 0x89b9
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 48(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 52(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, 31842
	ori 12, 12, 0x65c5
	stw 12, 60(11)
	lis 12, 29194
	ori 12, 12, 0x79fe
	mtcrf 0xff, 12
	lis 12, 0
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -12027
	ori 12, 12, 0x560a
	mtctr 12
	addi 12, 11, 27
	lhzu 5, 7(12)
	mflr 14
	bl .L2
.L2:
	mflr 13
	bcl 20, 31, .L1
	lbz 4, 60(11)
.L1:
	mflr 9
	subf 9, 13, 9
	mtlr 14
	cmplwi 5, 3, 32768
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
	b .L3
	mulli 7, 4, 32767
.L3:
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
	bc 8, 12, .L4
	crnor 21, 21, 28
.L4:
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
	xor 7, 9, 10
	lis 12, 24576
	ori 12, 12, 0x8
	mtxer 12
	li 0, 24
	stswx 4, 11, 0
	crandc 28, 18, 17
	li 12, 3
	mtctr 12
.L6:
	cmplw 6, 4, 5
	bdnz .L6
	crxor 8, 9, 13
	lmw 28, 8(11)
	xor 4, 10, 29
	lis 12, 0
	ori 12, 12, 0x1
	divw 6, 7, 12
	rlwimi 5, 3, 9, 5, 16
	b .L7
	lwz 8, 10(11)
.L7:
	blr
