/* A program of the kind embedded benchmarks are, for the speed of the
   built-in simulator: a linked list searched and sorted, a small matrix
   multiply, a state machine over a byte string, CRCs over bytes and
   half-words.  main runs `rounds` rounds of all four, each on the same
   data (so that every round executes the same instructions), and stops in
   bench_done; the checksum of the rounds goes into `result`. */

#include <stdint.h>

volatile uint32_t rounds = 4000;
volatile uint32_t result;

/* ---- Linked list ---------------------------------------------------------- */

struct node {
  struct node *next;
  int32_t key;
  uint16_t weight;
  uint8_t tag;
};

#define NODES 96
static struct node pool[NODES];

static uint32_t seed = 12345;
static uint32_t next_random(void) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

__attribute__((noinline)) static struct node *build_list(int count) {
  struct node *head = 0;
  for (int i = 0; i < count; ++i) {
    struct node *n = &pool[i];
    n->key = (int32_t)(next_random() % 1000u) - 500;
    n->weight = (uint16_t)next_random();
    n->tag = (uint8_t)i;
    n->next = head;
    head = n;
  }
  return head;
}

/* Insertion sort by key. */
__attribute__((noinline)) static struct node *sort_list(struct node *head) {
  struct node *sorted = 0;
  while (head) {
    struct node *n = head;
    head = head->next;
    struct node **at = &sorted;
    while (*at && (*at)->key < n->key) at = &(*at)->next;
    n->next = *at;
    *at = n;
  }
  return sorted;
}

__attribute__((noinline)) static const struct node *find(const struct node *head, int32_t key) {
  for (; head; head = head->next)
    if (head->key == key) return head;
  return 0;
}

static uint32_t list_round(void) {
  seed = 12345;
  struct node *head = sort_list(build_list(NODES));
  uint32_t sum = 0;
  for (int32_t key = -500; key < 500; key += 7) {
    const struct node *n = find(head, key);
    if (n) sum += n->weight + n->tag;
  }
  for (const struct node *n = head; n; n = n->next) sum = sum * 31u + (uint32_t)n->key;
  return sum;
}

/* ---- Matrix multiply ------------------------------------------------------ */

#define N 8
static int32_t ma[N][N], mb[N][N], mc[N][N];

__attribute__((noinline)) static void multiply(int32_t c[N][N], const int32_t a[N][N], const int32_t b[N][N]) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      int32_t s = 0;
      for (int k = 0; k < N; ++k) s += a[i][k] * b[k][j];
      c[i][j] = s;
    }
}

static uint32_t matrix_round(void) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      ma[i][j] = (int32_t)((i * 7 + j * 3 + 5u) % 17u) - 8;
      mb[i][j] = (int32_t)((i * 5 + j * 11 + 2u) % 13u) - 6;
    }
  multiply(mc, ma, mb);
  multiply(ma, mc, mb);
  uint32_t sum = 0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) sum += (uint32_t)ma[i][j] / 3u + (uint32_t)(mc[i][j] % 5);
  return sum;
}

/* ---- State machine over a byte string ------------------------------------- */

static const char text[] =
    "GET /index.html HTTP/1.1\r\nHost: target-42\r\nX-Count: 1234567\r\n"
    "Content-Length: 96\r\n\r\nkey=value&other=17&name=nios2&list=1,2,3,5,8,13,21\n"
    "# comment line 0xFF ~~ !! ?? \t tabs\tand spaces    done.\n";

enum state { START, WORD, NUMBER, HEX, SPACE, PUNCT, COMMENT, LINE_END };

/* Counts tokens by kind; the switch over the state becomes a jump table. */
__attribute__((noinline)) static uint32_t scan(const char *s, uint32_t counts[8]) {
  enum state st = START;
  uint32_t value = 0;
  for (; *s; ++s) {
    const unsigned char ch = (unsigned char)*s;
    switch (st) {
      case START:
      case SPACE:
      case PUNCT:
      case LINE_END:
        if (ch == '#') st = COMMENT;
        else if (ch == '0' && s[1] == 'x') { st = HEX; ++s; }
        else if (ch >= '0' && ch <= '9') { st = NUMBER; value = ch - '0'; }
        else if ((ch | 32) >= 'a' && (ch | 32) <= 'z') st = WORD;
        else if (ch == ' ' || ch == '\t') st = SPACE;
        else if (ch == '\n' || ch == '\r') st = LINE_END;
        else st = PUNCT;
        counts[st]++;
        break;
      case WORD:
        if (!(((ch | 32) >= 'a' && (ch | 32) <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) {
          st = ch == ' ' ? SPACE : ch == '\n' || ch == '\r' ? LINE_END : PUNCT;
          counts[st]++;
        }
        break;
      case NUMBER:
        if (ch >= '0' && ch <= '9') value = value * 10 + (ch - '0');
        else {
          counts[NUMBER] += value % 7;
          st = ch == ' ' ? SPACE : ch == '\n' || ch == '\r' ? LINE_END : PUNCT;
          counts[st]++;
        }
        break;
      case HEX:
        if (!((ch >= '0' && ch <= '9') || ((ch | 32) >= 'a' && (ch | 32) <= 'f'))) {
          st = PUNCT;
          counts[st]++;
        }
        break;
      case COMMENT:
        if (ch == '\n') {
          st = LINE_END;
          counts[st]++;
        }
        break;
    }
  }
  uint32_t sum = 0;
  for (int i = 0; i < 8; ++i) sum = sum * 3u + counts[i];
  return sum;
}

/* ---- CRCs ----------------------------------------------------------------- */

__attribute__((noinline)) static uint32_t crc32(const uint8_t *p, uint32_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

static uint16_t crc16_table[256];

static void make_crc16_table(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t c = (uint16_t)(i << 8);
    for (int k = 0; k < 8; ++k) c = (uint16_t)((c & 0x8000u) ? (uint32_t)(c << 1) ^ 0x1021u : (uint32_t)(c << 1));
    crc16_table[i] = c;
  }
}

/* CRC-16/CCITT through the half-word table, over half-words of signed samples. */
static int16_t samples[64];

__attribute__((noinline)) static uint16_t crc16(const int16_t *p, uint32_t n) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t v = p[i];
    crc = (uint16_t)((crc << 8) ^ crc16_table[((crc >> 8) ^ (uint8_t)v) & 0xFF]);
    crc = (uint16_t)((crc << 8) ^ crc16_table[((crc >> 8) ^ (uint8_t)(v >> 8)) & 0xFF]);
  }
  return crc;
}

/* Signed sums of the samples and of the text's bytes taken as signed. */
__attribute__((noinline)) static int32_t signed_sums(const int16_t *p, uint32_t n, const signed char *b) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += p[i] / 3 + b[i];
  return sum;
}

static uint32_t crc_round(void) {
  for (int i = 0; i < 64; ++i) samples[i] = (int16_t)(next_random() - 0x4000u);
  return crc32((const uint8_t *)text, sizeof text - 1) ^ crc16(samples, 64) ^
         (uint32_t)signed_sums(samples, 64, (const signed char *)text);
}

/* ---- Main ----------------------------------------------------------------- */

/* The breakpoint at the end of the run. */
__attribute__((noinline)) void bench_done(uint32_t sum) { result = sum; }

int main(void) {
  make_crc16_table();
  uint32_t sum = 0;
  const uint32_t n = rounds;
  for (uint32_t r = 0; r < n; ++r) {
    uint32_t counts[8] = {0};
    sum += list_round();
    sum ^= matrix_round();
    sum += scan(text, counts);
    sum = (sum << 1 | sum >> 31) + crc_round();
  }
  bench_done(sum);
  return 0;
}
