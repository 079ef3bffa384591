// Expression operators: what each operator does with each pair of operand
// types in the evaluating pass, which result types the checking pass
// derives from the sets of possible operand types, and which error number
// a refused combination raises.  Also the range lists: sorted lists of
// 64-bit intervals with their set operations.
//
// The left operand is in g_par.operand, the right one in g_par.result; the
// outcome replaces the result.  Errors about the left operand are raised at
// the operator, errors about the right operand at the position behind it.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/host/math64.h"
#include "core/parstate.h"

namespace {

// Applies one operator to g_par.operand and g_par.result and leaves the outcome in g_par.result.
// ParBinary, ParPrefix and ParRangeOperator are the entries; each asks ParChecking and then runs
// either a Check function, which combines the f_types bit sets, or an Eval function, which works
// on the type codes and values. The two sides have to agree: a type that an Eval function can
// produce should be in the set of its Check partner. Refused input leaves through Fail, which does
// not return. Integer ranges are computed in local RangeList copies and written back last, because
// the result is also the right operand.
constexpr std::uint32_t B = kParBoolean;
constexpr std::uint32_t BIN = kParBinary;
constexpr std::uint32_t HEX = kParHex;
constexpr std::uint32_t INT = kParInteger;
constexpr std::uint32_t FLT = kParFloat;
constexpr std::uint32_t ASC = kParAscii;
constexpr std::uint32_t STR = kParString;
constexpr std::uint32_t RNG = kParRange;
constexpr std::uint32_t ADR = kParAddress;
constexpr std::uint32_t ADRR = kParAddressRange;
constexpr std::uint32_t TIM = kParTime;
constexpr std::uint32_t TIMR = kParTimeRange;
constexpr std::uint32_t MSK = kParBitmask;
constexpr std::uint32_t INTK = kParIntKinds;
// Contains RNG, unlike IsNumber, which tests the code of a single evaluated value and leaves
// ranges out.
constexpr std::uint32_t NUM = BIN | HEX | INT | FLT | ASC | RNG;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// The code relies on this never returning: switch cases that end in Fail have no break, and some
// variables are unset on the paths that fail.
[[noreturn]] void Fail(int number, const char* position) { PAR_Error(number, position); }

// Both are references to the shared parser state. Writing through R() destroys the right operand,
// so its values have to be read before that.
ParserResult& L() { return g_par.operand; }
ParserResult& R() { return g_par.result; }

bool IsInt(std::uint32_t code) {
  return code == kParTBinary || code == kParTHex || code == kParTInteger || code == kParTAscii;
}
bool IsNumber(std::uint32_t code) { return IsInt(code) || code == kParTFloat; }

// Ranks the integer kinds for mixed operands: Ascii, Binary, Hex, then everything else, which is
// Integer for the codes that IsInt accepts. StrengthSet repeats this order as a table, and the two
// must stay in step.
int Strength(std::uint32_t code) {
  switch (code) {
    case kParTAscii: return 0;
    case kParTBinary: return 1;
    case kParTHex: return 2;
    default: return 3;
  }
}
// The result kind of a mixed pair: Ascii with Hex gives Hex, Binary with Integer gives Integer.
std::uint32_t Stronger(std::uint32_t a, std::uint32_t b) { return Strength(a) >= Strength(b) ? a : b; }

std::int64_t S64(std::uint64_t v) { return static_cast<std::int64_t>(v); }

SoftFloat AsFloat(const ParserResult& r) {
  return r.type == kParTFloat ? r.F() : MATH_Int64ToFloat(S64(r.I()));
}

void SetType(std::uint32_t code, std::uint64_t v) { ParSetInt(R(), code, v); }

// A float as a 64-bit integer inside the signed 32-bit range.
std::int64_t ToInt32Range(const ParserResult& r, const char* position) {
  // Only floats are held to the 32-bit limits; an integer such as 0x100000000 passes unchanged.
  if (r.type != kParTFloat) return S64(r.I());
  return ParFloatToInt32(r.F(), position);
}

// The time that a float of units gives, rounded; "##PAR_372" beyond 64 bits.
std::int64_t FloatToTime(const SoftFloat& f, const char* position) {
  // Infinities and NaNs are refused first, because the magnitude test below cannot be relied on to
  // catch a NaN.
  if (MATH_FloatIsInf(f) || f.cls == kFloatNaN || f.cls == kFloatSNaN) Fail(372, position);
  const SoftFloat limit = MATH_FloatLdexp(63, MATH_UIntToFloat(1));
  // The magnitude must be strictly below 2^63, so a float of exactly -2^63 is refused too,
  // although it would fit.
  if (!MATH_FloatLess(MATH_FloatAbs(f), limit)) Fail(372, position);
  return MATH_FloatRoundToInt64(f);
}

// ---- Range lists --------------------------------------------------------------------------------

constexpr int kWork = 2 * kParRangeMax + 4;

// Intervals as pairs of inclusive unsigned bounds. n counts bounds, not intervals, so two
// intervals mean n = 4, and entries from n on are not initialised. Between operations the list is
// sorted by lower bound and free of overlaps; Intersect and Complement depend on that. The size
// leaves room for the bounds of two full operands and two more intervals.
struct RangeList {
  int n = 0;
  std::uint64_t e[kWork];
};

void LoadRange(const ParserResult& r, RangeList& list) {
  if (r.type == kParTRange) {
    // Clamps a bad count to the array and clears the lowest bit, so that a last bound without a
    // partner is dropped.
    list.n = std::clamp<std::int32_t>(r.Count(), 0, kParRangeMax) & ~1;
    for (int k = 0; k < list.n; ++k) list.e[k] = r.Elem(k);
  } else {
    // A single value v becomes the interval v..v, which lets integers and ranges share the set
    // operations.
    list.n = 2;
    list.e[0] = list.e[1] = r.I();
  }
}

void StoreRange(ParserResult& r, const RangeList& list) {
  // Bounds beyond kParRangeMax would be cut off here without an error, so callers whose list can
  // grow compare it with kParRangeLimit first.
  const int n = std::min(list.n, kParRangeMax);
  r.type = kParTRange;
  r.SetCount(n);
  for (int k = 0; k < n; ++k) r.SetElem(k, list.e[k]);
  // Eight bytes for the count and eight for each bound: two intervals have n = 4 and length 40.
  r.length = 8 + 8 * n;
}

// The order matters, since the merge looks only at the last interval it has written and would miss
// overlaps in an unsorted list.
void SortMerge(RangeList& list) {
  PAR_RangeSort(list.e, list.n);
  list.n = PAR_RangeMerge(list.e, list.n);
}

void Append(RangeList& list, std::uint64_t from, std::uint64_t to) {
  // A full list drops the interval without notice. Union stays clear of this, as two loaded
  // operands bring at most 2 * kParRangeMax bounds.
  if (list.n + 2 > kWork) return;
  list.e[list.n++] = from;
  list.e[list.n++] = to;
}

// Collects the intervals of both operands and leaves overlaps to SortMerge: 1..5 with 4..8 gives
// 1..8.
void Union(const RangeList& l, const RangeList& r, RangeList& out) {
  out.n = 0;
  for (int k = 0; k + 1 < l.n; k += 2) Append(out, l.e[k], l.e[k + 1]);
  for (int k = 0; k + 1 < r.n; k += 2) Append(out, r.e[k], r.e[k + 1]);
  SortMerge(out);
}

void Intersect(const RangeList& l, const RangeList& r, RangeList& out) {
  out.n = 0;
  int i = 0;
  int j = 0;
  // Walks both sorted lists once. {1..5, 8..9} with {4..8} first gives 4..5, then steps left
  // because 5 <= 8, gives 8..8 and ends when the right list runs out.
  while (i + 1 < l.n && j + 1 < r.n) {
    const std::uint64_t from = std::max(l.e[i], r.e[j]);
    const std::uint64_t to = std::min(l.e[i + 1], r.e[j + 1]);
    if (from <= to) Append(out, from, to);
    // The interval that ends first cannot meet anything further on in the other list, so that side
    // moves on.
    if (l.e[i + 1] <= r.e[j + 1]) {
      i += 2;
    } else {
      j += 2;
    }
  }
}

// Emits the gaps between the intervals: 3..5 gives 0..2 and 6..kAll. An empty list gives the whole
// 64-bit space, and the whole space gives an empty list, which callers have to expect.
void Complement(const RangeList& in, RangeList& out) {
  out.n = 0;
  std::uint64_t next = 0;  // the first value not yet covered
  bool open = true;        // values from `next` on are not yet covered
  for (int k = 0; k + 1 < in.n; k += 2) {
    if (open && in.e[k] > next) Append(out, next, in.e[k] - 1);
    // Stops before kAll + 1 would wrap to 0 and make the whole space look uncovered again.
    if (in.e[k + 1] == kAll) {
      open = false;
      break;
    }
    next = in.e[k + 1] + 1;
  }
  if (open) Append(out, next, kAll);
}

// Takes the union without the common part. For 1..5 and 4..8 the union is 1..8 and the common part
// 4..5; its complement is 0..3 and 6..kAll, and the outcome 1..3 and 6..8.
void SymmetricDifference(const RangeList& l, const RangeList& r, RangeList& out) {
  RangeList u, i, c;
  Union(l, r, u);
  Intersect(l, r, i);
  if (i.n == 0) {
    out = u;
    return;
  }
  Complement(i, c);
  Intersect(u, c, out);
}

// Adds n to both bounds, or subtracts it, modulo 2^64. An interval that wraps as a whole stays in
// one piece: kAll-1..kAll moved up by 2 becomes 0..1. Moved up by 1 it becomes kAll..0 and is
// split into kAll..kAll and 0..0.
void Shift(RangeList& list, std::uint64_t n, bool up) {
  RangeList out;
  for (int k = 0; k + 1 < list.n; k += 2) {
    const std::uint64_t lo = up ? list.e[k] + n : list.e[k] - n;
    const std::uint64_t hi = up ? list.e[k + 1] + n : list.e[k + 1] - n;
    if (lo <= hi) {
      Append(out, lo, hi);
    } else {
      // The interval crosses the end of the 64-bit space: split it.
      Append(out, lo, kAll);
      Append(out, 0, hi);
    }
  }
  // Wrapped intervals land at the wrong end of the list and split halves may touch their
  // neighbours, so order and merging have to be restored.
  SortMerge(out);
  list = out;
}

void ByLength(std::uint64_t a, std::uint64_t b, RangeList& out) {
  out.n = 0;
  // A distance of kAll, which is also what -1 turns into, covers the whole space from any start.
  // Without this case a = 6 would give the two touching intervals 0..5 and 6..kAll.
  if (b == kAll) {
    Append(out, 0, kAll);
    return;
  }
  const std::uint64_t e = a + b;
  if (e < a) {
    Append(out, 0, e);
    Append(out, a, kAll);
  } else {
    Append(out, a, e);
  }
}

// A reversed pair does not fail but runs round the end of the 64-bit space: 10 to 5 gives 0..5 and
// 10..kAll.
void FromTo(std::uint64_t a, std::uint64_t b, RangeList& out) {
  out.n = 0;
  // Tested first, because 6 to 5 closes the circle and has to become one interval instead of two
  // that touch. With b = kAll the sum wraps to 0, so 0 to kAll lands here as well.
  if (a == b + 1) {
    Append(out, 0, kAll);
  } else if (b < a) {
    Append(out, 0, b);
    Append(out, a, kAll);
  } else {
    Append(out, a, b);
  }
}

// ---- Logical operators -----------------------------------------------------------------------------

struct LogicalErrors {
  // The first row serves LogicalEval, the other two LogicalCheck. ErrorsOf fills the fields by
  // position, so reordering them would silently change the error numbers.
  int rightOfBool, rightOfInt, rightOfAddress, left;
  int checkLeft, checkRight;
  int boolAndInt, boolOnly, boolAddress, addressOnly, intOnly, intAddress;
};

const LogicalErrors& ErrorsOf(int op) {
  static constexpr LogicalErrors kOr{201, 202, 326, 203, 203, 284, 323, 201, 324, 326, 202, 325};
  static constexpr LogicalErrors kXor{204, 205, 333, 206, 206, 285, 330, 204, 331, 333, 205, 332};
  static constexpr LogicalErrors kAnd{207, 208, 337, 209, 209, 286, 334, 207, 335, 337, 208, 336};
  return op == kTokLogOr ? kOr : (op == kTokLogXor ? kXor : kAnd);
}

// Turns the code of an address range helper into an error number; 0 means success. Each of the
// three operators has its own numbering, so the same code can mean different errors: 1 is 321
// after "or" but 318 after "and". Codes outside the tables give 377.
void AddressSetCode(int op, int code, const char* position) {
  if (code == 0) return;
  if (op == kTokLogOr) {
    static constexpr int kErr[] = {0, 321, 327, 301, 295, 342};
    Fail(code >= 1 && code <= 5 ? kErr[code] : 377, position);
  }
  if (op == kTokLogAnd) {
    static constexpr int kErr[] = {0, 318, 319, 301, 295, 342, 321};
    Fail(code >= 1 && code <= 6 ? kErr[code] : 377, position);
  }
  // Only the symmetric difference gets here, because both branches above end in Fail.
  switch (code) {
    case 101: case 201: Fail(318, position);
    case 102: case 202: case 302: Fail(319, position);
    case 103: Fail(320, position);
    case 104: case 206: Fail(321, position);
    case 203: case 303: Fail(301, position);
    case 204: case 304: Fail(295, position);
    case 205: case 305: Fail(342, position);
    default: Fail(377, position);
  }
}

// The left operand picks the family, and the right one must belong to it. Booleans give a Boolean,
// but integers count as sets of values and give a range, so two equal integers joined by "and"
// yield a one-value range, not TRUE. Addresses are left to the PAR_ helpers, which get no
// arguments and report only a code.
void LogicalEval(int op, const char* opPos, const char* rightPos) {
  const LogicalErrors& e = ErrorsOf(op);
  const std::uint32_t lt = L().type;
  const std::uint32_t rt = R().type;
  if (lt == kParTBoolean) {
    if (rt != kParTBoolean) Fail(e.rightOfBool, rightPos);
    const bool a = L().I() != 0;
    const bool b = R().I() != 0;
    ParSetBool(R(), op == kTokLogOr ? (a || b) : (op == kTokLogXor ? a != b : (a && b)));
    return;
  }
  if (IsInt(lt) || lt == kParTRange) {
    if (!(IsInt(rt) || rt == kParTRange)) Fail(e.rightOfInt, rightPos);
    RangeList l, r, out;
    LoadRange(L(), l);
    LoadRange(R(), r);
    if (op == kTokLogOr) {
      Union(l, r, out);
    } else if (op == kTokLogXor) {
      SymmetricDifference(l, r, out);
    } else {
      Intersect(l, r, out);
    }
    // Disjoint operands of "and", such as 1 and 2, and equal operands of the exclusive "or" leave
    // nothing, which is an error instead of an empty range.
    if (out.n == 0) Fail(283, opPos);
    // Has to stand before StoreRange, which would shorten a list that is too long.
    if (out.n > kParRangeLimit) Fail(313, opPos);
    StoreRange(R(), out);
    return;
  }
  if (lt == kParTAddress || lt == kParTAddressRange) {
    if (!(rt == kParTAddress || rt == kParTAddressRange)) Fail(e.rightOfAddress, rightPos);
    int code;
    if (op == kTokLogOr) {
      code = PAR_UniteAddressRanges();
    } else if (op == kTokLogAnd) {
      code = PAR_IntersectAddressRanges();
    } else {
      code = PAR_SymmetricDifferenceAddressRanges();
    }
    AddressSetCode(op, code, opPos);
    return;
  }
  Fail(e.left, opPos);
}

std::uint32_t LogicalCheck(int op, std::uint32_t l, std::uint32_t r, const char* opPos,
                           const char* rightPos) {
  const LogicalErrors& e = ErrorsOf(op);
  constexpr std::uint32_t kInts = INTK | RNG;
  constexpr std::uint32_t kAdr = ADR | ADRR;
  if (!(l & (B | kInts | kAdr))) Fail(e.checkLeft, opPos);
  if (!(r & (B | kInts | kAdr))) Fail(e.checkRight, rightPos);
  // Each family that both sides may belong to adds its result type, so the set can hold several
  // types. Integers give RNG and addresses ADRR, as in LogicalEval.
  std::uint32_t res = 0;
  if ((l & B) && (r & B)) res |= B;
  if ((l & kInts) && (r & kInts)) res |= RNG;
  if ((l & kAdr) && (r & kAdr)) res |= ADRR;
  if (res) return res;
  // Here the two sides share no family, so the error number follows from what the left side could
  // be. A left set with all three families cannot occur, since the right side would have matched
  // one of them.
  const bool lb = l & B;
  const bool li = l & kInts;
  const bool la = l & kAdr;
  if (lb) Fail(li ? e.boolAndInt : (la ? e.boolAddress : e.boolOnly), rightPos);
  Fail(!li ? e.addressOnly : (la ? e.intAddress : e.intOnly), rightPos);
}

// ---- Bitwise operators -------------------------------------------------------------------------------

void BitwiseErrors(int op, int& right, int& left) {
  // The numbers come in pairs, the right operand's first: 210 and 211, 212 and 213, 214 and 215.
  right = op == kTokOr ? 210 : (op == kTokXor ? 212 : 214);
  left = right + 1;
}

std::uint64_t BitOp(int op, std::uint64_t a, std::uint64_t b) {
  return op == kTokOr ? (a | b) : (op == kTokXor ? (a ^ b) : (a & b));
}

void BitwiseEval(int op, const char* opPos, const char* rightPos) {
  int rightErr, leftErr;
  BitwiseErrors(op, rightErr, leftErr);
  const std::uint32_t lt = L().type;
  const std::uint32_t rt = R().type;
  // Bitmasks are accepted for "or" and "and" but not for the exclusive "or"; BitwiseCheck keeps
  // the same rule.
  const bool masks = op != kTokXor;
  if (!(IsInt(lt) || (masks && lt == kParTBitmask))) Fail(leftErr, opPos);
  if (!(IsInt(rt) || (masks && rt == kParTBitmask))) Fail(rightErr, rightPos);
  if (IsInt(lt) && IsInt(rt)) {
    SetType(Stronger(lt, rt), BitOp(op, L().I(), R().I()));
    return;
  }
  std::uint64_t v, m;
  if (lt == kParTBitmask && rt == kParTBitmask) {
    // Word 0 of a bitmask holds the fixed bits and word 1 marks the open ones. The formulas below
    // expect value bits to be 0 where the mask bit is set.
    const std::uint64_t v1 = L().Word2(0), m1 = L().Word2(1);
    const std::uint64_t v2 = R().Word2(0), m2 = R().Word2(1);
    if (op == kTokAnd) {
      v = v1 & v2;
      // A bit stays open if it is open on one side and either open or 1 on the other. A fixed 0 on
      // either side decides the bit, so it is not open.
      m = (m1 & v2) | (m1 & m2) | (m2 & v1);
    } else {
      v = v1 | v2;
      // With "or" a fixed 1 on either side decides the bit, so the open bits are cleared there.
      m = (m1 | m2) & ~v1 & ~v2;
    }
  } else {
    // The integer acts as a mask without open bits. For value 0100, mask 0011 and x = 0110, "and"
    // gives value 0100 and mask 0010, while "or" gives value 0110 and mask 0001.
    const ParserResult& mask = lt == kParTBitmask ? L() : R();
    const std::uint64_t x = lt == kParTBitmask ? R().I() : L().I();
    const std::uint64_t mv = mask.Word2(0), mm = mask.Word2(1);
    if (op == kTokAnd) {
      v = mv & x;
      m = mm & x;
    } else {
      v = mv | x;
      m = mm & ~x;
    }
  }
  // The mask operand may be this same record, so v and m have to be complete before anything is
  // written.
  ParserResult& r = R();
  r.type = kParTBitmask;
  // Clears the value bits below open positions, which keeps the form that the next mask operation
  // expects.
  r.SetWord2(0, v & ~m);
  r.SetWord2(1, m);
  r.length = 16;
}

// The stronger integer kinds that pairs of the two sets give.
std::uint32_t StrengthSet(std::uint32_t l, std::uint32_t r, bool asciiGivesInteger) {
  static constexpr std::uint32_t kOrder[] = {ASC, BIN, HEX, INT};
  std::uint32_t res = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(l & kOrder[i])) continue;
    for (int j = 0; j < 4; ++j) {
      if (!(r & kOrder[j])) continue;
      // Serves the additive operators, where two characters give an Integer as in AdditiveEval;
      // the other callers keep ASC for that pair.
      if (i == 0 && j == 0 && asciiGivesInteger) {
        res |= INT;
      } else {
        // The table rises in strength, so the larger index is the stronger kind: {ASC, HEX} with
        // {BIN} gives {BIN, HEX}.
        res |= kOrder[std::max(i, j)];
      }
    }
  }
  return res;
}

std::uint32_t BitwiseCheck(int op, std::uint32_t l, std::uint32_t r, const char* opPos,
                           const char* rightPos) {
  int rightErr, leftErr;
  BitwiseErrors(op, rightErr, leftErr);
  const std::uint32_t allowed = INTK | (op != kTokXor ? MSK : 0);
  if (!(l & allowed)) Fail(leftErr, opPos);
  if (!(r & allowed)) Fail(rightErr, rightPos);
  std::uint32_t res = StrengthSet(l, r, false);
  // A bitmask is possible as soon as one side may be one and the other may be a bitmask or an
  // integer. Pairs of integers are already covered by StrengthSet.
  if (op != kTokXor && (((l & MSK) && (r & (INTK | MSK))) || ((r & MSK) && (l & INTK)))) res |= MSK;
  return res;
}

// ---- Comparisons ------------------------------------------------------------------------------------

bool IntRelation(int op, std::int64_t a, std::int64_t b) {
  // Plain integers compare as signed, so -1 is below 0 here, while the range comparisons are
  // unsigned and see -1 as the largest value.
  switch (op) {
    case kTokLess: return a < b;
    case kTokLessEq: return a <= b;
    case kTokEq: return a == b;
    case kTokNotEq: return a != b;
    case kTokGreaterEq: return a >= b;
    default: return a > b;
  }
}

bool ValueInRange(const ParserResult& r, std::uint64_t v) {
  for (int k = 0; k + 1 < r.Count(); k += 2)
    if (r.Elem(k) <= v && v <= r.Elem(k + 1)) return true;
  return false;
}

// A value against a range (value on the left).
bool ValueRange(int op, std::uint64_t v, const ParserResult& r) {
  // The outer bounds stand for the whole list when ordering; this needs a sorted range with at
  // least one interval.
  const std::uint64_t first = r.Elem(0);
  const std::uint64_t last = r.Elem(r.Count() - 1);
  switch (op) {
    case kTokEq: return ValueInRange(r, v);
    case kTokNotEq: return !ValueInRange(r, v);
    case kTokLess: return v < first;
    // "Less or equal" asks that no element lies below the value: 3 <= 3..8 holds, 5 <= 3..8 does
    // not.
    case kTokLessEq: return v <= first;
    case kTokGreaterEq: return v >= last;
    default: return v > last;
  }
}

// A range against a value (range on the left).
bool RangeValue(int op, const ParserResult& r, std::uint64_t v) {
  const std::uint64_t first = r.Elem(0);
  const std::uint64_t last = r.Elem(r.Count() - 1);
  switch (op) {
    case kTokEq: return ValueInRange(r, v);
    case kTokNotEq: return !ValueInRange(r, v);
    // Mirrors ValueRange with the sides exchanged: 1..5 < 6 holds because the last element is
    // below 6.
    case kTokLess: return last < v;
    case kTokLessEq: return last <= v;
    case kTokGreaterEq: return first >= v;
    default: return first > v;
  }
}

bool RangeRange(int op, const ParserResult& l, const ParserResult& r) {
  const std::uint64_t lf = l.Elem(0), ll = l.Elem(l.Count() - 1);
  const std::uint64_t rf = r.Elem(0), rl = r.Elem(r.Count() - 1);
  switch (op) {
    case kTokLess: return ll < rf;
    // The strict relations need ranges that do not meet, whereas "<=" compares only the upper ends
    // and ">=" only the lower ones: 2..8 <= 5..9 holds because 8 <= 9, despite the overlap.
    case kTokLessEq: return ll <= rl;
    case kTokGreaterEq: return lf >= rf;
    case kTokGreater: return lf > rl;
    default: {
      bool same = l.Count() == r.Count();
      // Compares bound by bound, so equal sets are recognised only if both lists are sorted and
      // merged alike.
      for (int k = 0; same && k < l.Count(); ++k) same = l.Elem(k) == r.Elem(k);
      return op == kTokEq ? same : !same;
    }
  }
}

// A float operand against a range: converted to an integer first.
std::uint64_t FloatForRange(const ParserResult& r, const char* position) {
  const SoftFloat f = r.F();
  const SoftFloat lo = MATH_IntToFloat(std::numeric_limits<std::int32_t>::min());
  const SoftFloat hi = MATH_IntToFloat(std::numeric_limits<std::int32_t>::max());
  if (MATH_FloatLess(f, lo) || MATH_FloatLess(hi, f)) Fail(306, position);
  // A negative float becomes a large unsigned value, like a negative integer in the same place:
  // -1.0 turns into 2^64 - 1.
  return static_cast<std::uint64_t>(MATH_FloatToI64(f));
}

// Compares only the bits that the mask leaves fixed: value 0x10 with mask 0x0F matches 0x10 to
// 0x1F.
bool MaskEquals(std::uint64_t x, const ParserResult& mask) {
  const std::uint64_t m = mask.Word2(1);
  return (x & ~m) == (mask.Word2(0) & ~m);
}

// Times compare as signed numbers; a time range has its start in word 0 and its end in word 1. The
// three mixed forms are written out one by one, since the operator is not symmetric.
bool TimeCompare(int op, const ParserResult& l, const ParserResult& r) {
  const bool lr = l.type == kParTTimeRange;
  const bool rr = r.type == kParTTimeRange;
  if (!lr && !rr) return IntRelation(op, S64(l.I()), S64(r.I()));
  if (!lr) {
    const std::int64_t t = S64(l.I()), from = S64(r.Word2(0)), to = S64(r.Word2(1));
    switch (op) {
      case kTokEq: return from <= t && t <= to;
      case kTokNotEq: return !(from <= t && t <= to);
      case kTokLess: return t < from;
      // Looser than the rule for integer ranges: the time may lie inside the range, so with 3..8
      // both 5 <= range and 5 >= range hold.
      case kTokLessEq: return t <= to;
      case kTokGreaterEq: return t >= from;
      default: return t > to;
    }
  }
  if (!rr) {
    const std::int64_t t = S64(r.I()), from = S64(l.Word2(0)), to = S64(l.Word2(1));
    switch (op) {
      case kTokEq: return from <= t && t <= to;
      case kTokNotEq: return !(from <= t && t <= to);
      case kTokLess: return to < t;
      // The counterpart of the case above: the start of the range is enough for "<=" and its end
      // for ">=".
      case kTokLessEq: return from <= t;
      case kTokGreaterEq: return to >= t;
      default: return from > t;
    }
  }
  const std::int64_t lf = S64(l.Word2(0)), lt = S64(l.Word2(1));
  const std::int64_t rf = S64(r.Word2(0)), rt = S64(r.Word2(1));
  switch (op) {
    case kTokEq: return lf == rf && lt == rt;
    case kTokNotEq: return !(lf == rf && lt == rt);
    case kTokLess: return lt < rf;
    case kTokLessEq: return lt <= rt;
    case kTokGreaterEq: return lf >= rf;
    default: return lf > rt;
  }
}

void AddressCompareCode(int code, const char* position) {
  switch (code) {
    case 0: return;
    case 1: Fail(278, position);
    case 2: Fail(224, position);
    case 3: Fail(295, position);
    default: Fail(342, position);
  }
}

bool EqualityOp(int op) { return op == kTokEq || op == kTokNotEq; }

// Branches on the left type, then on the right one. Most branches leave their answer in v, which
// is stored at the very end, because r still holds the right operand until then.
void CompareEval(int op, const char* opPos, const char* rightPos) {
  ParserResult& l = L();
  ParserResult& r = R();
  const std::uint32_t lt = l.type;
  const std::uint32_t rt = r.type;
  bool v = false;
  if (lt == kParTBoolean) {
    if (rt != kParTBoolean) Fail(409, rightPos);
    if (!EqualityOp(op)) Fail(408, opPos);
    // Comparing the equality with "op is ==" gives the answer for both operators: for "!=" the
    // second part is false, which inverts the first.
    v = ((l.I() != 0) == (r.I() != 0)) == (op == kTokEq);
  } else if (IsInt(lt) || lt == kParTFloat || lt == kParTRange) {
    if (IsNumber(lt) && IsNumber(rt)) {
      if (IsInt(lt) && IsInt(rt)) {
        v = IntRelation(op, S64(l.I()), S64(r.I()));
      } else {
        const SoftFloat a = AsFloat(l);
        const SoftFloat b = AsFloat(r);
        // PAR_CompareFloats receives only the operator, so both operands are first put into the
        // shared records as floats; either one may have been an integer.
        l.SetF(a);
        r.SetF(b);
        v = PAR_CompareFloats(op) != 0;
      }
    } else if (IsNumber(lt) && rt == kParTRange) {
      // A float left operand is converted first and can fail there, at the operator position;
      // integers go in unchanged.
      const std::uint64_t x = lt == kParTFloat ? FloatForRange(l, opPos) : l.I();
      v = ValueRange(op, x, r);
    } else if (lt == kParTRange && IsNumber(rt)) {
      const std::uint64_t x = rt == kParTFloat ? FloatForRange(r, rightPos) : r.I();
      v = RangeValue(op, l, x);
    } else if (lt == kParTRange && rt == kParTRange) {
      v = RangeRange(op, l, r);
    } else if (IsInt(lt) && rt == kParTBitmask) {
      if (!EqualityOp(op)) Fail(388, opPos);
      v = MaskEquals(l.I(), r) == (op == kTokEq);
    } else {
      Fail(IsInt(lt) ? 389 : 217, rightPos);
    }
  } else if (lt == kParTString) {
    if (rt != kParTString) Fail(218, rightPos);
    v = PAR_CompareStrings(op) != 0;
  } else if (lt == kParTAddress || lt == kParTAddressRange) {
    int code;
    if (rt == kParTAddress) {
      code = lt == kParTAddress ? PAR_CompareAddressAddress(op) : PAR_CompareRangeAddress(op);
    } else if (rt == kParTAddressRange) {
      code = lt == kParTAddress ? PAR_CompareAddressRange(op) : PAR_CompareRangeRange(op);
    } else {
      Fail(307, rightPos);
    }
    AddressCompareCode(code, opPos);
    // Returns without ParSetBool, so the outcome of an address comparison is whatever the helper
    // has left in the shared state.
    return;
  } else if (lt == kParTTime || lt == kParTTimeRange) {
    if (rt != kParTTime && rt != kParTTimeRange) Fail(216, rightPos);
    v = TimeCompare(op, l, r);
  } else if (lt == kParTBitmask) {
    if (!IsInt(rt)) Fail(390, rightPos);
    if (!EqualityOp(op)) Fail(388, opPos);
    v = MaskEquals(r.I(), l) == (op == kTokEq);
  } else {
    Fail(225, opPos);
  }
  ParSetBool(r, v);
}

std::uint32_t CompareCheck(std::uint32_t l, std::uint32_t r, const char* opPos, const char* rightPos) {
  constexpr std::uint32_t kAdr = ADR | ADRR;
  constexpr std::uint32_t kTime = TIM | TIMR;
  // The operator is not known here, so an ordering of Booleans passes this check and is refused
  // only by CompareEval with 408.
  const bool valid = ((l & NUM) && (r & (NUM | MSK))) || ((l & STR) && (r & STR)) ||
                     ((l & kAdr) && (r & kAdr)) || ((l & kTime) && (r & kTime)) ||
                     ((l & MSK) && (r & INTK)) || ((l & B) && (r & B));
  if (valid) return B;
  const bool n = l & NUM, s = l & STR, a = l & kAdr, t = l & kTime, m = l & MSK, b = l & B;
  // Left sides without a comparable type other than Boolean: with Boolean the right operand is at
  // fault (409), without it the left one is (225).
  if (!n && !s && !a && !t && !m) Fail(b ? 409 : 225, b ? rightPos : opPos);
  struct Pair {
    int leftNotBool, rightNotBool;
  };
  Pair p;
  if (n) {
    static constexpr Pair kNum[8] = {{389, 417}, {354, 416}, {309, 415}, {355, 414},
                                     {308, 413}, {356, 412}, {287, 411}, {357, 410}};
    // The index packs the other possible left types: String 4, Address 2, Time 1. A left set of
    // INT and STR picks entry 4, hence error 308, or 413 if it may also be Boolean.
    p = kNum[(s ? 4 : 0) | (a ? 2 : 0) | (t ? 1 : 0)];
  } else {
    // Indexed by String, Address, Time, Bitmask.
    static constexpr Pair kOther[16] = {
        {225, 409}, {390, 432}, {216, 431}, {391, 430}, {307, 429}, {392, 428}, {351, 427}, {393, 426},
        {218, 425}, {394, 424}, {352, 423}, {395, 422}, {310, 421}, {396, 420}, {353, 419}, {397, 418}};
    p = kOther[(s ? 8 : 0) | (a ? 4 : 0) | (t ? 2 : 0) | (m ? 1 : 0)];
  }
  Fail(b ? p.rightNotBool : p.leftNotBool, rightPos);
}

// ---- Additive -----------------------------------------------------------------------------------------

void AddressWithNumber(int op, bool addressLeft, const char* opPos, const char* rightPos) {
  // Used for additive and multiplicative operators alike. The number may stand on either side, so
  // the position for a conversion error follows it, while the helper's code 1 is reported behind
  // the operator in both cases.
  const ParserResult& number = addressLeft ? R() : L();
  const std::uint64_t value =
      static_cast<std::uint64_t>(ToInt32Range(number, addressLeft ? rightPos : opPos));
  if (addressLeft) {
    const int code = PAR_AddressIntegerArith(op, value);
    if (code == 1) Fail(233, rightPos);
    if (code != 0) Fail(224, opPos);
  } else {
    const int code = PAR_IntegerAddressArith(op, value);
    if (code == 1) Fail(233, rightPos);
    if (code != 0) Fail(224, opPos);
  }
}

void AddressWithAddress(int op, const char* opPos, const char* rightPos) {
  const int code = PAR_AddressArith(op);
  switch (code) {
    case 0: return;
    case 1: Fail(233, rightPos);
    case 2: Fail(278, opPos);
    case 3: Fail(224, opPos);
    default: Fail(377, opPos);
  }
}

void AdditiveEval(int op, const char* opPos, const char* rightPos) {
  ParserResult& l = L();
  ParserResult& r = R();
  const std::uint32_t lt = l.type;
  const std::uint32_t rt = r.type;
  const bool plus = op == kTokPlus;
  if (IsInt(lt) && IsInt(rt)) {
    // Unsigned arithmetic wraps modulo 2^64, where signed overflow would be undefined behaviour.
    const std::uint64_t v = plus ? l.I() + r.I() : l.I() - r.I();
    // Two characters give a number: 'A' + 'A' is the Integer 130.
    SetType(lt == kParTAscii && rt == kParTAscii ? kParTInteger : Stronger(lt, rt), v);
    return;
  }
  if (IsNumber(lt) && IsNumber(rt)) {
    const SoftFloat a = AsFloat(l);
    const SoftFloat b = AsFloat(r);
    // The subtraction helper takes the right operand first, so the exchanged order is needed.
    ParSetFloat(r, plus ? MATH_FloatAdd(a, b) : MATH_FloatSub(b, a));
    return;
  }
  if (IsNumber(lt) && rt == kParTAddress) return AddressWithNumber(op, false, opPos, rightPos);
  if (lt == kParTAddress && IsNumber(rt)) return AddressWithNumber(op, true, opPos, rightPos);
  if (lt == kParTAddress && rt == kParTAddress) return AddressWithAddress(op, opPos, rightPos);
  if (lt == kParTAscii && rt == kParTString) {
    if (!plus) Fail(227, rightPos);
    return PAR_StringPrependChar(opPos);
  }
  if (lt == kParTString && (rt == kParTAscii || rt == kParTString)) {
    if (!plus) Fail(230, rightPos);
    if (rt == kParTAscii) return PAR_StringAppendChar(opPos);
    return PAR_StringConcat(opPos);
  }
  if (lt == kParTTime && rt == kParTTime) {
    std::int64_t v;
    // Times do not wrap like integers: a result outside the signed 64 bits raises 372.
    const bool overflow = plus ? __builtin_add_overflow(S64(l.I()), S64(r.I()), &v)
                               : __builtin_sub_overflow(S64(l.I()), S64(r.I()), &v);
    if (overflow) Fail(372, opPos);
    SetType(kParTTime, static_cast<std::uint64_t>(v));
    return;
  }
  // No rule has matched, so the right type does not suit the left one and the left type picks the
  // number. Only a left type without any additive meaning is reported at the operator.
  switch (lt) {
    case kParTBinary: case kParTHex: case kParTInteger: Fail(226, rightPos);
    case kParTFloat: Fail(229, rightPos);
    case kParTAscii: Fail(228, rightPos);
    case kParTString: Fail(231, rightPos);
    case kParTAddress: Fail(303, rightPos);
    case kParTTime: Fail(370, rightPos);
    default: Fail(232, opPos);
  }
}

std::uint32_t AdditiveCheck(int op, std::uint32_t l, std::uint32_t r, const char* opPos,
                            const char* rightPos) {
  constexpr std::uint32_t kAllowed = INTK | FLT | STR | ADR | TIM;
  const bool plus = op == kTokPlus;
  if (!(l & kAllowed)) Fail(232, opPos);
  if (!(r & kAllowed)) Fail(228, rightPos);
  std::uint32_t res = StrengthSet(l, r, true);
  if (((l & FLT) && (r & (INTK | FLT))) || ((r & FLT) && (l & INTK))) res |= FLT;
  if (((l & (INTK | FLT)) && (r & ADR)) || ((l & ADR) && (r & (INTK | FLT)))) res |= ADR;
  // The sum of two addresses stays an address, but their difference counts as a Hex number.
  if ((l & ADR) && (r & ADR)) res |= plus ? ADR : HEX;
  if (plus && (((l & ASC) && (r & STR)) || ((l & STR) && (r & (ASC | STR))))) res |= STR;
  if ((l & TIM) && (r & TIM)) res |= TIM;
  if (res) return res;
  // An empty set means that no pair fits. The order of these tests decides which error wins when
  // the left side has several possible types, with strings before times.
  if (!plus && (l & ASC) && (r & STR)) Fail(227, rightPos);
  if (l & STR) Fail((r & (ASC | STR)) ? 230 : 231, rightPos);
  // 370 is for a left side that can only be a time; if it could also be something else, 371
  // follows.
  if ((l & kAllowed) == TIM) Fail(370, rightPos);
  Fail((l & TIM) ? 371 : 229, rightPos);
}

// ---- Multiplicative ---------------------------------------------------------------------------------

void MultiplicativeEval(int op, const char* opPos, const char* rightPos) {
  ParserResult& l = L();
  ParserResult& r = R();
  const std::uint32_t lt = l.type;
  const std::uint32_t rt = r.type;
  if (IsInt(lt) && IsInt(rt)) {
    const std::uint64_t a = l.I();
    const std::uint64_t b = r.I();
    std::uint64_t v;
    if (op == kTokTimes) {
      // The low 64 bits of a product are the same for signed and unsigned operands, so the
      // unsigned form serves both and wraps.
      v = a * b;
    } else {
      if (b == 0) Fail(233, rightPos);
      if (S64(b) == -1) {
        // INT64_MIN / -1 wraps to INT64_MIN; any remainder by -1 is 0.
        v = op == kTokDivide ? 0 - a : 0;
      } else {
        // Division is signed and truncates: -7 / 2 gives -3. MATH_Mod64 takes the divisor first.
        v = op == kTokDivide ? static_cast<std::uint64_t>(S64(a) / S64(b))
                             : static_cast<std::uint64_t>(MATH_Mod64(S64(b), S64(a)));
      }
    }
    SetType(Stronger(lt, rt), v);
    return;
  }
  if (IsNumber(lt) && IsNumber(rt)) {
    if (op == kTokRemainder) {
      // The remainder has no float form: both sides become integers and the result is an Integer.
      // The zero test comes after the conversion because a small divisor such as 0.25 turns into
      // 0.
      const std::int64_t a = lt == kParTFloat ? MATH_FloatToI64(l.F()) : S64(l.I());
      const std::int64_t b = rt == kParTFloat ? MATH_FloatToI64(r.F()) : S64(r.I());
      if (b == 0) Fail(233, rightPos);
      SetType(kParTInteger, b == -1 ? 0 : static_cast<std::uint64_t>(MATH_Mod64(b, a)));
      return;
    }
    const SoftFloat a = AsFloat(l);
    const SoftFloat b = AsFloat(r);
    if (op == kTokDivide && MATH_FloatIsZero(b)) Fail(233, rightPos);
    ParSetFloat(r, op == kTokTimes ? MATH_FloatMul(a, b) : MATH_FloatDiv(b, a));
    return;
  }
  if (IsNumber(lt) && rt == kParTAddress) return AddressWithNumber(op, false, opPos, rightPos);
  if (lt == kParTAddress && IsNumber(rt)) return AddressWithNumber(op, true, opPos, rightPos);
  if (lt == kParTAddress && rt == kParTAddress) return AddressWithAddress(op, opPos, rightPos);
  // Stands before the other time rules, so the code for a left time below has to deal only with
  // times and divide.
  if (lt == kParTTime && op == kTokRemainder) Fail(400, opPos);
  if (IsNumber(lt) && rt == kParTTime) {
    if (op != kTokTimes) {
      if (IsInt(lt)) Fail(404, rightPos);
      Fail(406, rightPos);
    }
    std::int64_t v;
    if (lt == kParTFloat) {
      v = FloatToTime(MATH_FloatMul(l.F(), MATH_Int64ToFloat(S64(r.I()))), opPos);
    } else if (__builtin_mul_overflow(S64(l.I()), S64(r.I()), &v)) {
      Fail(372, opPos);
    }
    SetType(kParTTime, static_cast<std::uint64_t>(v));
    return;
  }
  if (lt == kParTTime) {
    const std::int64_t t = S64(l.I());
    if (IsNumber(rt)) {
      std::int64_t v;
      if (rt == kParTFloat) {
        const SoftFloat f = r.F();
        if (op == kTokDivide && MATH_FloatIsZero(f)) Fail(233, rightPos);
        const SoftFloat tf = MATH_Int64ToFloat(t);
        v = FloatToTime(op == kTokTimes ? MATH_FloatMul(tf, f) : MATH_FloatDiv(f, tf), opPos);
      } else {
        const std::int64_t n = S64(r.I());
        if (op == kTokTimes) {
          if (__builtin_mul_overflow(t, n, &v)) Fail(372, opPos);
        } else {
          if (n == 0) Fail(233, rightPos);
          // The one signed quotient that does not fit in 64 bits, so it raises an error instead of
          // overflowing.
          if (t == kMin64 && n == -1) Fail(372, opPos);
          v = t / n;
        }
      }
      SetType(kParTTime, static_cast<std::uint64_t>(v));
      return;
    }
    // A time divided by a time is a plain count. Here the same extreme quotient keeps the bits of
    // kMin64, as in the division of integers.
    if (rt == kParTTime) {
      if (op == kTokTimes) Fail(401, opPos);
      const std::int64_t n = S64(r.I());
      if (n == 0) Fail(233, rightPos);
      SetType(kParTInteger, (t == kMin64 && n == -1) ? static_cast<std::uint64_t>(t)
                                                     : static_cast<std::uint64_t>(t / n));
      return;
    }
    Fail(op == kTokTimes ? 402 : 403, rightPos);
  }
  if (lt == kParTAddress) Fail(234, rightPos);
  if (IsNumber(lt)) Fail(op == kTokTimes ? 405 : 406, rightPos);
  Fail(op == kTokRemainder ? 235 : 407, opPos);
}

std::uint32_t MultiplicativeCheck(int op, std::uint32_t l, std::uint32_t r, const char* opPos,
                                  const char* rightPos) {
  constexpr std::uint32_t kAllowed = INTK | FLT | ADR | TIM;
  // With the irrelevant bits removed, la == TIM means that the left side can be nothing but a
  // time. The early refusals need that certainty; a set with other types may still succeed.
  const std::uint32_t la = l & kAllowed;
  const std::uint32_t ra = r & kAllowed;
  if (!la) Fail(op == kTokRemainder ? 235 : 407, opPos);
  if (!ra) {
    if (la == TIM && op != kTokRemainder) Fail(op == kTokTimes ? 402 : 403, rightPos);
    Fail(op == kTokTimes ? 405 : 406, rightPos);
  }
  if (op == kTokRemainder && (la == TIM || ra == TIM)) Fail(400, la == TIM ? opPos : rightPos);
  if (op == kTokTimes && la == TIM && ra == TIM) Fail(401, opPos);
  if (op == kTokDivide && ra == TIM && !(la & TIM)) Fail(404, rightPos);
  std::uint32_t res = StrengthSet(l, r, false);
  // A float in a remainder is converted to an integer, hence INT for that operator and FLT for the
  // other two.
  if (((l & FLT) && (r & (INTK | FLT))) || ((r & FLT) && (l & INTK))) res |= op == kTokRemainder ? INT : FLT;
  if (((l & (INTK | FLT)) && (r & ADR)) || ((l & ADR) && (r & (INTK | FLT | ADR)))) res |= ADR;
  if (op != kTokRemainder) {
    // A number times a time is a time, but a number divided by a time has no meaning, so this side
    // is limited to products.
    if (op == kTokTimes && (l & (INTK | FLT)) && (r & TIM)) res |= TIM;
    if ((l & TIM) && (r & (INTK | FLT))) res |= TIM;
    if (op == kTokDivide && (l & TIM) && (r & TIM)) res |= INT;
  }
  if (res) return res;
  if (l & ADR) Fail(234, rightPos);
  Fail(op == kTokTimes ? 405 : 406, rightPos);
}

// ---- Shifts --------------------------------------------------------------------------------------------

void ShiftEval(int op, const char* opPos, const char* rightPos) {
  ParserResult& l = L();
  ParserResult& r = R();
  const std::uint32_t lt = l.type;
  const bool integer = IsInt(lt);
  if (!integer && lt != kParTString && lt != kParTRange) Fail(237, opPos);
  if (!IsNumber(r.type)) Fail(236, rightPos);
  const std::int64_t count = r.type == kParTFloat ? MATH_FloatToI64(r.F()) : S64(r.I());
  // A negative count turns the direction round: x << -3 gives true == false, so left is false and
  // x moves right by 3.
  const bool left = (op == kTokShl) == (count >= 0);
  const std::uint64_t magnitude =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  if (integer) {
    // C++ leaves shifts by 64 or more undefined for this type. At 63 a right shift has already
    // reduced the value to 0 or -1.
    const int n = static_cast<int>(std::min<std::uint64_t>(magnitude, 63));
    const std::uint64_t a = l.I();
    // The right shift works on the signed value and so keeps the sign: -8 >> 1 gives -4.
    const std::uint64_t v = left ? a << n : static_cast<std::uint64_t>(S64(a) >> n);
    SetType(lt == kParTAscii ? kParTInteger : lt, v);
    return;
  }
  if (lt == kParTString) {
    // PAR_StringShiftLeft gets only the count, so the string is first copied into the result. The
    // count had to be read before, as the copy overwrites it.
    const auto length = static_cast<std::size_t>(std::clamp<std::int32_t>(l.length, 0, kParValueSize));
    std::memcpy(r.value, l.value, length);
    r.type = kParTString;
    r.length = l.length;
    // The cap keeps the count and its negation inside the signed type, which a magnitude of 2^63
    // would not fit.
    const auto signedCount = static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, 1ull << 62));
    PAR_StringShiftLeft(left ? signedCount : -signedCount);
    return;
  }
  RangeList list;
  LoadRange(l, list);
  // For a range the operator moves the values and not their bits: 1..5 << 3 gives 4..8.
  if (magnitude != 0) Shift(list, magnitude, left);
  StoreRange(r, list);
}

std::uint32_t ShiftCheck(std::uint32_t l, std::uint32_t r, const char* opPos, const char* rightPos) {
  if (!(l & ~B)) Fail(237, opPos);
  if (!(r & (INTK | FLT))) Fail(236, rightPos);
  std::uint32_t res = l & (INTK | FLT | STR | RNG);
  // A shifted character becomes an Integer, as in ShiftEval.
  if (res & ASC) res = (res & ~ASC) | INT;
  if (!res) Fail(237, opPos);
  return res;
}

// ---- Prefix operators -----------------------------------------------------------------------------------

void PrefixEval(int op, const char* position) {
  ParserResult& r = R();
  const std::uint32_t t = r.type;
  if (t == kParTBoolean) {
    if (op != kTokNot) Fail(238, position);
    ParSetBool(r, r.I() == 0);
    return;
  }
  if (IsInt(t)) {
    switch (op) {
      case kTokPlus: return;
      // Unsigned negation wraps, so the smallest signed value stays as it is; for times the same
      // case is an error below.
      case kTokMinus: r.SetI(0 - r.I()); return;
      case kTokCompl: r.SetI(~r.I()); return;
      // "Not" on an integer gives every other value as a range: 5 becomes 0..4 and 6..kAll. One
      // value leaves one or two intervals, so the checks for empty and overlong lists that a range
      // needs are left out.
      default: {
        RangeList in, out;
        LoadRange(r, in);
        Complement(in, out);
        StoreRange(r, out);
        return;
      }
    }
  }
  if (t == kParTFloat) {
    if (op == kTokPlus) return;
    if (op != kTokMinus) Fail(240, position);
    r.SetF(MATH_FloatNegate(r.F()));
    return;
  }
  if (t == kParTTime) {
    if (op == kTokPlus) return;
    if (op != kTokMinus) Fail(338, position);
    if (S64(r.I()) == kMin64) Fail(372, position);
    r.SetI(0 - r.I());
    return;
  }
  if (t == kParTRange) {
    if (op != kTokNot) Fail(241, position);
    RangeList in, out;
    LoadRange(r, in);
    Complement(in, out);
    // The complement of the whole 64-bit space is empty and is refused like any other empty range.
    if (out.n == 0) Fail(283, position);
    if (out.n > kParRangeLimit) Fail(313, position);
    StoreRange(r, out);
    return;
  }
  if (t == kParTAddress) {
    if (op != kTokNot) Fail(317, position);
    const int code = PAR_ComplementAddress();
    if (code == 2) Fail(315, position);
    if (code != 0) Fail(316, position);
    return;
  }
  if (t == kParTAddressRange) {
    if (op != kTokNot) Fail(322, position);
    const int code = PAR_ComplementAddressRange();
    // Codes 1 to 4 map to 318 to 321, and any other code also gives 321.
    if (code != 0) Fail(code >= 1 && code <= 4 ? 317 + code : 321, position);
    return;
  }
  Fail(242, position);
}

std::uint32_t PrefixCheck(int op, std::uint32_t set, const char* position) {
  switch (op) {
    case kTokPlus:
    case kTokMinus: {
      const std::uint32_t res = set & (INTK | FLT | TIM);
      if (!res) Fail(op == kTokPlus ? 290 : 291, position);
      return res;
    }
    case kTokCompl: {
      const std::uint32_t res = set & INTK;
      if (!res) Fail(289, position);
      return res;
    }
    // Handles "not". The sets follow PrefixEval: integers widen to RNG and a single address to
    // ADRR, while Boolean stays Boolean.
    default: {
      if (!(set & (B | INTK | RNG | ADR | ADRR))) Fail(288, position);
      std::uint32_t res = 0;
      if (set & B) res |= B;
      if (set & (INTK | RNG)) res |= RNG;
      if (set & (ADR | ADRR)) res |= ADRR;
      return res;
    }
  }
}

// ---- Range operators -----------------------------------------------------------------------------

void RangeEval(int op, const char* opPos, const char* rightPos) {
  ParserResult& l = L();
  ParserResult& r = R();
  const std::uint32_t lt = l.type;
  const std::uint32_t rt = r.type;
  const bool byLength = op == kTokByLength;
  if (IsNumber(lt) && IsNumber(rt)) {
    // Sign extension matters here: a right operand of -1 arrives as kAll, which ByLength takes as
    // the whole space.
    const auto a = static_cast<std::uint64_t>(ToInt32Range(l, opPos));
    const auto b = static_cast<std::uint64_t>(ToInt32Range(r, rightPos));
    RangeList out;
    if (byLength) {
      ByLength(a, b, out);
    } else {
      FromTo(a, b, out);
    }
    StoreRange(r, out);
    return;
  }
  if (lt == kParTAddress) {
    if (IsNumber(rt)) {
      const auto n = static_cast<std::uint64_t>(ToInt32Range(r, rightPos));
      if (byLength) {
        const int code = PAR_MakeAddressRangeByLength(n);
        if (code == 1) Fail(224, opPos);
        if (code != 0) Fail(251, rightPos);
      } else {
        const int code = PAR_MakeAddressRangeToOffset(n);
        if (code == 1) Fail(224, opPos);
        if (code == 2) Fail(255, rightPos);
        if (code != 0) Fail(302, rightPos);
      }
      return;
    }
    // The by-length form needs a number behind an address; only the from-to form takes a second
    // address.
    if (byLength) Fail(254, rightPos);
    if (rt != kParTAddress) Fail(249, rightPos);
    switch (PAR_MakeAddressRange()) {
      case 0: return;
      case 1: Fail(224, opPos);
      case 2: Fail(278, rightPos);
      case 4: Fail(255, rightPos);
      case 5: Fail(342, rightPos);
      default: Fail(250, rightPos);
    }
  }
  if (lt == kParTTime) {
    if (rt != kParTTime) Fail(292, rightPos);
    const std::int64_t t1 = S64(l.I());
    const std::int64_t t2 = S64(r.I());
    // Both times must be 0 or later. The error points at the left one if it is negative, otherwise
    // at the right one.
    if (t1 < 0 || t2 < 0) Fail(311, t1 < 0 ? opPos : rightPos);
    std::int64_t to = t2;
    if (byLength) {
      if (__builtin_add_overflow(t1, t2, &to)) Fail(312, rightPos);
    } else if (t2 < t1) {
      Fail(313, rightPos);
    }
    r.type = kParTTimeRange;
    r.SetWord2(0, static_cast<std::uint64_t>(t1));
    r.SetWord2(1, static_cast<std::uint64_t>(to));
    r.length = 16;
    return;
  }
  if (IsNumber(lt)) Fail(243, rightPos);
  Fail(244, opPos);
}

std::uint32_t RangeCheck(int op, std::uint32_t l, std::uint32_t r, const char* opPos,
                         const char* rightPos) {
  constexpr std::uint32_t kAllowed = INTK | FLT | ADR | TIM;
  if (!(l & kAllowed)) Fail(244, opPos);
  if (!(r & kAllowed)) Fail(248, rightPos);
  std::uint32_t res = 0;
  if ((l & (INTK | FLT)) && (r & (INTK | FLT))) res |= RNG;
  if ((l & TIM) && (r & TIM)) res |= TIMR;
  // What may follow an address depends on the operator: a length has to be a number, an end may
  // also be an address.
  const std::uint32_t ends = op == kTokByLength ? (INTK | FLT) : (INTK | FLT | ADR);
  if ((l & ADR) && (r & ends)) res |= ADRR;
  if (!res) Fail(247, rightPos);
  return res;
}

// The outcome of the checking pass: the set in both type words.
void SetCheckResult(std::uint32_t set) {
  ParserResult& r = R();
  r.type = r.f_types = set;
  r.length = 0;
}

bool IsLogical(int op) { return op == kTokLogOr || op == kTokLogXor || op == kTokLogAnd; }
bool IsBitwise(int op) { return op == kTokOr || op == kTokXor || op == kTokAnd; }
// Relies on the six comparison tokens having consecutive codes from kTokLess to kTokGreater; a
// token inserted between them would be taken for a comparison.
bool IsComparison(int op) { return op >= kTokLess && op <= kTokGreater; }
bool IsAdditive(int op) { return op == kTokPlus || op == kTokMinus; }
bool IsShift(int op) { return op == kTokShl || op == kTokShr; }

}  // namespace

// Both limits themselves are accepted. Values below give 305 and values above give 304, so the
// message can tell the direction.
std::int64_t ParFloatToInt32(const SoftFloat& f, const char* position) {
  const SoftFloat lo = MATH_IntToFloat(std::numeric_limits<std::int32_t>::min());
  const SoftFloat hi = MATH_IntToFloat(std::numeric_limits<std::int32_t>::max());
  if (MATH_FloatLess(f, lo)) Fail(305, position);
  if (MATH_FloatLess(hi, f)) Fail(304, position);
  return MATH_FloatToI64(f);
}

void ParBinary(int op, const char* opPosition, const char* rightPosition) {
  // Read before the operator runs, so that nothing the helpers do to the operand record can change
  // it.
  const std::uint32_t variable = L().s_variable;
  if (ParChecking()) {
    const std::uint32_t l = L().f_types;
    const std::uint32_t r = R().f_types;
    std::uint32_t set;
    if (IsLogical(op)) {
      set = LogicalCheck(op, l, r, opPosition, rightPosition);
    } else if (IsBitwise(op)) {
      set = BitwiseCheck(op, l, r, opPosition, rightPosition);
    } else if (IsComparison(op)) {
      set = CompareCheck(l, r, opPosition, rightPosition);
    } else if (IsAdditive(op)) {
      set = AdditiveCheck(op, l, r, opPosition, rightPosition);
    } else if (IsShift(op)) {
      set = ShiftCheck(l, r, opPosition, rightPosition);
    } else {
      // The last branch takes every operator that no predicate claims, so a new binary operator
      // needs its own predicate or it is treated as multiplicative here and below.
      set = MultiplicativeCheck(op, l, r, opPosition, rightPosition);
    }
    SetCheckResult(set);
  } else if (IsLogical(op)) {
    LogicalEval(op, opPosition, rightPosition);
  } else if (IsBitwise(op)) {
    BitwiseEval(op, opPosition, rightPosition);
  } else if (IsComparison(op)) {
    CompareEval(op, opPosition, rightPosition);
  } else if (IsAdditive(op)) {
    AdditiveEval(op, opPosition, rightPosition);
  } else if (IsShift(op)) {
    ShiftEval(op, opPosition, rightPosition);
  } else {
    MultiplicativeEval(op, opPosition, rightPosition);
  }
  // The flag is only ever set here: the outcome depends on a variable if either side did, and the
  // right side's own flag is already in the result record.
  if (variable) R().s_variable = 1;
}

// The single operand is already in the result record, so there is no flag to carry over from a
// left side.
void ParPrefix(int op, const char* operandPosition) {
  if (ParChecking()) {
    SetCheckResult(PrefixCheck(op, R().f_types, operandPosition));
  } else {
    PrefixEval(op, operandPosition);
  }
}

void ParRangeOperator(int op, const char* opPosition, const char* rightPosition) {
  const std::uint32_t variable = L().s_variable;
  if (ParChecking()) {
    SetCheckResult(RangeCheck(op, L().f_types, R().f_types, opPosition, rightPosition));
  } else {
    RangeEval(op, opPosition, rightPosition);
  }
  if (variable) R().s_variable = 1;
}

// Sorts in place by lower bound. Only even indexes are compared, and each exchange moves both
// bounds, so {8..9, 1..5} becomes {1..5, 8..9}. A count of 0 or 2 changes nothing.
void PAR_RangeSort(std::uint64_t* elements, int count) {
  // Pairs are exchanged as whole intervals (selection by lower bound).
  for (int i = 0; i + 1 < count; i += 2) {
    int best = i;
    for (int j = i + 2; j + 1 < count; j += 2)
      if (elements[j] < elements[best]) best = j;
    if (best != i) {
      std::swap(elements[i], elements[best]);
      std::swap(elements[i + 1], elements[best + 1]);
    }
  }
}

// Joins overlapping and touching intervals of a sorted list in place and returns the new number of
// bounds: {1..3, 4..6, 9..9} becomes {1..6, 9..9} and returns 4. The write index never passes the
// read index, so no unread interval is overwritten.
int PAR_RangeMerge(std::uint64_t* elements, int count) {
  int out = 0;
  for (int k = 0; k + 1 < count; k += 2) {
    if (out > 0) {
      std::uint64_t& end = elements[out - 1];
      // The first test makes sure that the subtraction cannot go below 0. Writing it as end + 1
      // would wrap to 0 when end is the largest value.
      if (elements[k] <= end || elements[k] - end == 1) {
        // The maximum is needed for an interval inside the previous one: 1..9 followed by 2..3
        // must keep 9.
        end = std::max(end, elements[k + 1]);
        continue;
      }
    }
    elements[out] = elements[k];
    elements[out + 1] = elements[k + 1];
    out += 2;
  }
  return out;
}
