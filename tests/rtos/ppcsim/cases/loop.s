# A counted loop (bdnz) and a conditional loop (bne) with a call through
# bl and a computed branch through bctrl.
	.globl routine
routine:
	mflr 0
	li 3, 0
	li 4, 10
	mtctr 4
1:	add 3, 3, 4
	addi 4, 4, -1
	bdnz 1b              # 10+9+...+1 = 55
	li 5, 0
	li 6, 8
2:	addi 5, 5, 3
	addic. 6, 6, -1
	bne 2b               # 24
	bl 3f
	b 4f
3:	li 7, 99
	blr
4:	bl 5f
5:	mflr 8
	addi 8, 8, 24
	mtctr 8
	li 9, 1
	bctrl
	li 9, 2              # skipped
	mflr 10              # the return address of bctrl (bctrl + 4)
	subf 10, 8, 10       # -4
	li 8, 0              # an absolute address; only its distance is checked
	mtlr 0
	blr
