/* Types and variables that the extension type services look at: a
   structure with a nested structure, an array, a bit-field and pointers, a
   typedef, a union and an enumeration. */
enum colour { RED = 1, GREEN = 2, BLUE = 40 };

struct inner {
    short low;
    int high;
};

struct node {
    struct node *next;
    char tag;
    struct inner in;
    unsigned flags : 3;
    unsigned mode : 5;
    struct inner *link;
    int values[6];
};

typedef struct node node_t;

union word {
    unsigned u;
    unsigned char b[4];
};

node_t nodes[2];
node_t *head;
node_t **where;
union word last_word;
enum colour colour = BLUE;

int sum(node_t *n)
{
    return n->in.high + n->values[1] + (int)n->flags + colour + (int)last_word.u;
}

void _start(void)
{
    head = &nodes[0];
    where = &head;
    nodes[0].next = &nodes[1];
    for (;;)
        last_word.u = (unsigned)sum(*where);
}
