# Carrying additions and subtractions: addic, subfic, addc, adde, addze,
# subfme, addme, subfze, subfc and subfe through XER[CA].
	.globl routine
routine:
	li 3, -1
	addic 3, 3, 1        # 0, CA=1
	li 4, 5
	addze 4, 4           # 6, CA=0
	li 5, 3
	subfic 5, 5, 2       # -1, CA=0
	li 6, 0
	subfme 6, 6          # ~0 + 0 - 1 = -2, CA=1
	li 7, 10
	adde 7, 7, 7         # 21, CA=0
	lis 8, 0x8000
	addc 8, 8, 8         # 0, CA=1
	li 9, 7
	subfze 9, 9          # ~7 + 1 = -7, CA=0
	li 10, 4
	li 11, 9
	subfc 10, 10, 11     # 5, CA=1
	addme 11, 11         # 9 + 1 - 1 = 9, CA=1
	subfe 10, 11, 10     # ~9 + 5 + 1 = -4, CA=0
	addic. 12, 10, 4     # 0, CR0 EQ, CA=1
	blr
