/* A small heap allocator whose blocks kvnview's heap list (Data.AllocList)
   walks: every block is kept in a chain headed by KVN_FirstNode, with a
   16-byte header and 16 guard bytes before and after its data.

     offset  0  link    the block before it in the chain (the allocator's own)
             4  next    the next block's header; 0 in the end node
             8  caller  the address of the code that allocated the block
            12  size    the size of the data in bytes
            16  head guard, 16 bytes: byte i holds i + 1
            32  data (size bytes)
     32 + size  tail guard, 16 bytes, the same pattern

   The chain always ends in an end node (next 0) behind the last block; the
   heap list shows the blocks between KVN_FirstNode and the end node, checks
   the guards ("ERROR HEAD", "ERROR TAIL" where the program wrote over them)
   and groups the blocks by caller.  Freed blocks leave the chain; their
   memory is not used again (the heap is a simple bump area). */
#ifndef KVNALLOC_H
#define KVNALLOC_H

#define KVN_GUARD 16

struct kvn_node {
  struct kvn_node *link;
  struct kvn_node *next;
  void *caller;
  unsigned size;
};

/* The head node of the chain (its guard follows it). */
struct kvn_head {
  struct kvn_node node;
  unsigned char guard[KVN_GUARD];
};
extern struct kvn_head KVN_FirstNode;

/* Gives the allocator its heap area. */
void kvn_heap_init(void *heap, unsigned size);
/* Size bytes with guards, 0 when the heap is full. */
void *kvn_malloc(unsigned size);
/* Takes a block of kvn_malloc out of the chain. */
void kvn_free(void *data);

#endif
