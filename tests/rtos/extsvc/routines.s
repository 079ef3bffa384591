# Routines of the extension service tests.  The text segment starts at 0;
# the data segment is 0x10000..0x12000 with the stack below 0x11000.

# svc(number, a, b, c, d, e): the trap with the number in r2 and the
# arguments in r3..r7; returns r3 (and r4).
svc:
	mr 2,3
	mr 3,4
	mr 4,5
	mr 5,6
	mr 6,7
	mr 7,8
	tw 31,0,0
	blr

# nested(number, a, b, c, d, e): calls svc with a word saved in its own
# frame; the result of svc in r3, the saved word in r4 and 5 in r5 when
# svc came back.
nested:
	stwu 1,-16(1)
	mflr 31
	li 9,0x1234
	stw 9,8(1)
	bl svc
	lwz 4,8(1)
	li 5,5
	mtlr 31
	addi 1,1,16
	blr

# count(start, buffer): the symbol callback; counts its calls at 0x11f00,
# keeps the last start at 0x11f04, and fills a frame of its own.
count:
	stwu 1,-32(1)
	li 9,-1
	stw 9,8(1)
	stw 9,12(1)
	stw 9,16(1)
	stw 9,20(1)
	stw 9,24(1)
	stw 9,28(1)
	lis 9,1
	ori 9,9,0x1f00
	lwz 10,0(9)
	addi 10,10,1
	stw 10,0(9)
	stw 3,4(9)
	addi 1,1,32
	blr

# init: runs the command line at 0x11000 through service 2577 and returns 0.
init:
	mflr 31
	lis 3,1
	ori 3,3,0x1000
	li 2,2577
	tw 31,0,0
	li 3,0
	mtlr 31
	blr
