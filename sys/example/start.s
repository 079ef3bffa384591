# Entry of the example program: a stack at the end of its memory, the
# global pointer of the small data, then main (which does not return).
        .text
        .global _start
_start:
        movhi   sp, %hi(0x10020000)
        ori     sp, sp, %lo(0x10020000)
        movhi   gp, %hi(_gp)
        ori     gp, gp, %lo(_gp)
        call    main
        break   1
1:      br      1b
