# Written by gen_cases.py (seed 22110, case 2); do not edit.
	.globl routine
routine:
	lis 3, -1
	ori 3, 3, 0xffff
	lis 4, -29889
	ori 4, 4, 0xd03e
	lis 5, 4496
	ori 5, 5, 0xcd97
	lis 6, 68
	ori 6, 6, 0xd6b1
	lis 7, 10656
	ori 7, 7, 0x13ec
	lis 8, 0
	ori 8, 8, 0x0
	lis 9, 32767
	ori 9, 9, 0xffff
	lis 10, 5840
	ori 10, 10, 0x63f1
	lis 24, -32768
	ori 24, 24, 0x0
	lis 25, 0
	ori 25, 25, 0x1
	lis 26, -1
	ori 26, 26, 0xffff
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, 0
	ori 28, 28, 0x0
	lis 29, 4155
	ori 29, 29, 0xf40f
	lis 30, -32768
	ori 30, 30, 0x0
	lis 31, 0
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, -15840
	ori 12, 12, 0xc501
	stw 12, 0(11)
	lis 12, 11653
	ori 12, 12, 0xe529
	stw 12, 4(11)
	lis 12, 11030
	ori 12, 12, 0x5864
	stw 12, 8(11)
	lis 12, -15857
	ori 12, 12, 0x20af
	stw 12, 12(11)
	lis 12, 2900
	ori 12, 12, 0x62c8
	stw 12, 16(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 40(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 44(11)
	lis 12, 0
	ori 12, 12, 0x3acd
	stw 12, 48(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 56(11)
	lis 12, -7891
	ori 12, 12, 0x5ee8
	stw 12, 60(11)
	lis 12, 13219
	ori 12, 12, 0xdcc5
	mtcrf 0xff, 12
	lis 12, -32768
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -10500
	ori 12, 12, 0x87d8
	mtctr 12
	mflr 14
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 14
	mtctr 12
	bcctr 4, 23
	dcbt 0, 11
.L1:
	xori 3, 10, 33163
	addi 12, 11, 46
	lhzu 4, 8(12)
	eieio
	subf. 4, 9, 5
	bc 4, 7, .L3
	mullw 7, 5, 5
.L3:
	cmplwi 2, 9, 32768
	cmpw 5, 10, 9
	dcbst 0, 11
	crnor 26, 16, 8
	mflr 14
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 12
	bclr 12, 13
	and 7, 7, 3
.L4:
	mtlr 14
	subfc 3, 5, 4
	li 7, 41
	sraw. 4, 3, 7
	subfe 3, 5, 4
	ori 6, 8, 65535
	mflr 12
	mtlr 12
	mtctr 9
	mfctr 9
	dcbf 0, 11
	lswi 5, 11, 16
	b .L6
	cmplw 5, 7, 5
.L6:
	lis 12, -32768
	ori 12, 12, 0x8
	mtxer 12
	li 0, 40
	lswx 9, 11, 0
	neg 3, 7
	cmpw 4, 5, 3
	or. 10, 7, 10
	lis 12, -32768
	ori 12, 12, 0x10
	mtxer 12
	li 0, 36
	stswx 7, 11, 0
	cntlzw 6, 3
	nor. 4, 10, 9
	adde 6, 10, 3
	andis. 6, 5, 1
	subfic 5, 6, 0
	srawi. 7, 8, 9
	lmw 24, 2(11)
	xor 6, 9, 31
	li 0, 13
	stbx 7, 11, 0
	crandc 7, 20, 23
	rlwimi 10, 9, 31, 19, 20
	subfe. 3, 3, 8
	stmw 27, 10(11)
	rlwnm 3, 4, 7, 11, 21
	sraw 6, 4, 5
	lswi 6, 11, 16
	cmplw 0, 10, 8
	mflr 14
	bl .L8
.L8:
	mflr 13
	addi 12, 13, .L7-.L8
	mtctr 12
	bcctrl 20, 1
	li 6, 25
	srw 8, 6, 6
.L7:
	mflr 5
	subf 5, 13, 5
	mtlr 14
	mulli 3, 6, 263
	lis 12, 0
	ori 12, 12, 0x4
	mtxer 12
	li 0, 36
	stswx 4, 11, 0
	mflr 14
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 14
	mtctr 12
	bcctr 20, 12
	li 0, 10
	stbx 8, 11, 0
.L9:
	extsb 5, 5
	lswi 8, 11, 12
	lmw 26, 20(11)
	xor 3, 8, 26
	addi 7, 0, 1
	adde 3, 9, 9
	cmplwi 0, 6, 0
	eieio
	rlwimi. 10, 10, 11, 15, 8
	subfc 7, 4, 9
	b .L11
	neg 8, 9
.L11:
	lis 12, -32768
	ori 12, 12, 0x77
	mtxer 12
	stswi 7, 11, 4
	cmpw 2, 9, 3
	b .L12
	crand 28, 22, 16
.L12:
	mulhw 9, 9, 5
	blr
