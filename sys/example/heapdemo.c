/* The allocator of kvnalloc.c at work, for Data.AllocList: a few blocks from
   two callers, one freed, one overrun by a byte (its tail guard).  The
   program stops in heap_ready() with the blocks it holds in blocks[] (0 for
   the freed one). */
#include "kvnalloc.h"

static unsigned char heap[2048] __attribute__((aligned(4)));
unsigned char *blocks[5];
unsigned sizes[5] = {24, 8, 40, 12, 100};

__attribute__((noinline)) unsigned char *make_buffer(unsigned size) { return kvn_malloc(size); }
__attribute__((noinline)) unsigned char *make_record(unsigned size) { return kvn_malloc(size); }
__attribute__((noinline)) void heap_ready(void) { __asm__ volatile("" ::: "memory"); }

int main(void) {
  int i;
  kvn_heap_init(heap, sizeof heap);
  for (i = 0; i < 5; i++) blocks[i] = (i & 1) ? make_record(sizes[i]) : make_buffer(sizes[i]);
  kvn_free(blocks[1]);
  blocks[1] = 0;
  blocks[2][sizes[2]] = 0; /* one byte past the data: the tail guard */
  heap_ready();
  for (;;) {
  }
}
