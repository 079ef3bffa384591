/* A program made of calls, for the speed of the function nesting analysis:
   each round of main calls short leaf functions directly and through a
   table of pointers (the dispatcher reaches them by a tail jump), nested
   calls three deep, a recursive Fibonacci and a recursion 25 calls deep.
   Few instructions lie between two calls.  After `rounds` rounds main
   returns to the start code, which stops in "done". */

#define NOINLINE __attribute__((noinline))

volatile unsigned rounds = ROUNDS;
volatile unsigned result;

NOINLINE unsigned leaf_add(unsigned x) { return x * 3u + 1u; }
NOINLINE unsigned leaf_mix(unsigned x) { return (x >> 1) ^ x; }
NOINLINE unsigned leaf_step(unsigned x) { return x + 7u; }

NOINLINE unsigned pair(unsigned x) { return leaf_add(x) + leaf_mix(x); }
NOINLINE unsigned chain(unsigned x) { return pair(x) ^ leaf_step(x); }

typedef unsigned (*Operation)(unsigned);
Operation operations[4] = {leaf_add, leaf_mix, leaf_step, pair};

NOINLINE unsigned dispatch(unsigned x) { return operations[x & 3u](x); }

NOINLINE unsigned fib(unsigned n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}

NOINLINE unsigned descend(unsigned depth, unsigned x) {
  if (depth == 0) return leaf_step(x);
  return leaf_mix(descend(depth - 1, x + depth));
}

int main(void) {
  unsigned sum = 0;
  for (unsigned r = 0; r < rounds; r++) {
    sum += chain(r);
    sum += fib(7);
    for (unsigned k = 0; k < 8; k++) sum += dispatch(sum + k);
    sum ^= descend(24, r);
  }
  result = sum;
  return 0;
}
