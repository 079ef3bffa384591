/* Start code: the global pointer, a stack below 0x10100000, main, then a
   loop. */
    .section .text
    .global _start
_start:
    movhi   gp, %hiadj(_gp)
    addi    gp, gp, %lo(_gp)
    movhi   sp, %hiadj(0x10100000)
    addi    sp, sp, %lo(0x10100000)
    mov     fp, sp
    call    main
done:
    br      done
