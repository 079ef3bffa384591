// The differential download on the host side: page signatures, and the
// difference and full encodings replayed on the old contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "emu/emumem.h"
#include "symbols/load.h"
#include "symbols/loaddiff.h"
#include "tests/support/load_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(g());
  return b;
}

// Code-like contents: words from a small vocabulary, so that a word seldom
// stands alone but 16 bytes in a row are unique.
Bytes CodeLike(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t w = 0x10000000u + (g() % 4096) * 4;
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) b[i + k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  return b;
}

// Replays every chunk on a copy of the old bytes at base.
Bytes Replay(const DiffProgram& p, std::uint32_t base, Bytes memory) {
  for (const DiffProgram::Chunk& c : p.chunks) {
    EXPECT_LE(c.length, p.chunkSize);
    EXPECT_EQ(p.bytes[c.start + c.length - 1], kDiffEnd);
    EXPECT_TRUE(LOAD_DiffReplay(p.bytes.data() + c.start, c.length, base, memory));
  }
  return memory;
}

bool HasSection(const DiffProgram& p, int direction) {
  for (const DiffProgram::Chunk& c : p.chunks)
    if (p.bytes[c.start] == kDiffChunk && p.bytes[c.start + 1] == direction) return true;
  return false;
}

// ---- Signatures ---------------------------------------------------------------------------------

TEST(DiffSignature, AccumulatorsOfAPage) {
  std::uint8_t out[16];
  // Words 0x80000000 and 1, the rest zero: the rotation of r follows bit 31
  // of h as it was before the word.
  Bytes page(kLoadImagePageSize, 0);
  page[3] = 0x80;
  page[4] = 0x01;
  LOAD_DiffSignature(page.data(), true, out);
  const std::uint8_t expected[16] = {0x01, 0, 0, 0x80, 0x01, 0, 0, 0x80, 0, 0, 0, 0, 0x02, 0, 0, 0};
  EXPECT_EQ(Bytes(out, out + 16), Bytes(expected, expected + 16));
  // Read and stored big-endian: the same words, stored the other way round.
  std::reverse(page.begin(), page.begin() + 4);
  std::reverse(page.begin() + 4, page.begin() + 8);
  LOAD_DiffSignature(page.data(), false, out);
  const std::uint8_t big[16] = {0x80, 0, 0, 0x01, 0x80, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x02};
  EXPECT_EQ(Bytes(out, out + 16), Bytes(big, big + 16));
  // A page the image lacks and a zero page: four zero words.
  LOAD_DiffSignature(nullptr, true, out);
  EXPECT_EQ(Bytes(out, out + 16), Bytes(16, 0));
  std::uint8_t command[16];
  LOAD_DiffSignatureCommand(3, 0x10004000, command);
  const std::uint8_t cmd[16] = {0xCE, 3, 0, 0x00, 0x40, 0x00, 0x40, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(command, command + 16), Bytes(cmd, cmd + 16));
}

TEST(DiffSignature, RepliesAreOnlyComparedIntoMarks) {
  // Four pages from 0x10000000; the agent's areas in the third.
  const DiffAreas areas{{0x10008000, 0}, 4096, {0x10009000, 0}, 0x1000, 0xF00, true};
  Bytes host(64);
  for (std::size_t i = 0; i < host.size(); ++i) host[i] = static_cast<std::uint8_t>(i);
  struct Case {
    const char* name;
    Bytes reply;
    std::vector<int> marks;  // per run
    int differs;             // without a run list
  };
  Bytes changed = host;
  changed[17] ^= 1;
  const std::vector<Case> cases = {
      {"equal", host, {0, 2, 0}, 0},
      {"second page differs", changed, {0, 1, 2, 0}, 1},
      {"short reply", Bytes(host.begin(), host.begin() + 40), {0, 2, 1}, 1},
      {"nothing", {}, {1, 2, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DiffPageRun> runs;
    const int n = LOAD_DiffMarkPages(c.reply.data(), c.reply.size(), host.data(), 4, 0x10000000, areas, &runs);
    EXPECT_EQ(n, static_cast<int>(c.marks.size()));
    std::vector<int> marks;
    std::uint32_t next = 0x10000000;
    for (const DiffPageRun& r : runs) {
      marks.push_back(r.mark);
      EXPECT_EQ(r.start, next);
      next += r.length;
    }
    EXPECT_EQ(next, 0x10010000u);
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(LOAD_DiffMarkPages(c.reply.data(), c.reply.size(), host.data(), 4, 0x10000000, areas, nullptr),
              c.differs);
  }
}

// ---- Difference programs ------------------------------------------------------------------------------

struct Pair {
  const char* name;
  Bytes old, now;
  std::uint32_t chunkSize;
  int descending;            // 1: a descending section is expected, 0: none, -1: either
  std::size_t maxProgram;    // the program is at most this long (0: not built)
};

std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  const Bytes base = CodeLike(0x8000, 1);
  pairs.push_back({"unchanged", base, base, 61184, 0, 0});
  {
    Bytes b = base;
    for (std::size_t i = 100; i < b.size(); i += 777) b[i] = static_cast<std::uint8_t>(b[i] + 7);
    for (std::size_t i = 300; i < b.size(); i += 1999) b[i] ^= 0x5A;
    pairs.push_back({"scattered deltas, one repeated", base, b, 61184, 0, 400});
  }
  {
    // Moved up by 100 bytes: 100 new bytes inserted at 0x1000.
    Bytes b(base.begin(), base.begin() + 0x1000);
    const Bytes inserted = Random(100, 2);
    b.insert(b.end(), inserted.begin(), inserted.end());
    b.insert(b.end(), base.begin() + 0x1000, base.end() - 100);
    pairs.push_back({"moved up by 100 bytes", base, b, 61184, 1, 400});
  }
  {
    // Moved down: 100 bytes taken out, zeros at the end.
    Bytes b(base.begin(), base.begin() + 0x2000);
    b.insert(b.end(), base.begin() + 0x2000 + 100, base.end());
    b.resize(base.size(), 0);
    pairs.push_back({"moved down by 100 bytes", base, b, 61184, 0, 400});
  }
  {
    // Descending segments: three insertions of different lengths.
    Bytes b;
    std::size_t from = 0;
    const std::size_t at[] = {0x800, 0x3000, 0x6000};
    const std::size_t len[] = {24, 60, 8};
    for (int k = 0; k < 3; ++k) {
      b.insert(b.end(), base.begin() + static_cast<std::ptrdiff_t>(from), base.begin() + static_cast<std::ptrdiff_t>(at[k]));
      const Bytes ins = Random(len[k], 10 + k);
      b.insert(b.end(), ins.begin(), ins.end());
      from = at[k];
    }
    b.insert(b.end(), base.begin() + static_cast<std::ptrdiff_t>(from), base.end());
    b.resize(base.size());
    pairs.push_back({"descending segments", base, b, 61184, 1, 600});
  }
  {
    // A block of 0x800 bytes moved from 0x1000 to 0x5000, changed bytes in
    // it: both directions in one sub-run.
    Bytes b = base;
    const Bytes block(base.begin() + 0x1000, base.begin() + 0x1800);
    b.erase(b.begin() + 0x1000, b.begin() + 0x1800);
    b.insert(b.begin() + 0x5000, block.begin(), block.end());
    b[0x5010] ^= 1;
    b[0x300] = static_cast<std::uint8_t>(b[0x300] + 3);
    pairs.push_back({"block moved up with changes", base, b, 61184, -1, 0x1000});
  }
  {
    // Long runs of repeated bytes and a stretch of new bytes in small
    // chunks: the program continues across many chunks.
    Bytes b = base;
    std::fill(b.begin() + 0x400, b.begin() + 0xC00, 0xEE);
    const Bytes fresh = Random(0x300, 3);
    std::copy(fresh.begin(), fresh.end(), b.begin() + 0x4000);
    pairs.push_back({"repeats and literals in small chunks", base, b, 120, -1, 0x1400});
  }
  {
    // Everything different: literals all through.
    pairs.push_back({"all new", base, Random(base.size(), 4), 61184, 0, 0x8000 + 1024});
  }
  return pairs;
}

TEST(DiffProgram, ReplayOnTheOldBytesGivesTheNewOnes) {
  constexpr std::uint32_t kBase = 0x10100000;
  for (const Pair& c : Pairs()) {
    SCOPED_TRACE(c.name);
    const std::uint32_t n = static_cast<std::uint32_t>(c.old.size());
    Bytes od = c.old, nw = c.now;
    od.resize(n + 16, 0);
    nw.resize(n + 16, 0);
    DiffProgram p = LOAD_DiffNewProgram(n, c.chunkSize);
    const int built = LOAD_DiffBuildProgram(p, kBase, nw.data(), od.data(), n);
    if (c.maxProgram == 0 && c.old != c.now) {
      EXPECT_EQ(built, 0);
      continue;
    }
    ASSERT_EQ(built, 1);
    EXPECT_LE(p.bytes.size(), std::max<std::size_t>(c.maxProgram, 0));
    if (c.descending >= 0) {
      EXPECT_EQ(HasSection(p, 1), c.descending == 1);
    }
    EXPECT_EQ(Replay(p, kBase, c.old), c.now);
  }
}

TEST(DiffProgram, SegmentsOfABlockMovedUp) {
  // Moved up by 100 bytes: a second segment whose old position lies 100
  // bytes below its new one, so it is copied downwards from the top.
  const Bytes base = CodeLike(0x4000, 7);
  Bytes b(base.begin(), base.begin() + 0x1000);
  b.insert(b.end(), 100, 0x55);
  b.insert(b.end(), base.begin() + 0x1000, base.end() - 100);
  b.resize(0x4000 + 16);
  Bytes a = base;
  a.resize(0x4000 + 16);
  std::vector<DiffSegment> segments;
  ASSERT_TRUE(LOAD_DiffSegments(b.data(), a.data(), 0x4000, segments));
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].newPosition, 0u);
  EXPECT_EQ(segments[1].newPosition - segments[1].oldPosition, 100u);
  EXPECT_EQ(segments[2].newPosition, 0x4000u);
}

TEST(DiffProgram, FullEncodingOfLiteralsAndRepeats) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t chunkSize;
  };
  Bytes mixed = Random(3000, 5);
  std::fill(mixed.begin() + 10, mixed.begin() + 14, 0x00);    // a run of four
  std::fill(mixed.begin() + 100, mixed.begin() + 900, 0xAB);  // longer than 256
  std::fill(mixed.begin() + 2000, mixed.begin() + 2003, 0x11);
  Bytes zeros(0x4000, 0);
  Bytes shortOnes = {1, 2, 2, 2, 2, 3};
  for (const Case& c : {Case{"mixed", mixed, 61184}, Case{"mixed in small chunks", mixed, 64},
                        Case{"one repeated byte", zeros, 61184}, Case{"short", shortOnes, 61184}}) {
    SCOPED_TRACE(c.name);
    const std::uint32_t n = static_cast<std::uint32_t>(c.bytes.size());
    DiffProgram p = LOAD_DiffNewProgram(n * 4, c.chunkSize);
    ASSERT_EQ(LOAD_DiffEncodeFull(p, 0x2000, c.bytes.data(), n), 0);
    LOAD_DiffCloseProgram(p);
    EXPECT_EQ(Replay(p, 0x2000, Random(n, 9)), c.bytes);
  }
  // A page of one value costs a few bytes per 256.
  DiffProgram p = LOAD_DiffNewProgram(0x4000, 61184);
  ASSERT_EQ(LOAD_DiffEncodeFull(p, 0, zeros.data(), 0x4000), 0);
  LOAD_DiffCloseProgram(p);
  EXPECT_LT(p.bytes.size(), 0x4000u / 256 * 3 + 32);
}

TEST(DiffProgram, LiteralsDescendAndAFullListRefuses) {
  const Bytes bytes = Random(700, 6);
  DiffProgram p = LOAD_DiffNewProgram(1 << 20, 100);
  // Written downwards from the top byte.
  ASSERT_EQ(LOAD_DiffEncodeLiteral(p, 0x3000 + 699, bytes.data() + 699, 700, -1), 0);
  LOAD_DiffCloseProgram(p);
  EXPECT_GT(p.chunks.size(), 7u);
  EXPECT_EQ(Replay(p, 0x3000, Bytes(700, 0)), bytes);
  DiffProgram small = LOAD_DiffNewProgram(100, 100);  // room for one chunk
  EXPECT_EQ(LOAD_DiffEncodeLiteral(small, 0x3000, bytes.data(), 700, 1), -1);
}

TEST(DiffReplay, MalformedChunksAreRefused) {
  std::vector<std::uint8_t> memory(64, 0);
  const std::vector<Bytes> bad = {
      {0x00, 0xFF},                                              // code before a section
      {0xCC, 0, 0x00, 0x10, 0, 0, 0, 0x10, 0, 0},                // no end
      {0xCC, 2, 0x00, 0x10, 0, 0, 0, 0x10, 0, 0, 0xFF},          // no direction 2
      {0xCC, 0, 0x30, 0x10, 0, 0, 0, 0x10, 0, 0, 0xC0, 0x20},    // literal past the chunk
      {0xCC, 0, 0x3E, 0x10, 0, 0, 0x3E, 0x10, 0, 0, 0xA0, 1, 2, 3, 0xFF},  // past the memory
      {0xCC, 0, 0x00, 0x10, 0, 0, 0, 0x10, 0, 0, 0xC9, 0xFF},    // unknown code
  };
  for (const Bytes& chunk : bad) EXPECT_FALSE(LOAD_DiffReplay(chunk.data(), chunk.size(), 0x1000, memory));
  // Skips of bytes left in place move nothing: near 2^32 of them take one
  // step, then a literal past the memory is refused.
  const Bytes farSkip = {0xCC, 0, 0x00, 0x10, 0, 0, 0x00, 0x10, 0, 0, 0xC4, 0xF0, 0xFF, 0xFF, 0xFF, 0xA0, 1, 0xFF};
  EXPECT_FALSE(LOAD_DiffReplay(farSkip.data(), farSkip.size(), 0x1000, memory));
  const Bytes farSkipEnd = {0xCC, 0, 0x00, 0x10, 0, 0, 0x00, 0x10, 0, 0, 0xC4, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(LOAD_DiffReplay(farSkipEnd.data(), farSkipEnd.size(), 0x1000, memory));
}

}  // namespace
