// Packing and unpacking of 12-byte and 20-byte record blocks.
#include "trace/core/tracepack.h"

#include "core/host/bytes.h"

namespace {

// An index has six bits, so it fits above the two low bits of an op byte: 4 * 63 + 2 = 254.
constexpr int kTableSize = 64;

// The time coding of an op: 0 unchanged (or advanced by the entry's delta
// for a 12-byte hit), 1 low 16 bits advanced by n, 2 t and h given.
constexpr std::uint8_t kTimeSame = 0, kTimeShort = 1, kTimeFull = 2;

// Packer and unpacker must compute the same slot from the same value and delta, or later hits
// would fetch other entries. Collisions are harmless, because the packer compares the whole entry
// before it emits a hit.
unsigned Index12(std::uint32_t v, std::uint32_t d) {
  const std::uint32_t x = v ^ d ^ (v >> 24) ^ (v >> 12);
  return (x ^ (x >> 6)) & 63u;
}

// Time takes no part in this index, so a repeated triple hits whatever its time.
unsigned Index20(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t x = a ^ b ^ c;
  x ^= x >> 24;
  x ^= x >> 12;
  return (x ^ (x >> 6)) & 63u;
}

// The subtraction wraps, so a time that went backwards normally gives a large difference and
// yields 0. A result of 0 therefore means either "unchanged" or "not expressible as a small
// delta".
std::uint32_t Delta12(std::uint32_t t, std::uint32_t pt) {
  const std::uint32_t d = t - pt;
  return d < 256 ? d : 0;
}

// True when only the low 16 bits of the 64-bit time may differ, which is the condition for the
// short time code.
bool SameHigh(std::uint32_t t, std::uint32_t h, std::uint32_t pt, std::uint32_t ph) {
  return h == ph && (t >> 16) == (pt >> 16);
}

// Bit i is set when byte i differs: 0x1234 after 0 gives mask 3.
unsigned ChangedMask(std::uint32_t v, std::uint32_t previous) {
  const std::uint32_t x = v ^ previous;
  return ((x & 0xFFu) ? 1u : 0u) | ((x & 0xFF00u) ? 2u : 0u) | ((x & 0xFF0000u) ? 4u : 0u) |
         ((x & 0xFF000000u) ? 8u : 0u);
}

std::uint8_t* PutChanged(std::uint8_t* out, std::uint32_t v, unsigned mask) {
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i)) *out++ = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

// Appends the time of a record that is not a 12-byte delta hit; the time code.
std::uint8_t* PutTime(std::uint8_t* out, std::uint32_t t, std::uint32_t h, std::uint32_t pt, std::uint32_t ph,
                      std::uint8_t& code) {
  if (t == pt && h == ph) {
    code = kTimeSame;
  } else if (SameHigh(t, h, pt, ph)) {
    code = kTimeShort;
    // The difference is taken modulo 65536, so small steps back work too: from 0x12400 to 0x12345
    // it stores 0xFF45, and adding that in the low half gives 0x2345 again.
    StoreU16LE(out, static_cast<std::uint16_t>(t - pt));
    out += 2;
  } else {
    code = kTimeFull;
    StoreU32LE(out, t);
    StoreU32LE(out + 4, h);
    out += 8;
  }
  return out;
}

// Reads the packed stream of one block; every read is checked against its end.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> packed) : p_(packed.data()), end_(packed.data() + packed.size()) {}
  bool AtEnd() const { return p_ == end_; }
  // Byte, U16 and U32 do not check for themselves; callers ask Has or AtEnd first, which also
  // keeps p_ from passing end_.
  bool Has(std::size_t n) const { return static_cast<std::size_t>(end_ - p_) >= n; }
  std::uint8_t Byte() { return *p_++; }
  std::uint16_t U16() {
    const std::uint16_t v = LoadU16LE(p_);
    p_ += 2;
    return v;
  }
  std::uint32_t U32() {
    const std::uint32_t v = LoadU32LE(p_);
    p_ += 4;
    return v;
  }
  // The changed bytes of a value over its previous value; false past the end.
  bool Changed(unsigned mask, std::uint32_t& v) {
    // Number of set bits in each mask, which is the number of bytes that follow. Checking them all
    // first leaves v untouched on failure.
    static constexpr std::uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    if (!Has(kBits[mask])) return false;
    for (int i = 0; i < 4; ++i)
      if (mask & (1u << i)) v = (v & ~(0xFFu << (8 * i))) | (static_cast<std::uint32_t>(*p_++) << (8 * i));
    return true;
  }
  // Applies a time code; false past the end or for the code that does not exist.
  bool Time(unsigned code, std::uint32_t& t, std::uint32_t& h) {
    switch (code) {
      case kTimeSame:
        return true;
      case kTimeShort:
        if (!Has(2)) return false;
        // The sum is cut to 16 bits so that no carry reaches the upper half, matching the packer's
        // modulo difference.
        t = (t & 0xFFFF0000u) | ((t + U16()) & 0xFFFFu);
        return true;
      case kTimeFull:
        if (!Has(8)) return false;
        t = U32();
        h = U32();
        return true;
      default:
        return false;
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace

// Returns the bytes written. The caller must provide room for up to 13 bytes per record: op, four
// value bytes and eight time bytes.
std::size_t ANA_PackBlock12(std::uint8_t* out, const std::uint8_t* records, std::size_t n) {
  struct Entry {
    std::uint32_t value, delta;
  };
  // Both directions start from the same zeroed table and zero previous values, so each block
  // unpacks on its own. A first record of all zeros already hits slot 0.
  Entry table[kTableSize] = {};
  std::uint32_t pt = 0, ph = 0, pv = 0;
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < n; ++i, records += 12) {
    const std::uint32_t t = LoadU32LE(records), h = LoadU32LE(records + 4), v = LoadU32LE(records + 8);
    const std::uint32_t d = Delta12(t, pt);
    const unsigned k = Index12(v, d);
    Entry& e = table[k];
    if (e.value == v && e.delta == d) {
      // The one-byte form makes the unpacker add the entry's delta to the low time word only, so
      // the upper 48 bits must be unchanged. With d == 0 the real step may be 256 or more, so the
      // next form stores it explicitly.
      if (SameHigh(t, h, pt, ph) && d != 0) {
        *out++ = static_cast<std::uint8_t>(4 * k);
      } else if (SameHigh(t, h, pt, ph)) {
        *out++ = static_cast<std::uint8_t>(4 * k + 1);
        StoreU16LE(out, static_cast<std::uint16_t>(t - pt));
        out += 2;
      } else {
        *out++ = static_cast<std::uint8_t>(4 * k + 2);
        StoreU32LE(out, t);
        StoreU32LE(out + 4, h);
        out += 8;
      }
    } else {
      e = {v, d};
      const unsigned mask = ChangedMask(v, pv);
      // The op byte is reserved now and filled in last, because the time code is known only after
      // PutTime. Example: a first record with t = 100, h = 0, v = 0x1234 has mask 3 and code 1,
      // giving op 55 and five bytes in all. A second one with t = 200 and the same value hits slot
      // 24 and packs to the single byte 96.
      std::uint8_t* op = out++;
      out = PutChanged(out, v, mask);
      std::uint8_t code = 0;
      out = PutTime(out, t, h, pt, ph, code);
      *op = static_cast<std::uint8_t>(3 + 4 * code + 16 * mask);
    }
    // The previous values advance after hits as well, since masks and times refer to the preceding
    // record, not to the table entry.
    pt = t;
    ph = h;
    pv = v;
  }
  return static_cast<std::size_t>(out - start);
}

// Needs room for up to 22 bytes per record: two op bytes, twelve value bytes and eight time bytes.
std::size_t ANA_PackBlock20(std::uint8_t* out, const std::uint8_t* records, std::size_t n) {
  struct Entry {
    std::uint32_t a, b, c;
  };
  Entry table[kTableSize] = {};
  std::uint32_t pt = 0, ph = 0, pa = 0, pb = 0, pc = 0;
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < n; ++i, records += 20) {
    const std::uint32_t t = LoadU32LE(records), h = LoadU32LE(records + 4);
    const std::uint32_t a = LoadU32LE(records + 8), b = LoadU32LE(records + 12), c = LoadU32LE(records + 16);
    const unsigned k = Index20(a, b, c);
    Entry& e = table[k];
    // The time code goes into the low two bits here. It is at most 2, so a hit cannot be mistaken
    // for a miss, whose low bits are 3.
    if (e.a == a && e.b == b && e.c == c) {
      std::uint8_t* op = out++;
      std::uint8_t code = 0;
      out = PutTime(out, t, h, pt, ph, code);
      *op = static_cast<std::uint8_t>(4 * k + code);
    } else {
      e = {a, b, c};
      const unsigned ma = ChangedMask(a, pa), mb = ChangedMask(b, pb), mc = ChangedMask(c, pc);
      std::uint8_t* op = out;
      // Three 4-bit masks do not fit beside the marker and time code, so a miss takes a second op
      // byte for b and c.
      out += 2;
      op[1] = static_cast<std::uint8_t>(mb + 16 * mc);
      out = PutChanged(out, a, ma);
      out = PutChanged(out, b, mb);
      out = PutChanged(out, c, mc);
      std::uint8_t code = 0;
      out = PutTime(out, t, h, pt, ph, code);
      op[0] = static_cast<std::uint8_t>(3 + 4 * code + 16 * ma);
    }
    pt = t;
    ph = h;
    pa = a;
    pb = b;
    pc = c;
  }
  return static_cast<std::size_t>(out - start);
}

// Returns the number of records, 0 for empty input, or -1 when the stream is cut short, has an
// undefined time code or holds more records than fit. Records unpacked before a failure remain in
// out.
long ANA_UnpackBlock12(std::span<std::uint8_t> out, std::span<const std::uint8_t> packed) {
  struct Entry {
    std::uint32_t value, delta;
  };
  Entry table[kTableSize] = {};
  std::uint32_t t = 0, h = 0, v = 0;
  const std::size_t capacity = out.size() / 12;
  std::uint8_t* o = out.data();
  std::size_t n = 0;
  Input in(packed);
  while (!in.AtEnd()) {
    if (n == capacity) return -1;
    const std::uint8_t op = in.Byte();
    // Kept because Time overwrites t, while the table update below needs the step between the two.
    const std::uint32_t pt = t;
    if ((op & 3) != 3) {
      const Entry& e = table[op >> 2];
      v = e.value;
      // Code 0 on a hit means "add the entry's delta" here, so it must not go through Time, which
      // would leave t unchanged.
      if ((op & 3) == kTimeSame) t = pt + e.delta;
      else if (!in.Time(op & 3u, t, h)) return -1;
    } else {
      if (!in.Changed(op >> 4, v) || !in.Time((op >> 2) & 3u, t, h)) return -1;
      // Only misses write the table, exactly as in the packer, so both tables stay in step.
      table[Index12(v, Delta12(t, pt))] = {v, Delta12(t, pt)};
    }
    StoreU32LE(o, t);
    StoreU32LE(o + 4, h);
    StoreU32LE(o + 8, v);
    o += 12;
    ++n;
  }
  return static_cast<long>(n);
}

long ANA_UnpackBlock20(std::span<std::uint8_t> out, std::span<const std::uint8_t> packed) {
  struct Entry {
    std::uint32_t a, b, c;
  };
  Entry table[kTableSize] = {};
  std::uint32_t t = 0, h = 0, a = 0, b = 0, c = 0;
  const std::size_t capacity = out.size() / 20;
  std::uint8_t* o = out.data();
  std::size_t n = 0;
  Input in(packed);
  while (!in.AtEnd()) {
    if (n == capacity) return -1;
    const std::uint8_t op = in.Byte();
    if ((op & 3) != 3) {
      // Unlike the 12-byte form, code 0 on a hit means an unchanged time, so all three codes go
      // through Time.
      const Entry& e = table[op >> 2];
      a = e.a;
      b = e.b;
      c = e.c;
      if (!in.Time(op & 3u, t, h)) return -1;
    } else {
      if (!in.Has(1)) return -1;
      const std::uint8_t op2 = in.Byte();
      // The order of these calls is the order of the bytes in the stream, and the first failure
      // stops further reading.
      if (!in.Changed(op >> 4, a) || !in.Changed(op2 & 15u, b) || !in.Changed(op2 >> 4, c) ||
          !in.Time((op >> 2) & 3u, t, h))
        return -1;
      table[Index20(a, b, c)] = {a, b, c};
    }
    StoreU32LE(o, t);
    StoreU32LE(o + 4, h);
    StoreU32LE(o + 8, a);
    StoreU32LE(o + 12, b);
    StoreU32LE(o + 16, c);
    o += 20;
    ++n;
  }
  return static_cast<long>(n);
}
