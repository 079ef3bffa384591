/* The agent of the differential download (Data.LOAD /DIFFLOAD), run on the
 * NIOS II target.  The host places it in its code area, writes a command or
 * a program chunk to the start of the buffer area and calls it with
 *   r4 the buffer area, r5 the chunk size (the buffer's size minus the 256
 *   bytes the agent keeps for itself), r6 those 256 bytes,
 * and the return address set to a breakpoint behind the code.
 *
 * The signature command (0xCE, pages n (2), page size (2), address (4)):
 * the agent leaves n signatures of 16 bytes at the start of the buffer,
 * each the words s, x, h and r of one page, computed over the page's words
 * in this order: r := w + (h bit 31 ? r rotated left by 1 : r);
 * h := w ^ (h rotated left by 1); x := x ^ w; s := s + w.
 *
 * Any other buffer is a chunk of the difference byte code (sections that
 * begin with 0xCC, registers A and B, skips, deltas, literals and repeats,
 * 0xFF at its end), run in place on target memory.
 *
 * The first words of the 256 bytes behind the chunk count the runs: a mark
 * (0x41474944), then all runs, signature runs, chunk runs and chunks that
 * held an unknown code or ran past the buffer.
 *
 * One function, no calls, no data of its own (build.sh checks the image):
 * it runs wherever the host puts it. */

typedef unsigned int u32;
typedef unsigned char u8;

#define MARK 0x41474944u

struct counters {
  u32 mark, runs, signatures, chunks, errors;
};

#define INLINE static inline __attribute__((always_inline))

INLINE u32 Operand(const u8* p, int size) {
  u32 v = 0;
  for (int i = 0; i < size; ++i) v |= (u32)p[i] << (8 * i);
  return v;
}
INLINE u32 Rotl1(u32 v) { return (v << 1) | (v >> 31); }

void diff_agent(u8* buffer, u32 chunkSize, u32 reserved) {
  volatile struct counters* c = (volatile struct counters*)(buffer + chunkSize);
  if (reserved < sizeof(struct counters)) return;
  if (c->mark != MARK) {
    c->runs = c->signatures = c->chunks = c->errors = 0;
    c->mark = MARK;
  }
  c->runs = c->runs + 1;

  if (buffer[0] == 0xCE) {
    const u32 pages = Operand(buffer + 1, 2), size = Operand(buffer + 3, 2);
    const u32 address = Operand(buffer + 5, 4);
    u32* out = (u32*)buffer;
    u32 at = address;
    for (u32 i = 0; i < pages && 16 * (i + 1) <= chunkSize; ++i, at += size, out += 4) {
      const volatile u32* w = (const volatile u32*)at;
      u32 s = 0, x = 0, h = 0, r = 0;
      for (u32 k = 0; k < size / 4; ++k) {
        const u32 v = w[k];
        r = v + ((h & 0x80000000u) ? Rotl1(r) : r);
        h = v ^ Rotl1(h);
        x ^= v;
        s += v;
      }
      out[0] = s;
      out[1] = x;
      out[2] = h;
      out[3] = r;
    }
    c->signatures = c->signatures + 1;
    return;
  }

  c->chunks = c->chunks + 1;
  const u8* p = buffer;
  const u8* const end = buffer + chunkSize;
  u8* dst = 0;
  const u8* src = 0;
  int down = 0;
  /* One byte on, both positions in the chunk's direction. */
#define MOVE()    \
  do {            \
    if (down) {   \
      --dst;      \
      --src;      \
    } else {      \
      ++dst;      \
      ++src;      \
    }             \
  } while (0)
  u8 a = 0, b = 0, last = 0;
  while (p < end) {
    const u32 op = *p++;
    u32 skip = 0, literal = 0, repeat = 0, delta = 0; /* delta: 1 A, 2 B */
    if (op == 0xFF) return;
    if (op == 0xCC) {
      if (end - p < 9) break;
      down = p[0] != 0;
      dst = (u8*)Operand(p + 1, 4);
      src = (const u8*)Operand(p + 5, 4);
      p += 9;
      continue;
    }
    if (op == 0xCA || op == 0xCB) {
      if (op == 0xCA)
        a = *p++;
      else
        b = *p++;
      continue;
    }
    if (op < 0x40) {
      skip = op;
      delta = 1;
    } else if (op < 0x80) {
      skip = op - 0x40;
      delta = 2;
    } else if (op < 0xC0) {
      skip = op & 15;
      literal = ((op >> 4) & 3) + 1;
    } else if (op == 0xC0) {
      literal = *p++;
    } else if (op == 0xC1) {
      literal = Operand(p, 4);
      p += 4;
    } else if (op == 0xC2) {
      skip = *p++;
    } else if (op == 0xC3) {
      skip = Operand(p, 2);
      p += 2;
    } else if (op == 0xC4) {
      skip = Operand(p, 4);
      p += 4;
    } else if (op == 0xC5 || op == 0xC6) {
      skip = *p++;
      delta = op == 0xC5 ? 1 : 2;
    } else if ((op & 0xCF) == 0xC7) {
      skip = *p++;
      literal = ((op >> 4) & 3) + 1;
    } else if ((op & 0xCF) == 0xC8) {
      repeat = *p++;
      literal = ((op >> 4) & 3) + 1;
    } else {
      break;
    }
    if ((u32)(end - p) < literal) break;
    if (dst != src) {
      for (; skip > 0; --skip) {
        *dst = *src;
        MOVE();
      }
    } else if (!down) {
      dst += skip;
      src += skip;
    } else {
      dst -= skip;
      src -= skip;
    }
    if (delta) {
      *dst = (u8)(*src + (delta == 1 ? a : b));
      MOVE();
    }
    for (; literal > 0; --literal) {
      last = *p++;
      *dst = last;
      MOVE();
    }
    for (; repeat > 0; --repeat) {
      *dst = last;
      MOVE();
    }
  }
  c->errors = c->errors + 1;
}
