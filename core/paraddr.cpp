// Address operations of the expression evaluator: comparisons, the range
// constructors "--" and "++", the set operations on address ranges,
// arithmetic with addresses, and the construction of addresses from
// numbers, ranges, class prefixes, segments and bit numbers.
//
// Each operation works on the left-operand record and the current result,
// leaves its outcome in the result and answers a small code that the
// evaluator turns into a parser error.  The address type decides how the
// two halves of an address are treated (space-id, plain, segmented and
// 64-bit types).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/parstate.h"

namespace {

// In address type 7 this access bit selects the segment:offset form, in which the upper 16 offset
// bits hold the segment. Type 5 marks the same form by the absence of the A bit, so the two types
// are tested differently throughout.
constexpr AccessWord kBit21 = 0x200000;
// Room for a left and a right list of 40 elements each plus 8 spare, 88 in all. A union or a
// complement may therefore exceed the limit of 40 while it is being built and is measured
// afterwards.
constexpr int kListMax = 2 * kParAddressRangeMax + 8;

enum class Group { SpaceId, Plain, Segmented, Wide, Unsupported };

// Explicit cases come first, so the range test below catches what is left between 2 and 44. Type
// 3, for instance, is Plain, while 0, 6 and 45 are Unsupported. The wide types are listed one by
// one; another type with bit 7 set is Unsupported.
Group GroupOf(std::uint32_t type) {
  switch (type) {
    case 1: case 12: case 15: case 18: case 20: case 26: case 27: case 32: case 36: case 37:
    case 38: case 40: case 44:
      return Group::SpaceId;
    case 5: case 7:
      return Group::Segmented;
    case 143: case 154:
      return Group::Wide;
    default:
      break;
  }
  if ((type >= 2 && type <= 44) && type != 6) return Group::Plain;
  return Group::Unsupported;
}

bool Supported(std::uint32_t type) { return GroupOf(type) != Group::Unsupported; }

// The segment:offset form: type 5 without the A bit, type 7 with bit 21.
bool SegForm(const ParAddress& a) {
  return (a.type == 5 && !(a.access & kAccessA)) || (a.type == 7 && (a.access & kBit21));
}

std::uint64_t Linear(const ParAddress& a) {
  // Segment times 16 plus offset: 0x1234:0x0010 gives 0x12340 + 0x10 = 0x12350. Different pairs
  // can meet in one linear value (0x1000:0x0010 and 0x1001:0x0000 both give 0x10010), so this
  // value serves for comparing and cannot be turned back into an offset.
  if (SegForm(a)) return ((a.offset >> 16) & 0xFFFF) * 16 + (a.offset & 0xFFFF);
  if (ADR_IsWideType(a.type)) return a.offset;
  return a.offset & 0xFFFFFFFFu;
}

std::uint32_t Space(const ParAddress& a) { return a.access & kAccessSpaceMask; }
std::uint64_t Segment(const ParAddress& a) { return (a.offset >> 16) & 0xFFFF; }

// Check 3 of comparable addresses: space ids, banks and segments, selectors.
bool SameSpace(const ParAddress& a, const ParAddress& b) {
  switch (GroupOf(a.type)) {
    case Group::SpaceId:
    case Group::Wide:
      return Space(a) == Space(b);
    case Group::Segmented:
      // With the A bit set, type 5 has no space to agree on and any pair passes. Without it both
      // the low access word and the segment must match. The form is read from the first address
      // alone; a second address in another form is left to the access-word comparison in
      // Comparable.
      if (a.type == 5) return (a.access & kAccessA) || (Space(a) == Space(b) && Segment(a) == Segment(b));
      if (a.access & kBit21) return Segment(a) == Segment(b);
      return Space(a) == Space(b);
    default:
      return true;
  }
}

AccessWord CompareMask(std::uint32_t type) {
  // The segmented mask leaves out bits 28 and 29 as well as the low word, which SameSpace has
  // already judged by the rules of the form.
  return GroupOf(type) == Group::Segmented ? 0xCFFF0000u : kAccessCompareMask;
}

void TypesArguments(std::uint32_t a, std::uint32_t b) {
  ParHexArgument(0, a);
  ParHexArgument(1, b);
}

// Checks 1 to 4: 0 comparable; 1 types differ; 2 unsupported; 4 spaces
// differ; 3 access words differ.
int Comparable(const ParAddress& a, const ParAddress& b) {
  if (a.type != b.type) {
    TypesArguments(a.type, b.type);
    return 1;
  }
  if (PAR_CheckAddressType(a.type) != 0) return 2;
  // Tested before the access words, so a pair that differs in both is answered with 4. Callers
  // raise codes 1 and 2 for every operator, but pass 3 and 4 through Incompatible, where "==" and
  // "!=" still get an answer.
  if (!SameSpace(a, b)) return 4;
  const AccessWord m = CompareMask(a.type);
  if ((a.access & m) != (b.access & m)) {
    ParHexArgument(0, b.access);
    return 3;
  }
  return 0;
}

bool Relation(int op, std::uint64_t l, std::uint64_t r) {
  switch (op) {
    case kTokLess: return l < r;
    case kTokLessEq: return l <= r;
    case kTokEq: return l == r;
    case kTokNotEq: return l != r;
    case kTokGreaterEq: return l >= r;
    default: return l > r;
  }
}

// An incompatible pair: "==" is false and "!=" true; other comparisons fail.
int Incompatible(int code, int op) {
  if (op == kTokEq || op == kTokNotEq) {
    ParSetBool(g_par.result, op == kTokNotEq);
    return 0;
  }
  return code;
}

// A list of address elements (pairs form intervals).
struct AdrList {
  int n = 0;
  ParAddress e[kListMax];
};

void Load(const ParserResult& r, AdrList& list) {
  // A single address becomes an interval that starts and ends on itself, so the set operations
  // need only one form of input.
  if (r.type == kParTAddress) {
    list.n = 2;
    list.e[0] = list.e[1] = r.Adr();
    return;
  }
  // The count comes from the value bytes, so it is held to 0 to 80 before it is used to fill the
  // fixed array of 88.
  list.n = std::clamp<std::int32_t>(r.Count(), 0, kParAddressRangeMax * 2);
  for (int k = 0; k < list.n; ++k) list.e[k] = r.AdrElem(k);
}

void Store(ParserResult& r, const AdrList& list) {
  // The value area takes (4096 - 8) / 16 = 255 elements, more than a list can hold. The length
  // stored below is 8 bytes for the count and 16 per element, hence the 40 used elsewhere for one
  // interval.
  const int n = std::min(list.n, static_cast<int>((kParValueSize - 8) / kParAdrSize));
  r.type = kParTAddressRange;
  r.SetCount(n);
  for (int k = 0; k < n; ++k) r.SetAdrElem(k, list.e[k]);
  r.length = 8 + 16 * n;
}

// Ends the evaluation with error 377 at the current token. The name and the type in hex fill
// message arguments 0 and 1, so they must be set before the error is raised.
[[noreturn]] void Internal(const char* name, std::uint32_t type) {
  PAR_SetMessageArgument(0, name);
  ParHexArgument(1, type);
  PAR_Error(377, g_par.tokenStart);
}

// Whether space ids of elements must agree on this target.
bool SpacesMatter(const ParAddress& first) {
  const Group g = GroupOf(first.type);
  const AddressTypeDescriptor* d = g_par.descriptor;
  // Without a descriptor the answer is false, and lists are then sorted and merged without
  // comparing space ids.
  return (g == Group::SpaceId || g == Group::Wide) && d && d->spaceIds;
}

// Puts the intervals in ascending order of their start. All elements are first checked against
// element 0, because linear values from different spaces have no common order; a mismatch raises
// an error instead of returning a code.
void SortList(AdrList& list) {
  if (list.n < 2) return;
  const ParAddress& first = list.e[0];
  if (!Supported(first.type)) Internal("PAR_sort_AdrR.i4", first.type);
  for (int k = 0; k < list.n; ++k) {
    const ParAddress& a = list.e[k];
    if (SpacesMatter(first) && Space(a) != Space(first)) Internal("PAR_sort_AdrR.i0", first.type);
    if (first.type == 5 && SegForm(first) && Space(a) != Space(first))
      Internal("PAR_sort_AdrR.i2", first.type);
    if (first.type == 7 && !SegForm(first) && Space(a) != Space(first))
      Internal("PAR_sort_AdrR.i3", first.type);
  }
  // i and j step over whole pairs, and start and end are swapped together, so an interval stays
  // intact. Intervals with equal starts may come in either order, since MergeList keeps the larger
  // end.
  for (int i = 0; i + 1 < list.n; i += 2) {
    for (int j = i + 2; j + 1 < list.n; j += 2) {
      if (Linear(list.e[j]) < Linear(list.e[i])) {
        std::swap(list.e[i], list.e[j]);
        std::swap(list.e[i + 1], list.e[j + 1]);
      }
    }
  }
}

// Joins intervals that overlap or touch, writing the result into the same array. The list must
// already be sorted by start, because each interval is compared only with the last one written.
// The write position stays at or behind the read position, so unread elements are not overwritten.
void MergeList(AdrList& list) {
  if (list.n < 2) return;
  const ParAddress first = list.e[0];
  if (!Supported(first.type)) Internal("PAR_komp_AdrR.i4", first.type);
  const bool spaces = SpacesMatter(first) && !(first.access & kAccessA);
  int out = 0;
  for (int k = 0; k + 1 < list.n; k += 2) {
    const ParAddress& s = list.e[k];
    if (spaces && Space(s) != Space(first)) Internal("PAR_komp_AdrR.i0", first.type);
    if (first.type == 5 && SegForm(first) && Space(s) != Space(first))
      Internal("PAR_komp_AdrR.i1", first.type);
    if (first.type == 7 && !(first.access & kBit21) && Space(s) != Space(first))
      Internal("PAR_komp_AdrR.i2", first.type);
    if (out > 0) {
      ParAddress& end = list.e[out - 1];
      const std::uint64_t curEnd = Linear(end);
      // The first test also guards the subtraction, which is unsigned and would wrap for a start
      // below the current end. A distance of 1 counts as touching: 0x10--0x1F and 0x20--0x2F
      // become 0x10--0x2F.
      if (Linear(s) <= curEnd || Linear(s) - curEnd == 1) {
        // An interval lying wholly inside the previous one must not shorten it, so the end moves
        // only upwards.
        if (Linear(list.e[k + 1]) > curEnd) end = list.e[k + 1];
        continue;
      }
    }
    list.e[out] = s;
    list.e[out + 1] = list.e[k + 1];
    out += 2;
  }
  list.n = out;
}

// Reads the descriptor without a null test; both complement operations check for it before they
// call this.
std::uint64_t LargestOffset(std::uint32_t type) {
  const AddressTypeDescriptor* d = g_par.descriptor;
  if (ADR_IsWideType(type))
    return (static_cast<std::uint64_t>(d->largest64High) << 32) | d->largest64Low;
  return d->largestAddress;
}

// The checks of union and intersection: 0, 3 types, 2 unsupported, 5
// spaces, 4 access words.
int SetChecks(const AdrList& l, const AdrList& r) {
  // Only the first elements are compared, so both lists must be non-empty and each uniform in
  // itself. The codes differ from those of Comparable because 1 is kept for the callers: too long
  // in Unite, empty in Intersect.
  const ParAddress& a = l.e[0];
  const ParAddress& b = r.e[0];
  if (a.type != b.type) {
    TypesArguments(a.type, b.type);
    return 3;
  }
  if (PAR_CheckAddressType(a.type) != 0) return 2;
  if (!SameSpace(a, b)) return 5;
  if ((a.access & kAccessCompareMask) != (b.access & kAccessCompareMask)) {
    ParHexArgument(0, b.access);
    return 4;
  }
  return 0;
}

// Appends the right list to the left one, then sorts and merges: 0x10--0x1F with 0x18--0x2F gives
// 0x10--0x2F. An empty side returns the other unchanged and unchecked. On code 1 the merged list
// is still left in out, which the symmetric difference relies on.
int Unite(const AdrList& l, const AdrList& r, AdrList& out) {
  if (l.n == 0) {
    out = r;
    return 0;
  }
  if (r.n == 0) {
    out = l;
    return 0;
  }
  if (int code = SetChecks(l, r)) return code;
  out.n = 0;
  for (int k = 0; k < l.n; ++k) out.e[out.n++] = l.e[k];
  for (int k = 0; k < r.n && out.n < kListMax; ++k) {
    ParAddress a = r.e[k];
    // Elements from the right side take the access word of the left, so the whole union carries
    // one access word whichever side an interval came from.
    a.access = l.e[0].access;
    out.e[out.n++] = a;
  }
  SortList(out);
  MergeList(out);
  return out.n > kParAddressRangeMax ? 1 : 0;
}

// 0; 1 empty; codes of SetChecks; 6 more than 40 elements.
int Intersect(const AdrList& l, const AdrList& r, AdrList& out) {
  out.n = 0;
  if (l.n == 0 || r.n == 0) return 1;
  if (int code = SetChecks(l, r)) return code;
  int i = 0;
  int j = 0;
  // Walks both lists once, which requires each to be sorted and free of overlaps. For 0x10--0x2F,
  // 0x40--0x4F against 0x20--0x47 the first pass yields 0x20--0x2F and moves the left side on, the
  // second yields 0x40--0x47 and ends the right side.
  while (i + 1 < l.n && j + 1 < r.n) {
    const ParAddress& ls = l.e[i];
    const ParAddress& le = l.e[i + 1];
    const ParAddress& rs = r.e[j];
    const ParAddress& re = r.e[j + 1];
    if (Linear(ls) <= Linear(re) && Linear(rs) <= Linear(le)) {
      if (out.n + 2 > kListMax) return 6;
      out.e[out.n] = Linear(ls) >= Linear(rs) ? ls : rs;
      ParAddress end = Linear(le) <= Linear(re) ? le : re;
      // When the right interval ends first, its offset is used but the access word still comes
      // from the left end, so the end of an overlap has the left operand's access word in both
      // cases.
      if (Linear(le) > Linear(re)) end.access = le.access;
      out.e[out.n + 1] = end;
      out.n += 2;
    }
    // The interval that ends first cannot meet anything later in the other list, so only that side
    // advances. The longer one stays for the next comparison.
    if (Linear(le) <= Linear(re)) {
      i += 2;
    } else {
      j += 2;
    }
  }
  if (out.n == 0) return 1;
  return out.n > kParAddressRangeMax ? 6 : 0;
}

// 0; 1 everything covered; 2 unsupported; 3 no descriptor; 4 more than 40.
int Complement(const AdrList& in, AdrList& out) {
  // Collects the gaps before, between and behind the intervals of a sorted, merged list. On code 4
  // the list in out is complete although it is longer than 40 elements.
  out.n = 0;
  if (in.n < 2) return 1;
  const ParAddress& first = in.e[0];
  if (!Supported(first.type)) return 2;
  if (!g_par.descriptor) return 3;
  const bool seg = SegForm(first);
  // In segment:offset form the complement stays within the segment of the first address:
  // 0x12340010--0x1234001F leaves 0x12340000--0x1234000F and 0x12340020--0x1234FFFF.
  const std::uint64_t base = seg ? (first.offset & 0xFFFF0000u) : 0;
  const std::uint64_t lo = seg ? base : 0;
  const std::uint64_t hi = seg ? base + 0xFFFF : LargestOffset(first.type);
  // The raw offset is used for segmented addresses, not the linear value, because the bounds
  // computed from it are written back as offsets.
  auto offsetOf = [&](const ParAddress& a) { return seg ? a.offset : Linear(a); };
  auto gap = [&](const ParAddress& bound, std::uint64_t from, std::uint64_t to) {
    if (out.n + 2 > kListMax) return;
    ParAddress a = bound;
    a.offset = from;
    ParAddress b = bound;
    b.offset = to;
    out.e[out.n++] = a;
    out.e[out.n++] = b;
  };
  if (offsetOf(first) == lo && offsetOf(in.e[in.n - 1]) >= hi && in.n == 2) return 1;
  // The test also keeps the subtraction from wrapping when the first interval starts at offset 0.
  if (offsetOf(first) > lo) gap(first, lo, offsetOf(first) - 1);
  // k runs over interval ends and k + 1 is the following start. With four elements there is one
  // pass, comparing element 1 with element 2; the last end is handled after the loop.
  for (int k = 1; k + 2 < in.n; k += 2) {
    const std::uint64_t end = offsetOf(in.e[k]);
    const std::uint64_t next = offsetOf(in.e[k + 1]);
    if (next > end + 1) gap(in.e[k], end + 1, next - 1);
  }
  const std::uint64_t last = offsetOf(in.e[in.n - 1]);
  if (last < hi) gap(in.e[in.n - 1], last + 1, hi);
  if (out.n == 0) return 1;
  return out.n > kParAddressRangeMax ? 4 : 0;
}

// Integer arithmetic of the offsets; false for a zero divisor.
bool Arith(int op, std::uint64_t l, std::uint64_t r, std::uint64_t& out) {
  // Unsigned 64-bit arithmetic that wraps; NewOffset cuts the outcome to the address form. The
  // default branch computes a remainder for any other operator, so callers must test KnownOp
  // first.
  switch (op) {
    case kTokPlus: out = l + r; return true;
    case kTokMinus: out = l - r; return true;
    case kTokTimes: out = l * r; return true;
    case kTokDivide:
      if (r == 0) return false;
      out = l / r;
      return true;
    default:
      if (r == 0) return false;
      out = l % r;
      return true;
  }
}

bool KnownOp(int op) {
  return op == kTokPlus || op == kTokMinus || op == kTokTimes || op == kTokDivide || op == kTokRemainder;
}

// The offset of an address after an operation, in its form.
std::uint64_t NewOffset(const ParAddress& a, std::uint64_t value) {
  // The segment is kept and the offset wraps inside it: 0x1234FFFF plus 1 gives 0x12340000, with
  // no carry into the segment. Plain types wrap at 32 bits.
  if (SegForm(a)) return (a.offset & 0xFFFF0000u) | (value & 0xFFFF);
  if (ADR_IsWideType(a.type)) return value;
  return value & 0xFFFFFFFFu;
}

// Arithmetic works on the offset within the segment, unlike Linear, which mixes the segment in.
std::uint64_t OffsetPart(const ParAddress& a) {
  if (SegForm(a)) return a.offset & 0xFFFF;
  if (ADR_IsWideType(a.type)) return a.offset;
  return a.offset & 0xFFFFFFFFu;
}

}  // namespace

// ---- Comparisons -------------------------------------------------------------------------------

int PAR_CompareAddressAddress(int op) {
  const ParAddress l = g_par.operand.Adr();
  const ParAddress r = g_par.result.Adr();
  const int code = Comparable(l, r);
  if (code == 1 || code == 2) return code;
  if (code != 0) return Incompatible(code, op);
  ParSetBool(g_par.result, Relation(op, Linear(l), Linear(r)));
  return 0;
}

namespace {

bool InRange(const ParserResult& r, std::uint64_t a) {
  for (int k = 0; k + 1 < r.Count(); k += 2)
    if (Linear(r.AdrElem(k)) <= a && a <= Linear(r.AdrElem(k + 1))) return true;
  return false;
}

// Compares an address with an address range; rangeLeft tells whether the
// range is the left operand.  The ordering operators look at the range end
// that faces the address; = and != ask whether the address lies inside.
int CompareWithRange(const ParserResult& range, const ParAddress& a, bool rangeLeft, int op) {
  // Copied out because the range may be the current result, which ParSetBool overwrites at the
  // end. All reads of the range must come before that call.
  const ParAddress first = range.AdrElem(0);
  const int code = rangeLeft ? Comparable(first, a) : Comparable(a, first);
  if (code == 1 || code == 2) return code;
  if (code != 0) return Incompatible(code, op);
  const std::uint64_t start = Linear(first);
  // The end of the last interval, so the ordering operators see a sorted list as one block and
  // ignore its gaps. Against 0x10--0x1F, the address 0x1F makes "range <= address" true and "range
  // < address" false.
  const std::uint64_t end = Linear(range.AdrElem(range.Count() - 1));
  const std::uint64_t x = Linear(a);
  bool v;
  switch (op) {
    case kTokLess: v = rangeLeft ? end < x : x < start; break;
    case kTokLessEq: v = rangeLeft ? end <= x : x <= start; break;
    case kTokGreaterEq: v = rangeLeft ? start >= x : x >= end; break;
    case kTokGreater: v = rangeLeft ? start > x : x > end; break;
    case kTokEq: v = InRange(range, x); break;
    default: v = !InRange(range, x); break;
  }
  ParSetBool(g_par.result, v);
  return 0;
}

}  // namespace

int PAR_CompareRangeAddress(int op) {
  return CompareWithRange(g_par.operand, g_par.result.Adr(), true, op);
}

int PAR_CompareAddressRange(int op) {
  return CompareWithRange(g_par.result, g_par.operand.Adr(), false, op);
}

// "<=" compares the two ends and ">=" the two starts, so neither is simply "<" or ">" with
// equality added: 0x10--0x2F <= 0x20--0x2F holds although the ranges overlap.
int PAR_CompareRangeRange(int op) {
  const ParserResult& L = g_par.operand;
  const ParserResult& R = g_par.result;
  const int code = Comparable(L.AdrElem(0), R.AdrElem(0));
  if (code == 1 || code == 2) return code;
  if (code != 0) return Incompatible(code, op);
  const std::uint64_t ls = Linear(L.AdrElem(0));
  const std::uint64_t le = Linear(L.AdrElem(L.Count() - 1));
  const std::uint64_t rs = Linear(R.AdrElem(0));
  const std::uint64_t re = Linear(R.AdrElem(R.Count() - 1));
  bool v;
  switch (op) {
    case kTokLess: v = le < rs; break;
    case kTokLessEq: v = le <= re; break;
    case kTokGreaterEq: v = ls >= rs; break;
    case kTokGreater: v = ls > re; break;
    default: {
      // Equality goes element by element in stored order. The same set written as 0x10--0x1F plus
      // 0x20--0x2F differs from 0x10--0x2F unless both were merged beforehand.
      bool same = L.Count() == R.Count();
      for (int k = 0; same && k < L.Count(); ++k) same = Linear(L.AdrElem(k)) == Linear(R.AdrElem(k));
      v = op == kTokEq ? same : !same;
      break;
    }
  }
  ParSetBool(g_par.result, v);
  return 0;
}

// ---- Range constructors -------------------------------------------------------------------------

namespace {

void StoreInterval(const ParAddress& from, const ParAddress& to) {
  ParserResult& r = g_par.result;
  r.type = kParTAddressRange;
  r.SetCount(2);
  r.SetAdrElem(0, from);
  r.SetAdrElem(1, to);
  r.length = 40;
}

}  // namespace

// Builds "address--address" from two addresses. Answers 1 for an unsupported type, 2 for differing
// types, 5 for differing spaces and 4 for an end below the start; an end equal to the start is
// accepted. The result is left untouched on failure.
int PAR_MakeAddressRange() {
  const ParAddress l = g_par.operand.Adr();
  const ParAddress r = g_par.result.Adr();
  if (PAR_CheckAddressType(l.type) != 0) return 1;
  if (l.type != r.type) {
    TypesArguments(l.type, r.type);
    return 2;
  }
  if (!SameSpace(l, r)) return 5;
  if (Linear(r) < Linear(l)) return 4;
  ParAddress end = r;
  // The class bits of the two addresses are not compared; the end takes them from the start and
  // keeps only its own low word.
  end.access = (l.access & 0xFFFF0000u) | (r.access & kAccessSpaceMask);
  StoreInterval(l, end);
  return 0;
}

// Builds a range whose end is given as a plain number. Code 2 means an end before the start, 3 an
// end outside the reachable space. In segment:offset form the number is an offset in the start's
// segment: 0x1234:0x0010 with 0x20 ends at 0x12340020.
int PAR_MakeAddressRangeToOffset(std::uint64_t endValue) {
  const ParAddress l = g_par.operand.Adr();
  if (PAR_CheckAddressType(l.type) != 0) return 1;
  ParAddress end = l;
  if (SegForm(l)) {
    if (endValue > 0xFFFF) return 3;
    if (endValue < (l.offset & 0xFFFF)) return 2;
    end.offset = (l.offset & 0xFFFF0000u) | endValue;
  } else if (ADR_IsWideType(l.type)) {
    if (endValue < l.offset) return 2;
    end.offset = endValue;
  } else {
    // An end beyond the 32-bit space is refused, not cut.
    if (endValue > 0xFFFFFFFFu) return 3;
    if (endValue < (l.offset & 0xFFFFFFFFu)) return 2;
    end.offset = endValue;
  }
  StoreInterval(l, end);
  return 0;
}

// The length is added to the start and the sum is the inclusive end, so 0x100 with length 0xF
// gives 0x100--0x10F, which is 16 addresses. An end outside the segment or the offset space is
// refused with code 2.
int PAR_MakeAddressRangeByLength(std::uint64_t length) {
  const ParAddress l = g_par.operand.Adr();
  if (PAR_CheckAddressType(l.type) != 0) return 1;
  ParAddress end = l;
  if (SegForm(l)) {
    if (length > 0xFFFF || (l.offset & 0xFFFF) + length > 0xFFFF) return 2;
    end.offset = l.offset + length;
  } else if (ADR_IsWideType(l.type)) {
    // An unsigned sum smaller than its first term has wrapped past 64 bits.
    if (l.offset + length < l.offset) return 2;
    end.offset = l.offset + length;
  } else {
    if (length > 0xFFFFFFFFu || (l.offset & 0xFFFFFFFFu) + length > 0xFFFFFFFFu) return 2;
    end.offset = l.offset + length;
  }
  StoreInterval(l, end);
  return 0;
}

// ---- Set operations -------------------------------------------------------------------------------

void ParAddressToRange(ParserResult& r) {
  if (r.type != kParTAddress) return;
  // The address is copied out first, since the count and the elements are written over the same
  // bytes.
  const ParAddress a = r.Adr();
  r.type = kParTAddressRange;
  r.SetCount(2);
  r.SetAdrElem(0, a);
  r.SetAdrElem(1, a);
  r.length = 40;
}

int PAR_UniteAddressRanges() {
  AdrList l, r, out;
  Load(g_par.operand, l);
  Load(g_par.result, r);
  const int code = Unite(l, r, out);
  if (code == 0) Store(g_par.result, out);
  return code;
}

int PAR_IntersectAddressRanges() {
  AdrList l, r, out;
  Load(g_par.operand, l);
  Load(g_par.result, r);
  const int code = Intersect(l, r, out);
  if (code == 0) Store(g_par.result, out);
  return code;
}

// Computes the union intersected with the complement of the intersection. For 0x10--0x1F and
// 0x18--0x2F the union is 0x10--0x2F, the common part 0x18--0x1F, and the outcome 0x10--0x17 and
// 0x20--0x2F. The hundreds of a code name the failing step: 300 union, 200 intersection, 100
// complement; 104 means too many elements.
int PAR_SymmetricDifferenceAddressRanges() {
  AdrList l, r, u, i, c, out;
  Load(g_par.operand, l);
  Load(g_par.result, r);
  int code = Unite(l, r, u);
  if (code > 1) return 300 + code;
  // A union that is too long is not yet an error, because removing the common part can drop
  // intervals. It is final only when there is no common part and the union itself would be the
  // result.
  const bool unionTooLong = code == 1;
  code = Intersect(l, r, i);
  if (code == 1) {
    if (unionTooLong) return 104;
    Store(g_par.result, u);
    return 0;
  }
  if (code != 0) return 200 + code;
  code = Complement(i, c);
  // Code 4 is let through: an intersection of 40 elements can leave 21 gaps, or 42 elements, which
  // still fit the list. Only the final result has to keep to 40.
  if (code != 0 && code != 4) return 100 + code;
  code = Intersect(u, c, out);
  if (code == 6) return 104;
  // Two equal ranges arrive here with code 1 for an empty outcome and are answered with 201.
  if (code != 0) return 200 + code;
  if (out.n > kParAddressRangeMax) return 104;
  Store(g_par.result, out);
  return 0;
}

int PAR_ComplementAddressRange() {
  AdrList in, out;
  Load(g_par.result, in);
  const int code = Complement(in, out);
  if (code == 0) Store(g_par.result, out);
  return code;
}

// The complement of one address is at most two intervals, so no length check is needed: 0x100
// leaves 0--0xFF and 0x101 up to the largest offset. An address at either bound leaves one
// interval, which also keeps x - 1 and x + 1 from wrapping.
int PAR_ComplementAddress() {
  const ParAddress a = g_par.result.Adr();
  if (!Supported(a.type)) return 2;
  if (!g_par.descriptor) return 3;
  const bool seg = SegForm(a);
  const std::uint64_t lo = seg ? (a.offset & 0xFFFF0000u) : 0;
  const std::uint64_t hi = seg ? lo + 0xFFFF : LargestOffset(a.type);
  const std::uint64_t x = seg ? a.offset : Linear(a);
  AdrList out;
  auto add = [&](std::uint64_t from, std::uint64_t to) {
    ParAddress f = a;
    f.offset = from;
    ParAddress t = a;
    t.offset = to;
    out.e[out.n++] = f;
    out.e[out.n++] = t;
  };
  // An address above the largest offset removes nothing, so the whole space is returned.
  if (x > hi) {
    add(lo, hi);
  } else {
    if (x > lo) add(lo, x - 1);
    if (x < hi) add(x + 1, hi);
  }
  Store(g_par.result, out);
  return 0;
}

void PAR_SortAddressRange() {
  AdrList list;
  Load(g_par.result, list);
  SortList(list);
  Store(g_par.result, list);
}

// Relies on PAR_SortAddressRange having ordered the intervals. Like that function, it turns a
// single address into a range, because Load doubles it and Store writes the range type.
void PAR_MergeAddressRange() {
  AdrList list;
  Load(g_par.result, list);
  MergeList(list);
  Store(g_par.result, list);
}

// ---- Arithmetic -----------------------------------------------------------------------------------

int PAR_AddressArith(int op) {
  const ParAddress l = g_par.operand.Adr();
  const ParAddress r = g_par.result.Adr();
  if (l.type != r.type) {
    TypesArguments(l.type, r.type);
    return 2;
  }
  if (!Supported(l.type)) return 3;
  if (!KnownOp(op)) {
    PAR_SetMessageArgument(0, ADR_IsWideType(l.type) ? "PAR_Adr_Compute_Adr.i1" : "PAR_Adr_Compute_Adr.i0");
    ParHexArgument(1, static_cast<std::uint64_t>(op));
    return -1;
  }
  const std::uint64_t lo = OffsetPart(l);
  const std::uint64_t ro = OffsetPart(r);
  // The difference of two addresses is a distance, so the result is a Hex number. It is not cut to
  // 32 bits: 0x10 minus 0x20 gives 0xFFFFFFFFFFFFFFF0. The other operators yield an address with
  // the left operand's access word.
  if (op == kTokMinus) {
    ParSetInt(g_par.result, kParTHex, lo - ro);
    return 0;
  }
  std::uint64_t v = 0;
  if (!Arith(op, lo, ro, v)) return 1;
  ParAddress out = l;
  out.offset = NewOffset(l, v);
  ParserResult& res = g_par.result;
  res.type = kParTAddress;
  res.SetAdr(out);
  res.length = 16;
  return 0;
}

// The number is the left operand, which matters for minus, divide and remainder: 0x100 minus
// address 0x10 is address 0xF0. The outcome keeps the type and access word of the address. Code 1
// is a zero divisor, 2 an unsupported type, -1 an unknown operator.
int PAR_IntegerAddressArith(int op, std::uint64_t value) {
  const ParAddress a = g_par.result.Adr();
  if (!Supported(a.type)) return 2;
  if (!KnownOp(op)) return -1;
  std::uint64_t v = 0;
  if (!Arith(op, value, OffsetPart(a), v)) return 1;
  ParAddress out = a;
  out.offset = NewOffset(a, v);
  ParserResult& res = g_par.result;
  res.type = kParTAddress;
  res.SetAdr(out);
  res.length = 16;
  return 0;
}

int PAR_AddressIntegerArith(int op, std::uint64_t value) {
  const ParAddress a = g_par.operand.Adr();
  if (!Supported(a.type) || !KnownOp(op)) return -1;
  // Narrow addresses calculate with a 32-bit number. Adding -1 to 0x100 becomes 0x100 +
  // 0xFFFFFFFF, which NewOffset cuts to 0xFF. The cut comes before the zero test in Arith, so
  // 0x100000000 counts as a zero divisor.
  if (!ADR_IsWideType(a.type)) value &= 0xFFFFFFFFu;
  std::uint64_t v = 0;
  if (!Arith(op, OffsetPart(a), value, v)) return 1;
  ParAddress out = a;
  out.offset = NewOffset(a, v);
  ParserResult& res = g_par.result;
  res.type = kParTAddress;
  res.SetAdr(out);
  res.length = 16;
  return 0;
}

// ---- Address construction ---------------------------------------------------------------------------

int PAR_IntegerToAddress(AccessWord classWord) {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  const std::uint32_t type = d->addressType;
  if (PAR_CheckAddressType(type) != 0) return -1;
  ParserResult& r = g_par.result;
  std::uint64_t v = r.I();
  // The same rule as SegForm, applied to the class word because no address exists yet. A bare
  // number has no segment, so 0x12345 becomes offset 0x2345 in segment 0.
  if ((type == 5 && !(classWord & kAccessA)) || (type == 7 && (classWord & kBit21))) v &= 0xFFFF;
  ParAddress a;
  a.type = type;
  a.offset = ADR_IsWideType(type) ? v : (v & 0xFFFFFFFFu);
  a.access = classWord;
  r.type = kParTAddress;
  r.SetAdr(a);
  r.length = 16;
  return 0;
}

int PAR_RangeToAddressRange(AccessWord classWord) {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  const std::uint32_t type = d->addressType;
  if (PAR_CheckAddressType(type) != 0) return 1;
  ParserResult& r = g_par.result;
  const int n = r.Count();
  // A number range can hold 80 elements, an address range only 40, so a longer one is refused
  // before the list is filled.
  if (n > kParAddressRangeMax) return 2;
  // Addresses take 16 bytes and range numbers 8 in the same value area, so converting in place
  // would overwrite numbers not yet read. The list is completed first and stored at the end.
  AdrList list;
  list.n = n;
  const bool cut = (type == 5 && !(classWord & kAccessA)) || (type == 7 && (classWord & kBit21));
  for (int k = 0; k < n; ++k) {
    std::uint64_t v = r.Elem(k);
    if (cut) v &= 0xFFFF;
    ParAddress a;
    a.type = type;
    a.offset = ADR_IsWideType(type) ? v : (v & 0xFFFFFFFFu);
    a.access = classWord;
    list.e[k] = a;
  }
  // Cutting to 16 bits can upset the order. The pairs 0x100--0x1FF and 0x10000--0x100FF become
  // 0x100--0x1FF and 0--0xFF; sorting swaps them and merging joins them to 0--0x1FF.
  if (cut) {
    SortList(list);
    MergeList(list);
  }
  Store(r, list);
  return 0;
}

namespace {

// The class word replaces bits 16-31; what happens to bits 0-15 (space id,
// bank number, selector) depends on the address type.
void ApplyClassTo(ParAddress& a, AccessWord cls, bool element) {
  (void)element;
  const bool classA = (cls & kAccessA) != 0;
  const bool oldA = (a.access & kAccessA) != 0;
  const AccessWord low = a.access & kAccessSpaceMask;
  const AccessWord high = cls & 0xFFFF0000u;
  switch (a.type) {
    case 1: case 12: case 20: case 26: case 27: case 32: case 37: case 38: case 44: case 154:
      // A class with the A bit brings its own low word and drops the old space id; any other class
      // leaves the space id in place.
      a.access = classA ? cls : (high | low);
      return;
    case 15: case 18: case 143:
      // The low word survives only while the A state stays the same. When it changes, the low word
      // comes from the class word.
      a.access = classA == oldA ? (high | low) : cls;
      return;
    case 5:
      if (classA == oldA) {
        a.access = high | low;
      } else {
        a.access = cls;
        // Crossing between the A form and the segment:offset form drops the segment; only the
        // offset within it is kept.
        a.offset &= 0xFFFF;
      }
      return;
    case 7: {
      const bool oldSeg = (a.access & kBit21) != 0;
      const bool newSeg = (cls & kBit21) != 0;
      if (oldA) {
        a.access = cls;
        if (newSeg) a.offset &= 0xFFFF;
      } else if (oldSeg) {
        if (newSeg) {
          a.access = cls;
        } else if (classA) {
          a.access = cls;
          a.offset &= 0xFFFF;
        } else {
          // Leaving the segment:offset form moves the segment into the low access word: offset
          // 0x12340010 becomes low word 0x1234 with offset 0x0010.
          a.access = high | static_cast<AccessWord>((a.offset >> 16) & 0xFFFF);
          a.offset &= 0xFFFF;
        }
      } else if (newSeg) {
        a.access = cls;
        // The reverse move: the low access word becomes the segment, so 0x1234 with offset 0x0010
        // gives 0x12340010. Offset bits 16 to 31 are lost.
        a.offset = (static_cast<std::uint64_t>(low) << 16) | (a.offset & 0xFFFF);
      } else {
        a.access = classA ? cls : (high | low);
      }
      return;
    }
    default:
      a.access = high | low;
      return;
  }
}

bool IsAddressType(const ParserResult& r) {
  return r.type == kParTAddress || r.type == kParTAddressRange;
}

void NoAddressArguments(const ParserResult& r) {
  ParHexArgument(0, r.type);
  PAR_SetMessageArgument(1, "resulttype");
}

// Applies a change to the address or to every element of the range.
template <class Fn>
void ForEachAddress(ParserResult& r, Fn&& fn) {
  // The function works on a copy that is written back afterwards. Its second argument is false for
  // a single address and true for a range element, a difference that PAR_ApplyAbsolute uses for
  // type 7.
  if (r.type == kParTAddress) {
    ParAddress a = r.Adr();
    fn(a, false);
    r.SetAdr(a);
    return;
  }
  for (int k = 0; k < r.Count(); ++k) {
    ParAddress a = r.AdrElem(k);
    fn(a, true);
    r.SetAdrElem(k, a);
  }
}

ParAddress FirstAddress(const ParserResult& r) {
  return r.type == kParTAddress ? r.Adr() : r.AdrElem(0);
}

}  // namespace

// Changes the record it is given, in place. Code 2 means it holds no address, 1 an unsupported
// type; the type is read from the first address only, so the elements of a range must share one
// type.
int PAR_ApplyAccessClass(AccessWord classWord, ParserResult& r) {
  if (!IsAddressType(r)) {
    NoAddressArguments(r);
    return 2;
  }
  if (!Supported(FirstAddress(r).type)) return 1;
  ForEachAddress(r, [&](ParAddress& a, bool element) { ApplyClassTo(a, classWord, element); });
  return 0;
}

// Answers -1 when the class may not be combined with the A bit and puts its name in message
// argument 0. Only address type 32 has such classes. An unsupported type raises an error instead
// of returning.
int PAR_Unvalid_A_AccessMode(std::uint32_t addressType, AccessWord access) {
  if (!Supported(addressType)) Internal("PAR_Unvalid_A_AccessMode: not implemented addresstype", addressType);
  if (addressType != 32) return 0;
  // The mask drops bit 31 and the low word but keeps bit 30, so a listed class with bit 30 added
  // is not matched.
  switch (access & 0x7FFF0000u) {
    case 0x20000: case 0x30000: case 0x40000: case 0xB0000: case 0xC0000: case 0xF0000:
      PAR_SetMessageArgument(0, PAR_Convert_AccessMode_To_String(addressType, access));
      return -1;
    default:
      return 0;
  }
}

int PAR_Unvalid_E_AccessMode(std::uint32_t addressType, AccessWord access) {
  if (!Supported(addressType)) Internal("PAR_Unvalid_E_AccessMode: not implemented addresstype", addressType);
  if (addressType != 32) return 0;
  switch (access & 0x7FFF0000u) {
    case 0xF0000: case 0xE0000: case 0x400E0000:
      PAR_SetMessageArgument(0, PAR_Convert_AccessMode_To_String(addressType, access));
      return -1;
    default:
      return 0;
  }
}

int PAR_ApplyAbsolute(ParserResult& r) {
  if (!IsAddressType(r)) {
    NoAddressArguments(r);
    return 2;
  }
  const ParAddress first = FirstAddress(r);
  if (!Supported(first.type)) {
    ParHexArgument(0, first.type);
    PAR_SetMessageArgument(1, "addresstype");
    return 1;
  }
  // Checked on the first address before anything is changed, so a refused class leaves the whole
  // range as it was.
  if (PAR_Unvalid_A_AccessMode(first.type, first.access) != 0) return 3;
  ForEachAddress(r, [&](ParAddress& a, bool element) {
    switch (a.type) {
      case 1: case 12: case 20: case 26: case 27: case 32: case 37: case 38: case 44: case 143: case 154:
        a.access = (a.access & 0xFFFF0000u) | kAccessA;
        return;
      case 15: case 18:
        // An address that already has the A bit keeps its low word for these types; otherwise the
        // low word is cleared as the bit is set.
        if (!(a.access & kAccessA)) a.access = (a.access & 0xFFFF0000u) | kAccessA;
        return;
      case 5:
        if (!(a.access & kAccessA)) a.offset &= 0xFFFF;
        a.access = (a.access & 0xFFFF0000u) | kAccessA;
        return;
      case 7: {
        const bool seg = (a.access & kBit21) != 0;
        const AccessWord low = a.access & kAccessSpaceMask;
        a.access = ((a.access | kAccessA) & ~(kBit21 | 0x400000u)) & 0xFFFF0000u;
        if (seg) {
          a.offset &= 0xFFFF;
          // A single address taken out of the segment:offset form gets its low word back, while
          // range elements keep it cleared.
          if (!element) a.access |= low;
        }
        return;
      }
      default:
        a.access |= kAccessA;
        return;
    }
  });
  return 0;
}

int PAR_ApplyEmulation(ParserResult& r) {
  if (!IsAddressType(r)) {
    NoAddressArguments(r);
    return 2;
  }
  const ParAddress first = FirstAddress(r);
  if (!Supported(first.type)) {
    ParHexArgument(0, first.type);
    PAR_SetMessageArgument(1, "addresstype");
    return 1;
  }
  if (PAR_Unvalid_E_AccessMode(first.type, first.access) != 0) return 3;
  // Only the E bit is added; offsets, space ids and segments stay as they are, so no distinction
  // by address type is needed.
  ForEachAddress(r, [](ParAddress& a, bool) { a.access |= kAccessE; });
  return 0;
}

// Joins "number:offset", with the number in the left operand and the offset in the result. The
// type decides where the number goes: 0x1234:0x10 gives type 32 a low access word of 0x1234 and
// offset 0x10, while type 5 gets offset 0x12340010. Code 1 is a number above 0xFFFF, 2 an offset
// above 0xFFFF in the segmented case, 3 a type without this form.
int PAR_Combine_Accessmode_Segment_Offset_To_Address(AccessWord classWord) {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  const std::uint32_t type = d->addressType;
  const std::uint64_t number = g_par.operand.I();
  const std::uint64_t offset = g_par.result.I();
  if (number > 0xFFFF) return 1;
  const bool absolute = (classWord & kAccessA) != 0;
  ParAddress a;
  a.type = type;
  switch (type) {
    case 15: case 18: case 143:
      // With the A bit these types accept numbers 0 to 15 only; without it the general limit of
      // 0xFFFF applies.
      if (absolute && number > 15) return 4;
      [[fallthrough]];
    case 1: case 12: case 20: case 26: case 27: case 32: case 36: case 37: case 38: case 40: case 44:
    case 154:
      a.offset = ADR_IsWideType(type) ? offset : (offset & 0xFFFFFFFFu);
      a.access = (classWord & 0xFFFF0000u) | static_cast<AccessWord>(number);
      break;
    case 7:
      // Without bit 21, type 7 treats the number as a selector in the low access word and takes a
      // 32-bit offset. With it, the number is a segment and the case falls into the segmented one
      // below.
      if (!(classWord & kBit21)) {
        a.offset = offset & 0xFFFFFFFFu;
        a.access = (classWord & 0xFFFF0000u) | static_cast<AccessWord>(number);
        break;
      }
      [[fallthrough]];
    case 3: case 5: case 8: case 9: case 10: case 14: case 17:
      if (offset > 0xFFFF) return 2;
      a.offset = number * 65536 + offset;
      a.access = classWord;
      break;
    default:
      PAR_SetMessageArgument(0, "PAR_Combine_Accessmode_Segment_Offset_To_Address");
      ParHexArgument(1, type);
      return 3;
  }
  ParserResult& r = g_par.result;
  r.type = kParTAddress;
  r.SetAdr(a);
  r.length = 16;
  return 0;
}

int PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(AccessWord classWord,
                                                            std::uint64_t bank) {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  const std::uint32_t type = d->addressType;
  // Type 5 alone has room for all three parts: the bank goes into the low access word, the segment
  // into the upper half of the offset. Bank 2, segment 0x1234 and offset 0x10 give low word 2 and
  // offset 0x12340010.
  if (type != 5) {
    PAR_SetMessageArgument(0, "PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address");
    ParHexArgument(1, type);
    return 3;
  }
  const std::uint64_t segment = g_par.operand.I();
  const std::uint64_t offset = g_par.result.I();
  if (bank > 0xFFFF) return 4;
  if (segment > 0xFFFF) return 1;
  if (offset > 0xFFFF) return 2;
  ParAddress a;
  a.type = type;
  a.offset = segment * 65536 + offset;
  a.access = (classWord & 0xFFFF0000u) | static_cast<AccessWord>(bank);
  ParserResult& r = g_par.result;
  r.type = kParTAddress;
  r.SetAdr(a);
  r.length = 16;
  return 0;
}

int PAR_Bitaddress_AccessMode(AccessWord access) {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  if (!Supported(d->addressType))
    Internal("PAR_Bitaddress_AccessMode: not implemented addresstype", d->addressType);
  // True only for type 12 when the access word has class 0x30000 with any low word. Higher bits,
  // such as a set E or A bit above that range, make it false.
  return d->addressType == 12 && access >= 0x30000 && access <= 0x3FFFF ? 1 : 0;
}

AccessWord PAR_Get_BitAccessmode() {
  const AddressTypeDescriptor* d = ParNeedDescriptor();
  if (!Supported(d->addressType))
    Internal("PAR_Get_BitAccessmode: not implemented addresstype", d->addressType);
  // Other types raise an error here, so callers need to know that the target is of type 12 before
  // asking for the class.
  if (d->addressType != 12) Internal("PAR_Get_BitAccessmode: wrong addresstype", d->addressType);
  return 0x30000;
}

int PAR_AddByteAddressToBit() {
  ParserResult& r = g_par.result;
  ParAddress a = r.Adr();
  if (!Supported(a.type)) return 1;
  // Each byte address counts for 16 bit numbers: byte address 0x10 in the left operand and bit 3
  // in the result give 0x103. NewOffset then wraps the sum to the address form.
  a.offset = NewOffset(a, a.offset + 16 * g_par.operand.I());
  r.SetAdr(a);
  return 0;
}

// Gives the segment or space number of the symbol looked up last, so a successful look-up has to
// come first. Plain types have no separate number and answer with their 32-bit address.
std::uint64_t PAR_Get_SegmentAdr() {
  const ParLastSymbol& s = g_par.lastSymbol;
  switch (GroupOf(s.addressType)) {
    case Group::SpaceId:
    case Group::Wide:
      return s.access & kAccessSpaceMask;
    case Group::Plain:
      return s.address & 0xFFFFFFFFu;
    case Group::Segmented:
      // Type 5 returns both parts in one number, the low access word above the segment: 2 and
      // 0x1234 give 0x21234.
      if (s.addressType == 5) return (s.access & kAccessSpaceMask) * 65536ull + ((s.address >> 16) & 0xFFFF);
      return (s.access & kBit21) ? ((s.address >> 16) & 0xFFFF) : (s.access & kAccessSpaceMask);
    default:
      Internal("PAR_Get_SegmentAdr: not implemented addresstype", s.addressType);
  }
}
