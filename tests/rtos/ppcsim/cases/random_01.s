# Written by gen_cases.py (seed 22110, case 1); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0x1bfc
	lis 4, 0
	ori 4, 4, 0xeb83
	lis 5, -1
	ori 5, 5, 0xffff
	lis 6, 0
	ori 6, 6, 0x1
	lis 7, -13339
	ori 7, 7, 0x4269
	lis 8, 6478
	ori 8, 8, 0x9807
	lis 9, 0
	ori 9, 9, 0x1
	lis 10, -32768
	ori 10, 10, 0x0
	lis 24, -1
	ori 24, 24, 0xffff
	lis 25, -32768
	ori 25, 25, 0x0
	lis 26, 9577
	ori 26, 26, 0xb978
	lis 27, -1
	ori 27, 27, 0xffff
	lis 28, -15656
	ori 28, 28, 0x1f97
	lis 29, -18484
	ori 29, 29, 0x2b5f
	lis 30, -21685
	ori 30, 30, 0xf5c4
	lis 31, 0
	ori 31, 31, 0x1
	addi 11, 1, -64
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 0(11)
	lis 12, 8093
	ori 12, 12, 0x117a
	stw 12, 4(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 8(11)
	lis 12, -1
	ori 12, 12, 0xffff
	stw 12, 12(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 16(11)
	lis 12, 620
	ori 12, 12, 0x1156
	stw 12, 20(11)
	lis 12, 29285
	ori 12, 12, 0x6ddc
	stw 12, 24(11)
	lis 12, -18027
	ori 12, 12, 0x31bf
	stw 12, 28(11)
	lis 12, 0
	ori 12, 12, 0x1
	stw 12, 32(11)
	lis 12, 7216
	ori 12, 12, 0x9b5
	stw 12, 36(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 40(11)
	lis 12, 0
	ori 12, 12, 0x7249
	stw 12, 44(11)
	lis 12, 32767
	ori 12, 12, 0xffff
	stw 12, 48(11)
	lis 12, 13853
	ori 12, 12, 0x2a62
	stw 12, 52(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 56(11)
	lis 12, 0
	ori 12, 12, 0x0
	stw 12, 60(11)
	lis 12, -23302
	ori 12, 12, 0xbd6b
	mtcrf 0xff, 12
	lis 12, -8192
	ori 12, 12, 0x0
	mtxer 12
	lis 12, -25522
	ori 12, 12, 0xf137
	mtctr 12
	andc 5, 3, 3
	crnor 0, 2, 6
	cror 7, 23, 3
	mulhw 3, 8, 5
	cror 12, 28, 3
	mflr 14
	bl .L2
.L2:
	mflr 13
	addi 12, 13, .L1-.L2
	mtctr 12
	bcctrl 20, 22
	rlwinm 8, 7, 29, 9, 30
.L1:
	mflr 4
	subf 4, 13, 4
	mtlr 14
	bc 20, 26, .L3
	lis 12, 0
	ori 12, 12, 0x4
	mtxer 12
	li 0, 28
	lswx 10, 11, 0
.L3:
	and. 3, 5, 7
	lis 12, 0
	ori 12, 12, 0xc
	mtxer 12
	li 0, 48
	stswx 5, 11, 0
	stb 6, 24(11)
	oris 10, 7, 32768
	nor 7, 5, 8
	addic. 6, 5, -32768
	mflr 14
	bl .L5
.L5:
	mflr 13
	addi 12, 13, .L4-.L5
	mtlr 12
	bclrl 20, 15
	srawi. 5, 3, 25
.L4:
	mflr 7
	subf 7, 13, 7
	mtlr 14
	addic. 4, 10, -32768
	mflr 14
	bl .L7
.L7:
	mflr 12
	addi 12, 12, .L6-.L7
	mtlr 12
	bclr 20, 4
	rlwinm 3, 4, 20, 15, 1
.L6:
	mtlr 14
	lis 12, 8192
	ori 12, 12, 0x77
	mtxer 12
	cmpw 4, 5, 10
	addc 10, 7, 3
	mflr 14
	bl .L9
.L9:
	mflr 12
	addi 12, 12, .L8-.L9
	mtlr 12
	bclr 4, 16
	li 6, 12
	srw 7, 8, 6
.L8:
	mtlr 14
	li 12, 2
	mtctr 12
.L11:
	rlwinm 8, 6, 28, 26, 16
	bdnz .L11
	mulli 9, 10, -20941
	subfc. 8, 10, 3
	cmplw 6, 8, 7
	mtctr 8
	mfctr 5
	bc 2, 26, .L12
	addic. 7, 8, -1
.L12:
	rlwinm 4, 7, 6, 2, 9
	li 0, 33
	sthbrx 10, 11, 0
	lis 12, -24576
	ori 12, 12, 0x1c
	mtxer 12
	addic 3, 7, 1
	cmplwi 5, 5, 0
	oris 4, 9, 64135
	stb 5, 27(11)
	dcbf 0, 11
	addi 5, 4, -32768
	lis 12, 8192
	ori 12, 12, 0x3b
	mtxer 12
	li 0, 53
	lwbrx 6, 11, 0
	stmw 29, 50(11)
	add 4, 4, 5
	stswi 3, 11, 4
	li 12, 4
	mtctr 12
.L14:
	xoris 3, 5, 65535
	bdnz .L14
	mflr 14
	bl .L16
.L16:
	mflr 13
	addi 12, 13, .L15-.L16
	mtctr 12
	bcctrl 20, 29
	eieio
.L15:
	mflr 8
	subf 8, 13, 8
	mtlr 14
	li 0, 42
	mr 12, 11
	stwux 8, 12, 0
	crandc 17, 3, 20
	mflr 12
	mtlr 12
	nand 3, 5, 9
	lis 12, -8192
	ori 12, 12, 0x17
	mtxer 12
	mflr 14
	bl .L18
.L18:
	mflr 13
	addi 12, 13, .L17-.L18
	mtlr 12
	bclrl 20, 26
	addic 9, 3, 1
.L17:
	mflr 9
	subf 9, 13, 9
	mtlr 14
	mflr 14
	bl .L20
.L20:
	mflr 12
	addi 12, 12, .L19-.L20
	mtlr 14
	mtctr 12
	bcctr 4, 17
	icbi 0, 11
.L19:
	dcbtst 0, 11
	cmpw 2, 4, 6
	stswi 4, 11, 16
	rlwinm 5, 4, 15, 9, 8
	lis 12, 24576
	ori 12, 12, 0x10
	mtxer 12
	li 0, 36
	stswx 4, 11, 0
	mflr 14
	bl .L22
.L22:
	mflr 12
	addi 12, 12, .L21-.L22
	mtlr 12
	bclr 4, 11
	sync
.L21:
	mtlr 14
	stmw 28, 14(11)
	mtctr 8
	mfctr 10
	cmpw 2, 4, 8
	mflr 14
	bl .L24
.L24:
	mflr 13
	bcl 20, 29, .L23
	addic. 10, 4, -1
.L23:
	mflr 5
	subf 5, 13, 5
	mtlr 14
	crxor 4, 11, 30
	blr
