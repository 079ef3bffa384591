// Comparator value conversion: the terms of the interned data conditions of
// the on-chip and comparator plans turned into what a comparator takes (a
// value with a lane mask, or exclusive bounds), and conditions rewritten into
// forms a comparator can take.
#include <bit>

#include "emu/emubpmap.h"
#include "emu/emubpnios.h"
#include "emu/emucore.h"

namespace {

constexpr int kNotConvertible = -8;

std::uint64_t Ones(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// The bit offset of a w-byte value at the address inside a bus word of W bits.
int ValueOffset(std::uint32_t width, int busBits, std::uint32_t address) {
  const std::uint32_t bytes = static_cast<std::uint32_t>(busBits) / 8;
  if (bytes == 0) return 0;
  const std::uint32_t position = address % bytes;
  if (EMU_IsLittleEndian()) return static_cast<int>(8 * position);
  const std::int64_t o = 8 * (static_cast<std::int64_t>(bytes) - position - width);
  return o < 0 ? 0 : static_cast<int>(o);
}

std::uint32_t LaneMaskOf(std::uint64_t bits, int laneBits) {
  if (laneBits <= 0) return 0;
  std::uint32_t lanes = 0;
  const std::uint64_t m = Ones(laneBits);
  for (int s = 0, i = 0; s < 32; s += laneBits, ++i)
    if ((bits >> s) & m) lanes |= 1u << i;
  return lanes;
}

BreakpointDataCondition* Record(BreakpointTable& t, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= t.conditions.size()) return nullptr;
  return &t.conditions[static_cast<std::size_t>(index)];
}

}  // namespace

std::uint64_t EMU_RangeMask(std::uint64_t p, std::uint64_t q, bool* exact) {
  const std::uint64_t d = p ^ q;
  if (d == 0) {
    if (exact) *exact = true;
    return 0;
  }
  const int ones = std::countr_one(d);
  if (ones == 64 || (d >> ones) == 0) {
    if (exact) *exact = true;
    return Ones(ones);
  }
  if (exact) *exact = false;
  return Ones(64 - std::countl_zero(d));
}

int EMU_ConvertTerm(BreakpointDataCondition& r, std::size_t index, bool allow, int laneBits, int busBits,
                    std::uint32_t address, std::uint64_t* value, std::uint32_t* laneMask) {
  if (index >= r.terms.size()) return kNotConvertible;
  BreakpointDataTerm& t = r.terms[index];
  const std::uint64_t m = Ones(laneBits);
  if (t.kind != 0) {
    bool exact = false;
    const std::uint64_t mask = EMU_RangeMask(t.a, t.b, &exact);
    if (!exact || (t.a & mask) != 0) {
      if (!allow) return kNotConvertible;
      t.a &= ~mask;
      t.b |= mask;
      return 2;
    }
    t.a &= ~mask;
    t.b = mask;
    t.kind = 0;
  }
  if (laneBits == 0) {
    if (t.b != 0) return kNotConvertible;
    *value = t.a;
    *laneMask = 0;
    return 1;
  }
  std::uint64_t partial = 0;
  for (int s = 0; s < 32; s += laneBits) {
    const std::uint64_t lane = m << s;
    if ((t.b & lane) && (t.b & lane) != lane) partial |= lane;
  }
  if (partial) {
    if (!allow) return kNotConvertible;
    t.a &= ~partial;
    t.b |= partial;
    return 2;
  }
  std::uint64_t a = t.a;
  std::uint64_t b = t.b;
  if (busBits > 0 && 8 * r.width < static_cast<std::uint32_t>(busBits) && r.width != 0) {
    const int valueBits = static_cast<int>(8 * r.width);
    b |= ~Ones(valueBits);
    a &= Ones(valueBits);
    const int offset = ValueOffset(r.width, busBits, address);
    if (offset >= 64) {
      a = 0;
      b = ~0ull;
    } else {
      a <<= offset;
      b = (b << offset) | Ones(offset);
    }
  }
  *value = a;
  *laneMask = LaneMaskOf(b, laneBits);
  return 1;
}

int EMU_ConvertTermToBounds(const BreakpointDataCondition& r, std::size_t index, int laneBits, int busBits,
                            std::uint32_t address, std::uint64_t* lower, std::uint64_t* upper,
                            std::uint32_t* laneMask, int* flags) {
  if (index >= r.terms.size()) return kNotConvertible;
  const BreakpointDataTerm& t = r.terms[index];
  std::uint64_t low;
  std::uint64_t high;
  if (t.kind != 0) {
    low = t.a;
    high = t.b;
  } else {
    if (t.b != 0) return kNotConvertible;
    low = high = t.a;
  }
  int f = 0;
  std::uint64_t dontCare = 0;
  if (busBits > 0 && r.width != 0 && 8 * r.width < static_cast<std::uint32_t>(busBits)) {
    const int valueBits = static_cast<int>(8 * r.width);
    const std::uint64_t vm = Ones(valueBits);
    low &= vm;
    high &= vm;
    if (low == 0) f |= 1;
    if (high == vm) f |= 2;
    low = (low - 1) & vm;
    high = (high + 1) & vm;
    const int offset = ValueOffset(r.width, busBits, address);
    low = offset >= 64 ? 0 : low << offset;
    high = offset >= 64 ? 0 : high << offset;
    dontCare = offset >= 64 ? ~0ull : ~(vm << offset);
  } else {
    if (low == 0) f |= 1;
    if (high == ~0ull) f |= 2;
    low -= 1;
    high += 1;
  }
  *lower = low;
  *upper = high;
  *laneMask = LaneMaskOf(dontCare, laneBits);
  if (flags) *flags = f;
  return 1;
}

BreakpointTable& EMU_GroupOnchipByType(std::uint32_t typeMask) {
  BreakpointTable& plan = EMU_OnchipPlan();
  EMU_MergeOverlaps(plan, typeMask, 0, &EMU_CompareByTypes);
  return plan;
}

int EMU_OnchipValueMask(int index, bool allow, int laneBits, int busBits, std::uint32_t address,
                        std::uint64_t* value, std::uint32_t* laneMask) {
  BreakpointDataCondition* r = Record(EMU_OnchipPlan(), index);
  if (!r || r->terms.size() > 1) return kNotConvertible;
  return EMU_ConvertTerm(*r, 0, allow, laneBits, busBits, address, value, laneMask);
}

int EMU_ComparatorValueMask(int index, bool allow, int laneBits, int busBits, std::uint32_t address,
                            std::uint64_t* value, std::uint32_t* laneMask) {
  BreakpointDataCondition* r = Record(EMU_ComparatorPlan(), index);
  if (!r || r->terms.size() > 1) return kNotConvertible;
  return EMU_ConvertTerm(*r, 0, allow, laneBits, busBits, address, value, laneMask);
}

int EMU_OnchipBounds(int index, int laneBits, int busBits, std::uint32_t address, std::uint64_t* lower,
                     std::uint64_t* upper, std::uint32_t* laneMask, int* flags) {
  BreakpointDataCondition* r = Record(EMU_OnchipPlan(), index);
  if (!r || r->terms.size() > 1 || r->terms.empty() || r->terms[0].kind == 0) return kNotConvertible;
  return EMU_ConvertTermToBounds(*r, 0, laneBits, busBits, address, lower, upper, laneMask, flags);
}

int EMU_ComparatorBounds(int index, int laneBits, int busBits, std::uint32_t address, std::uint32_t* lower,
                         std::uint32_t* upper, std::uint32_t* laneMask, int* flags) {
  BreakpointDataCondition* r = Record(EMU_ComparatorPlan(), index);
  if (!r || r->terms.size() > 1) return kNotConvertible;
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  const int result = EMU_ConvertTermToBounds(*r, 0, laneBits, busBits, address, &lo, &hi, laneMask, flags);
  *lower = static_cast<std::uint32_t>(lo);
  *upper = static_cast<std::uint32_t>(hi);
  return result;
}

int EMU_OnchipConditionWidth(int index) {
  const BreakpointDataCondition* r = Record(EMU_OnchipPlan(), index);
  return r ? static_cast<int>(r->width) : -1;
}

int EMU_OnchipSingleValue(int index) {
  BreakpointDataCondition* r = Record(EMU_OnchipPlan(), index);
  if (!r || r->terms.size() != 1) return 0;
  BreakpointDataTerm& t = r->terms[0];
  if (t.kind == 0 || t.a != t.b) return 0;
  t.kind = 0;
  t.b = 0;
  return 1;
}

int EMU_OnchipNegateOutside(int index) {
  BreakpointDataCondition* r = Record(EMU_OnchipPlan(), index);
  if (!r) return 0;
  if (r->flags & kBpDataNegated) return 1;
  if (r->terms.size() != 2) return 0;
  const BreakpointDataTerm& t0 = r->terms[0];
  const BreakpointDataTerm& t1 = r->terms[1];
  if (t0.kind == 0 || t0.a != 0 || t1.b != ~0ull || t1.kind == 0) return 0;
  BreakpointDataTerm merged{1, t0.b + 1, t1.a - 1};
  r->terms = {merged};
  r->flags |= kBpDataNegated;
  return 1;
}

int EMU_OnchipMakeValueMask(int index) {
  BreakpointDataCondition* r = Record(EMU_OnchipPlan(), index);
  if (!r) return 0;
  if (r->flags & kBpDataNegated) return 1;
  auto block = [](std::uint64_t lo, std::uint64_t hi, BreakpointDataTerm* out) {
    bool exact = false;
    const std::uint64_t mask = EMU_RangeMask(lo, hi, &exact);
    if (!exact || (lo & mask) != 0) return false;
    *out = BreakpointDataTerm{0, lo, mask};
    return true;
  };
  BreakpointDataTerm t;
  if (r->terms.size() == 2) {
    const BreakpointDataTerm& t0 = r->terms[0];
    const BreakpointDataTerm& t1 = r->terms[1];
    if (t0.kind == 0 || t0.a != 0 || t1.b != ~0ull) return 0;
    if (!block(t0.b + 1, t1.a - 1, &t)) return 0;
    r->terms = {t};
    r->flags |= kBpDataNegated;
    return 1;
  }
  if (r->terms.size() != 1 || r->terms[0].kind == 0) return 0;
  const BreakpointDataTerm range = r->terms[0];
  if (block(range.a, range.b, &t)) {
    r->terms = {t};
    return 0;
  }
  if ((range.a == 0 && range.b != ~0ull && block(range.b + 1, ~0ull, &t)) ||
      (range.b == ~0ull && range.a != 0 && block(0, range.a - 1, &t))) {
    r->terms = {t};
    r->flags |= kBpDataNegated;
    return 1;
  }
  return 0;
}
