# Written by gen_cases.py (seed 22110, case 15); do not edit.
	.globl routine
routine:
	lis 3, 10169
	ori 3, 3, 0x80b3
	lis 4, -31957
	ori 4, 4, 0x5982
	lis 5, 0
	ori 5, 5, 0x0
	lis 6, 26683
	ori 6, 6, 0x3d6b
	lis 7, 743
	ori 7, 7, 0xecc4
	lis 8, 0
	ori 8, 8, 0x1
	lis 9, 21966
	ori 9, 9, 0x98c8
	lis 10, 0
	ori 10, 10, 0xae03
	lis 24, 0
	ori 24, 24, 0x0
	lis 25, -7357
	ori 25, 25, 0xc3aa
	lis 26, -4821
	ori 26, 26, 0x9730
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, 8966
	ori 28, 28, 0x68a0
	lis 29, 0
	ori 29, 29, 0x1
	lis 30, -12876
	ori 30, 30, 0xf15b
	lis 31, -32768
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 0(11)
	lis 12, -31503
	ori 12, 12, 0xdf80
	stw 12, 4(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 8(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 12(11)
	lis 12, -12615
	ori 12, 12, 0x79d4
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0xb72f
	stw 12, 20(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x5d54
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0xad0f
	stw 12, 32(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 36(11)
	lis 12, 32741
	ori 12, 12, 0x881
	stw 12, 40(11)
	lis 12, -24783
	ori 12, 12, 0xe7df
	stw 12, 44(11)
	lis 12, -27215
	ori 12, 12, 0xb586
	stw 12, 48(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 56(11)
	lis 12, 26548
	ori 12, 12, 0xb74b
	stw 12, 60(11)
	lis 12, 16263
	ori 12, 12, 0xe216
	mtcrf 0xff, 12
	lis 12, -24576
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -25550
	ori 12, 12, 0x5279
	mtctr 12
	addis 10, 6, -32768
	rlwnm 8, 6, 6, 31, 2
	cmplwi 3, 9, 55766
	stswi 5, 11, 16
	neg 8, 10
	subfze 5, 7
	andc. 3, 6, 9
	lis 12, -8192
	ori 12, 12, 0x3e
	mtxer 12
	lis 12, -32768
	ori 12, 12, 0x6e
	mtxer 12
	slw 10, 6, 4
	lis 12, -8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 24
	lswx 5, 11, 0
	li 10, 26
	slw 8, 9, 10
	mtcrf 120, 5
	cntlzw 5, 10
	mulli 6, 10, 32767
	lis 12, -32768
	ori 12, 12, 0x4
	mtxer 12
	li 0, 0
	stswx 9, 11, 0
	stmw 27, 40(11)
	lmw 29, 8(11)
	xor 8, 4, 29
	lmw 29, 39(11)
	xor 5, 5, 30
	addi 5, 9, 0
	icbi 0, 11
	stw 10, 27(11)
	lmw 30, 15(11)
	xor 4, 6, 30
	andi. 4, 5, 32768
	lmw 30, 43(11)
	xor 6, 3, 31
	mflr 12
	mtlr 12
	cmplwi 7, 9, 65535
	cntlzw 8, 6
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 0
	mtctr 12
	bcctr 20, 17
	crand 30, 11, 18
.L1:
	eieio
	crorc 12, 18, 2
	rlwinm. 10, 3, 21, 13, 14
	mflr 12
	mtlr 12
	lmw 30, 46(11)
	xor 7, 3, 31
	addic 5, 6, -1
	lis 12, 8192
	ori 12, 12, 0x5a
	mtxer 12
	lmw 24, 11(11)
	xor 5, 3, 27
	creqv 26, 13, 28
	crorc 14, 22, 16
	lis 12, 32767
	ori 12, 12, 0xffff
	divwu 3, 6, 12
	lis 12, 16384
	ori 12, 12, 0x4
	mtxer 12
	li 0, 4
	stswx 10, 11, 0
	addze. 10, 5
	li 8, 61
	srw 8, 3, 8
	lswi 9, 11, 8
	stmw 28, 7(11)
	li 12, 3
	mtctr 12
.L4:
	nand 9, 3, 9
	bdnz .L4
	ori 6, 10, 65535
	stswi 3, 11, 12
	orc 3, 10, 5
	mflr 0
	bl .L6
.L6:
	mflr 12
	addi 12, 12, .L5-.L6
	mtlr 12
	bclr 12, 5
	subfe. 10, 3, 5
.L5:
	mtlr 0
	orc 9, 9, 9
	mflr 0
	bl .L8
.L8:
	mflr 12
	addi 12, 12, .L7-.L8
	mtlr 12
	bclr 12, 21
	lis 12, -8192
	ori 12, 12, 0x3b
	mtxer 12
.L7:
	mtlr 0
	mflr 0
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 0
	mtctr 12
	bcctr 4, 31
	li 0, 18
	lhzx 9, 11, 0
.L9:
	li 5, 32
	srw 4, 6, 5
	lis 12, -15639
	ori 12, 12, 0xd210
	divwu. 10, 8, 12
	dcbtst 0, 11
	stmw 27, 15(11)
	li 12, 3
	mtctr 12
.L12:
	addic. 3, 9, -32768
	bdnz .L12
	cntlzw 4, 10
	crorc 22, 27, 9
	blr
