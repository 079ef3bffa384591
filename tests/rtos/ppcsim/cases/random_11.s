# Written by gen_cases.py (seed 22110, case 11); do not edit.
	.globl routine
routine:
	lis 3, -18550
	ori 3, 3, 0x5702
	lis 4, 0
	ori 4, 4, 0x0
	lis 5, 9083
	ori 5, 5, 0x39ae
	lis 6, 0
	ori 6, 6, 0x1
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, -1
	ori 8, 8, 0xffff
	lis 9, -1
	ori 9, 9, 0xffff
	lis 10, 12217
	ori 10, 10, 0x55d1
	lis 24, 0
	ori 24, 24, 0x0
	lis 25, -29551
	ori 25, 25, 0x6944
	lis 26, 15278
	ori 26, 26, 0x85ff
	lis 27, -14362
	ori 27, 27, 0x5cd4
	lis 28, -32768
	ori 28, 28, 0x0
	lis 29, -30067
	ori 29, 29, 0x73f0
	lis 30, 28748
	ori 30, 30, 0xb261
	lis 31, -20528
	ori 31, 31, 0xd6d3
	addi 11, 1, -64
	lis 12, 11769
	ori 12, 12, 0xb7b
	stw 12, 0(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 4(11)
	lis 12, -7380
	ori 12, 12, 0x2550
	stw 12, 8(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, 7068
	ori 12, 12, 0x87b8
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0xb7cb
	stw 12, 20(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 28(11)
	lis 12, 9641
	ori 12, 12, 0x336d
	stw 12, 32(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x82bc
	stw 12, 40(11)
	lis 12, 30060
	ori 12, 12, 0x757
	stw 12, 44(11)
	lis 12, 19942
	ori 12, 12, 0x5c17
	stw 12, 48(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 56(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 60(11)
	lis 12, 31823
	ori 12, 12, 0xf1c7
	mtcrf 0xff, 12
	lis 12, -8192
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 25443
	ori 12, 12, 0x489
	mtctr 12
	addme. 4, 7
	stmw 25, 4(11)
	addi 3, 9, 1
	cmpw 5, 4, 10
	subfic 7, 10, 32767
	stmw 26, 19(11)
	mflr 14
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 12
	bclr 20, 17
	stmw 25, 13(11)
.L1:
	mtlr 14
	bc 18, 9, .L3
	dcbtst 0, 11
.L3:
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
	mflr 14
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 14
	mtctr 12
	bcctr 20, 28
	cmplw 3, 8, 9
.L4:
	addze. 10, 4
	extsh. 3, 9
	mflr 14
	bl .L7
.L7:
	mflr 12
	addi 12, 12, .L6-.L7
	mtlr 12
	bclr 4, 4
	srawi 4, 3, 6
.L6:
	mtlr 14
	mflr 14
	bl .L9
.L9:
	mflr 12
	addi 12, 12, .L8-.L9
	mtlr 12
	bclr 4, 18
	mullw. 10, 8, 9
.L8:
	mtlr 14
	bc 10, 9, .L10
	mtctr 4
	mfctr 4
.L10:
	addi 12, 11, 24
	lhau 10, 7(12)
	lis 12, -24576
	ori 12, 12, 0x7d
	mtxer 12
	li 12, 5
	mtctr 12
.L12:
	cmplw 5, 4, 8
	bdnz .L12
	mflr 14
	bl .L14
.L14:
	mflr 12
	addi 12, 12, .L13-.L14
	mtlr 14
	mtctr 12
	bcctr 20, 28
	lis 12, 24576
	ori 12, 12, 0xc
	mtxer 12
	li 0, 28
	stswx 3, 11, 0
.L13:
	li 12, 5
	mtctr 12
.L16:
	addic 6, 5, 1
	bdnz .L16
	addic. 7, 10, -32768
	li 5, 39
	sraw. 10, 10, 5
	li 12, 3
	mtctr 12
.L18:
	mulli 5, 6, 1
	bdnz .L18
	li 12, 1
	mtctr 12
.L20:
	slw 10, 5, 8
	bdnz .L20
	crxor 15, 10, 8
	lis 12, 8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 32
	stswx 5, 11, 0
	bc 8, 30, .L21
	addi 12, 11, 0
	lbzu 3, 13(12)
.L21:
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
	b .L22
	stswi 3, 11, 16
.L22:
	mflr 14
	bl .L24
.L24:
	mflr 13
	bcl 20, 27, .L23
	stswi 10, 11, 4
.L23:
	mflr 9
	subf 9, 13, 9
	mtlr 14
	extsb 5, 8
	addic 10, 5, -32768
	lwz 8, 29(11)
	mflr 14
	bl .L26
.L26:
	mflr 13
	bcl 20, 13, .L25
	cmplw 7, 6, 3
.L25:
	mflr 5
	subf 5, 13, 5
	mtlr 14
	stswi 3, 11, 8
	lis 12, 24576
	ori 12, 12, 0x10
	mtxer 12
	li 0, 20
	stswx 6, 11, 0
	srawi. 10, 5, 15
	rlwnm. 6, 10, 7, 31, 12
	mflr 14
	bl .L28
.L28:
	mflr 12
	addi 12, 12, .L27-.L28
	mtlr 14
	mtctr 12
	bcctr 4, 1
	li 0, 60
	stbx 6, 11, 0
.L27:
	addis 7, 6, -32768
	creqv 1, 26, 12
	cmpwi 1, 10, -32768
	li 0, 8
	mr 12, 11
	lwzux 4, 12, 0
	li 0, 59
	lwbrx 4, 11, 0
	crnor 31, 3, 16
	blr
