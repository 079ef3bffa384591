/* A small kernel with the data structures of FreeRTOS as its documentation
   describes them, in the default 32-bit configuration: the list types
   List_t, ListItem_t and MiniListItem_t, the task control block TCB_t with
   pxTopOfStack, xStateListItem, xEventListItem, uxPriority, pxStack and
   pcTaskName, the ready lists pxReadyTasksLists[configMAX_PRIORITIES], the
   delayed lists xDelayedTaskList1 and 2, xPendingReadyList,
   xSuspendedTaskList, xTasksWaitingTermination and pxCurrentTCB.

   It does not schedule: main() moves five static TCBs between the lists in
   a fixed cycle of steps, makes another task current at each step and calls
   checkpoint() after each, where the debugger stops.  Per step (the state
   that FreeRTOS's eTaskGetState reports):
     1  all ready; producer runs
     2  producer delayed (blocked), consumer runs
     3  producer in the overflow delayed list, logger suspended, consumer
        blocked without time-out (suspended list, event item in a queue's
        list), monitor runs
     4  consumer unblocked while the scheduler is suspended (event item in
        xPendingReadyList, state item still in the suspended list: ready),
        logger deleted (xTasksWaitingTermination), IDLE runs
     5  back to the start: all ready but logger, which stays deleted;
        producer runs
   then the cycle starts again at step 2. */
#define configMAX_PRIORITIES 5
#define configMAX_TASK_NAME_LEN 16
#define portMAX_DELAY 0xffffffffUL

typedef unsigned long TickType_t;
typedef unsigned long UBaseType_t;
typedef unsigned long StackType_t;

struct xLIST;
struct xLIST_ITEM {
  TickType_t xItemValue;
  struct xLIST_ITEM *pxNext;
  struct xLIST_ITEM *pxPrevious;
  void *pvOwner;
  struct xLIST *pxContainer;
};
typedef struct xLIST_ITEM ListItem_t;

struct xMINI_LIST_ITEM {
  TickType_t xItemValue;
  struct xLIST_ITEM *pxNext;
  struct xLIST_ITEM *pxPrevious;
};
typedef struct xMINI_LIST_ITEM MiniListItem_t;

typedef struct xLIST {
  volatile UBaseType_t uxNumberOfItems;
  ListItem_t *pxIndex;
  MiniListItem_t xListEnd;
} List_t;

typedef struct tskTaskControlBlock {
  volatile StackType_t *pxTopOfStack;
  ListItem_t xStateListItem;
  ListItem_t xEventListItem;
  UBaseType_t uxPriority;
  StackType_t *pxStack;
  char pcTaskName[configMAX_TASK_NAME_LEN];
} TCB_t;

TCB_t *volatile pxCurrentTCB;
static List_t pxReadyTasksLists[configMAX_PRIORITIES];
static List_t xDelayedTaskList1;
static List_t xDelayedTaskList2;
static List_t *volatile pxDelayedTaskList;
static List_t *volatile pxOverflowDelayedTaskList;
static List_t xPendingReadyList;
static List_t xTasksWaitingTermination;
static List_t xSuspendedTaskList;
/* The waiters of a queue that consumer blocks on. */
static List_t xQueueWaiters;

#define NTASKS 5
#define STACK_WORDS 64
static TCB_t tcbs[NTASKS];
static StackType_t stacks[NTASKS][STACK_WORDS];
volatile unsigned step;

static void vListInitialise(List_t *list) {
  list->pxIndex = (ListItem_t *)&list->xListEnd;
  list->xListEnd.xItemValue = portMAX_DELAY;
  list->xListEnd.pxNext = (ListItem_t *)&list->xListEnd;
  list->xListEnd.pxPrevious = (ListItem_t *)&list->xListEnd;
  list->uxNumberOfItems = 0;
}

static void vListInitialiseItem(ListItem_t *item) { item->pxContainer = 0; }

/* At the end of the list as FreeRTOS's vListInsertEnd: before pxIndex. */
static void vListInsertEnd(List_t *list, ListItem_t *item) {
  ListItem_t *const index = list->pxIndex;
  item->pxNext = index;
  item->pxPrevious = index->pxPrevious;
  index->pxPrevious->pxNext = item;
  index->pxPrevious = item;
  item->pxContainer = list;
  list->uxNumberOfItems++;
}

static UBaseType_t uxListRemove(ListItem_t *item) {
  List_t *const list = item->pxContainer;
  item->pxNext->pxPrevious = item->pxPrevious;
  item->pxPrevious->pxNext = item->pxNext;
  if (list->pxIndex == item) list->pxIndex = item->pxPrevious;
  item->pxContainer = 0;
  list->uxNumberOfItems--;
  return list->uxNumberOfItems;
}

static void move(TCB_t *t, List_t *to) {
  if (t->xStateListItem.pxContainer) uxListRemove(&t->xStateListItem);
  vListInsertEnd(to, &t->xStateListItem);
}

static void ready(TCB_t *t) { move(t, &pxReadyTasksLists[t->uxPriority]); }

static void wait_event(TCB_t *t, List_t *event) {
  if (t->xEventListItem.pxContainer) uxListRemove(&t->xEventListItem);
  if (event) vListInsertEnd(event, &t->xEventListItem);
}

static void set_name(char *dst, const char *src) {
  int i = 0;
  while (src[i] && i < configMAX_TASK_NAME_LEN - 1) {
    dst[i] = src[i];
    i++;
  }
  dst[i] = 0;
}

static void create(TCB_t *t, const char *name, UBaseType_t priority, StackType_t *stack) {
  t->pxStack = stack;
  t->pxTopOfStack = stack + STACK_WORDS - 16;
  t->uxPriority = priority;
  set_name(t->pcTaskName, name);
  vListInitialiseItem(&t->xStateListItem);
  vListInitialiseItem(&t->xEventListItem);
  t->xStateListItem.pvOwner = t;
  t->xEventListItem.pvOwner = t;
  ready(t);
}

/* The debugger stops here after every step. */
void __attribute__((noinline)) checkpoint(unsigned n) {
  step = n;
  __asm__ volatile("" ::: "memory");
}

enum { IDLE, PRODUCER, CONSUMER, LOGGER, MONITOR };

int main(void) {
  unsigned i;
  for (i = 0; i < configMAX_PRIORITIES; i++) vListInitialise(&pxReadyTasksLists[i]);
  vListInitialise(&xDelayedTaskList1);
  vListInitialise(&xDelayedTaskList2);
  vListInitialise(&xPendingReadyList);
  vListInitialise(&xTasksWaitingTermination);
  vListInitialise(&xSuspendedTaskList);
  vListInitialise(&xQueueWaiters);
  pxDelayedTaskList = &xDelayedTaskList1;
  pxOverflowDelayedTaskList = &xDelayedTaskList2;
  create(&tcbs[IDLE], "IDLE", 0, stacks[IDLE]);
  create(&tcbs[PRODUCER], "producer", 2, stacks[PRODUCER]);
  create(&tcbs[CONSUMER], "consumer", 2, stacks[CONSUMER]);
  create(&tcbs[LOGGER], "logger", 1, stacks[LOGGER]);
  create(&tcbs[MONITOR], "monitor", 3, stacks[MONITOR]);
  pxCurrentTCB = &tcbs[PRODUCER];
  checkpoint(1);
  for (;;) {
    tcbs[PRODUCER].xStateListItem.xItemValue = 100;
    move(&tcbs[PRODUCER], pxDelayedTaskList);
    pxCurrentTCB = &tcbs[CONSUMER];
    checkpoint(2);

    move(&tcbs[PRODUCER], pxOverflowDelayedTaskList);
    if (tcbs[LOGGER].xStateListItem.pxContainer != &xTasksWaitingTermination) move(&tcbs[LOGGER], &xSuspendedTaskList);
    move(&tcbs[CONSUMER], &xSuspendedTaskList);
    wait_event(&tcbs[CONSUMER], &xQueueWaiters);
    pxCurrentTCB = &tcbs[MONITOR];
    checkpoint(3);

    wait_event(&tcbs[CONSUMER], &xPendingReadyList);
    move(&tcbs[LOGGER], &xTasksWaitingTermination);
    pxCurrentTCB = &tcbs[IDLE];
    checkpoint(4);

    wait_event(&tcbs[CONSUMER], 0);
    ready(&tcbs[CONSUMER]);
    ready(&tcbs[PRODUCER]);
    pxCurrentTCB = &tcbs[PRODUCER];
    checkpoint(5);
  }
}
