# Written by gen_cases.py (seed 22110, case 9); do not edit.
	.globl routine
routine:
	lis 3, -1
	ori 3, 3, 0xffff
	lis 4, 32767
	ori 4, 4, 0xffff
	lis 5, 0
	ori 5, 5, 0xe6c9
	lis 6, 32767
	ori 6, 6, 0xffff
	lis 7, 9194
	ori 7, 7, 0x4387
	lis 8, -27435
	ori 8, 8, 0x313d
	lis 9, 32767
	ori 9, 9, 0xffff
	lis 10, 4157
	ori 10, 10, 0xb560
	lis 24, 23975
	ori 24, 24, 0x12f6
	lis 25, 32767
	ori 25, 25, 0xffff
	lis 26, 0
	ori 26, 26, 0x1
	lis 27, 27713
	ori 27, 27, 0xc40a
	lis 28, -2534
	ori 28, 28, 0xad02
	lis 29, 0
	ori 29, 29, 0x1
	lis 30, -1
	ori 30, 30, 0xffff
	lis 31, 0
	ori 31, 31, 0x1
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, 2504
	ori 12, 12, 0x4c28
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x2db9
	stw 12, 8(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 12(11)
	lis 12, -10374
	ori 12, 12, 0x294d
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, 15472
	ori 12, 12, 0x9d8a
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 32(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 36(11)
	lis 12, 7137
	ori 12, 12, 0xae0e
	stw 12, 40(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 48(11)
	lis 12, -28119
	ori 12, 12, 0x52c0
	stw 12, 52(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0xf687
	stw 12, 60(11)
	lis 12, -6296
	ori 12, 12, 0xb933
	mtcrf 0xff, 12
	lis 12, 0
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -2065
	ori 12, 12, 0x2868
	mtctr 12
	mtctr 10
	mfctr 10
	lhz 4, 51(11)
	li 12, 4
	mtctr 12
.L2:
	subf. 10, 4, 10
	bdnz .L2
	li 0, 39
	mr 12, 11
	stbux 6, 12, 0
	cmpwi 5, 5, -1
	bc 2, 20, .L3
	subfc 9, 6, 4
.L3:
	addis 5, 0, -1
	xor 10, 9, 9
	li 0, 36
	mr 12, 11
	lhaux 4, 12, 0
	rlwnm. 10, 8, 5, 15, 28
	li 12, 3
	mtctr 12
.L5:
	extsh 4, 6
	bdnz .L5
	li 12, 5
	mtctr 12
.L7:
	slw 3, 9, 5
	bdnz .L7
	mflr 14
	bl .L9
.L9:
	mflr 13
	bcl 20, 16, .L8
	li 4, 58
	sraw 6, 5, 4
.L8:
	mflr 9
	subf 9, 13, 9
	mtlr 14
	cmplwi 5, 8, 1
	dcbt 0, 11
	b .L10
	li 0, 61
	lhzx 9, 11, 0
.L10:
	li 12, 3
	mtctr 12
.L12:
	addic 5, 3, 0
	bdnz .L12
	mcrxr 4
	subf 8, 6, 4
	mullw. 7, 5, 7
	li 12, 2
	mtctr 12
.L14:
	srw. 8, 3, 3
	bdnz .L14
	mflr 14
	bl .L16
.L16:
	mflr 12
	addi 12, 12, .L15-.L16
	mtlr 12
	bclr 4, 21
	nand. 8, 7, 7
.L15:
	mtlr 14
	addic. 6, 10, 0
	lmw 28, 45(11)
	xor 8, 7, 30
	mfxer 3
	icbi 0, 11
	subfme. 6, 10
	isync
	stswi 5, 11, 16
	rlwinm 5, 3, 4, 14, 23
	rlwinm 3, 6, 1, 14, 2
	crnor 6, 19, 19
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
	mflr 14
	bl .L18
.L18:
	mflr 12
	addi 12, 12, .L17-.L18
	mtlr 14
	mtctr 12
	bcctr 20, 23
	li 0, 42
	mr 12, 11
	lwzux 6, 12, 0
.L17:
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
	b .L19
	lis 12, -8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 12
	lswx 6, 11, 0
.L19:
	li 0, 8
	mr 12, 11
	lwzux 9, 12, 0
	lswi 7, 11, 16
	mtctr 6
	mfctr 3
	li 12, 2
	mtctr 12
.L21:
	subfc 10, 7, 6
	bdnz .L21
	nor. 7, 10, 4
	lmw 31, 33(11)
	xor 10, 8, 31
	blr
