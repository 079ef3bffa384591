/* An RTOS extension for the tests of the host side of its routines.  Every
   routine answers from the control block at the data address, which the
   tests write into the loaded data image: ctl.outcome[i] makes routine i
   answer 0 (1), -1 (2) or fault (3).  Built by make_calls.sh. */
typedef unsigned int u32;

/* Moves each argument down one register, lowest first so that none is overwritten before it is
   read: the number goes from r3 to r2, a, b and c to r3..r5. The result comes back in r3, which is
   also the C return register. */
u32 ext_trap(u32 number, u32 a, u32 b, u32 c);
__asm__(".section .text\n"
        ".globl ext_trap\n"
        "ext_trap:\n"
        "  mr 2,3\n  mr 3,4\n  mr 4,5\n  mr 5,6\n  trap\n  blr\n");

/* Larger than the 1024 entries that the host side takes, so a list_count of 1100 tests its limit
   with entries left over. */
#define LIST_MAX 1100

u32 init(void) __attribute__((section(".text.entry")));
u32 init(void) { return 0; }

static u32 task_list(void);
static u32 task_name(u32 magic);
static u32 task_id(u32 magic);
static u32 trace_id(u32 magic);
static u32 space_id(u32 magic);
static u32 hw_thread(u32 magic);
static u32 ttb(u32 magic);
static u32 has_stack(u32 magic);
static u32 context(u32 magic);
static u32 task_stack(u32 magic);
static u32 stackex_info(void);
static u32 stackex_stack(u32 magic, u32 value);
static u32 stackex_list(void);
static u32 translation_list(void);
static u32 magic_info(void);
static u32 spaceid_info(void);
static u32 modules(void);
static u32 module_list(u32 argument);
static u32 module_info(u32 first, u32 second);
static u32 memmod_status(void);
static u32 memmod_read(void);
static u32 memmod_write(void);
static u32 list_info(void);
static u32 list_first(void);
static u32 list_second(u32 *cd);
static u32 stat_info(void);
static u32 stat_record(void);
static u32 state_info(void);
static u32 state_record(void);

/* Starts as zeros, which lets the tests check that a run's writes stay out of the loaded image. */
static unsigned char mmbuf[256];

/* The tests address these words by byte offset: 32 routines and 32 outcomes put list_count at 256.
   A word added or moved here needs the offsets in extcall_test.cpp changed as well. */
struct control {
  u32 routines[32];
  u32 outcome[32];
  u32 list_count;
  u32 other_magic;
  u32 name_length;
  u32 space_id;
  u32 stack[4];
  u32 module_count;
  u32 module_first;
  /* A run of module_list numbered above this value lists one module more; 0 turns that off. */
  u32 module_change_after;
  u32 has_stack;
  u32 memmod_buffer;
  u32 magic_location;
  u32 module_fail_after;
  /* When not 0, task_list answers this address instead of its own array. */
  u32 list_address;
  u32 space_location;
};

/* The initializer goes by position, so the table must keep the order of the test's Routine
   enumeration: task_list is entry 1, state_record entry 29. */
struct control ctl __attribute__((section(".data.ctl"))) = {
    {(u32)init, (u32)task_list, (u32)task_name, (u32)task_id, (u32)trace_id, (u32)space_id, (u32)hw_thread,
     (u32)ttb, (u32)has_stack, (u32)context, (u32)task_stack, (u32)stackex_info, (u32)stackex_stack,
     (u32)stackex_list, (u32)translation_list, (u32)magic_info, (u32)spaceid_info, (u32)modules,
     (u32)module_list, (u32)module_info, (u32)memmod_status, (u32)memmod_read, (u32)memmod_write,
     (u32)list_info, (u32)list_first, (u32)list_second, (u32)stat_info, (u32)stat_record, (u32)state_info,
     (u32)state_record},
    {0},
    3,
    0,
    0,
    7,
    {1, 2, 3, 4},
    2,
    0x11,
    0,
    1,
    (u32)mmbuf,
    0x10000100,
    0,
    0,
    0x10000200,
};

/* The answer of routine i when the test asked for another one. */
static int other_outcome(int i, u32 *answer) {
  switch (ctl.outcome[i]) {
    case 1: *answer = 0; return 1;
    case 2: *answer = 0xFFFFFFFFu; return 1;
    /* The volatile read keeps the compiler from dropping a load whose value is of no interest; the
       load itself is what fails. */
    case 3: *answer = *(volatile u32 *)0x7FFF0000u; return 1;
    default: return 0;
  }
}
/* Returns from the routine that uses it, so whatever stands before it also happens when another
   answer is asked for. */
#define OUTCOME(i)                     \
  do {                                 \
    u32 answer_;                       \
    if (other_outcome(i, &answer_)) return answer_; \
  } while (0)

/* One slot more than LIST_MAX for the end mark. The array is static because its address is still
   used after the routine has returned. */
static u32 list[LIST_MAX + 1];
static u32 pairs[2 * (LIST_MAX + 1)];
static char name[64];
/* Shared by the routines that answer with a small block; the next such run on the same data copy
   overwrites it. */
static u32 block[16];

static u32 magic_of(u32 i) { return 0x1000 + (i << 4); }

static u32 task_list(void) {
  u32 i;
  OUTCOME(1);
  if (ctl.list_address != 0) return ctl.list_address;
  for (i = 0; i < ctl.list_count && i < LIST_MAX; ++i) list[i] = magic_of(i);
  /* After the loop i is the number of entries written, so the end mark follows the last one, or
     comes first when list_count is 0. */
  list[i] = ctl.other_magic;
  return (u32)list;
}

static char hex(u32 v) { return "0123456789abcdef"[v & 15]; }

static u32 task_name(u32 magic) {
  u32 i, n = 0;
  OUTCOME(2);
  if (ctl.name_length != 0) {
    for (i = 0; i < ctl.name_length && i < sizeof name - 1; ++i) name[i] = (char)('a' + i % 26);
    name[i] = 0;
    return (u32)name;
  }
  name[n++] = 't';
  name[n++] = 'a';
  name[n++] = 's';
  name[n++] = 'k';
  name[n++] = '-';
  /* Shifts by 12, 8, 4 and 0, so the magic 0x1010 gives "task-1010". */
  for (i = 0; i < 4; ++i) name[n++] = hex(magic >> (12 - 4 * i));
  name[n] = 0;
  return (u32)name;
}

static u32 task_id(u32 magic) {
  OUTCOME(3);
  return ((magic - 0x1000) >> 4) + 1;
}

static u32 trace_id(u32 magic) {
  OUTCOME(4);
  return magic | 0x80000u;
}

static u32 space_id(u32 magic) {
  /* Stands before OUTCOME so that the host counts every run of the routine, including those made
     to fail. */
  ext_trap(1540, magic, 0, 0);
  OUTCOME(5);
  return ctl.space_id;
}

static u32 hw_thread(u32 magic) {
  OUTCOME(6);
  return magic & 3;
}

static u32 ttb(u32 magic) {
  OUTCOME(7);
  return 0x40000 + magic;
}

static u32 has_stack(u32 magic) {
  OUTCOME(8);
  return ctl.has_stack + (magic & 0);
}

static const char *const register_names[] = {"PC", "SP", "A_VERY_LONG_REGISTER_NAME"};

static u32 context(u32 magic) {
  OUTCOME(9);
  block[0] = (u32)register_names[0];
  block[1] = magic + 0x100;
  block[2] = 0;
  block[3] = (u32)register_names[1];
  block[4] = magic + 0x200;
  block[5] = 4;
  block[6] = (u32)register_names[2];
  block[7] = 7;
  block[8] = 1;
  /* A null name in place of a fourth one ends the list of three-word entries. */
  block[9] = 0;
  return (u32)block;
}

static u32 task_stack(u32 magic) {
  OUTCOME(10);
  (void)magic;
  return (u32)ctl.stack;
}

static u32 stackex_info(void) {
  OUTCOME(11);
  return (u32)stackex_stack;
}

static u32 stackex_stack(u32 magic, u32 value) {
  OUTCOME(12);
  (void)magic;
  (void)value;
  return (u32)ctl.stack;
}

static u32 stackex_list(void) {
  u32 i;
  OUTCOME(13);
  for (i = 0; i < ctl.list_count && i < LIST_MAX; ++i) {
    pairs[2 * i] = magic_of(i);
    pairs[2 * i + 1] = 0x8000 + i;
  }
  pairs[2 * i] = ctl.other_magic;
  /* A recognizable second word, which shows whether the host copies the whole end pair. */
  pairs[2 * i + 1] = 0x5555;
  return (u32)pairs;
}

static u32 translation_list(void) {
  u32 i;
  OUTCOME(14);
  for (i = 0; i < ctl.list_count && i < LIST_MAX; ++i) {
    pairs[2 * i] = (i + 1) << 16;
    pairs[2 * i + 1] = (i + 1) << 20;
  }
  pairs[2 * i] = 0xFFFFFFFFu;
  pairs[2 * i + 1] = 0x6666;
  return (u32)pairs;
}

static u32 magic_info(void) {
  OUTCOME(15);
  block[0] = ctl.magic_location;
  block[1] = 4;
  return (u32)block;
}

static u32 spaceid_info(void) {
  OUTCOME(16);
  block[0] = ctl.space_location;
  block[1] = 2;
  return (u32)block;
}

static u32 modules(void) {
  OUTCOME(17);
  block[0] = (u32)module_list;
  block[1] = (u32)module_info;
  return (u32)block;
}

/* Kept in the module context's data copy between its runs. */
static u32 module_runs;

static u32 module_list(u32 argument) {
  u32 i, n = ctl.module_count;
  OUTCOME(18);
  ++module_runs;
  /* module_runs was counted up just before, so with a limit of 1 the first run answers and the
     second one fails. */
  if (ctl.module_fail_after != 0 && module_runs > ctl.module_fail_after) return *(volatile u32 *)0x7FFF0000u;
  if (ctl.module_change_after != 0 && module_runs > ctl.module_change_after) ++n;
  for (i = 0; i < n && i < LIST_MAX; ++i) {
    pairs[2 * i] = ctl.module_first + i;
    pairs[2 * i + 1] = argument + i;
  }
  pairs[2 * i] = 0xFFFFFFFFu;
  pairs[2 * i + 1] = 0xFFFFFFFFu;
  return (u32)pairs;
}

static u32 module_info(u32 first, u32 second) {
  OUTCOME(19);
  block[0] = first;
  block[1] = second;
  block[2] = 0x40000000u + (first << 12);
  block[3] = 0x800;
  block[4] = 0x50000000u;
  block[5] = 5;
  block[6] = 6;
  name[0] = 'm';
  name[1] = 'o';
  name[2] = 'd';
  name[3] = hex(first >> 4);
  name[4] = hex(first);
  name[5] = 0;
  block[7] = (u32)name;
  return (u32)block;
}

static u32 memmod_status(void) {
  OUTCOME(20);
  return 7;
}

static u32 memmod_read(void) {
  u32 i;
  OUTCOME(21);
  for (i = 0; i < sizeof mmbuf; ++i) mmbuf[i] = (unsigned char)(i ^ 0x5A);
  return 0;
}

static u32 memmod_write(void) {
  u32 i, sum = 0;
  OUTCOME(22);
  for (i = 0; i < sizeof mmbuf; ++i) sum += mmbuf[i];
  /* Hands the sum to the host's handler, which shows that the bytes were in the buffer before this
     routine ran. */
  ext_trap(1540, sum, 0, 0);
  return 0;
}

static u32 list_info(void) {
  OUTCOME(23);
  block[0] = (u32)list_first;
  block[1] = (u32)list_second;
  return (u32)block;
}

static u32 list_first(void) {
  OUTCOME(24);
  block[0] = ext_trap(2049, 1, 0, 0);
  block[1] = ext_trap(2049, 3, 0, 0);
  /* Moves the cursor on after both queries, which must read the same record. */
  ext_trap(2050, 0, 0, 0);
  return (u32)block;
}

static u32 list_second(u32 *cd) {
  OUTCOME(25);
  return (cd[0] << 8) | cd[1];
}

static u32 stat_info(void) {
  OUTCOME(26);
  block[0] = 0x1000;
  block[1] = 0x4000;
  block[2] = 0x4010;
  block[3] = 0x4020;
  block[4] = (u32)stat_record;
  return (u32)block;
}

static u32 stat_record(void) {
  u32 value;
  OUTCOME(27);
  value = ext_trap(2049, 4, 0, 0);
  ext_trap(2050, 0, 0, 0);
  return value;
}

static u32 state_info(void) {
  OUTCOME(28);
  return (u32)state_record;
}

static u32 state_record(void) {
  u32 found;
  OUTCOME(29);
  /* The host stores the task and its state in block[8] and block[9], clear of the two answer
     words. */
  found = ext_trap(2819, 8, 2, (u32)&block[8]);
  /* Advances before the result is tested, so a record that belongs to no task is consumed as well. */
  ext_trap(2050, 0, 0, 0);
  if (!found) return 0;
  block[0] = block[8];
  block[1] = block[9];
  return (u32)block;
}
