/* An RTOS extension for the round-robin kernel of tests/rtos/programs/rr.c:
   it walks the TCB ring from task_list and tells the task stacks.  The
   first parameter of EXTension.CONFIG picks how it tells them:
     0  the Task Stack service;
     1  the extended stack service: a stack list of magics with stack ids,
        a fill pattern, and a stack routine that answers only for the id the
        list gave with the magic;
     2  the same and a Task Space Id: 0x10 plus the task's id.
   Built by make.sh. */
#include "../fixtures/ext_svc.h"

/* The initialization comes first in the text: a jump to address 0 ends a
   run, so no routine may start there but the entry. */
u32 init(void) __attribute__((section(".text.init")));

/* TCB offsets (rr.c, little-endian target). */
#define TCB_NEXT 0
#define TCB_ID 4
#define TCB_NAME 8
#define TCB_LOW 24
#define TCB_HIGH 28
#define TCB_SP 72
#define MAX_TASKS 64
#define ID_BASE 100

/* A 32-bit word of the target. */
static u32 rd(u32 address) { return svc(771, address, 0, 0); }

static u32 tasks[MAX_TASKS + 1];
static u32 pairs[2 * (MAX_TASKS + 1)];
static u32 block[4];
static char name[20];

/* The symbol service takes its name from the data segment. */
static char head_symbol[] = "task_list";

/* The TCBs of the ring in order; their count. */
static u32 ring(void) {
  u32 n = 0, first, t;
  u32 head = svc(513, (u32)head_symbol, 0, 0);
  if (head == 0xFFFFFFFFu) return 0;
  first = rd(head);
  for (t = first; t != 0 && n < MAX_TASKS;) {
    tasks[n++] = t;
    t = rd(t + TCB_NEXT);
    if (t == first) break;
  }
  return n;
}

static u32 task_list(void) {
  u32 n = ring();
  tasks[n] = 0;
  return (u32)tasks;
}

static u32 task_id(u32 magic) { return rd(magic + TCB_ID); }

static u32 task_name(u32 magic) {
  u32 i;
  for (i = 0; i < 16; ++i) {
    name[i] = (char)svc(769, magic + TCB_NAME + i, 0, 0);
    if (name[i] == 0) break;
  }
  name[i] = 0;
  return (u32)name;
}

/* Task Stack: magic, high, low, saved sp. */
static u32 task_stack(u32 magic) {
  block[0] = magic;
  block[1] = rd(magic + TCB_HIGH);
  block[2] = rd(magic + TCB_LOW);
  block[3] = rd(magic + TCB_SP);
  return (u32)block;
}

/* The stack list: each TCB with its stack id. */
static u32 stack_list(void) {
  u32 i, n = ring();
  for (i = 0; i < n; ++i) {
    pairs[2 * i] = tasks[i];
    pairs[2 * i + 1] = ID_BASE + rd(tasks[i] + TCB_ID);
  }
  pairs[2 * n] = 0;
  pairs[2 * n + 1] = 0;
  return (u32)pairs;
}

/* The stack routine: magic, low, high, saved sp; nothing for another id. */
static u32 stack_entry(u32 magic, u32 id) {
  if (id != ID_BASE + rd(magic + TCB_ID)) return 0;
  block[0] = magic;
  block[1] = rd(magic + TCB_LOW);
  block[2] = rd(magic + TCB_HIGH);
  block[3] = rd(magic + TCB_SP);
  return (u32)block;
}

static u32 stack_info(void) { return (u32)stack_entry; }

static u32 space_id(u32 magic) { return 0x10 + rd(magic + TCB_ID); }

static const unsigned char pattern[4] = {0xA5, 0x5A, 0xC3, 0x3C};
static u32 stackex[4];

u32 init(void) {
  svc(264, (u32)task_list, 0, 0);
  svc(263, (u32)task_name, 0, 0);
  svc(262, (u32)task_id, 0, 0);
  u32 mode = svc(1281, 0, 0, 0);
  if (mode == 0) {
    svc(265, (u32)task_stack, 0, 0);
  } else {
    if (mode == 2) svc(273, (u32)space_id, 0, 0);
    stackex[0] = (u32)stack_info;
    stackex[1] = sizeof pattern;
    stackex[2] = (u32)pattern;
    stackex[3] = (u32)stack_list;
    svc(266, (u32)stackex, 0, 0);
  }
  return 0;
}
