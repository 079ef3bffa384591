# Written by gen_cases.py (seed 22110, case 14); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0xaa6b
	lis 4, -1
	ori 4, 4, 0xffff
	lis 5, -1
	ori 5, 5, 0xffff
	lis 6, 0
	ori 6, 6, 0x1388
	lis 7, 31343
	ori 7, 7, 0x6a53
	lis 8, 0
	ori 8, 8, 0x726e
	lis 9, 0
	ori 9, 9, 0xae01
	lis 10, 32767
	ori 10, 10, 0xffff
	lis 24, 24839
	ori 24, 24, 0xdbc3
	lis 25, 2882
	ori 25, 25, 0xd7f6
	lis 26, 16446
	ori 26, 26, 0xdb30
	lis 27, -26008
	ori 27, 27, 0xe75e
	lis 28, 15613
	ori 28, 28, 0xd3cc
	lis 29, 32767
	ori 29, 29, 0xffff
	lis 30, -32768
	ori 30, 30, 0x0
	lis 31, 149
	ori 31, 31, 0xdfef
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, -10311
	ori 12, 12, 0x769b
	stw 12, 4(11)
	lis 12, 18743
	ori 12, 12, 0xd049
	stw 12, 8(11)
	lis 12, 3985
	ori 12, 12, 0xd843
	stw 12, 12(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 16(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 20(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 28(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 32(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 36(11)
	lis 12, -27322
	ori 12, 12, 0x839b
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 44(11)
	lis 12, -6725
	ori 12, 12, 0xed74
	stw 12, 48(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 52(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 56(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 60(11)
	lis 12, -6017
	ori 12, 12, 0xab1b
	mtcrf 0xff, 12
	lis 12, -8192
	ori 12, 12, 0x0
	mtxer 12
	lis 12, 7572
	ori 12, 12, 0x8231
	mtctr 12
	lis 12, 16384
	ori 12, 12, 0x8
	mtxer 12
	li 0, 16
	stswx 9, 11, 0
	andis. 4, 8, 65535
	eqv 7, 10, 8
	cmpw 7, 7, 5
	cror 8, 5, 26
	xor 6, 6, 4
	stswi 6, 11, 8
	oris 4, 6, 32768
	lis 12, 0
	ori 12, 12, 0x8
	mtxer 12
	li 0, 16
	lswx 3, 11, 0
	mfcr 6
	li 12, 5
	mtctr 12
.L2:
	subfme. 8, 7
	bdnz .L2
	add. 4, 8, 10
	cmpw 0, 9, 7
	cmplw 4, 9, 9
	bc 4, 11, .L3
	dcbf 0, 11
.L3:
	mflr 14
	bl .L5
.L5:
	mflr 12
	addi 12, 12, .L4-.L5
	mtlr 14
	mtctr 12
	bcctr 4, 4
	li 3, 24
	slw 3, 5, 3
.L4:
	addi 12, 11, 40
	stbu 10, 18(12)
	mflr 12
	mtlr 12
	mulli 4, 10, 1
	cmpw 2, 9, 4
	icbi 0, 11
	addi 12, 11, 21
	lwzu 6, 30(12)
	cmplwi 4, 7, 32768
	cmplw 2, 10, 5
	bc 20, 9, .L6
	stmw 28, 42(11)
.L6:
	or. 4, 10, 6
	addi 12, 11, 8
	stwu 7, 1(12)
	addic. 6, 4, 0
	lmw 31, 4(11)
	xor 5, 5, 31
	subfze 10, 4
	mtctr 5
	mfctr 4
	mflr 14
	bl .L8
.L8:
	mflr 12
	addi 12, 12, .L7-.L8
	mtlr 14
	mtctr 12
	bcctr 12, 19
	stmw 26, 23(11)
.L7:
	mflr 14
	bl .L10
.L10:
	mflr 12
	addi 12, 12, .L9-.L10
	mtlr 12
	bclr 20, 17
	mullw 8, 7, 8
.L9:
	mtlr 14
	mulli 3, 9, 1
	subfme 5, 3
	srw 8, 9, 3
	mflr 14
	bl .L12
.L12:
	mflr 12
	addi 12, 12, .L11-.L12
	mtlr 14
	mtctr 12
	bcctr 20, 30
	cmpw 6, 6, 9
.L11:
	mflr 14
	bl .L14
.L14:
	mflr 12
	addi 12, 12, .L13-.L14
	mtlr 12
	bclr 4, 14
	li 0, 43
	lwzx 4, 11, 0
.L13:
	mtlr 14
	mflr 14
	bl .L16
.L16:
	mflr 13
	addi 12, 13, .L15-.L16
	mtlr 12
	bclrl 20, 18
	li 0, 24
	stwbrx 9, 11, 0
.L15:
	mflr 8
	subf 8, 13, 8
	mtlr 14
	neg 8, 3
	bc 12, 25, .L17
	addic 8, 4, 0
.L17:
	addic 5, 5, -1
	lis 12, -24576
	ori 12, 12, 0x46
	mtxer 12
	mflr 14
	bl .L19
.L19:
	mflr 13
	bcl 20, 30, .L18
	mtcrf 86, 10
.L18:
	mflr 6
	subf 6, 13, 6
	mtlr 14
	nor 5, 3, 4
	cmpwi 3, 5, 0
	mulhw. 10, 10, 3
	creqv 1, 16, 0
	lmw 29, 14(11)
	xor 6, 8, 31
	sync
	dcbst 0, 11
	oris 5, 8, 45013
	mflr 14
	bl .L21
.L21:
	mflr 13
	bcl 20, 16, .L20
	mulhw 4, 7, 6
.L20:
	mflr 8
	subf 8, 13, 8
	mtlr 14
	mflr 14
	bl .L23
.L23:
	mflr 12
	addi 12, 12, .L22-.L23
	mtlr 14
	mtctr 12
	bcctr 4, 27
	sync
.L22:
	extsb. 8, 7
	adde 3, 9, 5
	lis 12, -8192
	ori 12, 12, 0x10
	mtxer 12
	li 0, 8
	lswx 4, 11, 0
	dcbt 0, 11
	addi 12, 11, 31
	sthu 6, 3(12)
	mtctr 10
	mfctr 8
	blr
