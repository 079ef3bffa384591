# Written by gen_cases.py (seed 22110, case 2); do not edit.
	.globl routine
routine:
	lis 3, 31422
	ori 3, 3, 0x4469
	lis 4, 0
	ori 4, 4, 0x1
	lis 5, 0
	ori 5, 5, 0x1
	lis 6, 24205
	ori 6, 6, 0x1968
	lis 7, -15277
	ori 7, 7, 0x51a
	lis 8, 10656
	ori 8, 8, 0x13ec
	lis 9, 0
	ori 9, 9, 0x0
	lis 10, 32767
	ori 10, 10, 0xffff
	lis 24, 5840
	ori 24, 24, 0x63f1
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 0
	ori 26, 26, 0x1
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, -1
	ori 28, 28, 0xffff
	lis 29, 0
	ori 29, 29, 0x0
	lis 30, 4155
	ori 30, 30, 0xf40f
	lis 31, -32768
	ori 31, 31, 0x0
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 0(11)
	lis 12, -15840
	ori 12, 12, 0xc501
	stw 12, 4(11)
	lis 12, 11653
	ori 12, 12, 0xe529
	stw 12, 8(11)
	lis 12, 11030
	ori 12, 12, 0x5864
	stw 12, 12(11)
	lis 12, -15857
	ori 12, 12, 0x20af
	stw 12, 16(11)
	lis 12, 2900
	ori 12, 12, 0x62c8
	stw 12, 20(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 24(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 32(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 36(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 40(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 44(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 48(11)
	lis 12, 0
	ori 12, 12, 0x3acd
	stw 12, 52(11)
	lis 12, -32768
	ori 12, 12, 0x0
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 60(11)
	lis 12, -27601
	ori 12, 12, 0x1e4
	mtcrf 0xff, 12
	lis 12, -16384
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -7891
	ori 12, 12, 0x5ee8
	mtctr 12
	srw 8, 8, 6
	dcbt 0, 11
	xori 3, 10, 33163
	addi 12, 11, 46
	lhzu 4, 8(12)
	eieio
	subf. 4, 9, 5
	bc 4, 7, .L1
	mullw 7, 5, 5
.L1:
	cmplwi 2, 9, 32768
	cmpw 5, 10, 9
	dcbst 0, 11
	crnor 26, 16, 8
	mflr 0
	bl .L3
.L3:
	mflr 12
	addi 12, 12, .L2-.L3
	mtlr 12
	bclr 12, 13
	and 7, 7, 3
.L2:
	mtlr 0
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
	b .L4
	cmplw 5, 7, 5
.L4:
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
	li 12, 2
	mtctr 12
.L6:
	cmplwi 4, 6, 1
	bdnz .L6
	crnor 2, 12, 2
	srawi 4, 4, 27
	cmpwi 1, 8, -6999
	stw 7, 25(11)
	stswi 8, 11, 8
	dcbt 0, 11
	crorc 28, 10, 20
	addi 8, 0, -32768
	b .L7
	stmw 26, 33(11)
.L7:
	addic. 4, 9, 1
	srw 8, 7, 5
	rlwimi. 10, 10, 11, 15, 8
	subfc 7, 4, 9
	b .L8
	neg 8, 9
.L8:
	lis 12, -32768
	ori 12, 12, 0x77
	mtxer 12
	stswi 7, 11, 4
	cmpw 2, 9, 3
	blr
