/* The allocator of kvnalloc.h: blocks with the heap list's header and
   guards, chained from KVN_FirstNode to an end node. */
#include "kvnalloc.h"

struct kvn_head KVN_FirstNode;

static unsigned char *heap_top;
static unsigned char *heap_end;
/* The last node before the end node, and the end node. */
static struct kvn_node *tail;
static struct kvn_node *end_node;

static void fill_guard(unsigned char *p) {
  int i;
  for (i = 0; i < KVN_GUARD; i++) p[i] = (unsigned char)(i + 1);
}

/* Puts the end node at the heap's top, behind the tail. */
static void place_end(void) {
  end_node = (struct kvn_node *)heap_top;
  end_node->link = tail;
  end_node->next = 0;
  end_node->caller = 0;
  end_node->size = 0;
  tail->next = end_node;
}

void kvn_heap_init(void *heap, unsigned size) {
  heap_top = (unsigned char *)(((unsigned)heap + 3u) & ~3u);
  heap_end = (unsigned char *)heap + size;
  KVN_FirstNode.node.link = 0;
  fill_guard(KVN_FirstNode.guard);
  tail = &KVN_FirstNode.node;
  place_end();
}

/* The caller is the code that called kvn_malloc. */
__attribute__((noinline)) void *kvn_malloc(unsigned size) {
  struct kvn_node *n = (struct kvn_node *)heap_top;
  unsigned char *data = (unsigned char *)(n + 1) + KVN_GUARD;
  unsigned char *top = (unsigned char *)(((unsigned)(data + size + KVN_GUARD) + 3u) & ~3u);
  if (!heap_top || top + sizeof(struct kvn_node) > heap_end) return 0;
  n->link = tail;
  n->caller = __builtin_return_address(0);
  n->size = size;
  fill_guard((unsigned char *)(n + 1));
  fill_guard(data + size);
  tail->next = n;
  tail = n;
  heap_top = top;
  place_end();
  return data;
}

void kvn_free(void *data) {
  struct kvn_node *n;
  if (!data) return;
  n = (struct kvn_node *)((unsigned char *)data - KVN_GUARD) - 1;
  n->link->next = n->next;
  n->next->link = n->link;
  if (tail == n) tail = n->link;
}
