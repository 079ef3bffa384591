/* Start code of the Linux user-mode build (qemu-nios2): the global
   pointer, main on the stack the loader gives, then the exit system call
   (number 93 in r2, code 0 in r4). */
    .section .text
    .global _start
_start:
    movhi   gp, %hiadj(_gp)
    addi    gp, gp, %lo(_gp)
    mov     fp, sp
    call    main
    movi    r2, 93
    mov     r4, zero
    trap
done:
    br      done
