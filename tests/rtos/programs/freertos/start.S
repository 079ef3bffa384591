/* Start code of kernel.c: a stack in the program's own memory, then main. */
    .section .bss
    .balign 8
    .space  1024
start_stack:

    .section .text
    .global _start
_start:
    movhi   gp, %hiadj(_gp)
    addi    gp, gp, %lo(_gp)
    movhi   sp, %hiadj(start_stack)
    addi    sp, sp, %lo(start_stack)
    mov     fp, sp
    call    main
done:
    br      done
