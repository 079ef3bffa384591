/* The loop of bench_simgo ("addi; stw; ldw; bne") as a static Linux
   program for qemu-nios2 (user mode): `passes` passes over the word
   `buffer`, then the exit system call (93, code 0). */
    .section .text
    .global _start
_start:
    movhi   r3, %hiadj(passes)
    addi    r3, r3, %lo(passes)
    ldw     r5, 0(r3)
    movhi   r3, %hiadj(buffer)
    addi    r3, r3, %lo(buffer)
    mov     r2, zero
loop:
    addi    r2, r2, 1
    stw     r2, 0(r3)
    ldw     r4, 0(r3)
    bne     r2, r5, loop
    movi    r2, 93
    mov     r4, zero
    trap

    .section .data
    .balign 4
    .global passes
passes:
    .word   1
buffer:
    .word   0
