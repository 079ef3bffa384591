# Shifts and rotates: slw and srw by 32 and more, sraw of a negative value
# by 0 and by 40, srawi with and without the carry, rlwinm, rlwimi, rlwnm,
# cntlzw, extsb, extsh.
	.globl routine
routine:
	li 3, 1
	li 12, 33
	slw 3, 3, 12         # 0
	li 4, -16
	li 12, 0
	sraw 4, 4, 12        # -16, CA=0
	li 5, -5
	li 12, 40
	sraw 5, 5, 12        # -1, CA=1
	li 6, -5
	srawi 6, 6, 1        # -3, CA=1
	lis 7, 0x1234
	ori 7, 7, 0x5678
	rlwinm 7, 7, 8, 16, 23   # 0x00005600
	lis 8, 0xAAAA
	ori 8, 8, 0xAAAA
	li 12, 0x0F0F
	rlwimi 8, 12, 4, 20, 27  # insert 0xF0F0 masked
	lis 9, 0x0001
	li 12, 36
	rlwnm 9, 9, 12, 0, 31    # rotate by 4: 0x00100000
	cntlzw 10, 9             # 11
	li 12, 0xFF
	extsb 12, 12
	srw 12, 12, 12           # shift of -1 by 63 (low 6 bits): 0
	add 10, 10, 12
	blr
