/* Start code: the global pointer, a stack below 0x10100000, main, then a
   loop on itself at "done", where a run is cut off. */
        .set noat
        .text
        .global _start
        .type   _start, @function
_start:
        movhi   gp, %hiadj(_gp)
        addi    gp, gp, %lo(_gp)
        movhi   sp, %hiadj(0x10100000)
        addi    sp, sp, %lo(0x10100000)
        call    main
        .global done
done:
        br      done
        .size   _start, . - _start
