/* The host services that the round-robin extension calls: each stub in
   rr_start.S loads r2 with the service number and traps; the arguments are
   r3..r7 and the result comes back in r3. */
#ifndef RR_EXT_H
#define RR_EXT_H

/* Registrations of the initialization routine. */
void ext_define_command(const unsigned *descriptor);   /* 257 */
void ext_define_function(const unsigned *descriptor);  /* 258 */
void ext_define_task_id(unsigned (*routine)(unsigned));    /* 262 */
void ext_define_task_name(unsigned (*routine)(unsigned));  /* 263 */
void ext_define_task_list(unsigned (*routine)(void));      /* 264 */
void ext_define_magic_info(unsigned (*routine)(void));     /* 270 */

/* The start address of a symbol of the loaded program, -1 when none (513). */
unsigned ext_symbol_address(const char *path);
/* A 32-bit value of target memory in target byte order (771). */
unsigned ext_read_long(unsigned address);
/* length bytes of target memory into buffer (785). */
unsigned ext_read_buffer(void *buffer, unsigned address, unsigned length);

/* Output of a message command's print routine. */
void ext_printf(const char *format, ...);  /* 1024 */
void ext_print(const char *text);          /* 1025 */

#endif
