# The initialization routine of the extension that the debugger link test
# loads: r3 = 0x11 + r4, stored at the data address 0x20000.
	.text
	.globl _start
_start:
	li 3, 0x11
	add 3, 3, 4
	lis 5, 2
	stw 3, 0(5)
	blr
