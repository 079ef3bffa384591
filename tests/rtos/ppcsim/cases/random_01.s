# Written by gen_cases.py (seed 22110, case 1); do not edit.
	.globl routine
routine:
	lis 3, 0
	ori 3, 3, 0x1
	lis 4, 0
	ori 4, 4, 0xe4c3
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
	li 12, 2
	mtctr 12
.L2:
	li 10, 19
	slw 10, 4, 10
	bdnz .L2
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
	li 12, 3
	mtctr 12
.L5:
	srawi. 5, 3, 25
	bdnz .L5
	lmw 24, 29(11)
	xor 10, 4, 28
	stmw 25, 12(11)
	addis 8, 4, -32768
	li 12, 2
	mtctr 12
.L7:
	srawi. 7, 8, 8
	bdnz .L7
	dcbf 0, 11
	addc 10, 7, 3
	mflr 0
	bl .L9
.L9:
	mflr 12
	addi 12, 12, .L8-.L9
	mtlr 12
	bclr 4, 16
	li 6, 12
	srw 7, 8, 6
.L8:
	mtlr 0
	mflr 0
	bl .L11
.L11:
	mflr 12
	addi 12, 12, .L10-.L11
	mtlr 0
	mtctr 12
	bcctr 4, 15
	cror 23, 12, 28
.L10:
	oris 4, 10, 0
	cmpwi 5, 3, 32767
	subfic 4, 9, 16543
	dcbt 0, 11
	addi 12, 11, 32
	lbzu 5, 9(12)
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
	li 12, 5
	mtctr 12
.L16:
	rlwnm 9, 6, 8, 10, 7
	bdnz .L16
	addic 5, 10, 32767
	addi 10, 9, 32651
	crxor 3, 26, 24
	addic 9, 3, 1
	addme 6, 10
	dcbtst 0, 11
	cmpw 2, 4, 6
	stswi 4, 11, 16
	rlwinm 5, 4, 15, 9, 8
	lis 12, 24576
	ori 12, 12, 0x10
	mtxer 12
	li 0, 36
	stswx 4, 11, 0
	mflr 0
	bl .L18
.L18:
	mflr 12
	addi 12, 12, .L17-.L18
	mtlr 12
	bclr 4, 11
	sync
.L17:
	mtlr 0
	stmw 28, 14(11)
	mtctr 8
	mfctr 10
	cmpw 2, 4, 8
	li 12, 1
	mtctr 12
.L20:
	addic. 10, 4, -1
	bdnz .L20
	crand 9, 10, 4
	blr
