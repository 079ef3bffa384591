/*
 * Packs and unpacks gzip streams and computes the CRC-32 that both directions need. A packing job
 * lives in one global state: begin writes the header, chunks pass through a sliding window whose
 * hash chains yield literals and matches, and end writes the last block and the trailer, so the
 * calls must come in that order and one job runs at a time. Collected symbols leave as a block
 * with its own Huffman trees or as stored bytes. Unpacking is one engine driven by decoding
 * tables, whose subclasses supply input and make room for output; length and checksum are tested
 * after the last block.
 */
#include "core/host/gzip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/host/progress.h"
#include "core/host/unpackbound.h"
#include "core/host/state.h"

namespace {

// ---- CRC-32 (reflected 0xEDB88320), eight bytes per step ------------------------------

struct CrcTables {
  // t[k][i] is the effect of byte i on the register after k further zero bytes. That lets
  // CrcUpdate look up eight bytes independently and XOR the results.
  std::uint32_t t[8][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    // Each table follows from the one before by pushing one more zero byte through t[0], so t[0]
    // has to be complete first.
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

const CrcTables& Crc() {
  static const CrcTables tables;  // immutable, built on first use
  return tables;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KVN_CRC_FOLDING 1
// Folding with carry-less multiplication, 64 bytes a step, on processors
// that have it: the register of the table method (complemented) in and out;
// n is at least 64 and a multiple of 16.  The constants are the powers of x
// modulo the polynomial that fold 512, 128 and 64 bits, and the reduction's
// polynomial and quotient.
#define KVN_CRC_TARGET __attribute__((target("pclmul,sse4.1")))
KVN_CRC_TARGET inline __m128i CrcLoad(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// Multiplies the two 64-bit halves of x by the two constants of k, which moves them forward over
// the distance k stands for, and XORs in the data found there. The result is congruent to the
// original modulo the polynomial, not equal to it, so a reduction must follow.
KVN_CRC_TARGET inline __m128i CrcFoldStep(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}
KVN_CRC_TARGET std::uint32_t CrcFold(std::uint32_t state, const std::uint8_t* p, std::size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  // XORing the register into the first four bytes is what the table method does too, so a running
  // CRC can enter here and leave again without conversion.
  __m128i x1 = _mm_xor_si128(CrcLoad(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = CrcLoad(p + 16), x3 = CrcLoad(p + 32), x4 = CrcLoad(p + 48);
  p += 64;
  n -= 64;
  // The four lanes advance 64 bytes a turn without depending on each other, which lets the
  // processor overlap the multiplications.
  for (; n >= 64; p += 64, n -= 64) {
    x1 = CrcFoldStep(x1, k1k2, CrcLoad(p));
    x2 = CrcFoldStep(x2, k1k2, CrcLoad(p + 16));
    x3 = CrcFoldStep(x3, k1k2, CrcLoad(p + 32));
    x4 = CrcFoldStep(x4, k1k2, CrcLoad(p + 48));
  }
  // The lanes lie 16 bytes apart, so merging them needs the 128-bit constants. The same step then
  // takes the remaining blocks of 16 bytes one at a time.
  x1 = CrcFoldStep(x1, k3k4, x2);
  x1 = CrcFoldStep(x1, k3k4, x3);
  x1 = CrcFoldStep(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = CrcFoldStep(x1, k3k4, CrcLoad(p));
  // 128 bits to 64, then the reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00), _mm_srli_si128(x1, 4));
  // Barrett reduction: one multiplication estimates the quotient, the next multiplies it by the
  // polynomial, and the XOR leaves the remainder in the second 32-bit lane.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

// Tested at run time because CrcFold is compiled for instructions that the rest of the program
// does not require; calling it without them would stop the process.
bool HaveCrcFolding() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

// Continues a CRC over n more bytes. The complement on entry and exit cancels between calls, so
// the CRC of a followed by b equals CrcUpdate(CrcUpdate(0, a), b), and n of 0 returns crc
// unchanged.
std::uint32_t CrcUpdate(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const CrcTables& c = Crc();
  crc = ~crc;
#ifdef KVN_CRC_FOLDING
  if (n >= 256 && HaveCrcFolding()) {
    // Folding takes whole groups of 16 bytes and the table loops do the rest: with n = 300 it
    // covers 288 bytes, then one step of eight and four single bytes follow.
    const std::size_t whole = n & ~static_cast<std::size_t>(15);
    crc = CrcFold(crc, p, whole);
    p += whole;
    n -= whole;
  }
#endif
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t lo = LoadU32LE(p) ^ crc;
    const std::uint32_t hi = LoadU32LE(p + 4);
    // The first byte of the eight has seven more behind it and therefore uses t[7]; the last one
    // uses t[0]. The old register only reaches the first four bytes, through lo.
    crc = c.t[7][lo & 0xFF] ^ c.t[6][(lo >> 8) & 0xFF] ^ c.t[5][(lo >> 16) & 0xFF] ^ c.t[4][lo >> 24] ^
          c.t[3][hi & 0xFF] ^ c.t[2][(hi >> 8) & 0xFF] ^ c.t[1][(hi >> 16) & 0xFF] ^ c.t[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) crc = c.t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- Code tables of RFC 1951 ------------------------------------------------------------------

constexpr int kLengthCodes = 29;
constexpr int kLiterals = 256;
constexpr int kEndBlock = 256;
constexpr int kLCodes = kLiterals + 1 + kLengthCodes;  // 286
constexpr int kDCodes = 30;
constexpr int kBlCodes = 19;
// Room for the leaves and inner nodes of the largest tree: 286 leaves need 285 inner nodes, and
// heap slot 0 stays unused.
constexpr int kHeapSize = 2 * kLCodes + 1;
constexpr int kMaxBits = 15;
constexpr int kMaxBlBits = 7;
constexpr int kRep3To6 = 16;
constexpr int kRepZ3To10 = 17;
constexpr int kRepZ11To138 = 18;

// Indexed by length code, that is symbol minus 257. The last code stands for length 258 alone and
// so has no extra bits.
constexpr std::uint8_t kExtraLBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kLengthBase[kLengthCodes] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kExtraDBits[kDCodes] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint16_t kDistBase[kDCodes] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                              33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kExtraBlBits[kBlCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the lengths of the code-length codes are sent. Lengths that are seldom used
// come last, so that trailing zeros can be left off.
constexpr std::uint8_t kBlOrder[kBlCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length (minus 3) to length code, distance (minus 1) to distance code.
struct CodeTables {
  std::uint8_t lengthCode[256];
  // Two halves: distances below 256 (already less 1) index directly, larger ones by their upper
  // bits from entry 256 on. Codes from 16 up have at least 7 extra bits, so the low 7 bits cannot
  // change the code.
  std::uint8_t distCode[512];
  CodeTables() {
    int length = 0;
    for (int code = 0; code < kLengthCodes - 1; ++code)
      for (int n = 0; n < (1 << kExtraLBits[code]); ++n) lengthCode[length++] = static_cast<std::uint8_t>(code);
    // The loop has put code 27 here as well, because its 32 values reach length 258; this
    // assignment must follow it.
    lengthCode[255] = kLengthCodes - 1;  // 258 has a code of its own
    int dist = 0;
    int code = 0;
    for (; code < 16; ++code)
      for (int n = 0; n < (1 << kExtraDBits[code]); ++n) distCode[dist++] = static_cast<std::uint8_t>(code);
    // Continues in units of 128: the 256 distances covered so far become index 2. The slots 256
    // and 257 are not filled, since a distance of 256 or more gives at least 258.
    dist >>= 7;
    for (; code < kDCodes; ++code)
      for (int n = 0; n < (1 << (kExtraDBits[code] - 7)); ++n) distCode[256 + dist++] = static_cast<std::uint8_t>(code);
  }
  // Takes the distance minus 1. Distance 1000 arrives as 999, 999 >> 7 is 7, and entry 263 holds
  // code 19, whose range is 769 to 1024.
  int DistanceCode(unsigned dist) const { return dist < 256 ? distCode[dist] : distCode[256 + (dist >> 7)]; }
};

const CodeTables& Codes() {
  static const CodeTables tables;  // immutable, built on first use
  return tables;
}

// ==== Compressor ===================================================================================

constexpr unsigned kWSize = 0x8000;
constexpr unsigned kWMask = kWSize - 1;
constexpr unsigned kHashSize = 1u << 15;
constexpr unsigned kHashMask = kHashSize - 1;
// Three shifts of 5 push a byte out of the 15-bit hash, so the rolling value depends on the last
// three bytes alone, the minimum match length.
constexpr unsigned kHashShift = 5;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 258;
// The match loop wants this much data ahead of it: a match of 258 bytes plus the bytes that
// hashing the positions inside it reads beyond its end.
constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;  // 262
// Matches reach back less than the full 32 KB, so that whatever they refer to is still in the
// window after it slides (see FillWindow).
constexpr unsigned kMaxDist = kWSize - kMinLookahead;          // 32506
constexpr unsigned kTooFar = 4096;
constexpr unsigned kLitBufSize = 0x8000;
constexpr unsigned kDistBufSize = 0x8000;

// Search effort of a level. A previous match of shorten bytes quarters the chain, a match of stop
// bytes ends the search, and chain caps the candidates tried. The meaning of lazy depends on the
// level: above 3 it is the length from which no better match is looked for, up to 3 the longest
// match whose inner positions are all hashed.
struct LevelLimits {
  unsigned shorten, lazy, stop, chain;
};
constexpr LevelLimits kLevels[10] = {
    {0, 0, 0, 0},     {4, 4, 8, 4},       {4, 5, 16, 8},      {4, 6, 32, 32},      {4, 4, 16, 16},
    {8, 16, 32, 32},  {8, 16, 128, 128},  {8, 32, 128, 256},  {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

// The arrays are indexed by node: symbols occupy 0 to elems - 1, and BuildTree numbers the inner
// nodes from elems up. A leaf's len is 0 when its symbol has no code.
struct HuffTree {
  std::uint32_t freq[kHeapSize];
  std::uint16_t code[kHeapSize];
  std::uint16_t len[kHeapSize];
  // The parent of a node, which GenBitLengths reads to derive the node's depth.
  std::uint16_t dad[kHeapSize];
  int elems = 0;
  int maxLength = 0;
  const std::uint8_t* extra = nullptr;
  int extraBase = 0;
  // Highest symbol with a code. It separates leaves from inner nodes and tells how many lengths
  // the block header sends.
  int maxCode = 0;
};

struct DeflateWork {
  // Data fills at most the first 64 KB. The 516 bytes behind it stay zero and take the reads of
  // hashing and MatchLength that run past the end of the data.
  std::uint8_t window[2 * kWSize + 2 * kMaxMatch];
  // Hash chains: head gives the newest position for a hash, prev the next older one, indexed by
  // position modulo 32 KB. Zero means the end of a chain, so position 0 is never offered as a
  // match.
  std::uint16_t prev[kWSize];
  std::uint16_t head[kHashSize];
  std::uint8_t litBuf[kLitBufSize];
  // Distances lie apart from litBuf because literals have none; a bit in flagBuf tells which
  // symbols take the next entry from here.
  std::uint16_t distBuf[kDistBufSize];
  std::uint8_t flagBuf[kLitBufSize / 8];
  HuffTree lTree, dTree, blTree;
  int heap[kHeapSize];
  std::uint8_t depth[kHeapSize];
  std::uint16_t blCount[kMaxBits + 1];
};

struct DeflateState {
  std::unique_ptr<DeflateWork> work;
  int level = 6;
  LevelLimits limits{};
  bool hashStarted = false;
  // Input of the current call.
  const std::uint8_t* input = nullptr;
  std::size_t inputLeft = 0;
  std::uint32_t crc = 0;
  // Wraps at 4 GiB, which is how the gzip trailer defines the length.
  std::uint32_t totalIn = 0;
  // Match state, kept from call to call.
  unsigned strstart = 0;
  unsigned lookahead = 0;
  // Signed, because it goes below zero when the window slides while the block is still being
  // collected; strstart - blockStart remains the number of bytes in the block.
  long blockStart = 0;
  // Bytes of the current block that the window moved out of reach, so
  // that a block that does not pack can still be stored; cleared when the
  // block is written, given up once the block outgrows a stored block.
  std::vector<std::uint8_t> slid;
  bool slidWhole = true;
  unsigned matchStart = 0;
  unsigned matchLength = kMinMatch - 1;
  unsigned prevLength = kMinMatch - 1;
  unsigned prevMatch = 0;
  // Set while the byte at strstart - 1 has been examined but not yet recorded, because a match
  // starting one byte later might be better.
  bool matchAvailable = false;
  unsigned insH = 0;
  // Symbol buffer of the block being collected.
  unsigned lastLit = 0;
  unsigned lastDist = 0;
  unsigned lastFlags = 0;
  unsigned flags = 0;
  unsigned flagBit = 1;
  // Bit output of the current call.
  std::uint64_t bitBuf = 0;
  int bitCount = 0;
  std::uint8_t* out = nullptr;
  std::size_t outCap = 0;
  std::size_t outPos = 0;
  bool overflow = false;
  int heapLen = 0;
  int heapMax = 0;
};

DeflateState g_zip;
// Assigning a fresh state also frees the work memory, which the old state owns.
void ZipReset() { g_zip = DeflateState{}; }
KvnResetRegistration g_zipReset(ZipReset);

// ---- Bit output -------------------------------------------------------------------------------------

void PutBytes(std::uint64_t value, int count) {
  DeflateState& s = g_zip;
  if (s.outPos + static_cast<std::size_t>(count) <= s.outCap) {
    for (int i = 0; i < count; ++i) s.out[s.outPos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    s.outPos += static_cast<std::size_t>(count);
  } else {
    s.overflow = true;
  }
}

// Appends the low bits first, as deflate packs them. Fewer than 32 bits are pending on entry, so
// the 64-bit buffer has room for the value; value must have no bits set above length.
inline void SendBits(unsigned value, int length) {
  DeflateState& s = g_zip;
  s.bitBuf |= static_cast<std::uint64_t>(value) << s.bitCount;
  s.bitCount += length;
  if (s.bitCount >= 32) {
    if (s.outPos + 4 <= s.outCap) {
      StoreU32LE(s.out + s.outPos, static_cast<std::uint32_t>(s.bitBuf));
      s.outPos += 4;
    } else {
      s.overflow = true;
    }
    s.bitBuf >>= 32;
    s.bitCount -= 32;
  }
}

// Pads with zero bits to the next byte boundary and empties the buffer. It is needed before
// anything is written through PutBytes directly, which would otherwise overtake pending bits.
void BitWindup() {
  DeflateState& s = g_zip;
  while (s.bitCount > 0) {
    PutBytes(s.bitBuf & 0xFF, 1);
    s.bitBuf >>= 8;
    s.bitCount -= 8;
  }
  s.bitBuf = 0;
  s.bitCount = 0;
}

// ---- Huffman trees ------------------------------------------------------------------------------------

void InitBlock() {
  DeflateWork& w = *g_zip.work;
  std::fill_n(w.lTree.freq, kLCodes, 0u);
  std::fill_n(w.dTree.freq, kDCodes, 0u);
  std::fill_n(w.blTree.freq, kBlCodes, 0u);
  // A block ends with this symbol exactly once, so it needs a code even when there is no data.
  w.lTree.freq[kEndBlock] = 1;
  g_zip.lastLit = g_zip.lastDist = g_zip.lastFlags = 0;
  g_zip.flags = 0;
  g_zip.flagBit = 1;
  g_zip.slid.clear();
  g_zip.slidWhole = true;
}

// Equal frequencies are decided by the shallower subtree, which keeps the longest codes shorter.
inline bool Smaller(const HuffTree& t, const std::uint8_t* depth, int n, int m) {
  return t.freq[n] < t.freq[m] || (t.freq[n] == t.freq[m] && depth[n] <= depth[m]);
}

// Restores heap order below k. The heap starts at index 1, so the children of k are 2k and 2k + 1;
// the value is held in v and stored once its place is found.
void DownHeap(HuffTree& t, int k) {
  DeflateWork& w = *g_zip.work;
  const int v = w.heap[k];
  int j = k << 1;
  while (j <= g_zip.heapLen) {
    if (j < g_zip.heapLen && Smaller(t, w.depth, w.heap[j + 1], w.heap[j])) ++j;
    if (Smaller(t, w.depth, v, w.heap[j])) break;
    w.heap[k] = w.heap[j];
    k = j;
    j <<= 1;
  }
  w.heap[k] = v;
}

// Code lengths from the tree, limited to the tree's maximum length.
void GenBitLengths(HuffTree& t) {
  DeflateWork& w = *g_zip.work;
  std::fill_n(w.blCount, kMaxBits + 1, std::uint16_t{0});
  t.len[w.heap[g_zip.heapMax]] = 0;  // the root
  int overflow = 0;
  int h = g_zip.heapMax + 1;
  // BuildTree left the nodes from heapMax on with the root first and parents before their
  // children, so the parent's length is known when a node is reached.
  for (; h < kHeapSize; ++h) {
    const int n = w.heap[h];
    int bits = t.len[t.dad[n]] + 1;
    if (bits > t.maxLength) {
      bits = t.maxLength;
      ++overflow;
    }
    t.len[n] = static_cast<std::uint16_t>(bits);
    if (n > t.maxCode) continue;  // not a leaf
    ++w.blCount[bits];
  }
  if (overflow == 0) return;
  // Move overflowing leaves up: take a leaf of a shorter length, make it
  // an inner node with the overflowing leaf beside it.
  do {
    int bits = t.maxLength - 1;
    while (w.blCount[bits] == 0) --bits;
    --w.blCount[bits];
    // The leaf count is preserved: one leaf leaves length bits, two arrive at bits + 1, and one
    // leaves the maximum length. The tree stays a valid one while the surplus shrinks by two.
    w.blCount[bits + 1] = static_cast<std::uint16_t>(w.blCount[bits + 1] + 2);
    --w.blCount[t.maxLength];
    overflow -= 2;
  } while (overflow > 0);
  // Hand the lengths out again, longest to the least frequent.
  h = kHeapSize;
  // Walks the nodes from the end, where the least frequent lie, and replaces the lengths to match
  // the corrected counts. Inner nodes are passed over.
  for (int bits = t.maxLength; bits != 0; --bits) {
    int n = w.blCount[bits];
    while (n != 0) {
      const int m = w.heap[--h];
      if (m > t.maxCode) continue;
      t.len[m] = static_cast<std::uint16_t>(bits);
      --n;
    }
  }
}

// Assigns canonical codes from the lengths and blCount, so it must run right after GenBitLengths.
// Lengths 2, 2, 2, 3, 3 give next[2] = 0 and next[3] = 6, hence the codes 00, 01, 10, 110, 111.
void GenCodes(HuffTree& t) {
  DeflateWork& w = *g_zip.work;
  std::uint16_t next[kMaxBits + 1];
  unsigned code = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    code = (code + w.blCount[bits - 1]) << 1;
    next[bits] = static_cast<std::uint16_t>(code);
  }
  for (int n = 0; n <= t.maxCode; ++n) {
    const int len = t.len[n];
    if (len == 0) continue;
    unsigned c = next[len]++;
    unsigned r = 0;
    // Huffman codes go out from their highest bit while SendBits sends the lowest first, so codes
    // are stored reversed: 110 becomes 011.
    for (int i = 0; i < len; ++i, c >>= 1) r = (r << 1) | (c & 1);
    t.code[n] = static_cast<std::uint16_t>(r);
  }
}

// Builds the code of one tree from its frequencies. One array serves two purposes: the heap
// shrinks at the front while the nodes taken from it pile up from the back, ordered by frequency.
void BuildTree(HuffTree& t) {
  DeflateWork& w = *g_zip.work;
  int& heapLen = g_zip.heapLen;
  int& heapMax = g_zip.heapMax;
  heapLen = 0;
  heapMax = kHeapSize;
  int maxCode = -1;
  for (int n = 0; n < t.elems; ++n) {
    if (t.freq[n] != 0) {
      w.heap[++heapLen] = maxCode = n;
      w.depth[n] = 0;
    } else {
      t.len[n] = 0;
    }
  }
  // At least two codes, so that every code has at least one bit.
  while (heapLen < 2) {
    // With no used symbol this adds 0 and 1, with symbol 5 alone it adds 0. A block without
    // matches thus still gets a distance tree that can be sent.
    const int node = w.heap[++heapLen] = (maxCode < 2 ? ++maxCode : 0);
    t.freq[node] = 1;
    w.depth[node] = 0;
  }
  t.maxCode = maxCode;
  // Heapifies from the last parent down to the root; positions above heapLen / 2 have no children.
  for (int n = heapLen / 2; n >= 1; --n) DownHeap(t, n);
  int node = t.elems;
  do {
    const int n = w.heap[1];
    // The smallest node is taken out and the next smallest is merely read, since the new parent
    // takes its slot below.
    w.heap[1] = w.heap[heapLen--];
    DownHeap(t, 1);
    const int m = w.heap[1];
    w.heap[--heapMax] = n;
    w.heap[--heapMax] = m;
    t.freq[node] = t.freq[n] + t.freq[m];
    w.depth[node] = static_cast<std::uint8_t>(std::max(w.depth[n], w.depth[m]) + 1);
    t.dad[n] = t.dad[m] = static_cast<std::uint16_t>(node);
    w.heap[1] = node++;
    DownHeap(t, 1);
  } while (heapLen >= 2);
  w.heap[--heapMax] = w.heap[1];
  GenBitLengths(t);
  GenCodes(t);
}

// Counts the code-length symbols (with the run-length codes 16-18) that
// sending the lengths of t will use.
void ScanTree(HuffTree& t) {
  HuffTree& bl = g_zip.work->blTree;
  int prevLen = -1;
  int nextLen = t.len[0];
  int count = 0;
  int maxCount = nextLen == 0 ? 138 : 7;
  int minCount = nextLen == 0 ? 3 : 4;
  // Differs from any real length, so the last run ends at maxCode. SendTree relies on the same
  // mark being in place.
  t.len[t.maxCode + 1] = 0xFFFF;  // guard
  for (int n = 0; n <= t.maxCode; ++n) {
    const int curLen = nextLen;
    nextLen = t.len[n + 1];
    // A run goes on until it reaches its largest size or the length changes.
    if (++count < maxCount && curLen == nextLen) continue;
    if (count < minCount) {
      bl.freq[curLen] += static_cast<std::uint32_t>(count);
    } else if (curLen != 0) {
      if (curLen != prevLen) ++bl.freq[curLen];
      ++bl.freq[kRep3To6];
    } else if (count <= 10) {
      ++bl.freq[kRepZ3To10];
    } else {
      ++bl.freq[kRepZ11To138];
    }
    count = 0;
    prevLen = curLen;
    if (nextLen == 0) {
      maxCount = 138;
      minCount = 3;
    } else if (curLen == nextLen) {
      // When the same length continues, code 16 can repeat it 3 to 6 times at once. A new length
      // must first be sent itself, hence the limits 7 and 4 in the other case.
      maxCount = 6;
      minCount = 3;
    } else {
      maxCount = 7;
      minCount = 4;
    }
  }
}

inline void SendCode(const HuffTree& t, int symbol) { SendBits(t.code[symbol], t.len[symbol]); }

// Sends the lengths with run-length codes. Eight lengths of 5 become a 5, code 16 for six more,
// and a single 5, because the first run stops at seven.
void SendTree(const HuffTree& t) {
  const HuffTree& bl = g_zip.work->blTree;
  int prevLen = -1;
  int nextLen = t.len[0];
  int count = 0;
  int maxCount = nextLen == 0 ? 138 : 7;
  int minCount = nextLen == 0 ? 3 : 4;
  for (int n = 0; n <= t.maxCode; ++n) {
    const int curLen = nextLen;
    nextLen = t.len[n + 1];
    if (++count < maxCount && curLen == nextLen) continue;
    if (count < minCount) {
      do SendCode(bl, curLen);
      while (--count != 0);
    } else if (curLen != 0) {
      if (curLen != prevLen) {
        SendCode(bl, curLen);
        // The length just sent counts as one of the run, so the repeat covers the rest.
        --count;
      }
      SendCode(bl, kRep3To6);
      SendBits(static_cast<unsigned>(count - 3), 2);
    } else if (count <= 10) {
      SendCode(bl, kRepZ3To10);
      SendBits(static_cast<unsigned>(count - 3), 3);
    } else {
      SendCode(bl, kRepZ11To138);
      SendBits(static_cast<unsigned>(count - 11), 7);
    }
    count = 0;
    prevLen = curLen;
    if (nextLen == 0) {
      maxCount = 138;
      minCount = 3;
    } else if (curLen == nextLen) {
      maxCount = 6;
      minCount = 3;
    } else {
      maxCount = 7;
      minCount = 4;
    }
  }
}

// Replays the recorded symbols through the trees just built. The flag bits, eight to a byte and
// lowest first, tell literals from matches, and each match draws the next distance.
void CompressBlock() {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  const CodeTables& codes = Codes();
  unsigned flag = 0;
  unsigned dx = 0, fx = 0;
  for (unsigned lx = 0; lx < s.lastLit; ++lx) {
    if ((lx & 7) == 0) flag = w.flagBuf[fx++];
    unsigned lc = w.litBuf[lx];
    if ((flag & 1) == 0) {
      SendCode(w.lTree, static_cast<int>(lc));
    } else {
      int code = codes.lengthCode[lc];
      SendCode(w.lTree, code + kLiterals + 1);
      int extra = kExtraLBits[code];
      // litBuf holds length minus 3. Length 20 is kept as 17, gets code 12 with base 19, and the
      // extra bits carry 17 - 16 = 1.
      if (extra != 0) SendBits(lc - (kLengthBase[code] - 3u), extra);
      unsigned dist = w.distBuf[dx++];
      code = codes.DistanceCode(dist);
      SendCode(w.dTree, code);
      extra = kExtraDBits[code];
      // Distance 1000 is kept as 999, gets code 19 with base 769, and sends 999 - 768 = 231 in 8
      // bits.
      if (extra != 0) SendBits(dist - (kDistBase[code] - 1u), extra);
    }
    flag >>= 1;
  }
  SendCode(w.lTree, kEndBlock);
}

// Bits the block takes with the trees just built, headers and trees included.
std::uint64_t DynamicBlockBits(int maxBlIndex) {
  const DeflateWork& w = *g_zip.work;
  // The 3 header bits, the three counts of 5, 5 and 4 bits, and 3 bits for each code-length code
  // sent.
  std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(maxBlIndex + 1);
  for (int n = 0; n < kBlCodes; ++n)
    bits += static_cast<std::uint64_t>(w.blTree.freq[n]) * (w.blTree.len[n] + kExtraBlBits[n]);
  for (int n = 0; n <= w.lTree.maxCode; ++n) {
    const unsigned extra = n > kEndBlock ? kExtraLBits[n - kEndBlock - 1] : 0u;
    bits += static_cast<std::uint64_t>(w.lTree.freq[n]) * (w.lTree.len[n] + extra);
  }
  for (int n = 0; n <= w.dTree.maxCode; ++n)
    bits += static_cast<std::uint64_t>(w.dTree.freq[n]) * (w.dTree.len[n] + kExtraDBits[n]);
  return bits;
}

// Writes the block's bytes unpacked, in stored blocks of at most 65535 bytes.
void SendStoredBlocks(const std::uint8_t* data, std::size_t length, bool last) {
  DeflateState& s = g_zip;
  // The loop body runs once even for length 0, so that an empty input still produces a final
  // block. 70000 bytes give pieces of 65535 and 4465, and the final bit is set on the second.
  do {
    const std::size_t piece = std::min<std::size_t>(length, 0xFFFF);
    const bool final = last && piece == length;
    SendBits(final ? 1u : 0u, 3);
    BitWindup();
    // The length followed by its complement, both 16 bits with the low byte first;
    // Inflater::Stored checks one against the other.
    PutBytes(piece | ((piece ^ 0xFFFF) << 16), 4);
    if (s.outPos + piece <= s.outCap) {
      if (piece != 0) std::memcpy(s.out + s.outPos, data, piece);
      s.outPos += piece;
    } else {
      s.overflow = true;
    }
    data += piece;
    length -= piece;
  } while (length != 0);
}

// Ends the block: builds the trees, picks the smaller form, writes it and starts a new block at
// strstart. The order of the tree calls is fixed, since the code-length tree counts the runs of
// the other two.
void FlushBlock(bool last) {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  // Saves the flags of an incomplete group of eight, which Tally has not stored yet.
  w.flagBuf[s.lastFlags] = static_cast<std::uint8_t>(s.flags);
  BuildTree(w.lTree);
  BuildTree(w.dTree);
  ScanTree(w.lTree);
  ScanTree(w.dTree);
  BuildTree(w.blTree);
  // Drops trailing zero lengths. Some length from 1 to 15 is in use, and those stand at index 4 or
  // later in kBlOrder, so the count sent is at least 4.
  int maxBlIndex = kBlCodes - 1;
  for (; maxBlIndex >= 3; --maxBlIndex)
    if (w.blTree.len[kBlOrder[maxBlIndex]] != 0) break;
  // Data that does not pack goes out as it is, when its bytes are still in
  // the window: 3 header bits, at most 7 bits to the byte boundary and the
  // two length words per 65535 bytes.
  const bool inReach = s.blockStart >= 0 || (s.slidWhole && static_cast<long>(s.slid.size()) == -s.blockStart);
  if (inReach) {
    const std::size_t stored = static_cast<std::size_t>(static_cast<long>(s.strstart) - s.blockStart);
    // Five bytes of overhead per piece, the header with its padding counted as a whole byte: 10
    // bytes of data cost 8 * (10 + 5) = 120 bits. A tie goes to the stored form.
    const std::uint64_t storedBits = 8 * (stored + 5 * (stored / 0xFFFF + 1));
    if (storedBits <= DynamicBlockBits(maxBlIndex)) {
      if (s.blockStart >= 0) {
        SendStoredBlocks(w.window + s.blockStart, stored, last);
      } else {
        // The saved bytes end exactly where the window now begins, so appending the window up to
        // strstart restores the block in one piece.
        s.slid.insert(s.slid.end(), w.window, w.window + s.strstart);
        SendStoredBlocks(s.slid.data(), stored, last);
      }
      InitBlock();
      s.blockStart = s.strstart;
      return;
    }
  }
  SendBits((2u << 1) + (last ? 1u : 0u), 3);
  // The literal tree contains the end symbol, so maxCode is at least 256 and the value sent cannot
  // be negative.
  SendBits(static_cast<unsigned>(w.lTree.maxCode + 1 - 257), 5);
  SendBits(static_cast<unsigned>(w.dTree.maxCode + 1 - 1), 5);
  SendBits(static_cast<unsigned>(maxBlIndex + 1 - 4), 4);
  for (int rank = 0; rank <= maxBlIndex; ++rank) SendBits(w.blTree.len[kBlOrder[rank]], 3);
  SendTree(w.lTree);
  SendTree(w.dTree);
  CompressBlock();
  InitBlock();
  if (last) BitWindup();
  s.blockStart = s.strstart;
}

// Records a literal (dist 0) or a match; true when the block should end.
bool Tally(unsigned dist, unsigned lc) {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  w.litBuf[s.lastLit++] = static_cast<std::uint8_t>(lc);
  if (dist == 0) {
    ++w.lTree.freq[lc];
  } else {
    --dist;
    ++w.lTree.freq[Codes().lengthCode[lc] + kLiterals + 1];
    ++w.dTree.freq[Codes().DistanceCode(dist)];
    w.distBuf[s.lastDist++] = static_cast<std::uint16_t>(dist);
    s.flags |= s.flagBit;
  }
  s.flagBit <<= 1;
  if ((s.lastLit & 7) == 0) {
    w.flagBuf[s.lastFlags++] = static_cast<std::uint8_t>(s.flags);
    s.flags = 0;
    s.flagBit = 1;
  }
  if (s.level > 2 && (s.lastLit & 0xFFF) == 0) {
    // End the block early when it packs well and holds few matches.
    unsigned long outLength = static_cast<unsigned long>(s.lastLit) * 8;
    const unsigned long inLength = static_cast<unsigned long>(static_cast<long>(s.strstart) - s.blockStart);
    // A rough estimate, 8 bits per symbol plus the distance bits. 4096 symbols with 1000 matches
    // of distance code 10 give 32768 + 9000 bits or 5221 bytes, so the block ends if it covers at
    // least 10444 bytes.
    for (int code = 0; code < kDCodes; ++code) outLength += w.dTree.freq[code] * (5ul + kExtraDBits[code]);
    outLength >>= 3;
    if (s.lastDist < s.lastLit / 2 && outLength < inLength / 2) return true;
  }
  // Stopping one symbol short of the buffer keeps the flag byte that FlushBlock adds inside
  // flagBuf.
  return s.lastLit == kLitBufSize - 1 || s.lastDist == kDistBufSize;
}

// ---- Match finding -----------------------------------------------------------------------------

inline void UpdateHash(unsigned& h, unsigned c) { h = ((h << kHashShift) ^ c) & kHashMask; }

// Enters the string at pos into its chain and returns the position that headed it before, 0 for
// none. The hash rolls, so positions must be entered one after another without gaps, or insH has
// to be seeded again.
inline unsigned InsertString(unsigned pos) {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  UpdateHash(s.insH, w.window[pos + kMinMatch - 1]);
  const unsigned head = w.head[s.insH];
  w.prev[pos & kWMask] = static_cast<std::uint16_t>(head);
  w.head[s.insH] = static_cast<std::uint16_t>(pos);
  return head;
}

// Number of equal bytes at a and b, at most kMaxMatch.
inline unsigned MatchLength(const std::uint8_t* a, const std::uint8_t* b) {
  unsigned n = 0;
  while (n + 8 <= kMaxMatch) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    const std::uint64_t diff = x ^ y;
    // The first differing byte is the lowest one of the little-endian word, so the count of
    // trailing zero bits divided by 8 gives its index.
    if (diff) return n + static_cast<unsigned>(__builtin_ctzll(diff) >> 3);
    n += 8;
  }
  while (n < kMaxMatch && a[n] == b[n]) ++n;
  return n;
}

// Follows the chain from curMatch for a match longer than prevLength. matchStart changes only when
// one is found; otherwise prevLength comes back. The length may reach past the valid data, which
// is why the callers cut it to lookahead.
unsigned LongestMatch(unsigned curMatch) {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  unsigned chain = s.limits.chain;
  const std::uint8_t* scan = w.window + s.strstart;
  unsigned bestLen = s.prevLength;
  const unsigned limit = s.strstart > kMaxDist ? s.strstart - kMaxDist : 0;
  if (s.prevLength >= s.limits.shorten) chain >>= 2;
  if (chain == 0) chain = 1;
  do {
    const std::uint8_t* match = w.window + curMatch;
    // A longer match must agree at bestLen and just before it, so comparing there first rejects
    // most candidates cheaply. The continue still evaluates the loop condition and moves on along
    // the chain.
    if (match[bestLen] != scan[bestLen] || match[bestLen - 1] != scan[bestLen - 1] || match[0] != scan[0] ||
        match[1] != scan[1])
      continue;
    const unsigned len = MatchLength(scan, match);
    if (len > bestLen) {
      s.matchStart = curMatch;
      bestLen = len;
      // Long enough for this level; further candidates would cost more time than they are likely
      // to save.
      if (len >= s.limits.stop) break;
    }
  } while ((curMatch = w.prev[curMatch & kWMask]) > limit && --chain != 0);
  return bestLen;
}

// Moves the upper half of the window down when the position has passed it,
// then takes bytes from the input into the free part of the window.
void FillWindow() {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  unsigned more = 2 * kWSize - s.lookahead - s.strstart;
  // The slide starts at 65274. From there the furthest match, 32506 back, begins at 32768 or
  // later, so nothing a match can refer to lies in the half that is dropped.
  if (s.strstart >= kWSize + kMaxDist) {
    if (s.blockStart < static_cast<long>(kWSize) && s.slidWhole) {
      // Only the part of the lower half that belongs to the current block is saved, and it has to
      // happen before the copy below overwrites it.
      const long from = std::max(s.blockStart, 0L);
      if (s.slid.size() + kWSize - static_cast<std::size_t>(from) <= 0xFFFF) {
        s.slid.insert(s.slid.end(), w.window + from, w.window + kWSize);
      } else {
        s.slid.clear();
        s.slidWhole = false;
      }
    }
    std::memcpy(w.window, w.window + kWSize, kWSize);
    // Everything that counts window positions moves by the same 32 KB. prevMatch is left out
    // because Compress loads it from matchStart again before using it.
    s.matchStart -= kWSize;
    s.strstart -= kWSize;
    s.blockStart -= kWSize;
    // Positions in the dropped half become 0, the mark for the end of a chain.
    for (auto& h : w.head) h = static_cast<std::uint16_t>(h >= kWSize ? h - kWSize : 0);
    for (auto& p : w.prev) p = static_cast<std::uint16_t>(p >= kWSize ? p - kWSize : 0);
    more += kWSize;
  }
  const std::size_t n = std::min<std::size_t>(more, s.inputLeft);
  if (n == 0) return;
  std::uint8_t* dst = w.window + s.strstart + s.lookahead;
  std::memcpy(dst, s.input, n);
  // Input enters the checksum and the length when it enters the window, so both cover exactly the
  // bytes taken, however the calls divide them.
  s.crc = CrcUpdate(s.crc, s.input, n);
  s.totalIn += static_cast<std::uint32_t>(n);
  s.input += n;
  s.inputLeft -= n;
  s.lookahead += static_cast<unsigned>(n);
}

// Runs the match loop over the input of this call; with last set it also
// empties the lookahead and writes the final block.
void Compress(bool last) {
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  const bool lazy = s.level > 3;
  for (;;) {
    if (s.lookahead < kMinLookahead) {
      FillWindow();
      if (s.lookahead < kMinLookahead && s.inputLeft > 0) FillWindow();
      // A match might extend into data still to come, so the rest waits in the window and the next
      // call resumes here.
      if (s.lookahead < kMinLookahead && !last) return;  // wait for the next chunk
      if (s.lookahead == 0) break;
    }
    if (!s.hashStarted) {
      s.insH = 0;
      // Preloads the first two bytes; InsertString adds the third.
      UpdateHash(s.insH, w.window[s.strstart]);
      UpdateHash(s.insH, w.window[s.strstart + 1]);
      s.hashStarted = true;
    }
    const unsigned hashHead = InsertString(s.strstart);
    if (!lazy) {
      // Level 0 skips the search and records literals alone; FlushBlock then decides the form of
      // the block.
      if (s.level > 0 && hashHead != 0 && s.strstart - hashHead <= kMaxDist) {
        s.matchLength = LongestMatch(hashHead);
        if (s.matchLength > s.lookahead) s.matchLength = s.lookahead;
      }
      bool flush;
      // When no search took place matchLength still has its old value, but that is below 3,
      // because a match leaves 0 behind.
      if (s.matchLength >= kMinMatch) {
        flush = Tally(s.strstart - s.matchStart, s.matchLength - kMinMatch);
        s.lookahead -= s.matchLength;
        if (s.matchLength <= s.limits.lazy) {
          // The first position of the match has been entered already, so one fewer remains to be
          // hashed.
          --s.matchLength;
          do {
            ++s.strstart;
            InsertString(s.strstart);
          } while (--s.matchLength != 0);
          ++s.strstart;
        } else {
          s.strstart += s.matchLength;
          s.matchLength = 0;
          // After a jump the rolling hash has missed bytes and is seeded from the two at the new
          // position.
          s.insH = w.window[s.strstart];
          UpdateHash(s.insH, w.window[s.strstart + 1]);
        }
      } else {
        flush = Tally(0, w.window[s.strstart]);
        --s.lookahead;
        ++s.strstart;
      }
      // Flushed after strstart has moved on, because FlushBlock takes the bytes up to strstart as
      // the block's content.
      if (flush) FlushBlock(false);
      continue;
    }
    s.prevLength = s.matchLength;
    s.prevMatch = s.matchStart;
    s.matchLength = kMinMatch - 1;
    if (hashHead != 0 && s.prevLength < s.limits.lazy && s.strstart - hashHead <= kMaxDist) {
      s.matchLength = LongestMatch(hashHead);
      if (s.matchLength > s.lookahead) s.matchLength = s.lookahead;
      // A three-byte match this far back tends to cost more bits than three literals, so it counts
      // as none.
      if (s.matchLength == kMinMatch && s.strstart - s.matchStart > kTooFar) --s.matchLength;
    }
    if (s.prevLength >= kMinMatch && s.matchLength <= s.prevLength) {
      const bool flush = Tally(s.strstart - 1 - s.prevMatch, s.prevLength - kMinMatch);
      // The match began at strstart - 1, and that byte has already been taken off lookahead.
      s.lookahead -= s.prevLength - 1;
      // Two of the match's positions, strstart - 1 and strstart, are in the hash chains already;
      // the loop enters the others.
      s.prevLength -= 2;
      do {
        ++s.strstart;
        InsertString(s.strstart);
      } while (--s.prevLength != 0);
      s.matchAvailable = false;
      s.matchLength = kMinMatch - 1;
      ++s.strstart;
      if (flush) FlushBlock(false);
    } else if (s.matchAvailable) {
      if (Tally(0, w.window[s.strstart - 1])) {
        // The block ends before the byte at strstart.
        FlushBlock(false);
      }
      ++s.strstart;
      --s.lookahead;
    } else {
      s.matchAvailable = true;
      ++s.strstart;
      --s.lookahead;
    }
  }
  if (lazy && s.matchAvailable) {
    // The byte held back has no successor to compare with, and it must be recorded before the
    // final block is written.
    Tally(0, w.window[s.strstart - 1]);
    s.matchAvailable = false;
  }
  FlushBlock(true);
}

// Sets the buffer for one call. The bit buffer is left alone on purpose, since it may hold bits
// from the call before.
void BeginOutput(std::span<std::uint8_t> output) {
  g_zip.out = output.data();
  g_zip.outCap = output.size();
  g_zip.outPos = 0;
  g_zip.overflow = false;
}

// The result of a call: its byte count, or -1 (and the job ends) when the
// output did not fit.
long EndOutput() {
  if (g_zip.overflow) {
    ZipReset();
    return -1;
  }
  return static_cast<long>(g_zip.outPos);
}

void SetupTree(HuffTree& t, int elems, int maxLength, const std::uint8_t* extra, int extraBase) {
  t.elems = elems;
  t.maxLength = maxLength;
  t.extra = extra;
  t.extraBase = extraBase;
}

}  // namespace

// Drops any job in progress and starts a new one. Returns the size of the header written, or 0
// when the output is too small or memory runs out; levels outside 0 to 9 are clamped.
long ZIP_DeflateBegin(std::span<std::uint8_t> output, int level) {
  ZipReset();
  if (output.size() < kZipHeaderSize) return 0;
  try {
    g_zip.work = std::make_unique<DeflateWork>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  DeflateState& s = g_zip;
  DeflateWork& w = *s.work;
  s.level = std::clamp(level, 0, 9);
  s.limits = kLevels[s.level];
  std::memset(w.window, 0, sizeof w.window);
  std::memset(w.head, 0, sizeof w.head);
  std::memset(w.prev, 0, sizeof w.prev);
  SetupTree(w.lTree, kLCodes, kMaxBits, kExtraLBits, kLiterals + 1);
  SetupTree(w.dTree, kDCodes, kMaxBits, kExtraDBits, 0);
  SetupTree(w.blTree, kBlCodes, kMaxBlBits, kExtraBlBits, 0);
  InitBlock();
  // Signature, method 8 (deflate), no flags and no time stamp; the byte before the last marks the
  // slowest or the fastest level.
  const std::uint8_t header[kZipHeaderSize] = {
      0x1F, 0x8B, 8, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(s.level == 1 ? 4 : s.level == 9 ? 2 : 0), 3};
  std::memcpy(output.data(), header, sizeof header);
  return static_cast<long>(kZipHeaderSize);
}

// Takes all the input before it returns, so the caller may reuse its buffer. The result can be 0
// while data is still collecting, and a later call may write a whole block at once, so the output
// needs room for more than its own chunk. Returns -1 without a job or when the output is too
// small, which ends the job.
long ZIP_DeflateChunk(const std::uint8_t* input, std::span<std::uint8_t> output, std::size_t length) {
  if (!g_zip.work) return -1;
  BeginOutput(output);
  g_zip.input = input;
  g_zip.inputLeft = input ? length : 0;
  Compress(false);
  g_zip.input = nullptr;
  return EndOutput();
}

long ZIP_DeflateEnd(std::span<std::uint8_t> output) {
  if (!g_zip.work) return -1;
  BeginOutput(output);
  g_zip.inputLeft = 0;
  // The final block ends on a byte boundary, so the trailer can follow as whole bytes: CRC first,
  // then the length.
  Compress(true);
  std::uint8_t trailer[8];
  StoreU32LE(trailer, g_zip.crc);
  StoreU32LE(trailer + 4, g_zip.totalIn);
  for (std::uint8_t b : trailer) PutBytes(b, 1);
  const long result = EndOutput();
  ZipReset();  // frees the work memory
  return result;
}

// ==== Decompressor ==================================================================================

namespace {

// A decoding table entry.  op: kOpLiteral (val is the byte or code-length
// symbol), kOpBase | extra bits (val is a length or distance base), kOpEnd,
// kOpLink | sub-table bits (val is the sub-table's index), kOpBad.
struct Code {
  std::uint8_t op;
  // Bits to drop for this entry. In a sub-table it counts the bits beyond the root, because the
  // root's bits have been dropped by then.
  std::uint8_t bits;
  std::uint16_t val;
};
constexpr std::uint8_t kOpLiteral = 0x00;
// The kinds sit in the upper bits, so the low four can carry up to 13 extra bits or the width of a
// sub-table.
constexpr std::uint8_t kOpBase = 0x10;
constexpr std::uint8_t kOpEnd = 0x20;
constexpr std::uint8_t kOpLink = 0x40;
constexpr std::uint8_t kOpBad = 0x80;

enum class TableKind { CodeLengths, Literals, Distances };

struct DecodeTable {
  std::vector<Code> entries;
  int rootBits = 1;
};

// Builds the canonical Huffman decoding table for the code lengths.  An
// oversubscribed set fails; an incomplete set fails too, except a single
// code of length 1 (or no code at all) for literals and distances, which the
// format allows.
bool BuildTable(const std::uint8_t* lengths, int symbols, TableKind kind, int root, DecodeTable& table) {
  int count[kMaxBits + 1] = {};
  for (int i = 0; i < symbols; ++i) ++count[lengths[i]];
  int maxLen = kMaxBits;
  while (maxLen > 0 && count[maxLen] == 0) --maxLen;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    // left counts the unused codes at each length. Lengths 1, 2, 2 give 1, 1, 0 and are complete;
    // three codes of length 1 give -1 and are refused.
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == TableKind::CodeLengths || maxLen > 1)) return false;
  const int rootBits = std::max(1, std::min(root, maxLen));
  const unsigned rootSize = 1u << rootBits;
  // Canonical codes, bit-reversed for the LSB-first reading.
  unsigned next[kMaxBits + 2] = {};
  unsigned code = 0;
  // Unused symbols were counted under length 0 and must not shift the first code.
  count[0] = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code = (code + static_cast<unsigned>(count[len - 1])) << 1;
    next[len] = code;
  }
  std::uint16_t reversed[320];
  int subBits[1 << 10] = {};
  for (int sym = 0; sym < symbols; ++sym) {
    const int len = lengths[sym];
    if (len == 0) continue;
    unsigned c = next[len]++;
    unsigned r = 0;
    for (int i = 0; i < len; ++i, c >>= 1) r = (r << 1) | (c & 1);
    reversed[sym] = static_cast<std::uint16_t>(r);
    if (len > rootBits) {
      // The low root bits of a reversed code are its first bits, so codes sharing them share a
      // sub-table, sized for the longest one: a 13-bit code under a 10-bit root asks for 3 more
      // bits.
      int& sb = subBits[r & (rootSize - 1)];
      sb = std::max(sb, len - rootBits);
    }
  }
  std::size_t total = rootSize;
  for (unsigned p = 0; p < rootSize; ++p)
    if (subBits[p]) total += 1u << subBits[p];
  // Slots that no code fills stay bad, so bits that match no code make decoding fail.
  table.entries.assign(total, Code{kOpBad, 0, 0});
  table.rootBits = rootBits;
  std::size_t nextSub = rootSize;
  for (unsigned p = 0; p < rootSize; ++p) {
    if (!subBits[p]) continue;
    table.entries[p] = Code{static_cast<std::uint8_t>(kOpLink | subBits[p]), static_cast<std::uint8_t>(rootBits),
                            static_cast<std::uint16_t>(nextSub)};
    nextSub += 1u << subBits[p];
  }
  for (int sym = 0; sym < symbols; ++sym) {
    const int len = lengths[sym];
    if (len == 0) continue;
    Code entry{kOpBad, 0, 0};
    if (kind == TableKind::CodeLengths) {
      entry = Code{kOpLiteral, 0, static_cast<std::uint16_t>(sym)};
    } else if (kind == TableKind::Literals) {
      if (sym < kLiterals)
        entry = Code{kOpLiteral, 0, static_cast<std::uint16_t>(sym)};
      else if (sym == kEndBlock)
        entry = Code{kOpEnd, 0, 0};
      else if (sym - 257 < kLengthCodes)
        entry = Code{static_cast<std::uint8_t>(kOpBase | kExtraLBits[sym - 257]), 0, kLengthBase[sym - 257]};
    } else if (sym < kDCodes) {
      entry = Code{static_cast<std::uint8_t>(kOpBase | kExtraDBits[sym]), 0, kDistBase[sym]};
    }
    const unsigned r = reversed[sym];
    if (len <= rootBits) {
      entry.bits = static_cast<std::uint8_t>(len);
      // The bits above a short code belong to whatever follows, so all their values get the same
      // entry: a 3-bit code in a 10-bit table fills 128 slots, 8 apart.
      for (unsigned i = r; i < rootSize; i += 1u << len) table.entries[i] = entry;
    } else {
      const Code& link = table.entries[r & (rootSize - 1)];
      const unsigned subSize = 1u << (link.op & 0x0F);
      const int subLen = len - rootBits;
      entry.bits = static_cast<std::uint8_t>(subLen);
      for (unsigned i = r >> rootBits; i < subSize; i += 1u << subLen) table.entries[link.val + i] = entry;
    }
  }
  return true;
}

// The two codes the format defines for blocks without trees. Literal symbols 286 and 287 and
// distances 30 and 31 take part so that the codes are complete, but BuildTable leaves them marked
// bad.
struct FixedTables {
  DecodeTable lit, dist;
  FixedTables() {
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    BuildTable(lengths, 288, TableKind::Literals, 10, lit);
    std::fill(lengths, lengths + 32, 5);
    BuildTable(lengths, 32, TableKind::Distances, 8, dist);
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;  // immutable, built on first use
  return tables;
}

// The inflate engine.  The input comes in pieces (MoreInput), the output goes
// into a linear buffer that MakeRoom may hand on and slide (file jobs) or
// that simply ends (in-memory jobs).  Input that is missing is read as zero
// bytes and counted, so a truncated stream is found at the first symbol that
// uses such bits, before anything decoded from them is written.
class Inflater {
 public:
  virtual ~Inflater() = default;
  bool Run();

 protected:
  // Asks for more input; true promises that unread bytes are now available. The default, false,
  // fits a job whose whole input is present from the start.
  virtual bool MoreInput() { return false; }
  // Asks for space for that many bytes after outPos_. An override may shift the buffer and lower
  // outPos_, so pointers into the output must be formed afterwards.
  virtual bool MakeRoom(std::size_t) { return false; }
  virtual std::uint32_t FinalCrc() = 0;

  const std::uint8_t* in_ = nullptr;
  std::size_t inLen_ = 0;
  std::size_t inPos_ = 0;
  std::uint8_t* out_ = nullptr;
  std::size_t outCap_ = 0;
  std::size_t outPos_ = 0;
  std::uint64_t total_ = 0;  // bytes handed on before out_[0] (file jobs)

 private:
  void Fill() {
    if (inLen_ - inPos_ >= 8) {
      bits_ |= LoadU64LE(in_ + inPos_) << count_;
      // With 10 bits present, 6 bytes count as taken and count_ becomes 58. The load also leaves
      // bits of the following byte above count_; a later Fill ORs the same bits there again, which
      // changes nothing.
      inPos_ += static_cast<std::size_t>((63 - count_) >> 3);
      count_ |= 56;
      return;
    }
    FillSlow();
  }
  void FillSlow() {
    while (count_ <= 56) {
      if (inPos_ < inLen_) {
        bits_ |= static_cast<std::uint64_t>(in_[inPos_++]) << count_;
        count_ += 8;
      } else if (!inputEnded_ && MoreInput()) {
        continue;
      } else {
        inputEnded_ = true;
        ++pad_;
        count_ += 8;
      }
    }
  }
  // Padding lies behind all real bits. With pad_ at 2, 16 zero bits were added: 20 bits left means
  // none are used, 12 left means 4 have been.
  bool Overrun() const { return pad_ > 0 && count_ < 8 * pad_; }
  std::uint32_t Bits(int n) {
    if (count_ < n) Fill();
    const std::uint32_t v = static_cast<std::uint32_t>(bits_ & ((1ull << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
  }
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  void AlignToByte() { Drop(count_ & 7); }
  bool Header();
  bool Stored();
  bool Dynamic(DecodeTable& lit, DecodeTable& dist);
  bool Codes(const DecodeTable& lit, const DecodeTable& dist);
  void CopyMatch(unsigned length, unsigned distance);

  std::uint64_t bits_ = 0;
  int count_ = 0;
  int pad_ = 0;
  bool inputEnded_ = false;
};

bool Inflater::Header() {
  // The two signature bytes and the method; only deflate is accepted.
  if (Bits(8) != 0x1F || Bits(8) != 0x8B || Bits(8) != 8) return false;
  const unsigned flags = Bits(8);
  Bits(16);  // modification time
  Bits(16);
  Bits(16);  // extra flags, operating system
  // The optional fields follow in fixed order: extra data, name, comment, header CRC. They are
  // skipped without being checked, and the overrun tests end the loops on a truncated header.
  if (flags & 4) {
    unsigned skip = Bits(16);
    while (skip-- > 0 && !Overrun()) Bits(8);
  }
  for (unsigned textFlag : {8u, 16u})
    if (flags & textFlag)
      while (!Overrun() && Bits(8) != 0) {
      }
  if (flags & 2) Bits(16);  // header CRC
  return !Overrun();
}

bool Inflater::Stored() {
  AlignToByte();
  unsigned length = Bits(16);
  const unsigned complement = Bits(16);
  if (Overrun() || length != (~complement & 0xFFFF)) return false;
  // Whole bytes already in the bit buffer come first, since inPos_ has moved past them.
  while (length > 0 && count_ >= 8) {
    const std::uint8_t byte = static_cast<std::uint8_t>(Bits(8));
    if (Overrun()) return false;
    if (outPos_ >= outCap_ && !MakeRoom(1)) return false;
    out_[outPos_++] = byte;
    --length;
  }
  // Otherwise the next Fill would OR new input over bytes that the copy below has taken.
  if (length > 0) bits_ = 0;  // the bit buffer is empty: drop its look-ahead copy of the input
  while (length > 0) {
    if (inPos_ >= inLen_ && (inputEnded_ || !MoreInput())) return false;
    if (outPos_ >= outCap_ && !MakeRoom(1)) return false;
    // Limited by the block, the input at hand and the free output, so one block can span several
    // refills of either buffer.
    const std::size_t n = std::min({static_cast<std::size_t>(length), inLen_ - inPos_, outCap_ - outPos_});
    std::memcpy(out_ + outPos_, in_ + inPos_, n);
    inPos_ += n;
    outPos_ += n;
    length -= static_cast<unsigned>(n);
  }
  return true;
}

bool Inflater::Dynamic(DecodeTable& lit, DecodeTable& dist) {
  const int nLit = static_cast<int>(Bits(5)) + 257;
  const int nDist = static_cast<int>(Bits(5)) + 1;
  const int nCode = static_cast<int>(Bits(4)) + 4;
  // The 5-bit fields could express up to 288 and 32, more than the symbols in use and more than
  // lengths can hold.
  if (nLit > 286 || nDist > 30) return false;
  std::uint8_t lengths[286 + 30] = {};
  for (int i = 0; i < nCode; ++i) lengths[kBlOrder[i]] = static_cast<std::uint8_t>(Bits(3));
  if (Overrun()) return false;
  DecodeTable lengthTable;
  if (!BuildTable(lengths, kBlCodes, TableKind::CodeLengths, 7, lengthTable)) return false;
  std::memset(lengths, 0, sizeof lengths);
  const unsigned mask = (1u << lengthTable.rootBits) - 1;
  for (int i = 0; i < nLit + nDist;) {
    if (count_ < 16) Fill();
    // One lookup is enough: these codes have at most 7 bits and the root has 7, so there are no
    // sub-tables.
    const Code c = lengthTable.entries[bits_ & mask];
    if (c.op != kOpLiteral) return false;
    Drop(c.bits);
    int repeat = 0;
    std::uint8_t value = 0;
    if (c.val < 16) {
      lengths[i++] = static_cast<std::uint8_t>(c.val);
      continue;
    }
    if (c.val == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(Bits(2));
    } else if (c.val == 17) {
      repeat = 3 + static_cast<int>(Bits(3));
    } else {
      repeat = 11 + static_cast<int>(Bits(7));
    }
    // Literal and distance lengths form one sequence, so a run may cross from one to the other but
    // not beyond the end.
    if (i + repeat > nLit + nDist) return false;
    while (repeat-- > 0) lengths[i++] = value;
  }
  // Without a code for the end symbol the block could not finish.
  if (Overrun() || lengths[kEndBlock] == 0) return false;
  return BuildTable(lengths, nLit, TableKind::Literals, 10, lit) &&
         BuildTable(lengths + nLit, nDist, TableKind::Distances, 8, dist);
}

// The caller has made sure that the distance stays within the output and that length bytes fit.
void Inflater::CopyMatch(unsigned length, unsigned distance) {
  std::uint8_t* dst = out_ + outPos_;
  const std::uint8_t* src = dst - distance;
  outPos_ += length;
  if (distance == 1) {
    std::memset(dst, *src, length);
    return;
  }
  // Pieces of at most the distance never overlap their source.
  while (length > 0) {
    // src and dst advance together, so a copy may repeat its own output: distance 3 and length 8
    // go as pieces of 3, 3 and 2.
    const unsigned n = std::min(length, distance);
    std::memcpy(dst, src, n);
    dst += n;
    src += n;
    length -= n;
  }
}

bool Inflater::Codes(const DecodeTable& lit, const DecodeTable& dist) {
  const Code* litTable = lit.entries.data();
  const Code* distTable = dist.entries.data();
  const std::uint64_t litMask = (1u << lit.rootBits) - 1;
  const std::uint64_t distMask = (1u << dist.rootBits) - 1;
  for (;;) {
    // Enough for a whole match: 15 bits of length code, 5 extra, 15 of distance code and 13 extra
    // make 48.
    if (count_ < 48) Fill();
    Code c = litTable[bits_ & litMask];
    if (c.op & kOpLink) {
      Drop(c.bits);
      c = litTable[c.val + (bits_ & ((1u << (c.op & 0x0F)) - 1))];
    }
    Drop(c.bits);
    if (c.op == kOpLiteral) {
      if (pad_ && Overrun()) return false;
      if (outPos_ >= outCap_ && !MakeRoom(1)) return false;
      out_[outPos_++] = static_cast<std::uint8_t>(c.val);
      continue;
    }
    if ((c.op & 0xF0) == kOpBase) {
      const int lengthExtra = c.op & 0x0F;
      const unsigned length = c.val + static_cast<unsigned>(bits_ & ((1u << lengthExtra) - 1));
      Drop(lengthExtra);
      Code d = distTable[bits_ & distMask];
      if (d.op & kOpLink) {
        Drop(d.bits);
        d = distTable[d.val + (bits_ & ((1u << (d.op & 0x0F)) - 1))];
      }
      Drop(d.bits);
      if ((d.op & 0xF0) != kOpBase) return false;
      const int distExtra = d.op & 0x0F;
      const unsigned distance = d.val + static_cast<unsigned>(bits_ & ((1u << distExtra) - 1));
      Drop(distExtra);
      if (pad_ && Overrun()) return false;
      // A distance must not reach before the first byte of output. It is tested before MakeRoom,
      // which keeps 32 KB of history, the largest distance the format has.
      if (distance > outPos_) return false;
      if (outCap_ - outPos_ < length && !MakeRoom(length)) return false;
      CopyMatch(length, distance);
      continue;
    }
    if (c.op == kOpEnd) return !Overrun();
    return false;
  }
}

// Decodes the header, then blocks until one is marked last, then compares the trailer. Block type
// 3 is not defined and fails.
bool Inflater::Run() {
  if (!Header()) return false;
  DecodeTable lit, dist;
  lit.entries.reserve(2048);
  dist.entries.reserve(1024);
  for (;;) {
    const unsigned last = Bits(1);
    const unsigned type = Bits(2);
    if (Overrun()) return false;
    bool ok = false;
    if (type == 0)
      ok = Stored();
    else if (type == 1)
      ok = Codes(Fixed().lit, Fixed().dist);
    else if (type == 2)
      ok = Dynamic(lit, dist) && Codes(lit, dist);
    if (!ok) return false;
    if (last) break;
  }
  AlignToByte();
  // Read in two statements because the operands of | have no fixed order of evaluation, and the
  // low half comes first in the stream.
  const std::uint32_t crcLow = Bits(16);
  const std::uint32_t crc = crcLow | (Bits(16) << 16);
  const std::uint32_t lengthLow = Bits(16);
  const std::uint32_t length = lengthLow | (Bits(16) << 16);
  if (Overrun()) return false;
  // Compared modulo 4 GiB, and before FinalCrc, which in a file job passes the remaining bytes on
  // to the output.
  if (length != static_cast<std::uint32_t>(total_ + outPos_)) return false;
  return crc == FinalCrc();
}

class BufferInflater : public Inflater {
 public:
  BufferInflater(std::span<const std::uint8_t> image, std::span<std::uint8_t> output) {
    in_ = image.data();
    inLen_ = image.size();
    out_ = output.data();
    outCap_ = output.size();
  }
  std::size_t Length() const { return outPos_; }

 protected:
  // The whole output is still in the buffer, so one pass at the end is enough.
  std::uint32_t FinalCrc() override { return CrcUpdate(0, out_, outPos_); }
};

}  // namespace

// Returns the unpacked length, or 0 on failure, which includes an output buffer that is too small.
// A stream that unpacks to nothing gives 0 as well.
std::size_t ZIP_GunzipBuffer(std::span<const std::uint8_t> image, std::span<std::uint8_t> output) {
  BufferInflater job(image, output);
  return job.Run() ? job.Length() : 0;
}

// ==== File jobs =====================================================================================

namespace {

constexpr std::size_t kZipInputPiece = 32768;
constexpr std::size_t kZipHistory = 32768;

// Reads the input file in pieces of 32 KB, showing the progress before each
// read; the output window hands its bytes to the output file whenever it
// fills and at the end, keeping the last 32 KB for the distances.
class FileInflater : public Inflater {
 public:
  FileInflater(BufferedFile* input, BufferedFile* output, const UnpackBound* bound)
      : input_(input), output_(output), declared_(bound), inBuffer_(kZipInputPiece + 16), window_(2 * kZipHistory) {
    inputLength_ = FILE_GetLength64(input);
    in_ = inBuffer_.data();
    out_ = window_.data();
    outCap_ = window_.size();
    // Needs inputLength_, so it comes after it is set.
    limit_ = DeclaredLimit();
  }
  bool Finish() { return HandOn() && !failed_ && declared_.Complete(written_); }

 protected:
  bool MoreInput() override {
    if (failed_) return false;
    // Unread bytes would be moved to the front; both callers ask when all input is used, so keep
    // is 0 for them.
    const std::size_t keep = inLen_ - inPos_;
    std::memmove(inBuffer_.data(), inBuffer_.data() + inPos_, keep);
    // Shorter files are left out because the divisor would be 0. With 1000000 bytes the divisor is
    // 5000, and half the file shows as 100.
    if (inputLength_ >= 200) PROGRESS_Set(static_cast<int>(bytesRead_ / (inputLength_ / 200)), "Unzipping...");
    if (PROGRESS_CheckBreak()) {
      PROGRESS_Interrupted();
      failed_ = true;
      return false;
    }
    const long n = FILE_Read(input_, inBuffer_.data() + keep, static_cast<long>(kZipInputPiece));
    // A read error looks like the end of the input: the engine then pads with zeros and fails at
    // the first symbol that needs them.
    if (n <= 0) return false;
    bytesRead_ += static_cast<std::uint64_t>(n);
    inLen_ = keep + static_cast<std::size_t>(n);
    inPos_ = 0;
    return true;
  }
  bool MakeRoom(std::size_t n) override {
    // The bytes must be written before the slide discards them.
    if (!HandOn()) return false;
    if (outPos_ > kZipHistory) {
      const std::size_t shift = outPos_ - kZipHistory;
      std::memmove(out_, out_ + shift, kZipHistory);
      // total_ keeps the position in the whole stream. At outPos_ 65400 the shift is 32632, and
      // outPos_ continues from 32768.
      total_ += shift;
      outPos_ = kZipHistory;
      // What is left in the window has been written already and serves as history.
      handedOn_ = kZipHistory;
    }
    return outCap_ - outPos_ >= n;
  }
  std::uint32_t FinalCrc() override {
    if (!HandOn()) failed_ = true;
    return crc_;
  }

 private:
  // Writes the bytes not yet handed on and adds them to the CRC. The first failure is remembered
  // in failed_, so later calls write nothing and Finish reports it.
  bool HandOn() {
    if (failed_) return false;
    const std::size_t n = outPos_ - handedOn_;
    if (n == 0) return true;
    // A stream that unpacks past the size its trailer declares is refused
    // before the excess reaches the output.
    if (written_ + n > limit_ || !declared_.Admit(out_ + handedOn_, n, written_)) {
      failed_ = true;
      return false;
    }
    written_ += n;
    crc_ = CrcUpdate(crc_, out_ + handedOn_, n);
    if (FILE_Write(output_, out_ + handedOn_, static_cast<long>(n)) != static_cast<long>(n)) {
      failed_ = true;
      return false;
    }
    handedOn_ = outPos_;
    return true;
  }

  // The most the stream may unpack to: the trailer's length, which is the
  // size modulo 4 GiB, raised by whole 4 GiB steps only as far as deflate's
  // greatest ratio (1032:1) lets the input go.
  std::uint64_t DeclaredLimit() {
    constexpr std::uint64_t kStep = 1ull << 32;
    const std::int64_t here = FILE_Tell64(input_);
    std::uint8_t tail[4] = {};
    const auto at = static_cast<std::int64_t>(inputLength_) - 4;
    // 18 bytes are the smallest header and trailer together. The position is restored afterwards
    // because the engine reads on from there.
    const bool read = inputLength_ >= 18 && FILE_Seek64(input_, at) == at && FILE_Read(input_, tail, 4) == 4;
    FILE_Seek64(input_, here < 0 ? 0 : here);
    if (!read) return UINT64_MAX;  // too short to be a stream: the inflater fails on its own
    std::uint64_t limit = LoadU32LE(tail);
    // A 10 MiB input allows about 10.8e9 bytes, so a trailer of 1000 is raised by two steps to
    // 8589935592; a third would exceed that.
    const std::uint64_t most = static_cast<std::uint64_t>(inputLength_) * 1032 + 65536;
    while (limit + kStep <= most) limit += kStep;
    return limit;
  }

  BufferedFile* input_;
  BufferedFile* output_;
  UnpackLimiter declared_;  // the length the content declares of itself
  std::uint64_t limit_ = UINT64_MAX;
  std::uint64_t written_ = 0;
  std::vector<std::uint8_t> inBuffer_;
  std::vector<std::uint8_t> window_;
  std::uint64_t inputLength_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::size_t handedOn_ = 0;
  std::uint32_t crc_ = 0;
  bool failed_ = false;
};

}  // namespace

// Returns 0 on success and -1 on failure. The checksum is known only at the end, so after a
// failure the output file may already hold part of the data.
int ZIP_GunzipFile(BufferedFile* input, BufferedFile* output, const UnpackBound* bound) {
  PROGRESS_StatusText(0, "Unzipping...");
  FileInflater job(input, output, bound);
  const bool ok = job.Run();
  return ok && job.Finish() ? 0 : -1;
}

int ZIP_GunzipFile(BufferedFile* input, BufferedFile* output) { return ZIP_GunzipFile(input, output, nullptr); }

// Start with 0 and pass the result back in to continue over further data.
std::uint32_t ZIP_Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t length) {
  return CrcUpdate(crc, data, length);
}

std::uint32_t IPC_Crc32(const void* message, std::size_t length) {
  // Only the low 16 bits of the length count: 65536 covers no bytes and gives 0, 65541 covers
  // five.
  return CrcUpdate(0, static_cast<const std::uint8_t*>(message), length & 0xFFFF);
}
