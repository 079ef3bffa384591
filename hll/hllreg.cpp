// Registers of stack frames: reading them into values, writing values into
// registers and register pieces, the stack pointer; built-in script
// functions called from expressions; bit ranges of sets.
#include "hll/hllreg.h"

#include <algorithm>
#include <iterator>
#include <array>
#include <cstring>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/softfloat.h"
#include "core/zevfunc.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hlllocexpr.h"
#include "emu/hllnum.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/framerule.h"
#include "symbols/symrec.h"

namespace {

// HLL_ReadRegister refuses a snapshot whose word 86 is zero and reports word 87 as the reason.
constexpr int kWordValid = 86, kWordStatus = 87;
constexpr std::int32_t kRegisterSize = 4;  // NIOS II
// The stack pointer: r27 of the register write range (the context word 81
// is only the copy the register layer derives from it).
constexpr int kStackPointerIndex = kRegIndexSp;

// Null until a provider is installed; until then HLL_FrameSnapshot can serve only the current
// frame and raises "#hll_noframe" for levels above 0.
HllFrameProvider g_frames = nullptr;
HllFrameFinder g_frameFinder = nullptr;

// The snapshot position of a plain register number, or -1 outside it.
int PositionOf(std::uint32_t reg) {
  const std::uint32_t position = reg >= 0x4000 ? reg - 0x3FA1 : reg;
  // The comparison is unsigned, so a number that wrapped around from a negative one also counts as
  // outside.
  return position < static_cast<std::uint32_t>(kSnapshotWords) ? static_cast<int>(position) : -1;
}

// The low byte holds the register and the next byte the bit number plus one: 0x0503 is bit 4 of
// register 3. The plus one keeps bit 0 of a register apart from the plain register number.
bool IsBitRegister(std::int32_t reg) { return reg >= 256 && reg <= 65535; }

// Writes the low n bytes of v in target order and drops the higher ones: 0x1234 with n = 2 becomes
// 34 12 on a little-endian target and 12 34 on a big-endian one.
void StoreOrder(std::uint8_t* b, int n, int littleEndian, std::uint64_t v) {
  for (int i = 0; i < n; ++i) b[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The inverse of StoreOrder: takes the most significant byte first, whichever end of the buffer it
// is at, and shifts it up as the others follow.
std::uint64_t LoadOrder(const std::uint8_t* b, int n, int littleEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[littleEndian ? n - 1 - i : i];
  return v;
}

// An error already pending wins, since it is more specific than the bare status. Only when none is
// pending is the status reported; 0 and 1 name no error (1 is success), so kHllStatusNotValid
// stands in for them.
[[noreturn]] void RaiseHardwareError(int status) {
  const char* key = EMU_PendingKey();
  if (!key || !*key || EMU_PendingCode() <= 1) {
    EMU_ReportError(status > 1 ? status : kHllStatusNotValid);
    key = EMU_PendingKey();
  }
  // Falls back to the key of the status if reporting has still left no key pending.
  HLL_Throw(key && *key ? key : EMU_StatusKey(status));
}

void WriteWord(int index, std::uint32_t mask, std::uint32_t value) {
  const int status = EMU_WriteRegister(kRegCurrent, index, mask, value);
  if (status != 1) RaiseHardwareError(status);
}

// Restores the command processor's execution mode when a call ends.
class ExecutionModeScope {
 public:
  // The old mode is read in the initializer, before the body changes it; the destructor needs it
  // to put things back.
  explicit ExecutionModeScope(int mode) : before_(CBF_ExecutionMode()) { CBF_SetExecutionMode(mode); }
  ~ExecutionModeScope() { CBF_SetExecutionMode(before_); }
  // A copy would restore the mode a second time, possibly in the middle of another scope.
  ExecutionModeScope(const ExecutionModeScope&) = delete;
  ExecutionModeScope& operator=(const ExecutionModeScope&) = delete;

 private:
  int before_;
};

// Follows the wrapper kinds 12 and 28 to the type beneath, so that callers can compare kinds
// directly. Null gives null, and the limit of 32 hops ends the walk on a chain that loops.
const TypeRecord* Plain(const TypeRecord* t) {
  for (int hops = 0; t && (t->kind == 12 || t->kind == 28) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

// The value as a SoftFloat: reals by their format, unsigned integers and
// every other kind through their 32-bit number.
SoftFloat ToFloat(HllValue* v) {
  const TypeRecord* t = Plain(v->type);
  if (t && t->kind == 8) {
    // The conversion reads the number from the start of the cache, so a cache that is stale or
    // begins further into the value is fetched anew.
    if (v->refetch || v->cacheStart != 0) HLL_ValueFetch(v, 0, 0, 0);
    // A cache shorter than the real format would have the conversion read bytes that were not
    // fetched.
    if (v->cacheLength < HLL_NumberFormatSize(HLL_RealFormat(t))) HLL_Throw("#hll_nonumber");
    return HLL_BytesToFloat(t, v->cache, v->littleEndian);
  }
  const std::int32_t n = HLL_ValueAsInt32(v);
  // Without this case 0xFFFFFFFF of an unsigned type would become -1 instead of 4294967295.
  if (t && t->kind == 3) return MATH_UIntToFloat(static_cast<std::uint32_t>(n));
  return MATH_IntToFloat(n);
}

// Seconds and the time units of script functions (1/12.8 ns).
const SoftFloat& TimeUnitsPerSecond() {
  // Converted once, on the first call, and shared afterwards. Half a second is 6400000000 units.
  static const SoftFloat units = MATH_UInt64ToFloat(12800000000ull);
  return units;
}

}  // namespace

// Hands back the provider it replaces, so that a caller can reinstall it later.
HllFrameProvider HLL_SetFrameProvider(HllFrameProvider provider) {
  const HllFrameProvider before = g_frames;
  g_frames = provider;
  return before;
}

HllFrameFinder HLL_SetFrameFinder(HllFrameFinder finder) {
  const HllFrameFinder before = g_frameFinder;
  g_frameFinder = finder;
  return before;
}

int HLL_FindFrameOfFunction(const SymbolRecord* variable, const RegisterSnapshot* snapshot, AddressValue* out,
                            std::int32_t* outRegister) {
  // Without a finder the answer is 0 and neither output is touched.
  return g_frameFinder ? g_frameFinder(variable, snapshot, out, outRegister) : 0;
}

void HLL_FrameSnapshot(int level, RegisterSnapshot* snapshot, RegisterSnapshot* mask) {
  if (level <= 0) {
    const std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    *snapshot = RegisterSnapshot{};
    // The smaller of the two sizes bounds the copy, so neither array is overrun. Without a context
    // the snapshot stays all zero, and its zero valid word makes HLL_ReadRegister refuse it.
    if (context) std::copy(context, context + std::min(kSnapshotWords, kRegContextWords), snapshot->words);
    // The current registers are known in full, hence every mask bit is set.
    std::fill(std::begin(mask->words), std::end(mask->words), 0xFFFFFFFFu);
    // The frame pointer of the function that holds the PC: the canonical
    // frame address of its frame rules, which is where a frame base of
    // "call-frame address" (the loaders' register 82) points.
    FrameRuleSet rules;
    // Read from the snapshot, so the context must have been copied before this point.
    const AddressValue pc{snapshot->words[kRegWordPc], snapshot->words[kRegWordProgAccess]};
    // With a rule of register 27 plus 16 and r27 at 0x1000, the frame pointer word becomes 0x1010.
    // The sum is taken modulo 2^32, so negative offsets work too. When no rule applies the word
    // keeps what the context held.
    if (context && SYM_GetFrameRules(pc, &rules) == 1 && rules.cfaRegister < 32)
      snapshot->words[kRegWordFp] = snapshot->words[rules.cfaRegister] + static_cast<std::uint32_t>(rules.cfaOffset);
    return;
  }
  if (!g_frames || !g_frames(level, snapshot, mask)) HLL_Throw("#hll_noframe");
}

void HLL_StoreRegisterWords(const std::uint32_t* words, int index, std::uint8_t* buffer, int width) {
  const int littleEndian = EMU_IsLittleEndian();
  switch (width) {
    case 1: StoreOrder(buffer, 1, littleEndian, words[index]); break;
    case 2: StoreOrder(buffer, 2, littleEndian, words[index]); break;
    // Two registers, the lower-numbered one first whatever the byte order; only the bytes within
    // each word follow the target. HLL_WriteRegister splits 8 bytes the same way.
    case 8:
      StoreOrder(buffer, 4, littleEndian, words[index]);
      StoreOrder(buffer + 4, 4, littleEndian, words[index + 1]);
      break;
    // Any other width stores four bytes, so the buffer must have room for them.
    default: StoreOrder(buffer, 4, littleEndian, words[index]); break;
  }
}

// Returns 0 when the type is wider than a register, which leaves the offset alone. Otherwise the
// offset is added to, not set, so the caller must have initialized it.
int HLL_RegisterValueOffset(const TypeRecord* type, std::uint32_t* offset) {
  const std::uint32_t width = static_cast<std::uint32_t>(EMU_RegisterWidth());
  const std::uint32_t size = type ? type->size : 0;
  if (size > width) return 0;
  // On a big-endian target the low bytes of a register come last: a one-byte value in a four-byte
  // register lies at offset 3.
  if (!EMU_IsLittleEndian() && width != 1 && offset) *offset += width - size;
  return 1;
}

// Returns 1 when every bit asked for is known, else kHllStatusNotValid. The bytes are stored in
// both cases, so the caller must look at the result before relying on them. A null mask means that
// all is known; an invalid frame raises an error instead of returning.
std::int32_t HLL_ReadRegister(const RegisterSnapshot* frame, const RegisterSnapshot* mask, std::int32_t reg,
                              std::uint8_t* out, std::int32_t length) {
  HllTargetAccessFlags |= 4;
  if (!frame || frame->words[kWordValid] == 0) {
    int status = frame ? static_cast<int>(frame->words[kWordStatus]) : 0;
    if (status <= 1) status = kHllStatusNotValid;
    EMU_ReportError(status);
    RaiseHardwareError(status);
  }
  const int littleEndian = EMU_IsLittleEndian();
  // The clamp also bounds the word arrays below, which are sized for kHllCacheMax bytes.
  length = std::clamp<std::int32_t>(length, 0, kHllCacheMax);
  if (IsBitRegister(reg)) {
    const int position = PositionOf(static_cast<std::uint32_t>(reg & 0xFF));
    const int bit = (reg >> 8) - 1;
    const bool inside = position >= 0 && bit <= 31;
    const std::uint32_t value = inside ? (frame->words[position] >> bit) & 1u : 0u;
    // A bit is delivered as an integer 0 or 1 of 4, 2 or 1 bytes. Length 0 counts as 4, and for
    // other lengths the bit goes into the first byte, with the rest cleared.
    const int width = (length == 0 || length == 4) ? 4 : length == 2 ? 2 : 1;
    // For length 0 this still clears four bytes, which the output must be able to hold.
    std::memset(out, 0, static_cast<std::size_t>(std::max(width, length)));
    StoreOrder(out, width, littleEndian, value);
    if (!inside) return kHllStatusNotValid;
    if (mask && ((mask->words[position] >> bit) & 1u) == 0) return kHllStatusNotValid;
    return 1;
  }
  // A plain register; 1, 2, 4 and 8 bytes as their own widths, other
  // lengths from the register and those after it, word by word.
  const int width = length == 0 ? 4 : length;
  // Rounded up, so 6 bytes take two registers.
  const int words = (width + 3) / 4;
  bool known = true;
  std::array<std::uint32_t, kHllCacheMax / 4> value{};
  std::array<std::uint32_t, kHllCacheMax / 4> knowledge{};
  for (int i = 0; i < words; ++i) {
    const int position = PositionOf(static_cast<std::uint32_t>(reg) + static_cast<std::uint32_t>(i));
    // A word outside the snapshot stays zero and makes the whole result unknown, while the
    // remaining words are still read.
    if (reg < 0 || position < 0) {
      known = false;
      continue;
    }
    value[static_cast<std::size_t>(i)] = frame->words[position];
    knowledge[static_cast<std::size_t>(i)] = mask ? mask->words[position] : 0xFFFFFFFFu;
  }
  if (width == 1 || width == 2 || width == 4 || width == 8) {
    HLL_StoreRegisterWords(value.data(), 0, out, width);
    if (mask) {
      // The mask is laid out exactly like the value, so only the bits that were really stored
      // count: a one-byte read is known when the low 8 bits are, whatever the upper 24.
      std::uint8_t bits[8] = {};
      HLL_StoreRegisterWords(knowledge.data(), 0, bits, width);
      for (int i = 0; i < width; ++i)
        if (bits[i] != 0xFF) known = false;
    }
  } else {
    for (int i = 0; i < words; ++i) {
      std::uint8_t word[4];
      StoreOrder(word, 4, littleEndian, value[static_cast<std::size_t>(i)]);
      // The last word may be cut: for 6 bytes the second copy takes only the first 2 bytes of its
      // word in target order.
      std::memcpy(out + 4 * i, word, static_cast<std::size_t>(std::min(4, width - 4 * i)));
      // Here a word must be known in full, even if only part of it was copied.
      if (knowledge[static_cast<std::size_t>(i)] != 0xFFFFFFFFu) known = false;
    }
  }
  return known ? 1 : kHllStatusNotValid;
}

void HLL_WriteRegister(std::int32_t reg, const std::uint8_t* bytes, std::int32_t length) {
  const int littleEndian = EMU_IsLittleEndian();
  if (IsBitRegister(reg)) {
    const int index = reg & 0xFF;
    const int bit = (reg >> 8) - 1;
    if (bit > 31 || length < 1) return;  // addresses no bit
    // The bit is taken from the value's least significant byte, which a big-endian target keeps
    // last in values of 2 or 4 bytes.
    const std::uint8_t low = littleEndian ? bytes[0] : (length == 2 || length == 4) ? bytes[length - 1] : bytes[0];
    const std::uint32_t at = 1u << bit;
    EMU_WriteRegister(kRegCurrent, index, at, (low & 1u) ? at : 0u);
    return;
  }
  switch (length) {
    // Short values replace the whole register, extended with zeros: the byte 0xFF leaves
    // 0x000000FF.
    case 1: WriteWord(reg, 0xFFFFFFFFu, bytes[0]); return;
    case 2:
    case 4: WriteWord(reg, 0xFFFFFFFFu, static_cast<std::uint32_t>(LoadOrder(bytes, length, littleEndian))); return;
    case 8:
      WriteWord(reg, 0xFFFFFFFFu, static_cast<std::uint32_t>(LoadOrder(bytes, 4, littleEndian)));
      WriteWord(reg + 1, 0xFFFFFFFFu, static_cast<std::uint32_t>(LoadOrder(bytes + 4, 4, littleEndian)));
      return;
    default: RaiseHardwareError(kHllStatusNotValid);
  }
}

// The destination's register number takes one of three forms: a plain or bit register, an encoded
// location expression, or an encoded list of register pieces. Each is tried in that order.
void HLL_WriteValueToRegister(HllValue* source, HllValue* destination, std::int32_t length) {
  if (!source || !destination) HLL_Throw("#hll_faterr");
  length = std::clamp<std::int32_t>(length, 0, kHllCacheMax);
  // Fetches the source only when its cache cannot supply the bytes from offset 0, and is called
  // just before they are used.
  const auto ready = [source, length] {
    if (source->refetch || source->cacheStart != 0 || source->cacheLength < std::min(length, source->size))
      HLL_ValueFetch(source, 0, 0, 0);
  };
  // As an unsigned number, a negative one is large and so goes on to the encoded forms.
  if (static_cast<std::uint32_t>(destination->registerNumber) <= 0x0FFFFFFFu) {
    ready();
    HLL_WriteRegister(destination->registerNumber, source->cache, length);
    return;
  }
  LocationPiece pieces[kLocationPieceMax + 1];
  if (const LocationCode* code = SYM_DecodeLocation(static_cast<std::uint32_t>(destination->registerNumber), pieces)) {
    ready();
    RegisterSnapshot frame;
    RegisterSnapshot mask;
    HLL_FrameSnapshot(destination->frameLevel, &frame, &mask);
    std::uint8_t bytes[kHllCacheMax];
    // The evaluation gets a copy to work on, so the source's cache stays as it was.
    std::memcpy(bytes, source->cache, sizeof bytes);
    const int result = SYM_EvalLocation(code, kLocationWrite, &frame, &mask, bytes, destination->offset, length, nullptr);
    if (result <= 0) HLL_Throw("#hll_nolvalue");
    return;
  }
  // Offset and length are counted in whole pieces: offset 4 with length 8 passes over the first
  // piece and writes the next two.
  int skip = destination->offset / kRegisterSize;
  int count = length / kRegisterSize;
  std::int32_t at = 0;
  for (int i = 0; i <= kLocationPieceMax && pieces[i].kind != kPieceEnd; ++i) {
    if (skip > 0) {
      --skip;
      continue;
    }
    if (count-- <= 0 || at + kRegisterSize > kHllCacheMax) break;
    if (pieces[i].kind == kPieceRegister) {
      ready();
      HLL_WriteRegister(static_cast<std::int32_t>(pieces[i].reg), source->cache + at, kRegisterSize);
    }
    // Advances for pieces that are no register as well, so that the later pieces still get their
    // own bytes of the source.
    at += kRegisterSize;
  }
}

// The result is always 0; a failed write raises an error in WriteWord.
std::int32_t HLL_SetStackPointer(std::uint32_t value) {
  WriteWord(kStackPointerIndex, 0xFFFFFFFFu, value);
  return 0;
}

// Checks the callee, converts each argument to the form its row asks for, runs the handler and
// wraps the raw result in a value. Any mismatch in the number of arguments or in a string type
// raises "#hll_noftype" before the handler runs.
HllValue* HLL_CallBuiltinFunction(HllValue* callee, std::int32_t n, HllValue** arguments) {
  const TypeRecord* function = callee ? Plain(callee->type) : nullptr;
  if (!function || function->kind != 11 || n < 0 || n >= 6 || !callee->host || !callee->host->row ||
      !callee->host->row->handler)
    HLL_Throw("#hll_noftype");
  const ScriptFunctionEntry& row = *callee->host->row;
  auto* returnType = static_cast<TypeRecord*>(function->first);
  if (row.resultType == kParTString && (!returnType || Plain(returnType)->kind != 29)) HLL_Throw("#hll_noftype");

  // The argument slots in the forms the handlers take.
  struct Slot {
    // Handlers get untyped pointers to these slots, and the alignment lets them read 64-bit values
    // there.
    alignas(8) std::uint8_t bytes[16] = {};
  };
  std::array<Slot, kScriptFunctionMaxArgs> slots{};
  const void* pointers[kScriptFunctionMaxArgs] = {};
  for (std::int32_t i = 0; i < n; ++i) {
    // The index must be checked before row.argumentTypes[i] is read below; this is also where too
    // many arguments are turned down.
    if (static_cast<std::uint32_t>(i) >= row.argumentCount || i >= kScriptFunctionMaxArgs || !arguments ||
        !arguments[i])
      HLL_Throw("#hll_noftype");
    HllValue* a = arguments[i];
    if (a->refetch) HLL_ValueFetch(a, 0, 0, 0);
    std::uint8_t* slot = slots[static_cast<std::size_t>(i)].bytes;
    pointers[i] = slot;
    switch (row.argumentTypes[i]) {
      case kParTString: {
        const TypeRecord* t = Plain(a->type);
        if (!t || t->kind != 29 || !t->first) HLL_Throw("#hll_noftype");
        // A string is carried by its type, whose first member is the text itself, so the handler
        // gets that text and the slot stays unused.
        pointers[i] = t->first;
        break;
      }
      case kParTFloat: {
        const SoftFloat f = ToFloat(a);
        std::memcpy(slot, &f, sizeof f);
        break;
      }
      case kParTTime: {
        // Scripts take times in units where expressions give seconds: 0.25 becomes 3200000000.
        const std::int64_t units = MATH_FloatToI64(MATH_FloatMul(ToFloat(a), TimeUnitsPerSecond()));
        std::memcpy(slot, &units, sizeof units);
        break;
      }
      case kParTAddress: {
        const AddressValue at = HLL_ValueToAddress(a->type, a->cache, a->littleEndian, a->address.access);
        ParAddress address;
        address.offset = at.offset;
        address.access = at.access;
        PAR_WriteAdr(slot, address);
        break;
      }
      default: {
        const std::int64_t v = HLL_ValueAsInt64(a);
        std::memcpy(slot, &v, sizeof v);
        break;
      }
    }
  }
  // Too few arguments; too many were refused in the loop.
  if (n < static_cast<std::int32_t>(row.argumentCount)) HLL_Throw("#hll_noftype");

  auto* result = static_cast<std::uint8_t*>(HLL_ArenaAlloc(static_cast<std::uint32_t>(kParValueSize)));
  // Cleared so that whatever the handler leaves unwritten reads as zero in the conversions below.
  std::memset(result, 0, kParValueSize);
  {
    // The inner block ends the scope right after the handler, so the result is converted in the
    // caller's mode again.
    ExecutionModeScope executing(kCbfExecute);
    row.handler(result, pointers);
  }
  // The result as a value of the function's return type (a real for float
  // and time results, a pointer for addresses, an integer otherwise).
  const TypeRecord* plainReturn = Plain(returnType);
  // Keeps the declared return type, wrappers included, when the type beneath has the wanted kind,
  // else takes the basic type. The declared type may be null.
  const auto returnOr = [&](int kind, BasicType basic) {
    return plainReturn && plainReturn->kind == kind ? returnType : HLL_BasicType(static_cast<int>(basic));
  };
  switch (row.resultType) {
    case kParTFloat: {
      SoftFloat f;
      std::memcpy(&f, result, sizeof f);
      return HLL_MakeFloat(returnOr(8, BasicType::Double), f);
    }
    case kParTString: {
      // Forces an end within the buffer, so that strlen stops there even if the handler filled all
      // of it.
      result[kParValueSize - 1] = 0;
      const auto* text = reinterpret_cast<const char*>(result);
      return HLL_NewValueOfType(HLL_NewNameNode(text, static_cast<std::uint32_t>(std::strlen(text))));
    }
    case kParTAddress: {
      ParAddress address;
      PAR_ReadAdr(result, address);
      const AddressValue at{static_cast<std::uint32_t>(address.offset), address.access};
      // Only a declared pointer type is kept; any other return type gives a pointer to void.
      if (plainReturn && plainReturn->kind == 1) return HLL_MakePointer(returnType, at, -1);
      return HLL_MakePointer(HLL_BasicType(static_cast<int>(BasicType::Void)), at, 0);
    }
    case kParTTime: {
      std::int64_t units = 0;
      std::memcpy(&units, result, sizeof units);
      const SoftFloat seconds = MATH_FloatDiv(TimeUnitsPerSecond(), MATH_Int64ToFloat(units));
      return HLL_MakeFloat(returnOr(8, BasicType::Double), seconds);
    }
    default: {
      std::uint32_t words[2];
      std::memcpy(words, result, sizeof words);
      TypeRecord* type = plainReturn && (plainReturn->kind == 2 || plainReturn->kind == 3)
                             ? returnType
                             : HLL_BasicType(static_cast<int>(BasicType::LongLong));
      return HLL_MakeInteger64(type, words[0], words[1]);
    }
  }
}

// Builds a callee from the record's template type and attaches the record, which
// HLL_CallBuiltinFunction needs to find the handler's row.
HllValue* HLL_CallBuiltinRecord(HllHostRecord* record, std::int32_t n, HllValue** arguments) {
  if (!record || !record->templateValue) HLL_Throw("#hll_noftype");
  HllValue* callee = HLL_NewValueOfType(record->templateValue->type);
  callee->host = record;
  return HLL_CallBuiltinFunction(callee, n, arguments);
}

// Sets the bits low to high, both included, and keeps those already set. Bit i is bit i % 8 of
// byte i / 8: the range 6 to 9 adds 0xC0 to byte 0 and 0x03 to byte 1.
void HLL_SetBitRange(std::uint8_t* buffer, std::uint32_t low, std::uint32_t high) {
  // Both bounds are cut to 0 to 255, so 32 bytes are enough for any range. A low bound above the
  // high one sets nothing.
  low &= 0xFF;
  high &= 0xFF;
  if (low > high) return;
  for (std::uint32_t i = low; i <= high; ++i) buffer[i / 8] = static_cast<std::uint8_t>(buffer[i / 8] | (1u << (i % 8)));
}
