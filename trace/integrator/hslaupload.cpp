// The integrator's stream decoders and time conversion (see hslaupload.h).
#include "trace/integrator/hslaupload.h"

#include <cstring>

namespace {

// Bytes needed after a tag byte by its length code (bits 4-5).
constexpr std::array<std::size_t, 4> kTagExtra{0, 1, 2, 3};

// The state the page decoder keeps between records.
struct PageState {
  std::uint32_t a = 0, b = 0, c = 0, t = 0, h = 0;
  std::uint16_t d = 0;
};
// What a back reference restores. T and H are left out because the stream sends T with every
// record and H holds until the next reset code.
struct PageEntry {
  std::uint32_t a = 0, b = 0, c = 0;
  std::uint16_t d = 0;
};

void SetByte(std::uint32_t& word, int index, std::uint8_t value) {
  const int shift = index * 8;
  word = (word & ~(0xFFu << shift)) | std::uint32_t{value} << shift;
}

// Reads the n-byte little-endian low part of T (n = 1, 2 or 4); false at
// the end of the stream.
bool ReadTime(const std::uint8_t*& p, const std::uint8_t* end, std::size_t n, std::uint32_t& t) {
  // The length is tested before a byte is taken, so on false both the stream position and T are as
  // they were.
  if (static_cast<std::size_t>(end - p) < n) return false;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  p += n;
  // Bytes that are not sent keep their old value, with no carry into them: T 0x12345678 with the
  // single byte 0x9A becomes 0x1234569A.
  const std::uint32_t keep = n == 4 ? 0 : (n == 2 ? 0xFFFF0000u : 0xFFFFFF00u);
  t = (t & keep) | v;
  return true;
}

// Transition decoding of the 2 GHz channel bytes: each set bit toggles the
// running level, which starts as bit 0 of the byte before the run.
void TransitionDecode(std::uint8_t* bytes, int first, int last) {
  // The run needs a byte before it, so first must be at least 1. With that byte 0x01 the level
  // starts at 1, and 0x10 decodes to 0xE0: three samples of 1, the toggle at bit 4, then zeros.
  unsigned level = bytes[first - 1] & 1u;
  for (int i = first; i <= last; ++i) {
    std::uint8_t out = 0;
    for (int bit = 7; bit >= 0; --bit) {
      if ((bytes[i] >> bit) & 1u) level ^= 1u;
      out = static_cast<std::uint8_t>(out | level << bit);
    }
    bytes[i] = out;
  }
}

}  // namespace

// The 24-bit counter runs on from record to record and starts at 0 for each stream. A tag whose
// extra bytes are cut off ends the loop, and the records from there on keep their bytes.
int HSLA_DecodeBits(HslaWorkRecord* records, const std::uint8_t* stream, std::size_t length, int count) {
  const std::uint8_t* p = stream;
  const std::uint8_t* const end = stream + length;
  std::uint32_t w = 0;
  int n = 0;
  for (; n < count && p < end; ++n) {
    const std::uint8_t t = *p;
    const std::size_t extra = kTagExtra[(t >> 4) & 3];
    if (static_cast<std::size_t>(end - p) < 1 + extra) break;
    const std::uint32_t low = t & 0xFu;
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < extra; ++i) x |= std::uint32_t{p[1 + i]} << (8 * i);
    // Each length replaces the low bits it carries and keeps those above. Tag 0x95 with the byte
    // 0x3C has length code 1: counter 0x123456 becomes 0x1233C5, and bytes 0-3 of the record
    // become 02 C5 33 12.
    switch (extra) {
      case 0: w = (w & 0xFFFFF0u) | low; break;
      case 1: w = (w & 0xFFF000u) | x << 4 | low; break;
      case 2: w = (w & 0xF00000u) | x << 4 | low; break;
      default: w = (x & 0xFFFFFu) << 4 | low; break;
    }
    p += 1 + extra;
    HSLA_Put32(records[n].data(), w << 8 | t >> 6);
  }
  return n;
}

int HSLA_DecodeRecords(HslaWorkRecord* records, const std::uint8_t* stream, std::size_t length, int count,
                       bool twoGig) {
  const std::uint8_t* p = stream;
  const std::uint8_t* const end = stream + length;
  std::array<std::uint8_t, 32> image{};
  std::array<std::uint8_t, 3> status{};
  int n = 0;
  for (; n < count && p < end; ++n) {
    // Work on copies so that a record cut short by the end of the stream
    // leaves nothing behind.
    const std::uint8_t* q = p;
    const std::uint8_t flags = *q++;
    std::array<std::uint8_t, 4> masks{};
    bool cut = false;
    for (int k = 0; k < 4 && !cut; ++k) {
      if (!(flags & (1u << k))) continue;
      if (q == end) cut = true; else masks[k] = *q++;
    }
    auto nextImage = image;
    auto nextStatus = status;
    for (int k = 0; k < 3 && !cut; ++k) {
      if (!(flags & (0x10u << k))) continue;
      if (q == end) cut = true; else nextStatus[k] = *q++;
    }
    for (int k = 0; k < 4 && !cut; ++k)
      for (int j = 0; j < 8 && !cut; ++j) {
        if (!((masks[k] >> j) & 1u)) continue;
        if (q == end) cut = true; else nextImage[8 * k + j] = *q++;
      }
    if (cut) break;
    p = q;
    // The running image stays in its encoded form, as the next record's changes apply to that; the
    // transition decoding below works on the record's copy.
    image = nextImage;
    status = nextStatus;
    std::uint8_t* r = records[n].data();
    std::memcpy(r + 8, image.data(), image.size());
    r[4] = status[0];
    r[5] = status[1];
    r[6] = status[2];
    // Bits 0-1 are kept from the tag stream, so the tags of these records must be decoded first;
    // the 2 GHz test below reads bit 0 too.
    r[0] = static_cast<std::uint8_t>((r[0] & 0x03u) | (status[2] & 0xFCu));
    if (twoGig && (r[0] & 1u)) {
      TransitionDecode(r, 9, 19);
      TransitionDecode(r, 25, 35);
    }
  }
  return n;
}

int HSLA_DecompressPages(HslaPageRecord* records, const std::uint8_t* stream, std::size_t length, int count) {
  const std::uint8_t* p = stream;
  const std::uint8_t* const end = stream + length;
  PageState s;
  std::array<PageEntry, 64> table{};
  int n = 0;
  while (n < count && p < end) {
    const std::uint8_t k = *p++;
    // This test has to come before the next one, since 0x0F also has both low bits set and would
    // pass as a literal. A reset yields no record.
    if (k == kHslaPageReset) {
      if (end - p < 4) break;
      s = PageState{};
      s.h = HSLA_Get32(p);
      p += 4;
      table.fill(PageEntry{});
      continue;
    }
    if ((k & 3u) == 3u) {
      if (p == end) break;
      const unsigned f = k | unsigned{*p++} << 8;
      // Bytes replaced, in stream order: A 0-3 (bits 4-7), B 0-3 (8-11),
      // C 0-2 (12-14), then C 3 and D 0-1 together (15).
      std::size_t need = 0;
      // Counted up front, so that the replacements below need no end test of their own.
      for (int bit = 4; bit <= 14; ++bit) need += (f >> bit) & 1u;
      if (f & 0x8000u) need += 3;
      if (static_cast<std::size_t>(end - p) < need) break;
      for (int i = 0; i < 4; ++i)
        if (f & (0x10u << i)) SetByte(s.a, i, *p++);
      for (int i = 0; i < 4; ++i)
        if (f & (0x100u << i)) SetByte(s.b, i, *p++);
      for (int i = 0; i < 3; ++i)
        if (f & (0x1000u << i)) SetByte(s.c, i, *p++);
      if (f & 0x8000u) {
        SetByte(s.c, 3, *p++);
        s.d = static_cast<std::uint16_t>(p[0] | p[1] << 8);
        p += 2;
      }
      // A literal overwrites whatever its slot held. D is stored but does not enter the hash: A =
      // 0x01000000 with B and C zero lands in slot 1 for any D.
      table[static_cast<std::size_t>(HSLA_PageHash(s.a, s.b, s.c))] = PageEntry{s.a, s.b, s.c, s.d};
      const std::size_t tn = (k & 0xCu) == 4u ? 2 : (k & 0xCu) == 8u ? 4 : 1;
      if (!ReadTime(p, end, tn, s.t)) break;
    } else {
      // The upper six bits cannot exceed 63, so the index fits the table. Code 0x16 takes entry 5
      // and a 4-byte T.
      const PageEntry& e = table[k >> 2];
      s.a = e.a;
      s.b = e.b;
      s.c = e.c;
      s.d = e.d;
      const std::size_t tn = (k & 3u) == 1u ? 2 : (k & 3u) == 2u ? 4 : 1;
      if (!ReadTime(p, end, tn, s.t)) break;
    }
    std::uint8_t* r = records[n].data();
    HSLA_Put32(r + 0, s.a);
    HSLA_Put32(r + 4, s.b);
    HSLA_Put32(r + 8, s.c);
    HSLA_Put32(r + 12, s.t);
    HSLA_Put32(r + 16, s.h);
    r[20] = static_cast<std::uint8_t>(s.d);
    r[21] = static_cast<std::uint8_t>(s.d >> 8);
    r[22] = 0;
    r[23] = 0;
    ++n;
  }
  return n;
}

void HSLA_Expand2G(const HslaWorkRecord& record, std::uint8_t* samples) {
  for (int j = 0; j < kHslaSubSamples; ++j) {
    const int bit = 7 - j % 8;
    // Channels 2 and 3 have one status bit for 16 samples. Sample 20 takes bit 3 of bytes 10 and
    // 26 and bit 4 of the status bytes.
    const int statusBit = 5 - j / 16;
    samples[j] = static_cast<std::uint8_t>(((record[8 + j / 8] >> bit) & 1u) |
                                           ((record[24 + j / 8] >> bit) & 1u) << 1 |
                                           ((record[4] >> statusBit) & 1u) << 2 |
                                           ((record[5] >> statusBit) & 1u) << 3);
  }
}

std::int64_t HSLA_FourTenths(std::int64_t v) {
  constexpr unsigned __int128 kFourTenths = 0x6666666666666666ull;  // 0.4 x 2^64, truncated
  // Negating as unsigned also covers the smallest 64-bit value. As the factor is cut short, exact
  // products come out one lower: 10 gives 3 and -10 gives -3.
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const auto scaled = static_cast<std::int64_t>(static_cast<std::uint64_t>((magnitude * kFourTenths) >> 64));
  return v < 0 ? -scaled : scaled;
}

std::int64_t HSLA_TicksToTime(std::uint64_t ticks) { return HSLA_FourTenths(static_cast<std::int64_t>(ticks << 7)); }
