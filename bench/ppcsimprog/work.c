/* The routine that bench_ppcsim runs in the extension simulator and, as a
   static program, under qemu-ppc: a walk over a linked list and a string
   copy, repeated.  The result depends only on the values, never on where
   the work area lies. */
struct node {
  struct node *next;
  unsigned value;
};

enum { kNodes = 256, kText = 200 };

static struct node *build(struct node *nodes) {
  struct node *head = 0;
  for (unsigned i = 0; i < kNodes; ++i) {
    struct node *n = &nodes[(i * 97u) % kNodes];
    n->value = i * 2654435761u;
    n->next = head;
    head = n;
  }
  return head;
}

static unsigned walk(const struct node *n) {
  unsigned sum = 0;
  for (; n; n = n->next) sum += n->value;
  return sum;
}

static char *copy(char *to, const char *from) {
  char *start = to;
  while ((*to++ = *from++) != 0) {
  }
  return start;
}

/* work: 2560 bytes of writable memory. */
unsigned bench(unsigned char *work, unsigned rounds) {
  struct node *nodes = (struct node *)work;
  char *text = (char *)(work + kNodes * sizeof(struct node));
  char *out = text + 256;
  struct node *head = build(nodes);
  for (unsigned i = 0; i < kText; ++i) text[i] = (char)('a' + i % 26);
  text[kText] = 0;
  unsigned sum = 0;
  for (unsigned r = 0; r < rounds; ++r) {
    sum += walk(head);
    sum += (unsigned char)copy(out, text)[r % kText];
    text[r % kText] = (char)('A' + r % 26); /* the next copy differs */
  }
  return sum;
}
