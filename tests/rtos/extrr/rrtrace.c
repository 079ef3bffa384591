/* An RTOS extension for the round-robin kernel of tests/rtos/programs
   (rr.elf) that serves the trace analyses: the task switches are the writes
   of current_task, the task states the running task and the count field
   of each TCB.  It finds the kernel through its symbols, so it needs the
   program's symbols loaded.  Built by make.sh. */

#include "../fixtures/ext_svc.h"

/* The TCB of rr.c: 80 bytes, the name at 8, the count at 32. */
#define TCB_SIZE 80
#define TCB_NAME 8
#define TCB_COUNT 32
#define MAX_TASKS 64

/* Record queries of service 2049. */
#define Q_KIND 0 /* 2: a write */
#define Q_ADDRESS 1
#define Q_VALUE32 4

static u32 list_info(void);
static u32 stat_info(void);
static u32 state_info(void);
static u32 task_list(void);
static u32 task_name(u32 magic);

static const u32 list_definition[2] = {0, (u32)list_info};
static const u32 stat_definition[2] = {0, (u32)stat_info};
static const u32 state_definition[2] = {0, (u32)state_info};

/* Kept in the analysis's own data copy from the information routine on. */
static u32 current_task;
static u32 block[8];
static u32 tasks[MAX_TASKS + 1];
static char name[20];

static u32 symbol(const char *text) { return svc(513, (u32)text, 0, 0); }

/* Whether the record at the trace cursor writes current_task. */
static int writes_current_task(void) {
  return current_task != 0xFFFFFFFFu && svc(2049, Q_KIND, 0, 0) == 2 && svc(2049, Q_ADDRESS, 0, 0) == current_task;
}

/* ---- Analyzer List: a list line at each switch, printed with the name */
static u32 list_record(void) {
  if (!writes_current_task()) return 0;
  block[0] = 1;
  block[1] = svc(2049, Q_VALUE32, 0, 0);
  svc(2050, 0, 0, 0);
  return (u32)block;
}

/* cd[0] lines for the task cd[1]. */
static u32 list_print(const u32 *cd) {
  u32 i;
  for (i = 0; i < cd[0]; ++i) {
    if (i > 0) svc(1026, 1, 0, 0);
    svc(1025, (u32) "--- TASK = ", 0, 0);
    svc(1089, cd[1], 16, 0);
    svc(1025, (u32) " ---", 0, 0);
  }
  return 1;
}

static u32 list_info(void) {
  current_task = symbol("current_task");
  block[0] = (u32)list_record;
  block[1] = (u32)list_print;
  return (u32)block;
}

/* ---- Analyzer Statistics: the switch records are the writes of
   current_task; the range is the variable itself */
static u32 stat_record(void) {
  u32 value;
  if (!writes_current_task()) return 0xFFFFFFFFu;
  value = svc(2049, Q_VALUE32, 0, 0);
  svc(2050, 0, 0, 0);
  return value;
}

static u32 stat_info(void) {
  current_task = symbol("current_task");
  block[0] = svc(514, (u32) "current_task", 0, 0);
  block[1] = current_task;
  block[2] = current_task;
  block[3] = current_task;
  block[4] = (u32)stat_record;
  return (u32)block;
}

/* ---- Analyzer Task State: a write of a task's count field gives the task
   and the field's value; a write of current_task makes the task running
   (state 1) */
static u32 state_record(void) {
  if (svc(2819, TCB_COUNT, 4, (u32)block)) {
    svc(2050, 0, 0, 0);
    return (u32)block;
  }
  if (!writes_current_task()) return 0;
  block[0] = svc(2049, Q_VALUE32, 0, 0);
  block[1] = 1;
  svc(2050, 0, 0, 0);
  return (u32)block;
}

static u32 state_info(void) {
  current_task = symbol("current_task");
  return (u32)state_record;
}

/* ---- The tasks: the TCB array of task_count entries */
static u32 task_list(void) {
  u32 base = symbol("tcbs"), count = symbol("task_count"), i;
  if (base == 0xFFFFFFFFu || count == 0xFFFFFFFFu) return 0;
  count = svc(771, count, 0, 0);
  for (i = 0; i < count && i < MAX_TASKS; ++i) tasks[i] = base + i * TCB_SIZE;
  tasks[i] = 0;
  return (u32)tasks;
}

static u32 task_name(u32 magic) {
  svc(785, (u32)name, magic + TCB_NAME, 16);
  name[16] = 0;
  return (u32)name;
}

u32 init(void) __attribute__((section(".text.init")));
u32 init(void) {
  svc(259, (u32)list_definition, 0, 0);
  svc(260, (u32)stat_definition, 0, 0);
  svc(261, (u32)state_definition, 0, 0);
  svc(263, (u32)task_name, 0, 0);
  svc(264, (u32)task_list, 0, 0);
  return 0;
}
