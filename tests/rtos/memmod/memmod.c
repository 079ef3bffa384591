/* An RTOS extension that keeps the pager's table of software breakpoints
   for its kernel.  The kernel holds the address of its table in the word at
   KERNEL_TABLE_POINTER of target memory; the extension reads the table from
   there and writes the debugger's table there.  Its parameters: 0 the slot
   count it registers (4 when none is given), 1 a mask of the routines that
   fail (1 status, 2 read, 4 write).  Built by make_memmod.sh. */
typedef unsigned int u32;

#define KERNEL_TABLE_POINTER 0x6000u
#define SLOTS_MAX 256u
#define RECORD 20u

u32 svc(u32 number, u32 a, u32 b, u32 c);
__asm__(".section .text\n"
        ".globl svc\n"
        "svc:\n"
        "  mr 2,3\n  mr 3,4\n  mr 4,5\n  mr 5,6\n  tw 31,0,0\n  blr\n");

static u32 status(void);
static u32 read_table(void);
static u32 write_table(void);

static unsigned char table[SLOTS_MAX * RECORD + 8];

struct request {
  u32 status, read, write, buffer, slots;
};
static struct request request = {(u32)status, (u32)read_table, (u32)write_table, (u32)table, 0};

u32 init(void) __attribute__((section(".text.entry")));
u32 init(void) {
  u32 slots = svc(1281, 0, 0, 0);
  request.slots = slots != 0 ? slots : 4;
  svc(278, (u32)&request, 0, 0);
  return 0;
}

/* A routine told to fail faults on a load outside its segments. */
static void fail_if(u32 bit) {
  if (svc(1281, 1, 0, 0) & bit) (void)*(volatile u32 *)0x7FFF0000u;
}

static u32 kernel_table(void) { return svc(771, KERNEL_TABLE_POINTER, 0, 0); }

static u32 slots(void) { return request.slots < SLOTS_MAX ? request.slots : SLOTS_MAX; }

static u32 status(void) {
  fail_if(1);
  return kernel_table();
}

static u32 read_table(void) {
  fail_if(2);
  svc(785, (u32)table, kernel_table(), slots() * RECORD);
  return 0;
}

/* The table runs up to the first record in state 0 and four zero bytes. */
static u32 write_table(void) {
  u32 length = 0;
  fail_if(4);
  while (length + RECORD <= slots() * RECORD && table[length] != 0) length += RECORD;
  svc(786, (u32)table, kernel_table(), length + 4);
  return 0;
}
