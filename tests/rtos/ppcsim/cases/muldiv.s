# Products and quotients: mulhw, mulhwu, mullw, mulli, divw, divwu, neg,
# including a zero divisor (target unchanged).
	.globl routine
routine:
	li 3, -3
	lis 12, 0x4000
	mulhw 3, 3, 12       # high word of -3 * 2^30 = -1
	li 4, -1
	mulhwu 4, 4, 4       # 0xFFFFFFFE
	li 5, -7
	mulli 5, 5, 9        # -63
	li 6, 1000
	mullw 6, 6, 6        # 1000000
	li 7, -100
	li 12, 7
	divw 7, 7, 12        # -14
	li 8, -100
	divwu 8, 8, 12       # 0x FFFFFF9C / 7
	li 9, 77
	neg 9, 9             # -77
	li 10, 55
	li 12, 0
	divwu 10, 10, 12     # unchanged: 55 stays
	blr
