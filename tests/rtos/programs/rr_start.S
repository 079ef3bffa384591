/* Start code and the task switch of rr.c.  The first task runs on the start
   stack, which lies in the program's own memory. */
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

/* task_switch(from = r4, to = r5): saves the callee-saved registers, fp, sp
   and the return address in *from, makes to the current task and resumes it
   where it left (or at its entry). */
    .global task_switch
task_switch:
    stw     r16, 36(r4)
    stw     r17, 40(r4)
    stw     r18, 44(r4)
    stw     r19, 48(r4)
    stw     r20, 52(r4)
    stw     r21, 56(r4)
    stw     r22, 60(r4)
    stw     r23, 64(r4)
    stw     fp, 68(r4)
    stw     sp, 72(r4)
    stw     ra, 76(r4)
    movhi   r2, %hiadj(current_task)
    addi    r2, r2, %lo(current_task)
    stw     r5, 0(r2)
    ldw     r16, 36(r5)
    ldw     r17, 40(r5)
    ldw     r18, 44(r5)
    ldw     r19, 48(r5)
    ldw     r20, 52(r5)
    ldw     r21, 56(r5)
    ldw     r22, 60(r5)
    ldw     r23, 64(r5)
    ldw     fp, 68(r5)
    ldw     sp, 72(r5)
    ldw     r3, 76(r5)
    jmp     r3
