// Built-in operators of HLL expressions and the object operations they
// need: operand preparation, arithmetic with its result types, pointer
// arithmetic, comparisons, assignment into target, register and host
// memory, indexing, dereferencing, addresses, casts and data members.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hllcall.h"
#include "hll/hlleval.h"
#include "hll/hllmember.h"
#include "emu/hllnum.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symclass.h"
#include "symbols/symrec.h"

namespace {

constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7, kReal = 8,
                       kEnum = 9, kFunction = 11, kVoid = 0, kRange = 14, kCharacter = 18, kBoolean = 19,
                       kReference = 20, kSlice = 21, kPacked = 27, kBitField = 30;

// The kind of void; a cast to the unknown kind (kVoid) is taken alike.
constexpr std::uint8_t kVoidType = 13;

TypeRecord* Basic(BasicType b) { return HLL_BasicType(static_cast<int>(b)); }

// Kind of the value's type behind typedefs and modifiers. A value without a type gives 0xFF, which
// equals none of the kinds above.
std::uint8_t KindOf(const HllValue* v) {
  const TypeRecord* t = HLL_PlainType(v->type);
  return t ? t->kind : 0xFF;
}
bool IsInteger(std::uint8_t k) { return k == kSigned || k == kUnsigned; }
bool IsNumber(std::uint8_t k) { return IsInteger(k) || k == kReal; }

TypeRecord* TargetOf(const TypeRecord* pointer) {
  const TypeRecord* t = HLL_PlainType(pointer);
  return t ? static_cast<TypeRecord*>(t->first) : nullptr;
}
// The pointed-to size, 0 read as 1.
std::uint32_t Stride(const HllValue* pointer) {
  const TypeRecord* target = HLL_PlainType(TargetOf(pointer->type));
  const std::uint32_t s = target ? target->size : 0;
  // A target without a size counts in bytes: p + 3 moves by 3, and a pointer difference never
  // divides by 0.
  return s ? s : 1;
}

// Reads n bytes as an unsigned number. The bytes 12 34 give 0x1234 big-endian and 0x3412
// little-endian. n may be at most 8, or the bytes taken first are shifted out.
std::uint64_t Load(const std::uint8_t* b, int n, int littleEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[littleEndian ? n - 1 - i : i];
  return v;
}
void StoreBytes(std::uint8_t* b, int n, int littleEndian, std::uint64_t v) {
  for (int i = 0; i < n; ++i) {
    b[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

HllValue* Copy(const HllValue* v) {
  auto* c = HLL_ArenaNew<HllValue>();
  *c = *v;
  return c;
}

// Makes sure the window holds the whole object (or as much as the window
// takes).  An operand whose bytes could not be read raises its read's key:
// computing with the stale window would give a plainly wrong result.  So
// does a value without contents (a variable optimised out where it is
// asked for), except in a walk that only computes types, whose values are
// all of that kind.
void Ready(HllValue* v) {
  const std::int32_t need = std::min(v->size, kHllCacheMax);
  // A window that starts past 0 has been moved along a large object, as WriteValueBytes and
  // HLL_Equal do, so it has to go back to the start before v->cache is read from index 0.
  if (v->refetch || v->cacheStart > 0 || v->cacheStart + v->cacheLength < need) HLL_ValueFetch(v, 0, 0, 0);
  if ((v->cacheStart > 0 || v->cacheStart + v->cacheLength < need) && v->status > 1 &&
      (v->status != kHllStatusNoContents || HLL_TargetAccessBlocked == 0))
    HLL_Throw(EMU_StatusKey(v->status));
}

HllValue* Integer64Of(TypeRecord* type, int littleEndian, std::uint64_t v) {
  return HLL_NewInteger64(type, littleEndian, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
}

const TypeDimension* Dimension(const TypeRecord* array) {
  return array && array->kind == kArray ? static_cast<const TypeDimension*>(array->first) : nullptr;
}

const HllSliceInfo* SliceInfo(const TypeRecord* t) {
  return t && t->kind == kSlice ? static_cast<const HllSliceInfo*>(t->first) : nullptr;
}

void ThrowInvalidCast(const TypeRecord* type) {
  HLL_ThrowWithName("#hll_invcast", type && type->name ? type->name : "");
}

}  // namespace

// ---- Access mode ---------------------------------------------------------------------------------


const TypeRecord* HLL_PlainType(const TypeRecord* t) {
  // The hop limit ends the walk on a chain that loops. A wrapper with nothing behind it is
  // answered as it is, so a caller may still see kind 12 or 28.
  for (int hops = 0; t && (t->kind == 12 || t->kind == 28) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

// ---- Preparation -------------------------------------------------------------------------------------

HllValue* HLL_PrepareOperand(HllValue* v) {
  // Only a reference goes round again, as the object behind it may need preparing too: a reference
  // to an array first becomes the array, then a pointer to its first element. The other kinds are
  // finished in one pass; a chain of eight references or more raises the error below the loop.
  for (int hops = 0; hops < 8; ++hops) {
    const TypeRecord* t = HLL_PlainType(v->type);
    if (!t) HLL_Throw("#hll_faterr");
    switch (t->kind) {
      case kReference: {
        Ready(v);
        const AddressValue a = HLL_ValueAsAddress(v);
        v = HLL_MakeLvalue(static_cast<TypeRecord*>(t->first), a.offset, a.access);
        continue;
      }
      case kArray:
      case kSlice:
        return HLL_ArrayToPointer(v);
      case kFunction:
        return HLL_FunctionToPointer(v);
      case kRange:
      case kBitField:
        return HLL_CastValue(Basic(BasicType::UnsignedInt), v->littleEndian, v);
      case kEnum:
        // The integer type an enum is compatible with: unsigned unless an
        // enumerator is negative.
        return HLL_CastValue(Basic(SYM_EnumIsUnsigned(t) ? BasicType::UnsignedInt : BasicType::Int), v->littleEndian,
                             v);
      case kCharacter:
        return HLL_CastValue(Basic(BasicType::UnsignedChar), v->littleEndian, v);
      default:
        return v;
    }
  }
  HLL_Throw("#hll_faterr");
}

SoftFloat HLL_ValueToFloat(HllValue* v) {
  v = HLL_PrepareOperand(v);
  const TypeRecord* t = HLL_PlainType(v->type);
  if (t->kind == kReal) {
    Ready(v);
    return HLL_BytesToFloat(t, v->cache, v->littleEndian);
  }
  if (t->kind == kUnsigned || t->kind == kPointer) {
    std::uint64_t u = static_cast<std::uint64_t>(HLL_ValueAsInt64(v));
    // Clears whatever the widening to 64 bits put above a value of 4 bytes or less, so 0xFFFFFFFF
    // becomes 4294967295 and not a number near 2^64.
    if (v->size <= 4) u &= 0xFFFFFFFFu;
    return MATH_UInt64ToFloat(u);
  }
  if (t->kind == kSigned || t->kind == kBoolean) return MATH_Int64ToFloat(HLL_ValueAsInt64(v));
  HLL_Throw("#hll_nonumber");
}

// ---- Arithmetic ----------------------------------------------------------------------------------------

namespace {

// C's integer promotion of a prepared operand: a boolean, and an integer
// narrower than int, take part in an operation as an int.
HllValue* Promote(HllValue* v) {
  // Reals, pointers and other kinds pass unchanged, as does an integer at least as wide as int.
  // The width of int comes from HLL_BasicType, so a 2-byte integer stays as it is where int has 2
  // bytes.
  const std::uint8_t k = KindOf(v);
  if (k != kBoolean && (!IsInteger(k) || v->size >= static_cast<std::int32_t>(Basic(BasicType::Int)->size))) return v;
  return HLL_CastValue(Basic(BasicType::Int), v->littleEndian, v);
}

// An operand of the arithmetic operators and comparisons: prepared and promoted.
HllValue* ArithmeticOperand(HllValue* v) { return Promote(HLL_PrepareOperand(v)); }

// The signedness of the usual arithmetic conversions of two promoted
// integers: of the wider one, unsigned when both are as wide and one of
// them is unsigned.
bool UnsignedCommon(const HllValue* l, const HllValue* r) {
  // An unsigned 4-byte operand with a signed one of 4 bytes makes the pair unsigned, so -1 counts
  // as 0xFFFFFFFF. With a signed 8-byte operand the pair is signed, as that type holds every
  // 4-byte unsigned value.
  const bool lu = KindOf(l) == kUnsigned, ru = KindOf(r) == kUnsigned;
  if (l->size == r->size) return lu || ru;
  return l->size > r->size ? lu : ru;
}

// A shift count for IntegerOp: counts outside 0..63 become 64, which is
// outside the word of either width.
std::uint64_t ShiftCount(HllValue* r) {
  // The count is limited before the caller cuts it to 32 bits: a count of 2^32 would otherwise
  // turn into 0 and leave the operand unshifted.
  const std::int64_t n = HLL_ValueAsInt64(r);
  return n < 0 || n > 63 ? 64u : static_cast<std::uint64_t>(n);
}

// Integer operation code on words of 32 or 64 bits.  +, - and x wrap; the
// most negative value divided by -1 wraps and leaves 0 instead of trapping;
// shifts by counts outside the word give 0 (or the sign for a signed right
// shift).  unsignedShift chooses the logical right shift.
template <typename U>
U IntegerOp(std::uint32_t code, U a, U b, bool isUnsigned, bool unsignedShift) {
  using S = std::make_signed_t<U>;
  constexpr S kBits = static_cast<S>(sizeof(U) * 8);
  const auto sa = static_cast<S>(a), sb = static_cast<S>(b);
  // A shift by the word's width or more is undefined in C++, so it is sorted out here and never
  // reaches the shift operators: 40 is outside a 32-bit word and inside a 64-bit one.
  const bool outside = sb < 0 || sb >= kBits;
  switch (code) {
    case 1: return a + b;
    case 2: return a - b;
    case 3: return a * b;
    case 4:
    case 5:
      if (b == 0) HLL_Throw("#sym_divzero");
      if (isUnsigned) return code == 4 ? a / b : a % b;
      // 0x80000000 / -1 as signed 32-bit words has no representable quotient and can trap on the
      // host, so -1 is handled without dividing: the quotient is the wrapped negation 0x80000000,
      // the remainder 0.
      if (sb == -1) return code == 4 ? U{0} - a : U{0};
      return static_cast<U>(code == 4 ? sa / sb : sa % sb);
    case 6: return outside ? U{0} : static_cast<U>(a << sb);
    case 7:
      if (unsignedShift) return outside ? U{0} : static_cast<U>(a >> sb);
      // A signed right shift by too much uses the largest allowed count, which leaves only copies
      // of the sign: in a 32-bit word -8 shifted by 40 gives -1, and 8 gives 0.
      return static_cast<U>(sa >> (outside ? kBits - 1 : sb));
    case 11: return a & b;
    case 12: return a | b;
    case 13: return a ^ b;
    default: HLL_Throw("#hll_invop");
  }
}

}  // namespace

// Evaluates one numeric operator by its code: both operands are prepared and promoted, then worked
// on as floats if either is a real, else in a 32-bit or 64-bit word. Pointers are no numbers here,
// so HLL_Add and HLL_Subtract have to take them out first.
HllValue* HLL_Arithmetic(HllValue* l, HllValue* r, std::uint32_t code) {
  l = ArithmeticOperand(l);
  r = ArithmeticOperand(r);
  const std::uint8_t lk = KindOf(l), rk = KindOf(r);
  if (!IsNumber(lk) || !IsNumber(rk)) HLL_Throw("#hll_nonumber");
  if (code == 30) code = 4;

  // One real operand turns the other into a float as well, and the result is a Double even for two
  // single-precision operands. Remainder, shifts and bit operators have no case here and raise
  // "#hll_invop".
  if (lk == kReal || rk == kReal) {
    const SoftFloat a = HLL_ValueToFloat(l), b = HLL_ValueToFloat(r);
    SoftFloat f{};
    switch (code) {
      case 1: f = MATH_FloatAdd(a, b); break;
      case 2: f = MATH_FloatSub(b, a); break;  // a - b
      case 3: f = MATH_FloatMul(a, b); break;
      case 4: f = MATH_FloatDiv(b, a); break;  // a / b
      default: HLL_Throw("#hll_invop");
    }
    return HLL_MakeFloat(Basic(BasicType::Double), f);
  }

  // A shift takes the type of its left operand; the other operators that
  // of the usual arithmetic conversions of both.
  const bool shift = code == 6 || code == 7;
  const bool isUnsigned = shift ? lk == kUnsigned : UnsignedCommon(l, r);
  // The count of a shift has no say in the width: a 4-byte value shifted by an 8-byte count stays
  // in the 32-bit word. For the other operators one operand wider than 4 bytes is enough for 64
  // bits.
  const bool wide = l->size > 4 || (!shift && r->size > 4);
  if (!wide) {
    const std::uint32_t b = shift ? static_cast<std::uint32_t>(ShiftCount(r)) : static_cast<std::uint32_t>(HLL_ValueAsInt32(r));
    const std::uint32_t v =
        IntegerOp<std::uint32_t>(code, static_cast<std::uint32_t>(HLL_ValueAsInt32(l)), b, isUnsigned, isUnsigned);
    return HLL_MakeInteger(Basic(isUnsigned ? BasicType::UnsignedLong : BasicType::Long),
                           static_cast<std::int32_t>(v));
  }
  const std::uint64_t b = shift ? ShiftCount(r) : static_cast<std::uint64_t>(HLL_ValueAsInt64(r));
  const std::uint64_t v =
      IntegerOp<std::uint64_t>(code, static_cast<std::uint64_t>(HLL_ValueAsInt64(l)), b, isUnsigned, isUnsigned);
  return HLL_MakeInteger64(Basic(isUnsigned ? BasicType::UnsignedLongLong : BasicType::LongLong),
                           static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
}

namespace {

// pointer + n elements (n may be negative), keeping the pointer's access word.
HllValue* MovePointer(HllValue* p, std::int64_t n) {
  // The step is computed modulo 2^64, so a negative n needs no case of its own: n = -2 with a
  // stride of 4 gives 2^64 - 8, cut to 0xFFFFFFF8 for a 4-byte pointer, and 0x1000 becomes 0xFF8.
  const std::uint64_t step = static_cast<std::uint64_t>(n) * Stride(p);
  HllValue* result = nullptr;
  if (p->size <= 4) {
    const auto base = static_cast<std::uint32_t>(HLL_ValueAsInt32(p));
    result = HLL_NewInteger(p->type, p->littleEndian, static_cast<std::int32_t>(base + static_cast<std::uint32_t>(step)));
  } else {
    const auto base = static_cast<std::uint64_t>(HLL_ValueAsInt64(p));
    result = Integer64Of(p->type, p->littleEndian, base + step);
  }
  // The result was built from a bare number, so the access word has to be carried over from the
  // pointer that was moved.
  result->address.access = p->address.access;
  result->displayFlags = p->displayFlags;
  return result;
}

}  // namespace

// Pointer and integer may come in either order. Two pointers fall through to HLL_Arithmetic, which
// rejects them with "#hll_nonumber".
HllValue* HLL_Add(HllValue* l, HllValue* r) {
  l = HLL_PrepareOperand(l);
  r = HLL_PrepareOperand(r);
  const std::uint8_t lk = KindOf(l), rk = KindOf(r);
  if (lk == kPointer && IsInteger(rk)) return MovePointer(l, HLL_ValueAsInt32(r));
  if (rk == kPointer && IsInteger(lk)) return MovePointer(r, HLL_ValueAsInt32(l));
  return HLL_Arithmetic(l, r, 1);
}

HllValue* HLL_Subtract(HllValue* l, HllValue* r) {
  l = HLL_PrepareOperand(l);
  r = HLL_PrepareOperand(r);
  const std::uint8_t lk = KindOf(l), rk = KindOf(r);
  if (lk != kPointer) return HLL_Arithmetic(l, r, 2);
  if (IsInteger(rk)) return MovePointer(l, -static_cast<std::int64_t>(HLL_ValueAsInt32(r)));
  // Two pointers go together when their strides match; their target types are not compared. Stride
  // is at least 1, so the divisions below cannot divide by 0.
  if (rk != kPointer || Stride(r) != Stride(l)) HLL_Throw("#hll_incoptr");
  const std::int64_t s = Stride(l);
  std::int64_t count = 0;
  if (l->size <= 4 && r->size <= 4) {
    // The difference is taken unsigned, where it wraps, and read back as signed: with a stride of
    // 4, 0x1000 - 0x1010 gives -16 and so -4 elements.
    const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(HLL_ValueAsInt32(l)) -
                                             static_cast<std::uint32_t>(HLL_ValueAsInt32(r)));
    count = d / s;
  } else {
    const auto d = static_cast<std::int64_t>(static_cast<std::uint64_t>(HLL_ValueAsInt64(l)) -
                                             static_cast<std::uint64_t>(HLL_ValueAsInt64(r)));
    count = d / s;
  }
  return HLL_MakeInteger(Basic(BasicType::Long), static_cast<std::int32_t>(count));
}

// ---- Comparisons -----------------------------------------------------------------------------------------

namespace {
std::uint32_t Offset32(HllValue* v) { return static_cast<std::uint32_t>(HLL_ValueAsInt32(v)); }
}  // namespace

int HLL_Less(HllValue* l, HllValue* r) {
  l = ArithmeticOperand(l);
  r = ArithmeticOperand(r);
  const std::uint8_t lk = KindOf(l), rk = KindOf(r);
  if (IsInteger(lk) && IsInteger(rk)) {
    const bool u = UnsignedCommon(l, r);
    if (l->size <= 4 && r->size <= 4) {
      if (u) return Offset32(l) < Offset32(r);
      return HLL_ValueAsInt32(l) < HLL_ValueAsInt32(r);
    }
    if (u) return static_cast<std::uint64_t>(HLL_ValueAsInt64(l)) < static_cast<std::uint64_t>(HLL_ValueAsInt64(r));
    return HLL_ValueAsInt64(l) < HLL_ValueAsInt64(r);
  }
  if (IsNumber(lk) && IsNumber(rk)) return MATH_FloatLess(HLL_ValueToFloat(l), HLL_ValueToFloat(r));
  if (lk == kPointer && rk == kPointer) return HLL_ValueAsAddress(l).offset < HLL_ValueAsAddress(r).offset;
  if (lk == kPointer && IsInteger(rk)) return HLL_ValueAsAddress(l).offset < Offset32(r);
  if (rk == kPointer && IsInteger(lk)) return Offset32(l) < HLL_ValueAsAddress(r).offset;
  HLL_Throw("#hll_invop");
}

int HLL_Equal(HllValue* l, HllValue* r) {
  l = ArithmeticOperand(l);
  r = ArithmeticOperand(r);
  const std::uint8_t lk = KindOf(l), rk = KindOf(r);
  if (IsInteger(lk) && IsInteger(rk)) {
    // Equality needs no signedness: with both words at most 4 bytes the bits decide, so -1 equals
    // 0xFFFFFFFF.
    if (l->size <= 4 && r->size <= 4) return Offset32(l) == Offset32(r);
    return HLL_ValueAsInt64(l) == HLL_ValueAsInt64(r);
  }
  if (IsNumber(lk) && IsNumber(rk)) return MATH_FloatEqual(HLL_ValueToFloat(l), HLL_ValueToFloat(r));
  if (lk == kPointer && rk == kSigned) return HLL_ValueAsAddress(l).offset == Offset32(r);
  if (rk == kPointer && lk == kSigned) return Offset32(l) == HLL_ValueAsAddress(r).offset;
  if (lk == kPointer && rk == kPointer) return HLL_ValueAsAddress(l).offset == HLL_ValueAsAddress(r).offset;
  // Two objects of one kind and size, such as structures, are compared byte by byte, padding
  // included, one window at a time. Both windows are moved along, so afterwards they may no longer
  // start at 0. A size of 0 counts as equal.
  if (lk == rk && l->size == r->size && lk != kPointer) {
    for (std::int32_t p = 0; p < l->size; p += kHllCacheMax) {
      const std::int32_t n = std::min(kHllCacheMax, l->size - p);
      HLL_ValueFetch(l, p, n, 0);
      HLL_ValueFetch(r, p, n, 0);
      if (std::memcmp(l->cache, r->cache, static_cast<std::size_t>(n)) != 0) return 0;
    }
    return 1;
  }
  HLL_Throw("#hll_invop");
}

int HLL_IsZero(HllValue* v) {
  v = HLL_PrepareOperand(v);
  const std::uint8_t k = KindOf(v);
  if (k == kReal) return MATH_FloatIsZero(HLL_ValueToFloat(v));
  if (IsInteger(k) || k == kPointer || k == kBoolean || k == kReference) {
    if (v->size <= 4) return HLL_ValueAsInt32(v) == 0;
    return HLL_ValueAsInt64(v) == 0;
  }
  HLL_Throw("#hll_nonumber");
}

// The result has the promoted type, so negating a 1-byte integer gives an int. Subtracting from 0
// unsigned lets the most negative value wrap to itself: 0x80000000 stays 0x80000000.
HllValue* HLL_Negate(HllValue* v) {
  v = ArithmeticOperand(v);
  const std::uint8_t k = KindOf(v);
  if (k == kReal) return HLL_NewFloat(v->type, v->littleEndian, MATH_FloatNegate(HLL_ValueToFloat(v)));
  if (!IsInteger(k)) HLL_Throw("#hll_nonumber");
  if (v->size <= 4)
    return HLL_NewInteger(v->type, v->littleEndian,
                          static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(HLL_ValueAsInt32(v))));
  return Integer64Of(v->type, v->littleEndian, 0u - static_cast<std::uint64_t>(HLL_ValueAsInt64(v)));
}

HllValue* HLL_Complement(HllValue* v) {
  // Promotion decides the upper bits: an unsigned byte 0xF0 is first widened to int, and with a
  // 4-byte int its complement is 0xFFFFFF0F, not 0x0F.
  v = ArithmeticOperand(v);
  if (!IsInteger(KindOf(v))) HLL_Throw("#hll_nonumber");
  if (v->size <= 4) return HLL_NewInteger(v->type, v->littleEndian, ~HLL_ValueAsInt32(v));
  return Integer64Of(v->type, v->littleEndian, ~static_cast<std::uint64_t>(HLL_ValueAsInt64(v)));
}

// ---- Assignment -----------------------------------------------------------------------------------------

namespace {

// The bits of a field: width from its code, first bit at position.
std::uint64_t FieldMask(int width) { return width >= 64 ? ~0ull : ((1ull << width) - 1); }

// In target memory the whole units around the field are read, the field's bits replaced and the
// same bytes written back, so neighbouring fields keep what the read found.
void WriteBitField(HllValue* lv, std::uint64_t bits) {
  const int width = std::abs(lv->bitWidth);
  if (width <= 0 || width > 32) HLL_Throw("#hll_nonumber");
  const TypeRecord* t = HLL_PlainType(lv->type);
  std::uint32_t unit = t ? t->size : 0;
  if (unit == 0 || unit > 8) unit = 1;
  const std::uint32_t at = lv->address.offset + static_cast<std::uint32_t>(lv->offset);
  // The span begins on a unit boundary. With a unit of 4, a field of 6 bits at bit 4 of address
  // 0x1002 gets base 0x1000 and first = 2 * 8 + 4 = 20.
  const std::uint32_t base = at - at % unit;
  const int first = static_cast<int>(at - base) * 8 + lv->bitPosition;
  std::uint32_t span = static_cast<std::uint32_t>((first + width + 7) / 8);
  // Rounded up to whole units: a field of 8 bits from bit 28 on reaches into a fifth byte, so with
  // a unit of 4 both units, 8 bytes, are taken. More than 8 bytes would not fit the word and
  // raises an error.
  span = (span + unit - 1) / unit * unit;
  if (span > 8) HLL_Throw("#hll_nonumber");
  std::uint8_t bytes[8] = {};
  const int le = lv->littleEndian;
  if (lv->kind == HllValueKind::TargetMemory) {
    HLL_ReadTargetMemoryOrFail(base, lv->address.access, bytes, span, static_cast<int>(unit));
  } else if (lv->kind == HllValueKind::HostMemory && lv->host && lv->host->data) {
    std::memcpy(bytes, static_cast<std::uint8_t*>(lv->host->data) + lv->offset, std::min<std::uint32_t>(span, 8));
  } else {
    HLL_Throw("#hll_nolvalue");
  }
  std::uint64_t word = Load(bytes, static_cast<int>(span), le);
  // first counts from the low bit of a little-endian word and from the high bit of a big-endian
  // one. For first 20, width 6 and 4 bytes the shift is 20 or 32 - 20 - 6 = 6.
  const int shift = le ? first : static_cast<int>(span * 8) - first - width;
  word = (word & ~(FieldMask(width) << shift)) | ((bits & FieldMask(width)) << shift);
  StoreBytes(bytes, static_cast<int>(span), le, word);
  if (lv->kind == HllValueKind::TargetMemory)
    HLL_WriteTargetMemory(base, lv->address.access, bytes, span, static_cast<int>(unit));
  else
    std::memcpy(static_cast<std::uint8_t*>(lv->host->data) + lv->offset, bytes, span);
}

// The value's bytes into target memory, 128 at a time.
void WriteValueBytes(HllValue* w, std::uint32_t offset, AccessWord access, std::int32_t length) {
  for (std::int32_t p = 0; p < length; p += kHllCacheMax) {
    const std::int32_t n = std::min(kHllCacheMax, length - p);
    // The first piece is used straight from the window when it is held already; each later piece
    // has to be fetched. An object of 300 bytes goes out as 128, 128 and 44, and w's window is
    // left on the last piece.
    if (p > 0 || w->refetch || w->cacheStart != 0 || w->cacheLength < n) HLL_ValueFetch(w, p, n, 0);
    HLL_WriteTargetMemory(offset + static_cast<std::uint32_t>(p), access, w->cache, static_cast<std::uint32_t>(n), 0);
  }
}

// A bit field held in a register: its 4 bytes are read from the value's
// frame, the bits inserted and the 4 bytes written back.
void WriteRegisterBitField(HllValue* lv, std::uint64_t bits) {
  const int width = std::abs(lv->bitWidth);
  if (width <= 0 || width > 32) HLL_Throw("#hll_nonumber");
  if (lv->registerNumber < 0 || lv->registerNumber > 0x0FFFFFFF) HLL_Throw("#hll_nolvalue");
  RegisterSnapshot frame{};
  RegisterSnapshot mask{};
  HLL_FrameSnapshot(lv->frameLevel, &frame, &mask);
  std::uint8_t bytes[4] = {};
  const std::int32_t status = HLL_ReadRegister(&frame, &mask, lv->registerNumber, bytes, 4);
  // Any status but 1 stops here, since the 4 bytes written back would otherwise carry wrong bits
  // around the field.
  if (status != 1) HLL_Throw("#hll_nolvalue");
  const int le = lv->littleEndian;
  const int first = static_cast<int>(lv->offset) * 8 + lv->bitPosition;
  // The field has to end within the 4 bytes. Offset 1, bit 2 and width 4 give first 10, and a
  // shift of 10 little-endian or 32 - 10 - 4 = 18 big-endian.
  if (first + width > 32) HLL_Throw("#hll_nonumber");
  std::uint64_t word = Load(bytes, 4, le);
  const int shift = le ? first : 32 - first - width;
  word = (word & ~(FieldMask(width) << shift)) | ((bits & FieldMask(width)) << shift);
  StoreBytes(bytes, 4, le, word);
  HLL_WriteRegister(lv->registerNumber, bytes, 4);
}

}  // namespace

// Stores v into the object lv and answers that object with its new contents. The value is cast to
// lv's type and byte order before anything is written, so a cast that fails leaves the object
// alone. The answer combines lv's place with w's bytes; the stored object is not read back for it.
HllValue* HLL_Assign(HllValue* lv, HllValue* v) {
  if (const TypeRecord* t = HLL_PlainType(lv->type); t && t->kind == kReference) {
    const AddressValue a = HLL_ValueAsAddress(lv);
    lv = HLL_MakeLvalue(static_cast<TypeRecord*>(t->first), a.offset, a.access);
  }
  if (lv->kind == HllValueKind::Immediate) HLL_Throw("#hll_nolvalue");
  HllValue* w = HLL_CastValue(lv->type, lv->littleEndian, HLL_PrepareOperand(v));
  const std::int32_t size = lv->type ? static_cast<std::int32_t>(lv->type->size) : 0;
  // With writing switched off the conversion is still done and the result still shows the new
  // value, but the object stays as it was.
  if (HLL_AccessModeWrites()) {
    if (lv->bitWidth != 0) {
      if (lv->kind == HllValueKind::Register)
        WriteRegisterBitField(lv, static_cast<std::uint64_t>(HLL_ValueAsInt64(w)));
      else
        WriteBitField(lv, static_cast<std::uint64_t>(HLL_ValueAsInt64(w)));
    } else {
      switch (lv->kind) {
        case HllValueKind::TargetMemory:
          WriteValueBytes(w, lv->address.offset + static_cast<std::uint32_t>(lv->offset), lv->address.access, size);
          break;
        case HllValueKind::HostMemory: {
          if (!lv->host || !lv->host->data) HLL_Throw("#hll_nolvalue");
          Ready(w);
          std::memcpy(static_cast<std::uint8_t*>(lv->host->data) + lv->offset, w->cache,
                      static_cast<std::size_t>(std::min(size, kHllCacheMax)));
          break;
        }
        case HllValueKind::Register:
          HLL_WriteValueToRegister(w, lv, size);
          break;
        default:
          HLL_Throw("#hll_nolvalue");
      }
    }
  }
  HllValue* result = Copy(lv);
  // WriteValueBytes may have left w's window on the last piece of a large object, while the result
  // needs its first bytes.
  Ready(w);
  std::memcpy(result->cache, w->cache, sizeof result->cache);
  result->cacheStart = 0;
  result->cacheLength = std::min(size, kHllCacheMax);
  result->refetch = 0;
  result->status = 0;
  // What the field holds can differ from what was assigned: 5 into a signed field of 3 bits keeps
  // the bits 101, whose top bit is set, so the result is sign-extended to -3.
  if (lv->bitWidth != 0) {
    const int width = std::abs(lv->bitWidth);
    std::uint32_t bits = static_cast<std::uint32_t>(HLL_ValueAsInt32(w)) & static_cast<std::uint32_t>(FieldMask(width));
    const TypeRecord* t = HLL_PlainType(lv->type);
    if (t && t->kind == kSigned && width < 32 && (bits >> (width - 1)) & 1) bits |= ~static_cast<std::uint32_t>(FieldMask(width));
    HLL_ValueStoreInteger(result, lv->type, static_cast<std::int32_t>(bits));
  }
  return result;
}

namespace {

// A slice worked out in numbers, shared by the element, assignment and comparison functions. count
// is 0 or negative when the slice's last index lies below its first, so it has to be tested as a
// signed number before it is used as a length.
struct SliceSpan {
  std::uint32_t start;  // address of the slice's first element
  std::uint32_t elementSize;
  std::int32_t count;
  TypeRecord* element;
};

SliceSpan SpanOf(HllValue* x) {
  const HllSliceInfo* info = SliceInfo(HLL_PlainType(x->type));
  if (!info || !info->element) HLL_Throw("#hll_faterr");
  SliceSpan s{};
  s.element = info->element;
  s.elementSize = info->element->size;
  const std::int64_t count = static_cast<std::int64_t>(info->last) - info->first + 1;
  if (count > 0x7FFFFFFF) HLL_Throw("#hll_aidxovf");
  s.count = static_cast<std::int32_t>(count);
  // The first index counts from the array's lower bound: with lower 1, first 3 and 4-byte elements
  // the slice begins 8 bytes into the array.
  s.start = x->address.offset + static_cast<std::uint32_t>(x->offset) +
            static_cast<std::uint32_t>(static_cast<std::int64_t>(info->first) - info->lower) * s.elementSize;
  return s;
}

}  // namespace

// Element i of the slice (from its first index on), in its own memory kind.
HllValue* HLL_ElementOfSlice(HllValue* x, std::int32_t i) {
  const SliceSpan s = SpanOf(x);
  if (i < 0 || i >= s.count) HLL_Throw("#hll_aidxovf");
  HllValue* e = HLL_NewValue(s.element, x->littleEndian);
  HLL_CopyPlace(e, x);
  // s.start is an absolute address, so x's address base is taken off again to get an offset. It is
  // set after HLL_CopyPlace so that the element's own offset is the one that stands. The contents
  // are marked as not yet read.
  e->offset = static_cast<std::int32_t>(s.start - x->address.offset + static_cast<std::uint32_t>(i) * s.elementSize);
  e->refetch = 1;
  e->cacheLength = 0;
  return e;
}

HllValue* HLL_AssignSliceElement(HllValue* x, HllValue* v, std::int32_t i) {
  const SliceSpan s = SpanOf(x);
  // The cast and the checks of memory kind and index run even when writing is switched off, so
  // their errors show either way.
  HllValue* w = HLL_CastValue(s.element, x->littleEndian, HLL_PrepareOperand(v));
  if (x->kind != HllValueKind::TargetMemory && x->kind != HllValueKind::HostMemory) HLL_Throw("#hll_nolvalue");
  if (i >= s.count) HLL_Throw("#hll_tmvalues");
  if (HLL_AccessModeWrites()) {
    const std::uint32_t at = s.start + static_cast<std::uint32_t>(i) * s.elementSize;
    if (x->kind == HllValueKind::TargetMemory) {
      WriteValueBytes(w, at, x->address.access, static_cast<std::int32_t>(s.elementSize));
    } else {
      if (!x->host || !x->host->data) HLL_Throw("#hll_nolvalue");
      Ready(w);
      std::memcpy(static_cast<std::uint8_t*>(x->host->data) + (at - x->address.offset), w->cache,
                  std::min<std::uint32_t>(s.elementSize, kHllCacheMax));
    }
  }
  x->refetch = 1;
  return x;
}

// A slice on the right is copied element by element up to the shorter count; a single value is
// cast once and spread over all elements. An empty slice on the left is answered at once, before v
// is looked at.
HllValue* HLL_AssignSlice(HllValue* x, HllValue* v) {
  const SliceSpan s = SpanOf(x);
  if (x->kind != HllValueKind::TargetMemory && x->kind != HllValueKind::HostMemory) HLL_Throw("#hll_nolvalue");
  if (s.count <= 0 || s.elementSize == 0) return x;
  if (SliceInfo(HLL_PlainType(v->type))) {
    const SliceSpan from = SpanOf(v);
    const std::int32_t n = std::min(s.count, from.count);
    for (std::int32_t i = 0; i < n; ++i) HLL_AssignSliceElement(x, HLL_ElementOfSlice(v, i), i);
  } else {
    HllValue* w = HLL_CastValue(s.element, x->littleEndian, HLL_PrepareOperand(v));
    if (HLL_AccessModeWrites()) {
      // The buffered way needs the whole element in w's window, hence the size limit; larger
      // elements and host memory go one by one.
      if (x->kind == HllValueKind::TargetMemory && s.elementSize <= static_cast<std::uint32_t>(kHllCacheMax)) {
        // Whole copies of the element, a buffer of them at a time.
        Ready(w);
        std::uint8_t buffer[4096];
        // With 12-byte elements 341 copies fill 4092 of the 4096 bytes, so no element is split
        // between two writes. The size limit above keeps this count from being 0.
        const std::uint32_t per = sizeof buffer / s.elementSize;
        for (std::uint32_t k = 0; k < per; ++k) std::memcpy(buffer + k * s.elementSize, w->cache, s.elementSize);
        std::uint64_t left = static_cast<std::uint64_t>(s.count);
        std::uint32_t at = s.start;
        while (left > 0) {
          const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, per));
          HLL_WriteTargetMemory(at, x->address.access, buffer, n * s.elementSize, 0);
          at += n * s.elementSize;
          left -= n;
        }
      } else {
        for (std::int32_t i = 0; i < s.count; ++i) HLL_AssignSliceElement(x, w, i);
      }
    }
  }
  x->refetch = 1;
  return x;
}

// Follows the same two ways as HLL_AssignSlice: another slice is compared over the shorter count,
// a single value with each element. When there is nothing to compare the answer is 1.
int HLL_SliceEquals(HllValue* x, HllValue* v) {
  const SliceSpan s = SpanOf(x);
  if (SliceInfo(HLL_PlainType(v->type))) {
    const SliceSpan from = SpanOf(v);
    const std::int32_t n = std::min(s.count, from.count);
    for (std::int32_t i = 0; i < n; ++i)
      if (!HLL_Equal(HLL_ElementOfSlice(x, i), HLL_ElementOfSlice(v, i))) return 0;
    return 1;
  }
  HllValue* w = HLL_CastValue(s.element, x->littleEndian, HLL_PrepareOperand(v));
  // Bytes can be compared directly because w has the element's type and byte order by now. Other
  // memory kinds and larger elements go through HLL_Equal below.
  if (x->kind == HllValueKind::TargetMemory && s.elementSize > 0 && s.elementSize <= static_cast<std::uint32_t>(kHllCacheMax)) {
    // The slice's bytes, a buffer at a time, against copies of the element.
    Ready(w);
    std::uint8_t buffer[4096];
    const std::uint32_t per = sizeof buffer / s.elementSize;
    std::uint64_t left = s.count > 0 ? static_cast<std::uint64_t>(s.count) : 0;
    std::uint32_t at = s.start;
    while (left > 0) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, per));
      HLL_ReadTargetMemoryOrFail(at, x->address.access, buffer, n * s.elementSize, 0);
      for (std::uint32_t k = 0; k < n; ++k)
        if (std::memcmp(buffer + k * s.elementSize, w->cache, s.elementSize) != 0) return 0;
      at += n * s.elementSize;
      left -= n;
    }
    return 1;
  }
  for (std::int32_t i = 0; i < s.count; ++i) {
    HllValue* e = HLL_ElementOfSlice(x, i);
    if (!HLL_Equal(e, w)) return 0;
  }
  return 1;
}

// ---- Class operands ----------------------------------------------------------------------------------------

namespace {
bool IsClass(const HllValue* v) {
  const TypeRecord* t = v ? HLL_PlainType(v->type) : nullptr;
  if (t && t->kind == kReference) t = HLL_PlainType(static_cast<const TypeRecord*>(t->first));
  return t && t->kind == kStruct;
}

// Unary operators are told apart first, since both groups can answer the same name, as with
// operator-; the number of arguments then helps to choose the overload. Item 31 takes its operator
// from code, the other binary ones from item. What is not listed gives null, which CallOperator
// turns into "#hll_invop".
const char* OperatorName(std::uint32_t item, std::uint32_t code, bool unary) {
  if (unary) {
    switch (item) {
      case 53: return "operator-";
      case 54: return "operator!";
      case 55: return "operator~";
      case 58: case 59: return "operator++";
      case 60: case 61: return "operator--";
      default: return nullptr;
    }
  }
  if (item == 31) {
    switch (code) {
      case 1: return "operator+=";
      case 2: return "operator-=";
      case 3: return "operator*=";
      case 4: return "operator/=";
      case 5: return "operator%=";
      case 11: return "operator&=";
      case 12: return "operator|=";
      case 13: return "operator^=";
      default: return nullptr;
    }
  }
  switch (item) {
    case 1: return "operator+";
    case 2: return "operator-";
    case 3: return "operator*";
    case 4: return "operator/";
    case 5: return "operator%";
    case 6: return "operator<<";
    case 7: return "operator>>";
    case 8: return "operator&&";
    case 9: return "operator||";
    case 11: return "operator&";
    case 12: return "operator|";
    case 13: return "operator^";
    case 14: return "operator==";
    case 15: return "operator!=";
    case 16: return "operator<";
    case 17: return "operator>";
    case 18: return "operator<=";
    case 19: return "operator>=";
    case 22: return "operator[]";
    default: return nullptr;
  }
}

// An operand of a class operator: prepared, a reference to a class
// followed to the object.
HllValue* ClassOperand(HllValue* v) {
  v = HLL_PrepareOperand(v);
  const TypeRecord* t = HLL_PlainType(v->type);
  if (t && t->kind == kReference) {
    const TypeRecord* target = HLL_PlainType(static_cast<const TypeRecord*>(t->first));
    if (target && target->kind == kStruct) v = HLL_PrepareOperand(HLL_Dereference(v));
  }
  return v;
}

// The operator function called name of the object's class, chosen among
// its overloads by the other operand (none for a unary operator), called
// on the target: "this" first for a member function, the other operand
// alone for a static one.
HllValue* CallOperator(HllValue* object, HllValue* other, const char* name) {
  if (!name) HLL_Throw("#hll_invop");
  object = ClassOperand(object);
  const TypeRecord* t = HLL_PlainType(object->type);
  if (!t || t->kind != kStruct) HLL_Throw("#hll_faterr");
  if (!HLL_ClassHasMember(t, name)) HLL_ThrowWithName("#hll_faterr", name);
  // Slot 0 is kept free for "this", so a member call passes the array from its start and a static
  // one from slot 1, without moving the other operand.
  HllValue* arguments[2] = {nullptr, other ? ClassOperand(other) : nullptr};
  const std::int32_t count = other ? 1 : 0;
  bool isStatic = false, isMethod = false;
  HllValue* callee =
      HLL_SelectMember(&object, other ? arguments + 1 : nullptr, count, name, &isStatic, "#hll_faterr", &isMethod);
  if (!isMethod) HLL_ThrowWithName("#hll_faterr", name);
  // The registers the call puts back.
  const HllCallScope scope;
  if (isStatic) return HLL_CallFunction(callee, count, arguments + 1);
  // Taken only now, because HLL_SelectMember may have replaced object by the base subobject that
  // the function is called for.
  arguments[0] = HLL_AddressOf(object);
  return HLL_CallFunction(callee, count + 1, arguments);
}
}  // namespace

bool HLL_IsClassOperand(std::uint32_t item, HllValue* l, HllValue* r) {
  return item != 20 && (IsClass(l) || IsClass(r));
}
bool HLL_IsClassOperandUnary(std::uint32_t item, HllValue* v) { return item != 57 && IsClass(v); }

HllValue* HLL_CallBinaryOperator(HllValue* l, HllValue* r, std::uint32_t item, std::uint32_t code) {
  return CallOperator(l, r, OperatorName(item, code, false));
}
HllValue* HLL_CallUnaryOperator(HllValue* v, std::uint32_t item) {
  return CallOperator(v, nullptr, OperatorName(item, 0, true));
}

// ---- Objects ------------------------------------------------------------------------------------------------

HllValue* HLL_Dereference(HllValue* v) {
  v = HLL_PrepareOperand(v);
  const TypeRecord* t = HLL_PlainType(v->type);
  if (t && (IsInteger(t->kind) || t->kind == kVoid))
    return HLL_MakeLvalue(Basic(BasicType::Char), static_cast<std::uint32_t>(HLL_ValueAsInt32(v)), v->address.access);
  if (t && t->kind == kPointer) {
    const AddressValue a = HLL_ValueAsAddress(v);
    TypeRecord* target = static_cast<TypeRecord*>(t->first);
    if (!target) target = Basic(BasicType::Void);
    return HLL_MakeLvalue(target, a.offset, a.access);
  }
  HLL_Throw("#hll_noptr");
}

HllValue* HLL_ArrayToPointer(HllValue* v) {
  const TypeRecord* t = HLL_PlainType(v->type);
  if (v->kind != HllValueKind::TargetMemory) HLL_Throw("#hll_nolvalue");
  std::uint32_t at = v->address.offset + static_cast<std::uint32_t>(v->offset);
  TypeRecord* element = nullptr;
  if (const TypeDimension* d = Dimension(t)) {
    element = d->element;
    const std::uint32_t header = (t->count >> 8) & 0xFF;
    if (header) at += header - 1;
  } else if (const HllSliceInfo* s = SliceInfo(t)) {
    element = s->element;
    at += static_cast<std::uint32_t>(s->first - s->lower) * (element ? element->size : 0);
  } else {
    HLL_Throw("#hll_faterr");
  }
  HllValue* p = HLL_MakePointer(element, AddressValue{at, v->address.access}, 0);
  p->displayFlags = v->displayFlags;
  return p;
}

HllValue* HLL_FunctionToPointer(HllValue* v) {
  if (v->kind != HllValueKind::TargetMemory) HLL_Throw("#hll_nolvalue");
  return HLL_MakePointer(v->type, AddressValue{v->address.offset + static_cast<std::uint32_t>(v->offset), v->address.access}, 0);
}

// The address of an array is a pointer to its first element, and that of a reference a pointer to
// the object behind it. A bit field, and anything held outside target memory, has no address to
// give and raises "#hll_nolvalue".
HllValue* HLL_AddressOf(HllValue* v) {
  const TypeRecord* t = HLL_PlainType(v->type);
  if (t && t->kind == kReference) {
    const AddressValue a = HLL_ValueAsAddress(v);
    v = HLL_MakeLvalue(static_cast<TypeRecord*>(t->first), a.offset, a.access);
    t = HLL_PlainType(v->type);
  }
  if (t && (t->kind == kArray || t->kind == kSlice)) return HLL_ArrayToPointer(v);
  if (t && t->kind == kFunction) return HLL_FunctionToPointer(v);
  if (v->kind != HllValueKind::TargetMemory || v->bitWidth != 0) HLL_Throw("#hll_nolvalue");
  return HLL_MakePointer(v->type, v->address, v->offset);
}

namespace {

// Takes an element from an array outside target memory, such as one in registers, by copying it
// out of the array's window. An index below 0 or past the last whole element raises an error; an
// element wholly or partly outside the window comes back without bytes but with a status that
// tells why.
HllValue* ElementOfCached(HllValue* a, std::int64_t i, TypeRecord* element) {
  const std::int64_t size = element ? element->size : 0;
  if (i < 0 || size <= 0 || i >= a->size / size) HLL_Throw("#hll_aidxovf");
  const std::int64_t at = size * i;
  Ready(a);
  HllValue* r = HLL_NewValue(element, a->littleEndian);
  const std::int64_t n = std::min<std::int64_t>(size, kHllCacheMax);
  const std::int64_t from = at - a->cacheStart;
  if (from >= 0 && from + n <= a->cacheLength) {
    std::memcpy(r->cache, a->cache + from, static_cast<std::size_t>(n));
    r->cacheLength = static_cast<std::int32_t>(n);
  } else {
    // Not held by the array's bytes: the reason the array's fetch gave, or
    // an element without contents (optimised out).
    r->cacheLength = 0;
    r->status = a->status > 1 ? a->status : kHllStatusNoContents;
  }
  // The element starts from the array's place; its own width and offset are put on top afterwards,
  // so this order matters.
  HLL_CopyPlace(r, a);
  if (r->kind == HllValueKind::Immediate) r->bitWidth = static_cast<std::int32_t>(size * 8);
  r->offset = a->offset + static_cast<std::int32_t>(at);
  return r;
}

// Element i of a packed array: a bit field of the array's element width.
HllValue* PackedElement(HllValue* a, std::int64_t i, const BitArrayDimension* d) {
  const auto code = static_cast<std::int32_t>(d->bitWidth);
  const int width = std::abs(static_cast<std::int8_t>(code & 0xFF));
  if (width <= 0 || width > 32) HLL_Throw("#hll_nonumber");
  // Elements are packed without gaps: with width 3, element 5 starts at bit 15, which is bit 7 of
  // byte 1, and spans 2 bytes. The shift is then 7 little-endian and 16 - 7 - 3 = 6 big-endian.
  const std::int64_t bit = i * width;
  if (i < 0 || bit + width > static_cast<std::int64_t>(a->size) * 8) HLL_Throw("#hll_aidxovf");
  const auto at = static_cast<std::int32_t>(bit / 8);
  const int position = static_cast<int>(bit % 8);
  const int span = (position + width + 7) / 8;
  std::uint8_t bytes[8] = {};
  if (a->kind == HllValueKind::TargetMemory) {
    if (HLL_ReadTargetMemory(a->address.offset + static_cast<std::uint32_t>(a->offset + at), a->address.access, bytes,
                             static_cast<std::uint32_t>(span), 0) != 1)
      HLL_Throw("#hll_faterr");
  } else {
    Ready(a);
    const std::int32_t from = at - a->cacheStart;
    if (from < 0 || from + span > a->cacheLength) HLL_Throw("#hll_faterr");
    std::memcpy(bytes, a->cache + from, static_cast<std::size_t>(span));
  }
  const std::uint64_t word = Load(bytes, span, a->littleEndian);
  const int shift = a->littleEndian ? position : span * 8 - position - width;
  const std::uint64_t mask = (1ull << width) - 1;
  auto bits = static_cast<std::uint32_t>((word >> shift) & mask);
  TypeRecord* element = d->element ? d->element : Basic(BasicType::UnsignedInt);
  const TypeRecord* et = HLL_PlainType(element);
  if (et && et->kind == kSigned && width < 32 && ((bits >> (width - 1)) & 1)) bits |= ~static_cast<std::uint32_t>(mask);
  HllValue* r = HLL_NewValue(element, a->littleEndian);
  HLL_ValueStoreInteger(r, element, static_cast<std::int32_t>(bits));
  HLL_CopyPlace(r, a);
  // The field's first byte, and its first bit in that byte.
  r->offset = a->offset + at;
  r->bitPosition = position;
  r->bitWidth = code;
  return r;
}

}  // namespace

// Indexes an array, slice, packed array or pointer. The lower bound of the type, where it has one,
// replaces the caller's, and it is subtracted before an address or bit position is computed: in an
// array that starts at 1, index 3 is 2 elements past the start.
HllValue* HLL_Index(HllValue* a, HllValue* index, std::int32_t lower) {
  const TypeRecord* t = HLL_PlainType(a->type);
  if (t && t->kind == kReference) {
    const AddressValue ad = HLL_ValueAsAddress(a);
    a = HLL_MakeLvalue(static_cast<TypeRecord*>(t->first), ad.offset, ad.access);
    t = HLL_PlainType(a->type);
  }
  if (const TypeDimension* d = Dimension(t)) lower = static_cast<std::int32_t>(d->lower);
  if (const HllSliceInfo* s = SliceInfo(t)) lower = s->lower;
  const auto* packed = t && t->kind == kPacked ? static_cast<const BitArrayDimension*>(t->first) : nullptr;
  if (t && t->kind == kPacked && !packed) HLL_Throw("#hll_faterr");
  if (packed) lower = static_cast<std::int32_t>(packed->lower);
  if (lower != 0) index = HLL_Subtract(index, HLL_MakeInteger(Basic(BasicType::UnsignedLong), lower));
  HllValue* r = nullptr;
  if (packed) {
    r = PackedElement(a, HLL_ValueAsInt64(HLL_PrepareOperand(index)), packed);
  } else if (t && t->kind == kArray && a->kind != HllValueKind::TargetMemory) {
    r = ElementOfCached(a, HLL_ValueAsInt64(HLL_PrepareOperand(index)), Dimension(t)->element);
  } else {
    r = HLL_Dereference(HLL_Add(a, index));
  }
  r->displayFlags |= a->displayFlags;
  return r;
}

// ---- Casts -------------------------------------------------------------------------------------------------

HllValue* HLL_CastValue(TypeRecord* T, int littleEndian, HllValue* v) {
  // The order of the tests matters: functions and arrays become addresses first, then scalars are
  // converted by value, then class pointers are adjusted, and only what is left is reinterpreted
  // by size. A scalar conversion moved below that last part would keep the bits instead of the
  // value.
  const TypeRecord* tt = HLL_PlainType(T);
  const TypeRecord* vt = HLL_PlainType(v->type);
  if (!tt || !vt) HLL_Throw("#hll_faterr");
  const std::uint8_t t = tt->kind, k = vt->kind;
  auto integral = [](std::uint8_t x) {
    return x == kSigned || x == kUnsigned || x == kCharacter || x == kBitField || x == kBoolean || x == kEnum ||
           x == kRange;
  };
  // A function or an array cast to a pointer or a number stands for its
  // address, as in C: "(int (*)(int))f" is f's entry, not its code bytes.
  if ((t == kPointer || integral(t)) && v->kind == HllValueKind::TargetMemory) {
    if (k == kFunction) return HLL_CastValue(T, littleEndian, HLL_FunctionToPointer(v));
    if (k == kArray) return HLL_CastValue(T, littleEndian, HLL_ArrayToPointer(v));
  }
  if (integral(t) && (integral(k) || k == kReal || k == kPointer)) {
    const std::int64_t n = k == kReal ? MATH_FloatToI64(HLL_ValueToFloat(v)) : HLL_ValueAsInt64(v);
    return Integer64Of(T, littleEndian, static_cast<std::uint64_t>(n));
  }
  if (t == kReal && (integral(k) || k == kReal)) {
    SoftFloat f{};
    if (k == kReal) {
      f = HLL_ValueToFloat(v);
    } else if (k == kUnsigned) {
      std::uint64_t u = static_cast<std::uint64_t>(HLL_ValueAsInt64(v));
      if (v->size <= 4) u &= 0xFFFFFFFFu;
      f = MATH_UInt64ToFloat(u);
    } else {
      f = MATH_Int64ToFloat(HLL_ValueAsInt64(v));
    }
    return HLL_NewFloat(T, littleEndian, f);
  }
  if (t == kPointer && (k == kSigned || k == kUnsigned)) {
    HllValue* r = Integer64Of(T, littleEndian, static_cast<std::uint64_t>(HLL_ValueAsInt64(v)));
    r->address.access = 0x21100000u;
    return r;
  }
  if (t == kPointer && k == kPointer) {
    // A pointer to a class cast to a pointer to one of its bases points at
    // that base's subobject (a virtual base found through the object); a
    // null pointer stays null.
    TypeRecord* from = const_cast<TypeRecord*>(HLL_PlainType(static_cast<const TypeRecord*>(vt->first)));
    const TypeRecord* to = HLL_PlainType(static_cast<const TypeRecord*>(tt->first));
    if (from && to && from != to && (from->kind == kStruct || from->kind == kUnion) &&
        (to->kind == kStruct || to->kind == kUnion)) {
      const char* tag = HLL_TypeTagName(to);
      if (!tag) tag = to->name;
      const AddressValue a = HLL_ValueAsAddress(v);
      // Has to come before the base search: adding a base's offset to null would give a pointer
      // that is no longer null, and a virtual base would be looked up through an object at address
      // 0.
      if (a.offset == 0) return HLL_MakeAddressValue(T, littleEndian, a, -1);
      // When no base of that name is found, as in a cast to a derived or unrelated class, the
      // address stays unchanged and the plain pointer conversion below takes over.
      HllValue* base = tag ? HLL_FindBaseByName(tag, HLL_Dereference(v), 0, from) : nullptr;
      if (base && base->kind == HllValueKind::TargetMemory)
        return HLL_MakeAddressValue(
            T, littleEndian,
            AddressValue{base->address.offset + static_cast<std::uint32_t>(base->offset), base->address.access}, -1);
    }
    // Another size, byte order or count needs the address encoded anew; otherwise the bytes fit as
    // they are and only the type changes, on a copy.
    if (tt->size != vt->size || littleEndian != v->littleEndian || tt->count != vt->count)
      return HLL_MakeAddressValue(T, littleEndian, HLL_ValueAsAddress(v), -1);
    HllValue* r = Copy(v);
    r->type = T;
    return r;
  }
  // As in C, a structure or union is no scalar: neither is converted to
  // the other (an int is not read as a structure, nor a structure as an
  // int).
  const bool toAggregate = t == kStruct || t == kUnion, fromAggregate = k == kStruct || k == kUnion;
  if (toAggregate != fromAggregate && t != kVoid && t != kVoidType) ThrowInvalidCast(T);
  if (tt->size != vt->size || t != k) {
    if (tt->size != vt->size) {
      // In target memory a change of size just views the same address as T, so the bytes are
      // reinterpreted and not converted. A value held elsewhere cannot be resized that way: a cast
      // to kind 0 gives a zero value, and the rest is an invalid cast.
      if (v->kind == HllValueKind::TargetMemory)
        return HLL_MakeLvalue(T, v->address.offset + static_cast<std::uint32_t>(v->offset), v->address.access);
      if (t == kVoid) return HLL_MakeZeroValue(T, HllValueKind::Immediate);
      ThrowInvalidCast(T);
    }
  }
  // The sizes agree, so the bytes are kept and only the type is exchanged. It is done on a copy
  // because the caller may go on using v with its old type.
  HllValue* r = Copy(v);
  r->type = T;
  return r;
}
