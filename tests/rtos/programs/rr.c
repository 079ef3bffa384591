/* A tiny round-robin kernel: a ring of task control blocks, a current-task
   variable and a cooperative switch.  Every task runs work() and then
   yields; the switch saves r16-r23, fp, sp and the resume address in the
   TCB of the task that leaves and loads those of the next task.

   TCB layout (little-endian, 80 bytes):
     0 next   4 id   8 name[16]   24 stack_low   28 stack_high   32 count
     36 r16..r23   68 fp   72 sp   76 pc (where the task resumes)
   task_list is the first TCB of the ring, current_task the running one,
   task_count the number of TCBs. */
#ifndef NTASKS
#define NTASKS 3
#endif
#define STACK_WORDS 64

struct tcb {
    struct tcb *next;
    int id;
    char name[16];
    unsigned stack_low;
    unsigned stack_high;
    unsigned count;
    unsigned r[8];
    unsigned fp;
    unsigned sp;
    unsigned pc;
};

struct tcb tcbs[NTASKS];
struct tcb *task_list;
struct tcb *volatile current_task;
int task_count = NTASKS;
unsigned stacks[NTASKS][STACK_WORDS];
volatile unsigned shared_value;

void task_switch(struct tcb *from, struct tcb *to);

/* The code that every task runs: a break point here stops in any task. */
void __attribute__((noinline)) work(struct tcb *self)
{
    self->count++;
    shared_value += (unsigned)self->id;
}

static void yield(void)
{
    struct tcb *from = current_task;
    task_switch(from, from->next);
}

static void __attribute__((noreturn)) task_body(void)
{
    for (;;) {
        work(current_task);
        yield();
    }
}

static void set_name(char *dst, const char *prefix, int n)
{
    int i = 0;
    while (prefix[i] && i < 10) {
        dst[i] = prefix[i];
        i++;
    }
    if (n >= 0) {
        /* Four hex digits: no division in a library-free program. */
        int shift;
        for (shift = 12; shift >= 0; shift -= 4)
            dst[i++] = "0123456789abcdef"[(n >> shift) & 15];
    }
    dst[i] = 0;
}

int main(void)
{
    int i;
    for (i = 0; i < NTASKS; i++) {
        struct tcb *t = &tcbs[i];
        t->next = &tcbs[i + 1 == NTASKS ? 0 : i + 1];
        t->id = i + 1;
        if (i == 0)
            set_name(t->name, "idle", -1);
        else if (i == 1)
            set_name(t->name, "producer", -1);
        else if (i == 2)
            set_name(t->name, "consumer", -1);
        else
            set_name(t->name, "task", i);
        t->stack_low = (unsigned)&stacks[i][0];
        t->stack_high = (unsigned)&stacks[i][STACK_WORDS] - 1;
        t->sp = (unsigned)&stacks[i][STACK_WORDS - 2];
        t->fp = t->sp;
        t->pc = (unsigned)task_body;
    }
    task_list = &tcbs[0];
    current_task = &tcbs[0];
    /* The first task takes over the start stack. */
    task_body();
}
