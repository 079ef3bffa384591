/* The RTOS extension of the round-robin kernel tests/rtos/programs/rr.c.

   It walks the same TCB ring as the task definition rr.tas, through the
   target-memory services of the host, and registers the task list, task
   names, task ids and the location of the current-task variable, a script
   function RR.COUNT() (the number of tasks) and a message command
   RRSTATUS that shows the number of tasks and the running one.

   TCB layout of the kernel (little-endian target; the host's reads give
   values in target byte order):
     0 next   4 id   8 name[16]   24 stack_low   28 stack_high   72 sp   76 pc
   task_list is the first TCB of the ring, current_task the running one.

   Built by make_rr_ext.sh against the shipped interface sys/include/extapi.h
   alone (its service stubs are defined here): text at 0, data at 0x20000
   (rr_ext.ld). */

#define KVN_EXT_SERVICES
#include "extapi.h"

#define TCB_NEXT 0
#define TCB_ID 4
#define TCB_NAME 8
#define NAME_SIZE 16
#define TASKS_MAX 1024


/* The address of a kernel symbol, 0 when the program has none. */
static unsigned symbol(const char *name)
{
    unsigned address = EXT_SymbolAddress(name);
    return address == 0xFFFFFFFFu ? 0 : address;
}

/* Walks the ring from task_list; the magics go into out (when given) and
   the count is returned.  A failed read ends the whole run in the service. */
static unsigned walk(unsigned *out, unsigned max)
{
    unsigned head_var = symbol("task_list");
    unsigned first, t, n = 0;
    if (head_var == 0)
        return 0;
    first = EXT_ReadLong(head_var);
    t = first;
    while (t != 0 && n < max) {
        if (out)
            out[n] = t;
        n++;
        t = EXT_ReadLong(t + TCB_NEXT);
        if (t == first)
            break;
    }
    return n;
}

/* ---- Task services ---- */

/* The task list: the magics (TCB addresses) ended by 0, the "(other)"
   magic. */
static unsigned task_words[TASKS_MAX + 1];

static unsigned task_list(void)
{
    unsigned n = walk(task_words, TASKS_MAX);
    task_words[n] = 0;
    return (unsigned)task_words;
}

static char name_buffer[NAME_SIZE + 1];

static unsigned task_name(unsigned magic)
{
    EXT_ReadBuffer(name_buffer, magic + TCB_NAME, NAME_SIZE);
    name_buffer[NAME_SIZE] = 0;
    return (unsigned)name_buffer;
}

static unsigned task_id(unsigned magic)
{
    return EXT_ReadLong(magic + TCB_ID);
}

/* Where the magic of the running task lives: the address and the size of
   the current-task variable. */
static unsigned magic_location[2];

static unsigned magic_info(void)
{
    unsigned address = symbol("current_task");
    if (address == 0)
        return 0;
    magic_location[0] = address;
    magic_location[1] = 4;
    return (unsigned)magic_location;
}

/* ---- RR.COUNT() ---- */

static unsigned count_function(unsigned unused1, unsigned unused2)
{
    (void)unused1;
    (void)unused2;
    return walk(0, TASKS_MAX);
}

static const struct ext_function count_descriptor = {
    "RR.COUNT", EXT_TYPE_NUMBER, 0, 0, 0, count_function,
};

/* ---- RRSTATUS: "round-robin kernel: N tasks, current NAME" ---- */

static unsigned status_print(void)
{
    unsigned current_var = symbol("current_task");
    unsigned current;
    if (current_var == 0)
        return 0;
    current = EXT_ReadLong(current_var);
    EXT_Print("round-robin kernel: ");
    EXT_Printf("%d tasks, current %s", walk(0, TASKS_MAX), task_name(current));
    return 0;
}

static const struct ext_display status_display = {
    EXT_DISPLAY_MESSAGE, 0, 0, (unsigned)status_print,
};

static unsigned status_description(void)
{
    return (unsigned)&status_display;
}

static unsigned status_command(void)
{
    return (unsigned)status_description;
}

static const struct ext_command status_descriptor = {
    "RRSTATUS", "RRS", "RRstatus ", "rr.status", status_command,
};

/* ---- Initialization ---- */

unsigned rr_init(void)
{
    EXT_DefineTaskId(task_id);
    EXT_DefineTaskName(task_name);
    EXT_DefineTaskList(task_list);
    EXT_DefineMagicInfo(magic_info);
    EXT_DefineFunction(&count_descriptor);
    EXT_DefineCommand(&status_descriptor);
    return 0;
}
