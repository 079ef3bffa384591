# Written by gen_cases.py (seed 22110, case 11); do not edit.
	.globl routine
routine:
	lis 3, 32767
	ori 3, 3, 0xffff
	lis 4, -11343
	ori 4, 4, 0x4c8e
	lis 5, -32768
	ori 5, 5, 0x0
	lis 6, 26449
	ori 6, 6, 0xe3b5
	lis 7, 24433
	ori 7, 7, 0x7c6c
	lis 8, 0
	ori 8, 8, 0x92ec
	lis 9, 32767
	ori 9, 9, 0xffff
	lis 10, 0
	ori 10, 10, 0x2ed1
	lis 24, 0
	ori 24, 24, 0x0
	lis 25, -1
	ori 25, 25, 0xffff
	lis 26, -28975
	ori 26, 26, 0x4415
	lis 27, 32767
	ori 27, 27, 0xffff
	lis 28, 1548
	ori 28, 28, 0x154f
	lis 29, 0
	ori 29, 29, 0x0
	lis 30, -32768
	ori 30, 30, 0x0
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 9083
	ori 12, 12, 0x39ae
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 8(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, 12217
	ori 12, 12, 0x55d1
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, -29551
	ori 12, 12, 0x6944
	stw 12, 28(11)
	lis 12, 15278
	ori 12, 12, 0x85ff
	stw 12, 32(11)
	lis 12, -14362
	ori 12, 12, 0x5cd4
	stw 12, 36(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 40(11)
	lis 12, -30067
	ori 12, 12, 0x73f0
	stw 12, 44(11)
	lis 12, 28748
	ori 12, 12, 0xb261
	stw 12, 48(11)
	lis 12, -20528
	ori 12, 12, 0xd6d3
	stw 12, 52(11)
	lis 12, 11769
	ori 12, 12, 0xb7b
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 60(11)
	lis 12, -7380
	ori 12, 12, 0x2550
	mtcrf 0xff, 12
	lis 12, 8192
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 32461
	ori 12, 12, 0x57d
	mtctr 12
	addis 7, 4, 21126
	xoris 6, 5, 0
	b .L1
	addi 9, 9, 1
.L1:
	subf 10, 9, 7
	stmw 29, 32(11)
	subf. 7, 10, 9
	addme. 4, 7
	stmw 25, 4(11)
	addi 3, 9, 1
	cmpw 5, 4, 10
	subfic 7, 10, 32767
	stmw 26, 19(11)
	mflr 0
	bl .L3
.L3:
	mflr 12
	addi 12, 12, .L2-.L3
	mtlr 12
	bclr 20, 17
	stmw 25, 13(11)
.L2:
	mtlr 0
	bc 18, 9, .L4
	dcbtst 0, 11
.L4:
	lis 12, 0
	ori 12, 12, 0x22
	mtxer 12
	mulhw 3, 8, 6
	nand 8, 6, 9
	mfxer 8
	mfxer 7
	lmw 28, 45(11)
	xor 7, 6, 31
	lmw 26, 14(11)
	xor 8, 5, 26
	mfxer 8
	mflr 0
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 0
	mtctr 12
	bcctr 20, 28
	cmplw 3, 8, 9
.L5:
	addze. 10, 4
	extsh. 3, 9
	mflr 0
	bl .L8
.L8:
	mflr 12
	addi 12, 12, .L7-.L8
	mtlr 12
	bclr 4, 4
	srawi 4, 3, 6
.L7:
	mtlr 0
	mflr 0
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 12
	bclr 4, 18
	mullw. 10, 8, 9
.L9:
	mtlr 0
	bc 10, 9, .L11
	mtctr 4
	mfctr 4
.L11:
	addi 12, 11, 24
	lhau 10, 7(12)
	lis 12, -24576
	ori 12, 12, 0x7d
	mtxer 12
	li 12, 5
	mtctr 12
.L13:
	cmplw 5, 4, 8
	bdnz .L13
	mflr 0
	bl .L15
.L15:
	mflr 12
	addi 12, 12, .L14-.L15
	mtlr 0
	mtctr 12
	bcctr 20, 28
	lis 12, 24576
	ori 12, 12, 0xc
	mtxer 12
	li 0, 28
	stswx 3, 11, 0
.L14:
	mflr 0
	bl .L17
.L17:
	mflr 12
	addi 12, 12, .L16-.L17
	mtlr 0
	mtctr 12
	bcctr 12, 7
	mfcr 6
.L16:
	lmw 26, 3(11)
	xor 10, 10, 30
	cmplwi 5, 5, 1
	mcrxr 4
	stmw 31, 4(11)
	mflr 0
	bl .L19
.L19:
	mflr 12
	addi 12, 12, .L18-.L19
	mtlr 0
	mtctr 12
	bcctr 4, 0
	lis 12, 0
	ori 12, 12, 0x8
	mtxer 12
	li 0, 24
	stswx 7, 11, 0
.L18:
	cmplwi 0, 9, 18274
	lswi 9, 11, 8
	crnand 10, 8, 17
	eqv 5, 3, 6
	addi 12, 11, 0
	lbzu 3, 13(12)
	subfme. 5, 8
	cmpw 4, 10, 6
	and 3, 10, 6
	mulli 9, 6, -32768
	lmw 26, 16(11)
	xor 10, 7, 28
	lis 12, 16384
	ori 12, 12, 0x4
	mtxer 12
	cmpwi 0, 5, 1
	crandc 18, 13, 13
	lmw 25, 27(11)
	xor 8, 9, 26
	b .L20
	stswi 3, 11, 16
.L20:
	li 12, 2
	mtctr 12
.L22:
	cmplw 0, 9, 7
	bdnz .L22
	addi 12, 11, 28
	sthu 5, 4(12)
	addic 10, 5, -32768
	lwz 8, 29(11)
	li 12, 1
	mtctr 12
.L24:
	addic. 6, 10, 1
	bdnz .L24
	stswi 3, 11, 8
	lis 12, 24576
	ori 12, 12, 0x10
	mtxer 12
	li 0, 20
	stswx 6, 11, 0
	blr
