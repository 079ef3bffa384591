# Written by gen_cases.py (seed 22110, case 14); do not edit.
	.globl routine
routine:
	lis 3, -32162
	ori 3, 3, 0x9ca2
	lis 4, -4968
	ori 4, 4, 0x2a26
	lis 5, 0
	ori 5, 5, 0x5f73
	lis 6, 0
	ori 6, 6, 0xa14c
	lis 7, 0
	ori 7, 7, 0x0
	lis 8, 5229
	ori 8, 8, 0x5e59
	lis 9, -1
	ori 9, 9, 0xffff
	lis 10, -1
	ori 10, 10, 0xffff
	lis 24, 0
	ori 24, 24, 0x1
	lis 25, 32767
	ori 25, 25, 0xffff
	lis 26, 32767
	ori 26, 26, 0xffff
	lis 27, -32768
	ori 27, 27, 0x0
	lis 28, -13672
	ori 28, 28, 0x8966
	lis 29, 17459
	ori 29, 29, 0x30a9
	lis 30, 0
	ori 30, 30, 0xf103
	lis 31, -32768
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, -5091
	ori 12, 12, 0x5c3f
	stw 12, 0(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 4(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 8(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0x28ef
	stw 12, 16(11)
	lis 12, 0
	ori 12, 12, 0x14db
	stw 12, 20(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x1187
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, 10323
	ori 12, 12, 0x25fc
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x92cd
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x1388
	stw 12, 52(11)
	lis 12, 31343
	ori 12, 12, 0x6a53
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x726e
	stw 12, 60(11)
	lis 12, -19928
	ori 12, 12, 0xe300
	mtcrf 0xff, 12
	lis 12, 16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -21360
	ori 12, 12, 0x54fe
	mtctr 12
	lis 12, 8192
	ori 12, 12, 0xc
	mtxer 12
	li 0, 16
	stswx 8, 11, 0
	lwz 10, 18(11)
	mflr 12
	mtlr 12
	mflr 12
	mtlr 12
	addi 9, 0, -12332
	rlwimi. 9, 8, 4, 26, 9
	lmw 28, 32(11)
	xor 8, 3, 28
	addi 12, 11, 34
	stbu 7, 12(12)
	mflr 0
	bl .L2
.L2:
	mflr 12
	addi 12, 12, .L1-.L2
	mtlr 0
	mtctr 12
	bcctr 4, 6
	creqv 22, 3, 4
.L1:
	mflr 0
	bl .L4
.L4:
	mflr 12
	addi 12, 12, .L3-.L4
	mtlr 0
	mtctr 12
	bcctr 12, 4
	lis 12, 16384
	ori 12, 12, 0x10
	mtxer 12
	li 0, 36
	stswx 5, 11, 0
.L3:
	subfme 5, 4
	mcrxr 5
	li 0, 10
	mr 12, 11
	lhzux 9, 12, 0
	dcbst 0, 11
	cmplwi 7, 4, 65535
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
.L6:
	subfme. 8, 7
	bdnz .L6
	add. 4, 8, 10
	cmpw 0, 9, 7
	cmplw 4, 9, 9
	bc 4, 11, .L7
	dcbf 0, 11
.L7:
	mflr 0
	bl .L9
.L9:
	mflr 12
	addi 12, 12, .L8-.L9
	mtlr 0
	mtctr 12
	bcctr 4, 4
	li 3, 24
	slw 3, 5, 3
.L8:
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
	bc 20, 9, .L10
	stmw 28, 42(11)
.L10:
	or. 4, 10, 6
	addi 12, 11, 8
	stwu 7, 1(12)
	addic. 6, 4, 0
	lmw 31, 4(11)
	xor 5, 5, 31
	subfze 10, 4
	mtctr 5
	mfctr 4
	mflr 0
	bl .L12
.L12:
	mflr 12
	addi 12, 12, .L11-.L12
	mtlr 0
	mtctr 12
	bcctr 12, 19
	stmw 26, 23(11)
.L11:
	mflr 0
	bl .L14
.L14:
	mflr 12
	addi 12, 12, .L13-.L14
	mtlr 12
	bclr 20, 17
	mullw 8, 7, 8
.L13:
	mtlr 0
	mulli 3, 9, 1
	subfme 5, 3
	srw 8, 9, 3
	mflr 0
	bl .L16
.L16:
	mflr 12
	addi 12, 12, .L15-.L16
	mtlr 0
	mtctr 12
	bcctr 20, 30
	cmpw 6, 6, 9
.L15:
	mflr 0
	bl .L18
.L18:
	mflr 12
	addi 12, 12, .L17-.L18
	mtlr 12
	bclr 4, 14
	li 0, 43
	lwzx 4, 11, 0
.L17:
	mtlr 0
	li 12, 3
	mtctr 12
.L20:
	subfc 9, 9, 8
	bdnz .L20
	neg 8, 3
	bc 12, 25, .L21
	addic 8, 4, 0
.L21:
	addic 5, 5, -1
	lis 12, -24576
	ori 12, 12, 0x46
	mtxer 12
	li 12, 2
	mtctr 12
.L23:
	sraw 6, 10, 7
	bdnz .L23
	lis 12, 0
	ori 12, 12, 0xb
	mtxer 12
	cmpwi 3, 5, 0
	blr
