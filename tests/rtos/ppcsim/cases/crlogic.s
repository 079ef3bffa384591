# Compares and the condition register: cmpwi, cmplw, cmpw into several
# fields, crxor, cror, crandc, mcrf, mtcrf, mfcr, record forms and mcrxr.
	.globl routine
routine:
	li 3, -1
	cmpwi 1, 3, 0        # cr1 LT
	cmplwi 2, 3, 0       # cr2 GT
	li 4, 5
	cmpw 3, 4, 4         # cr3 EQ
	crxor 16, 4, 9       # cr4 LT = cr1.LT ^ cr2.GT = 0
	cror 17, 4, 10       # cr4 GT = 1
	crandc 18, 4, 10     # cr4 EQ = 1 & ~0 = 1
	mcrf 5, 3            # cr5 = cr3
	and. 5, 3, 4         # 5, CR0 GT
	mfcr 6
	lis 7, 0x1234
	ori 7, 7, 0x5678
	mtcrf 0x81, 7        # fields 0 and 7
	mfcr 8
	li 9, -1
	addic 9, 9, 1        # CA=1
	mcrxr 6              # cr6 = 0010, XER top bits cleared
	mfcr 10
	blr
