/* Start code: the global pointer, a stack below 0x10100000, main, then an
   exit through QEMU's semihosting (break 1 with r4 = 0, the exit call, and
   r5 = its argument block: exit code 0) for QEMU running free; where no
   semihosting answers, a loop. */
    .section .text
    .global _start
_start:
    movhi   gp, %hiadj(_gp)
    addi    gp, gp, %lo(_gp)
    movhi   sp, %hiadj(0x10100000)
    addi    sp, sp, %lo(0x10100000)
    mov     fp, sp
    call    main
    mov     r4, zero
    movhi   r5, %hiadj(exit_block)
    addi    r5, r5, %lo(exit_block)
    break   1
done:
    br      done

    .section .data
    .balign 4
exit_block:
    .word   0, 0
