// Value nodes: creation, the window fetch, the conversions between raw
// bytes and numbers or addresses, and the evaluator's target access.
#include "hll/hllvalue.h"

#include <algorithm>
#include <cstring>

#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "emu/litecache.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hlllocexpr.h"
#include "emu/hllnum.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "symbols/symrec.h"
#include "emu/map.h"

std::uint32_t HllTargetAccessFlags = 0;

namespace {

void ValueReset() {
  HllTargetAccessFlags = 0;
}
KvnResetRegistration g_valueReset(ValueReset);

// Type kinds the value operations tell apart.
constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kReal = 8, kEnum = 9,
                       kFunction = 11, kTypedef = 12, kRange = 14, kSet = 17, kCharacter = 18, kBoolean = 19,
                       kReference = 20, kSlice = 21, kMemberPointer = 25, kMethodPointer = 26, kModifier = 28,
                       kBitField = 30;

// Typedefs and modifiers stand for the type they name.
const TypeRecord* Plain(const TypeRecord* t) {
  for (int hops = 0; t && (t->kind == kTypedef || t->kind == kModifier) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

bool UnsignedEnum(const TypeRecord* t) { return t->kind == kEnum && ((t->count >> 24) & 0x02) != 0; }

bool UnsignedGroup(const TypeRecord* t) {
  return t->kind == kUnsigned || t->kind == kReference || t->kind == kPointer || t->kind == kSet || UnsignedEnum(t);
}
bool SignedGroup(const TypeRecord* t) {
  return t->kind == kSigned || t->kind == kCharacter || t->kind == kBoolean || t->kind == kMemberPointer ||
         t->kind == kMethodPointer || (t->kind == kEnum && !UnsignedEnum(t));
}
bool Swapped(const TypeRecord* t) { return (t->kind == kSigned || t->kind == kUnsigned) && t->count != 0; }

// n bytes (at most 8) as a number, in the byte order.
std::uint64_t Load(const std::uint8_t* b, int n, int littleEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int k = littleEndian ? n - 1 - i : i;
    v = (v << 8) | b[k];
  }
  return v;
}
void Store(std::uint8_t* b, int n, int littleEndian, std::uint64_t v) {
  for (int i = 0; i < n; ++i) {
    const int k = littleEndian ? i : n - 1 - i;
    b[k] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

std::uint32_t SwapHalves16(std::uint32_t v) { return (v >> 16) | (v << 16); }
std::uint64_t SwapHalves24(std::uint64_t v) { return ((v >> 24) & 0xFFFFFF) | ((v & 0xFFFFFF) << 24); }

std::int64_t SignExtend(std::uint64_t v, int bits) {
  if (bits >= 64) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  v &= (sign << 1) - 1;
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

// A range of another size than its base: signed when its low bound is negative.
bool RangeIsSigned(const TypeRecord* t) {
  const auto* bounds = static_cast<const TypeBounds*>(t->first);
  return bounds && static_cast<std::int32_t>(bounds->lower) < 0;
}
const TypeRecord* RangeBase(const TypeRecord* t) {
  const auto* bounds = static_cast<const TypeBounds*>(t->first);
  return bounds ? Plain(bounds->indexType) : nullptr;
}

std::int32_t FitsOrZero(std::int64_t v) {
  return (v >= INT32_MIN && v <= INT32_MAX) ? static_cast<std::int32_t>(v) : 0;
}

// The soft statuses of a read: kept in the value, never raised.
bool SoftStatus(int status) {
  switch (status) {
    case 16: case 17: case 22: case 37: case 62: case 114: case 115: case 116:
      return true;
    default:
      return false;
  }
}

AccessWord WithOptionE(AccessWord access) { return VAR_FormatOptionE() ? (access | kAccessE) : access; }

// Registers of a Register value, read in the value's frame: a register
// (the whole value), a location expression, or register pieces.
int FetchRegister(HllValue* v, std::int32_t p, std::int32_t n) {
  RegisterSnapshot frame;
  RegisterSnapshot mask;
  HLL_FrameSnapshot(v->frameLevel, &frame, &mask);
  // Packed location words have the top bit set: the number is unsigned.
  if (static_cast<std::uint32_t>(v->registerNumber) < 0x10000000u) {
    // The whole value; the window stays the whole value.
    std::uint8_t bytes[kHllCacheMax] = {};
    const std::int32_t whole = std::min<std::int32_t>(v->size, kHllCacheMax);
    const std::int32_t status = HLL_ReadRegister(&frame, &mask, v->registerNumber, bytes, whole);
    if (status != 1) {
      v->status = static_cast<std::uint8_t>(status);
      v->cacheLength = 0;
      return 0;
    }
    std::memcpy(v->cache, bytes, static_cast<std::size_t>(whole));
    return 0;
  }
  LocationPiece pieces[kLocationPieceMax + 1];
  if (const LocationCode* code = SYM_DecodeLocation(static_cast<std::uint32_t>(v->registerNumber), pieces)) {
    std::int32_t covered = 0;
    const int result = SYM_EvalLocation(code, kLocationRead, &frame, &mask, v->cache, p + v->offset, n, &covered);
    v->cacheStart = p;
    if (covered > 0) {
      v->status = 1;
      v->cacheLength = std::min(covered, n);
    } else if (result < 1 || covered == 0) {
      v->status = kHllStatusNoContents;
      v->cacheLength = 0;
      // An entry value that cannot be had is no value of the entry.
      v->entryValue = 0;
    }
    return 0;
  }
  // Register pieces, one register wide each.
  std::int32_t done = 0;
  std::int32_t position = 0;
  bool failed = false;
  const std::int32_t want = p + v->offset;
  for (int i = 0; i <= kLocationPieceMax && done < n; ++i) {
    const LocationPiece& piece = pieces[i];
    const std::int32_t width = std::min<std::int32_t>(piece.width ? piece.width : 4, 8);
    if (piece.kind == kPieceEnd) break;
    if (position + width <= want) {
      position += width;
      continue;
    }
    if (piece.kind != kPieceRegister) break;
    std::uint8_t word[8] = {};
    if (HLL_ReadRegister(&frame, &mask, static_cast<std::int32_t>(piece.reg), word, width) != 1) {
      failed = true;
      break;
    }
    for (std::int32_t k = std::max(0, want - position); k < width && done < n; ++k) v->cache[done++] = word[k];
    position += width;
  }
  if (done < n && (done == 0 || failed)) v->status = kHllStatusNoContents;
  v->cacheStart = p;
  v->cacheLength = done;
  return 0;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

void HLL_InitValue(HllValue* value, TypeRecord* type, int littleEndian) {
  value->kind = HllValueKind::Immediate;
  value->address = AddressValue{};
  value->size = type ? static_cast<std::int32_t>(type->size) : 0;
  value->cacheStart = 0;
  value->cacheLength = std::min(value->size, kHllCacheMax);
  value->offset = 0;
  value->bitWidth = 0;
  value->bitPosition = 0;
  value->type = type;
  value->registerNumber = -1;
  value->frameLevel = -1;
  value->refetch = 0;
  value->status = 0;
  value->littleEndian = littleEndian ? 1 : 0;
  value->displayFlags = 0;
  value->entryValue = 0;
  value->host = nullptr;
}

HllValue* HLL_NewValue(TypeRecord* type, int littleEndian) {
  if (type && static_cast<std::int32_t>(type->size) < 0) HLL_Throw("#hll_negsized");
  auto* v = HLL_ArenaNew<HllValue>();
  HLL_InitValue(v, type, littleEndian);
  return v;
}

HllValue* HLL_NewValueOfType(TypeRecord* type) { return HLL_NewValue(type, EMU_IsLittleEndian()); }

HllValue* HLL_NewInteger(TypeRecord* type, int littleEndian, std::int32_t v) {
  HllValue* value = HLL_NewValue(type, littleEndian);
  HLL_ValueStoreInteger(value, type, v);
  return value;
}
HllValue* HLL_MakeInteger(TypeRecord* type, std::int32_t v) { return HLL_NewInteger(type, EMU_IsLittleEndian(), v); }

HllValue* HLL_NewInteger64(TypeRecord* type, int littleEndian, std::uint32_t lo, std::uint32_t hi) {
  HllValue* value = HLL_NewValue(type, littleEndian);
  if (value->size < 5)
    HLL_ValueStoreInteger(value, type, static_cast<std::int32_t>(lo));
  else
    HLL_StoreInteger64(value, type, lo, hi);
  return value;
}
HllValue* HLL_MakeInteger64(TypeRecord* type, std::uint32_t lo, std::uint32_t hi) {
  return HLL_NewInteger64(type, EMU_IsLittleEndian(), lo, hi);
}

HllValue* HLL_NewFloat(TypeRecord* type, int littleEndian, const SoftFloat& v) {
  const TypeRecord* t = Plain(type);
  if (!t || t->kind != kReal) HLL_Throw("#hll_nonumber");
  HllValue* value = HLL_NewValue(type, littleEndian);
  HLL_FloatToBytes(t, value->cache, value->littleEndian, v);
  return value;
}

namespace {
// The bytes of a real's image: its format's size, which the type must hold.
int RealImageSize(const TypeRecord* t, std::uint32_t format) {
  const int n = HLL_NumberFormatSize(format);
  if (n <= 0 || n > kNumImageMax || static_cast<int>(t->size) < n || n > kHllCacheMax) HLL_Throw("#hll_nonumber");
  return n;
}
}  // namespace

SoftFloat HLL_BytesToFloat(const TypeRecord* type, const std::uint8_t* bytes, int le) {
  const TypeRecord* t = Plain(type);
  if (!t) HLL_Throw("#hll_nonumber");
  if (t->kind == kReal) {
    const std::uint32_t format = HLL_RealFormat(t);
    const int n = RealImageSize(t, format);
    std::uint8_t image[kNumImageMax] = {};
    for (int i = 0; i < n; ++i) image[i] = le ? bytes[i] : bytes[n - 1 - i];
    return HLL_ConvertNumber(format, image);
  }
  const std::int32_t v = HLL_ValueToInt32(t, bytes, le);
  if (UnsignedGroup(t)) return MATH_UIntToFloat(static_cast<std::uint32_t>(v));
  return MATH_IntToFloat(v);
}

void HLL_FloatToBytes(const TypeRecord* type, std::uint8_t* bytes, int le, const SoftFloat& value) {
  const TypeRecord* t = Plain(type);
  if (!t || t->kind != kReal) HLL_Throw("#hll_nonumber");
  const std::uint32_t format = HLL_RealFormat(t);
  const int n = RealImageSize(t, format);
  std::uint8_t image[kNumImageMax] = {};
  HLL_EncodeNumberFormat(format, image, value);
  for (int i = 0; i < n; ++i) bytes[le ? i : n - 1 - i] = image[i];
}
HllValue* HLL_MakeFloat(TypeRecord* type, const SoftFloat& v) { return HLL_NewFloat(type, EMU_IsLittleEndian(), v); }

void HLL_CopyPlace(HllValue* to, const HllValue* from) {
  to->kind = from->kind;
  to->address = from->address;
  to->host = from->host;
  to->registerNumber = from->registerNumber;
  to->frameLevel = from->frameLevel;
}

HllValue* HLL_MakeLvalue(TypeRecord* type, std::uint32_t addressOffset, AccessWord accessWord) {
  HllValue* value = HLL_NewValueOfType(type);
  value->kind = HllValueKind::TargetMemory;
  value->address = AddressValue{addressOffset, accessWord};
  value->cacheLength = 0;
  value->refetch = 1;
  return value;
}

HllValue* HLL_MakeAddressValue(TypeRecord* type, int littleEndian, const AddressValue& address, std::int32_t add) {
  TypeRecord* pointer = add == -1 ? type : HLL_NewPointerType(type);
  HllValue* value = HLL_NewValue(pointer, littleEndian);
  value->address.access = address.access;
  HLL_StoreAddress(value, pointer, address, add == -1 ? 0 : add);
  return value;
}
HllValue* HLL_MakePointer(TypeRecord* type, const AddressValue& address, std::int32_t add) {
  return HLL_MakeAddressValue(type, EMU_IsLittleEndian(), address, add);
}

HllValue* HLL_MakeZeroValue(TypeRecord* type, HllValueKind kind) {
  HllValue* value = HLL_NewValueOfType(type);
  value->kind = kind;
  value->cacheStart = 0;
  value->cacheLength = 0;
  value->status = kHllStatusNoContents;
  return value;
}

// ---- Reading -------------------------------------------------------------------------------------

std::int32_t HLL_TargetAccessBlocked = 0;

std::uint32_t HLL_RealFormat(const TypeRecord* real) {
  // Debug information numbers the formats of its own real types: 1 single
  // and 2 double precision; anything else is a format word already.
  switch (real ? real->count : 0) {
    case 1: return 0x4101;
    case 2: return 0x8102;
    default: return real ? real->count : 0;
  }
}

int HLL_ValueFetch(HllValue* v, std::int32_t p, std::int32_t len, int width) {
  if (p < 0) p = 0;
  if (HLL_TargetAccessBlocked > 0 && (v->kind == HllValueKind::TargetMemory || v->kind == HllValueKind::Register)) {
    // Only the type counts: a zeroed window stands for the contents.
    std::memset(v->cache, 0, sizeof v->cache);
    v->cacheStart = p;
    v->cacheLength = std::max(0, std::min(v->size - p, kHllCacheMax));
    v->status = kHllStatusNoContents;
    v->refetch = 0;
    return 0;
  }
  switch (v->kind) {
    case HllValueKind::HostMemory: {
      std::int32_t n = v->size - p;
      if (n > 0) {
        n = std::min(n, kHllCacheMax);
        const HllHostRecord* record = v->host;
        const auto* data = record ? static_cast<const std::uint8_t*>(record->data) : nullptr;
        if (data) {
          std::memcpy(v->cache, data + v->offset + p, static_cast<std::size_t>(n));
          v->status = 0;
          v->cacheStart = p;
          v->cacheLength = n;
        }
      }
      break;
    }
    case HllValueKind::TargetMemory: {
      if (v->address.offset == 0 && v->address.access == 0) return 0;  // never read; stays stale
      std::int32_t rest = v->size - p;
      if (rest <= 0) break;
      std::uint32_t at = v->address.offset + static_cast<std::uint32_t>(v->offset + p);
      std::int32_t start = p;
      std::int32_t length = rest;
      int accessWidth = 0;
      AddressValue probe{at, v->address.access};
      const bool exactWidth = len >= 1 && MAP_IsVolatile(&probe);
      if (exactWidth) {
        // A region that must be read in its own width: only what was asked.
        length = std::min(len, rest);
        accessWidth = width;
      } else if (p >= 1 && (at & 3) != 0 && (v->address.offset & 3) == 0 && (v->size & 3) == 0) {
        const std::uint32_t back = at & 3;
        at -= back;
        start -= static_cast<std::int32_t>(back);
        length += static_cast<std::int32_t>(back);
      }
      length = std::min(length, kHllCacheMax);
      int status = HLL_ReadTargetMemory(at, v->address.access, v->cache, static_cast<std::uint32_t>(length),
                                        accessWidth);
      const int first = status;
      if (status != 1) {
        // Undo the alignment, then retry with shorter reads until one works.
        at = v->address.offset + static_cast<std::uint32_t>(v->offset + p);
        start = p;
        std::int32_t tryLength = std::min(std::min(exactWidth ? std::min(len, rest) : rest, kHllCacheMax), 8);
        for (; tryLength >= 1; tryLength /= 2) {
          status = HLL_ReadTargetMemory(at, v->address.access, v->cache, static_cast<std::uint32_t>(tryLength),
                                        accessWidth);
          if (status == 1) break;
        }
        length = tryLength >= 1 ? tryLength : 0;
      }
      v->status = static_cast<std::uint8_t>(first);
      v->cacheStart = start;
      v->cacheLength = length;
      break;
    }
    case HllValueKind::Register: {
      std::int32_t n = v->size - p;
      if (n > 0) FetchRegister(v, p, std::min(n, kHllCacheMax));
      break;
    }
    case HllValueKind::Immediate:
      break;
  }
  v->refetch = 0;
  return 0;
}

std::int64_t HLL_ValueToInt64(const TypeRecord* type, const std::uint8_t* b, int le) {
  const TypeRecord* t = Plain(type);
  if (!t) HLL_Throw("#hll_nonumber");
  const int size = static_cast<int>(t->size);
  if (size <= 4) {
    const std::int32_t v = HLL_ValueToInt32(t, b, le);
    return t->kind == kSigned ? static_cast<std::int64_t>(v) : static_cast<std::int64_t>(static_cast<std::uint32_t>(v));
  }
  if (t->kind == kReal) return MATH_FloatToI64(HLL_BytesToFloat(t, b, le));
  if (t->kind == kRange) {
    const TypeRecord* base = RangeBase(t);
    if (base && base->size == t->size) return HLL_ValueToInt64(base, b, le);
  }
  const bool isUnsigned = UnsignedGroup(t) || (t->kind == kRange && !RangeIsSigned(t));
  const bool isSigned = SignedGroup(t) || (t->kind == kRange && RangeIsSigned(t));
  if (!isUnsigned && !isSigned) HLL_Throw("#hll_nonumber");
  if (size == 6) {
    std::uint64_t v = Load(b, 6, le);
    if (Swapped(t)) v = SwapHalves24(v);
    return isSigned ? SignExtend(v, 48) : static_cast<std::int64_t>(v);
  }
  if (size == 8) return static_cast<std::int64_t>(Load(b, 8, le));
  return 0;
}

std::int32_t HLL_ValueToInt32(const TypeRecord* type, const std::uint8_t* b, int le) {
  const TypeRecord* t = Plain(type);
  if (!t) HLL_Throw("#hll_nonumber");
  const int size = static_cast<int>(t->size);
  if (t->kind == kRange) {
    const TypeRecord* base = RangeBase(t);
    if (base && base->size == t->size) return HLL_ValueToInt32(base, b, le);
  }
  if (t->kind == kBitField) {
    const int unit = size;
    if (unit < 1 || unit > 4) return 0;
    std::uint32_t word = static_cast<std::uint32_t>(Load(b, unit, le));
    if (unit == 1) word = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(word)));
    const int shift = static_cast<int>(t->count & 0x1F);
    const int bits = static_cast<int>((t->count >> 8) & 0x1F);
    word >>= shift;
    if (bits == 0 || bits >= 32) return static_cast<std::int32_t>(word);
    word &= (1u << bits) - 1;
    const TypeRecord* base = Plain(static_cast<const TypeRecord*>(t->first));
    if (base && base->kind == kSigned) return static_cast<std::int32_t>(SignExtend(word, bits));
    return static_cast<std::int32_t>(word);
  }
  if (t->kind == kReal)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(MATH_FloatToI64(HLL_BytesToFloat(t, b, le))));
  const bool isUnsigned = UnsignedGroup(t) || (t->kind == kRange && !RangeIsSigned(t));
  const bool isSigned = SignedGroup(t) || (t->kind == kRange && RangeIsSigned(t));
  if (!isUnsigned && !isSigned) HLL_Throw("#hll_nonumber");
  switch (size) {
    case 1:
      return isSigned ? static_cast<std::int8_t>(b[0]) : b[0];
    case 2: {
      std::uint32_t v = static_cast<std::uint32_t>(Load(b, 2, le));
      if (Swapped(t)) v = ((v >> 8) | (v << 8)) & 0xFFFF;
      return isSigned ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
    }
    case 3: {
      const std::uint64_t v = Load(b, 3, le);
      return static_cast<std::int32_t>(isSigned ? SignExtend(v, 24) : static_cast<std::int64_t>(v));
    }
    case 4: {
      std::uint32_t v = static_cast<std::uint32_t>(Load(b, 4, le));
      if (Swapped(t) && t->count == 1) v = SwapHalves16(v);
      return static_cast<std::int32_t>(v);
    }
    default:
      break;
  }
  if (size > 4) {
    const std::int64_t v = HLL_ValueToInt64(t, b, le);
    if (isUnsigned) return (static_cast<std::uint64_t>(v) >> 32) == 0 ? static_cast<std::int32_t>(v) : 0;
    return FitsOrZero(v);
  }
  return 0;
}

AddressValue HLL_ValueToAddress(const TypeRecord* type, const std::uint8_t* b, int le, AccessWord access) {
  const TypeRecord* t = Plain(type);
  const int size = t ? static_cast<int>(t->size) : 0;
  if (size >= 5 && size <= 8) {
    const auto v = static_cast<std::uint64_t>(HLL_ValueToInt64(t, b, le));
    AccessWord word = (access & 0xFFFF0000u) | static_cast<AccessWord>((v >> 32) & 0xFFFF);
    if (word == 0 || word == 0xFFFFFFFFu) word = access;
    return AddressValue{static_cast<std::uint32_t>(v), word};
  }
  return AddressValue{static_cast<std::uint32_t>(HLL_ValueToInt32(t, b, le)), access};
}

namespace {

// The value as a number or an address: references followed, arrays and
// functions as the address of their object.  Answers true when the address
// is the result (the object's place), false when the bytes are to be read.
bool ObjectAddress(HllValue* v, AddressValue* out) {
  const TypeRecord* t = Plain(v->type);
  if (t && (t->kind == kArray || t->kind == kSlice || t->kind == kFunction) &&
      v->kind == HllValueKind::TargetMemory) {
    std::uint32_t add = 0;
    if (t->kind == kArray) {
      const std::uint32_t header = (t->count >> 8) & 0xFF;
      if (header) add = header - 1;
    }
    *out = AddressValue{v->address.offset + static_cast<std::uint32_t>(v->offset) + add, v->address.access};
    return true;
  }
  return false;
}

// The first bytes of the value in its window.  A value whose bytes could not
// be read raises its read's key: a number made of the stale window would be
// a plainly wrong result.
// A value without contents (a variable optimised out where it is asked
// for) has no number; in a walk that only computes types every value is of
// that kind and reads as zero.
void Ready(HllValue* v, std::int32_t length) {
  if (v->refetch || v->cacheStart > 0 || v->cacheStart + v->cacheLength < length) HLL_ValueFetch(v, 0, 0, 0);
  if ((v->cacheStart > 0 || v->cacheStart + v->cacheLength < length) && v->status > 1 &&
      (v->status != kHllStatusNoContents || HLL_TargetAccessBlocked == 0))
    HLL_Throw(EMU_StatusKey(v->status));
}

}  // namespace

std::int32_t HLL_ValueAsInt32(HllValue* v) {
  AddressValue a;
  if (ObjectAddress(v, &a)) return static_cast<std::int32_t>(a.offset);
  Ready(v, std::min(v->size, 8));
  return HLL_ValueToInt32(v->type, v->cache, v->littleEndian);
}

std::int64_t HLL_ValueAsInt64(HllValue* v) {
  AddressValue a;
  if (ObjectAddress(v, &a)) return a.offset;
  Ready(v, std::min(v->size, 8));
  return HLL_ValueToInt64(v->type, v->cache, v->littleEndian);
}

AddressValue HLL_ValueAsAddress(HllValue* v) {
  AddressValue a;
  if (ObjectAddress(v, &a)) return a;
  Ready(v, std::min(v->size, 8));
  return HLL_ValueToAddress(v->type, v->cache, v->littleEndian, v->address.access);
}

// ---- Writing into a node ---------------------------------------------------------------------------

namespace {
// Integers are stored into the kinds that hold an integer in their bytes.
void RequireIntegral(const TypeRecord* t) {
  switch (t->kind) {
    case kSigned: case kUnsigned: case kEnum: case kPointer: case kCharacter: case kBoolean: case kSet:
    case kRange: case kMemberPointer: case kMethodPointer:
      return;
    default:
      HLL_Throw("#hll_nonumber");
  }
}
}  // namespace


void HLL_ValueStoreInteger(HllValue* value, const TypeRecord* type, std::int32_t v) {
  const TypeRecord* t = Plain(type);
  if (!t) HLL_Throw("#hll_nonumber");
  const int le = value->littleEndian;
  std::uint8_t* b = value->cache;
  const int size = static_cast<int>(t->size);
  if (t->kind == kBitField) {
    if (size < 1 || size > 4) HLL_Throw("#hll_nonumber");
    const int shift = static_cast<int>(t->count & 0x1F);
    const int bits = static_cast<int>((t->count >> 8) & 0x1F);
    const std::uint32_t mask = bits == 0 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    Store(b, size, le, (static_cast<std::uint32_t>(v) & mask) << shift);
    return;
  }
  RequireIntegral(t);
  const auto u = static_cast<std::uint32_t>(v);
  switch (size) {
    case 1: b[0] = static_cast<std::uint8_t>(u); return;
    case 2: Store(b, 2, le, Swapped(t) ? (((u >> 8) | (u << 8)) & 0xFFFF) : (u & 0xFFFF)); return;
    case 3: Store(b, 3, le, u & 0xFFFFFF); return;
    case 4: Store(b, 4, le, (Swapped(t) && t->count == 1) ? SwapHalves16(u) : u); return;
    case 6: Store(b, 6, le, Swapped(t) ? SwapHalves24(u) : u); return;
    case 8: Store(b, 8, le, u); return;
    case 9:
      std::memset(b, 0, 8);  // byte 8 (or 0) is left as it was
      Store(b + (le ? 0 : 1), 8, le, u);
      return;
    default:
      HLL_Throw("#hll_nonumber");
  }
}

void HLL_StoreInteger64(HllValue* value, const TypeRecord* type, std::uint32_t lo, std::uint32_t hi) {
  const TypeRecord* t = Plain(type);
  if (!t) HLL_Throw("#hll_nonumber");
  RequireIntegral(t);
  const std::uint64_t v = (static_cast<std::uint64_t>(hi) << 32) | lo;
  switch (t->size) {
    case 6: {
      const std::uint64_t w = v & 0xFFFFFFFFFFFFull;
      Store(value->cache, 6, value->littleEndian, Swapped(t) ? SwapHalves24(w) : w);
      return;
    }
    case 8: Store(value->cache, 8, value->littleEndian, v); return;
    default: HLL_Throw("#hll_nonumber");
  }
}

void HLL_StoreAddress(HllValue* value, const TypeRecord* type, const AddressValue& address, std::int32_t add) {
  const std::uint32_t offset = address.offset + static_cast<std::uint32_t>(add);
  const TypeRecord* t = Plain(type);
  if (t && t->size < 5)
    HLL_ValueStoreInteger(value, type, static_cast<std::int32_t>(offset));
  else
    HLL_StoreInteger64(value, type, offset, address.access & 0xFFFF);
}

// ---- Target access --------------------------------------------------------------------------------

int HLL_ReadTargetMemory(std::uint32_t offset, AccessWord access, std::uint8_t* buffer, std::uint32_t length,
                         int accessWidth) {
  if (HLL_TargetAccessBlocked > 0) {
    // A walk that only computes types: zero bytes stand for the contents.
    if (length) std::memset(buffer, 0, length);
    return 1;
  }
  HllTargetAccessFlags |= 2;
  AddressValue a{offset, WithOptionE(access)};
  EMU_ResolveDataAccess(&a);
  const int status = HLL_AccessMode() == kHllCachedRead ? LITECACHE_Read(&a, buffer, length)
                                                        : EMU_ReadMemoryTo(&a, buffer, length, accessWidth);
  if (status == 1) return 1;
  if (SoftStatus(status)) return status;
  EMU_ReportError(status);
  HLL_Throw(EMU_StatusKey(status));
}

int HLL_ReadTargetMemoryOrFail(std::uint32_t offset, AccessWord access, std::uint8_t* buffer, std::uint32_t length,
                               int accessWidth) {
  const int status = HLL_ReadTargetMemory(offset, access, buffer, length, accessWidth);
  if (status != 1) {
    EMU_ReportError(status);
    HLL_Throw(EMU_StatusKey(status));
  }
  return 0;
}

int HLL_WriteTargetMemory(std::uint32_t offset, AccessWord access, const std::uint8_t* buffer, std::uint32_t length,
                          int accessWidth) {
  AddressValue a{offset, WithOptionE(access)};
  EMU_ResolveDataAccess(&a);
  const int status = EMU_WriteMemory(&a, length, accessWidth, buffer, 0);
  if (status != 1) {
    EMU_ReportError(status);
    HLL_Throw(EMU_StatusKey(status));
  }
  return 0;
}
