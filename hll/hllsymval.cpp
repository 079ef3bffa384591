// Values of symbols in a stack frame: constants, register and
// frame-relative locals, statics and functions; source lines as addresses
// and ranges; "this"; host variables; string literals.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hllexpr.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symaddinfo.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"

namespace {

constexpr std::uint8_t kStorageMask = 0x70;
constexpr int kWordFramePc = 80, kWordDataAccess = 85, kWordValid = 86,
              kWordStatus = 87, kWordVmPc = 99, kWordVmAccess = 104, kWordVmFrame = 105;

enum class LocationClass { Constant, Register, RegisterRelative, Static, Other };

LocationClass ClassOf(std::uint8_t c) {
  // Bits 0-2 the scope (one of them at most), bits 4-6 the storage, bit 7
  // a parameter.
  const std::uint8_t scope = c & 0x0F;
  if (scope != 0 && scope != 1 && scope != 2 && scope != 4) return LocationClass::Other;
  switch (c & kStorageMask) {
    case 0x00: return LocationClass::Constant;
    case 0x10: return LocationClass::Register;
    case 0x20: return LocationClass::RegisterRelative;
    case 0x40:
    case 0x60: return LocationClass::Static;
    default: return LocationClass::Other;
  }
}

bool FrameBound(std::uint8_t c) { return (c & 0x30) != 0 && (c & 0x40) == 0; }

bool SnapshotValid(const RegisterSnapshot* s) { return s && s->words[kWordValid] != 0; }

// The address at which the frame's variables are looked up: its program
// counter, and in a caller's frame (a return address) the call before it.
std::uint32_t LookupPc(const RegisterSnapshot& s) {
  if (s.words[kWordVmFrame]) return s.words[kWordVmPc];
  const std::uint32_t pc = s.words[kWordFramePc];
  return s.words[kRegWordCallerFrame] && pc != 0 ? pc - 1 : pc;
}
AccessWord DataAccess(const RegisterSnapshot* s) {
  if (!SnapshotValid(s)) return EMU_CoreState().dataAccessDefault;
  return s->words[kWordVmFrame] ? s->words[kWordVmAccess] : s->words[kWordDataAccess];
}

// The snapshot position of a register number, or -1 outside the snapshot.
int RegisterPosition(std::uint32_t reg) {
  const std::uint32_t position = reg >= 0x4000 ? reg - 0x3FA1 : reg;
  return position < static_cast<std::uint32_t>(kSnapshotWords) ? static_cast<int>(position) : -1;
}

[[noreturn]] void RaiseSnapshotError(const RegisterSnapshot* s) {
  // A snapshot that was never read carries no failure of its own.
  int status = s ? static_cast<int>(s->words[kWordStatus]) : 0;
  if (status <= 1) status = kHllStatusNotValid;
  EMU_ReportError(status);
  HLL_Throw(EMU_StatusKey(status));
}

void StoreTargetOrder(std::uint8_t* bytes, int n, int littleEndian, std::uint64_t v) {
  for (int i = 0; i < n; ++i) bytes[littleEndian ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

AccessWord LineAccess(const LineRecord* line) {
  if (SYM_LineRecordAccess(line)) return SYM_LineRecordAccess(line);  // lines with columns carry their own
  if (line->source && line->source->access) return line->source->access;
  return EMU_CoreState().programAccessDefault;
}

TypeRecord* BasicTypeOf(BasicType t) { return HLL_BasicType(static_cast<int>(t)); }

// The display flags that the symbol's AddInfo record gives its values: a
// string (8), shown as another type (16, while that type exists), a scaled
// quantity (32).
std::uint8_t AddInfoDisplayFlags(const SymbolRecord* s) {
  const AddInfoEntry* e = SYM_FindSymbolAddInfo(s);
  if (!e) return 0;
  switch (e->kindWord & 0xFF) {
    case 1:
      return 0x08;
    case 3:
      for (const std::optional<std::string>* name : {&e->secondName, &e->secondText})
        if (*name && SYM_FindTypeByName((*name)->c_str())) return 0x10;
      return 0;
    case 5:
      return 0x20;
    default:
      return 0;
  }
}

}  // namespace

TypeRecord* HLL_SymbolType(const SymbolRecord* symbol) {
  if (symbol && (symbol->kind == kSymKindFunction || symbol->kind == kSymKindVariable)) {
    if (const TypeRecord* t = SYM_SymbolType(symbol)) return const_cast<TypeRecord*>(t);
  }
  return BasicTypeOf(BasicType::Void);
}

void HLL_LocateSymbol(const SymbolRecord* s, HllValue* v, const RegisterSnapshot* snap, const std::int32_t* validity,
                      std::int32_t level) {
  // Level -1 is the symbol's own frame, which is the current one for every
  // program of this build (no program records a frame level of its own).
  v->frameLevel = level;
  v->displayFlags |= AddInfoDisplayFlags(s);
  v->kind = HllValueKind::TargetMemory;
  v->littleEndian = EMU_IsLittleEndian() ? 1 : 0;
  v->refetch = 1;
  if (s->kind != kSymKindVariable && s->kind != kSymKindFunction) {
    v->address = AddressValue{s->start, s->access};
    return;
  }
  v->registerNumber = -1;
  const std::uint8_t c = s->flags;
  LocationClass location = ClassOf(c);
  // Only variables hold constants; a function is always at its addresses.
  if (location == LocationClass::Constant && s->kind == kSymKindFunction) location = LocationClass::Static;

  if (FrameBound(c)) {
    if (!SnapshotValid(snap)) RaiseSnapshotError(snap);
    const auto* local = static_cast<const LocalRecord*>(s);
    const std::uint32_t pc = LookupPc(*snap);
    if (pc < local->codeStart || pc > local->codeEnd) {
      // The variable lives in the frame of an outer call of its function.
      AddressValue at{};
      std::int32_t reg = -1;
      const int found = HLL_FindFrameOfFunction(s, snap, &at, &reg);
      if (found < 0) HLL_ThrowWithName("#hll_badframe", s->name);
      if (found == 0) HLL_ThrowWithName("#hll_noframe", s->name);
      if (found == kHllFrameNoLocation) {
        // The frame of its function, where it has no place at the PC.
        v->status = kHllStatusNoContents;
        v->cacheStart = 0;
        v->cacheLength = 0;
        v->refetch = 0;
        v->address = AddressValue{};
        return;
      }
      if (reg >= 0) {
        v->kind = HllValueKind::Register;
        v->registerNumber = reg;
        v->address = AddressValue{0, DataAccess(snap)};
        return;
      }
      v->address = at;
      v->cacheLength = 0;
      return;
    }
  }

  switch (location) {
    case LocationClass::Constant: {
      const auto* constant = static_cast<const ConstantRecord*>(s);
      const std::uint64_t bits =
          (static_cast<std::uint64_t>(constant->value[1]) << 32) | constant->value[0];
      std::memset(v->cache, 0, sizeof v->cache);
      StoreTargetOrder(v->cache, std::clamp(v->size, 0, 8), v->littleEndian, bits);
      v->kind = HllValueKind::Immediate;
      v->address = AddressValue{0, DataAccess(snap)};
      v->refetch = 0;
      return;
    }
    case LocationClass::Register:
      v->kind = HllValueKind::Register;
      v->registerNumber = static_cast<std::int32_t>(s->start);
      v->address = AddressValue{0, DataAccess(snap)};
      v->entryValue = SYM_LocationEntryOnly(s->start) ? 1 : 0;
      // The mark goes with a value that the caller's call site gives: the
      // fetch takes it off where there is none.
      if (v->entryValue && v->size > 0) HLL_ValueFetch(v, 0, std::min(v->size, kHllCacheMax), 0);
      return;
    case LocationClass::RegisterRelative: {
      const std::uint32_t reg = s->access;
      const int position = RegisterPosition(reg);
      if (!SnapshotValid(snap) || position < 0) RaiseSnapshotError(snap);
      v->registerNumber = static_cast<std::int32_t>(reg);
      // The base register as the frame knows it.
      RegisterSnapshot mask;
      if (validity)
        for (int i = 0; i < kSnapshotWords; ++i) mask.words[i] = static_cast<std::uint32_t>(validity[i]);
      std::uint8_t bytes[4] = {};
      const std::int32_t known =
          HLL_ReadRegister(snap, validity ? &mask : nullptr, static_cast<std::int32_t>(reg), bytes, 4);
      if (known != 1) {
        v->status = kHllStatusNotValid;
        v->cacheStart = 0;
        v->cacheLength = 0;
        v->refetch = 0;
        v->address = AddressValue{};
        return;
      }
      std::uint32_t base = 0;
      for (int i = 0; i < 4; ++i) base |= static_cast<std::uint32_t>(bytes[v->littleEndian ? i : 3 - i]) << (8 * i);
      v->address = AddressValue{s->start + base, DataAccess(snap)};
      v->cacheLength = 0;
      return;
    }
    case LocationClass::Static:
      v->address = AddressValue{s->start, s->access};
      if (s->kind == kSymKindFunction) v->size = static_cast<std::int32_t>(s->end - s->start + 1);
      v->cacheLength = 0;
      return;
    case LocationClass::Other:
      break;
  }
  HLL_Throw("#hll_faterr");
}

HllValue* HLL_SymbolValue(const SymbolRecord* symbol, std::int32_t frameLevel) {
  if (!symbol) HLL_Throw("#hll_faterr");
  HllValue* v = HLL_NewValueOfType(HLL_SymbolType(symbol));
  RegisterSnapshot snapshot;
  RegisterSnapshot mask;
  HLL_FrameSnapshot(frameLevel, &snapshot, &mask);
  std::int32_t validity[kSnapshotWords];
  for (int i = 0; i < kSnapshotWords; ++i) validity[i] = static_cast<std::int32_t>(mask.words[i]);
  HLL_LocateSymbol(symbol, v, &snapshot, validity, frameLevel);
  return v;
}

HllValue* HLL_SymbolAddress(const SymbolRecord* symbol, std::int32_t frameLevel, std::int32_t add) {
  HllValue* v = HLL_SymbolValue(symbol, frameLevel);
  if (v->kind != HllValueKind::TargetMemory || !(v->refetch || symbol->kind == kSymKindFunction))
    HLL_Throw("#hll_nolvalue");
  HllValue* pointer = HLL_MakePointer(v->type, v->address, add);
  pointer->frameLevel = v->frameLevel;
  pointer->displayFlags = v->displayFlags;
  return pointer;
}

HllValue* HLL_LineAddress(const LineRecord* line) {
  if (!line) HLL_Throw("#hll_faterr");
  return HLL_MakePointer(BasicTypeOf(BasicType::VoidPointer), AddressValue{line->start, LineAccess(line)}, -1);
}

HllValue* HLL_RangeValue(const LineRecord* line) {
  if (!line) HLL_Throw("#hll_faterr");
  HllValue* v = HLL_MakeLvalue(BasicTypeOf(BasicType::Void), line->start, LineAccess(line));
  v->size = static_cast<std::int32_t>(line->end - line->start + 1);
  v->refetch = 1;
  return v;
}

HllValue* HLL_ThisValue() {
  AddressValue scope{};
  const SymScopeProvider provider = SYM_ScopeProvider();
  const bool hasScope = provider && provider(&scope);
  if (hasScope) {
    if (const SymbolRecord* self = SYM_FindVariableInScope("this", scope)) return HLL_SymbolValue(self, -1);
  }
  TypeRecord* cls = SYM_GetFunctionClass();
  if (!cls) HLL_Throw("#hll_faterr");
  return HLL_MakeZeroValue(cls, HllValueKind::Immediate);
}

HllValue* HLL_HostVariableValue(HllHostRecord* record) {
  if (!record || !record->templateValue) HLL_Throw("#hll_faterr");
  HllValue* v = HLL_NewValueOfType(record->templateValue->type);
  v->kind = HllValueKind::HostMemory;
  v->host = record;
  v->refetch = 1;
  return v;
}

namespace {

// The literal's bytes with C escapes expanded, without a terminating zero.
std::vector<std::uint8_t> ExpandLiteral(const char* text, std::uint32_t length) {
  const std::string copy(text ? text : "", text ? length : 0);  // terminated: escapes stop at its end
  std::vector<std::uint8_t> out;
  out.reserve(copy.size());
  const char* p = copy.data();
  const char* const end = copy.data() + copy.size();
  while (p < end) {
    if (*p != '\\') {
      out.push_back(static_cast<std::uint8_t>(*p++));
      continue;
    }
    ++p;
    const std::int32_t c = HLL_CEscape(&p);
    if (c != -2) out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

bool HostArray(const HllValue* v) {
  if (!v || v->kind != HllValueKind::HostMemory || !v->host || !v->host->data || !v->type) return false;
  const TypeRecord* t = v->type;
  for (int hops = 0; t && (t->kind == 12 || t->kind == 28) && t->first && hops < 32; ++hops)
    t = static_cast<const TypeRecord*>(t->first);
  return t && t->kind == 4;
}

}  // namespace

HllValue* HLL_StringLiteral(const char* text, std::uint32_t length, const AddressValue* address, HllValue* lvalue,
                            int mode) {
  const std::vector<std::uint8_t> bytes = ExpandLiteral(text, length);
  std::vector<std::uint8_t> terminated(bytes);
  terminated.push_back(0);
  const auto n = static_cast<std::uint32_t>(bytes.size());
  TypeRecord* intType = BasicTypeOf(BasicType::Int);

  switch (mode) {
    case 0: {
      if (address) {
        HLL_WriteTargetMemory(address->offset, address->access, terminated.data(), n + 1, 0);
        return HLL_MakePointer(BasicTypeOf(BasicType::Char), *address, 0);
      }
      TypeRecord* type = HLL_NewNameNode(reinterpret_cast<const char*>(terminated.data()), n);
      HllValue* v = HLL_NewValueOfType(type);
      std::memcpy(v->cache, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof v->cache));
      return v;
    }
    case 1:
    case 5: {
      if (!lvalue) HLL_Throw("#hll_faterr");
      const AddressValue at = HLL_ValueAsAddress(lvalue);
      std::vector<std::uint8_t> target(n + 1);
      HLL_ReadTargetMemoryOrFail(at.offset, at.access, target.data(), n + 1, 0);
      const bool equal = target == terminated;
      return HLL_MakeInteger(intType, (mode == 1) == equal ? 1 : 0);
    }
    case 2: {
      if (HostArray(lvalue) && lvalue->size > 0) {
        auto* data = static_cast<std::uint8_t*>(lvalue->host->data) + lvalue->offset;
        const auto room = static_cast<std::uint32_t>(lvalue->size - 1);
        const std::uint32_t copied = std::min(n, room);
        std::memcpy(data, bytes.data(), copied);
        data[copied] = 0;
        lvalue->refetch = 1;
      }
      return lvalue;
    }
    case 3:
    case 4: {
      bool equal = false;
      if (HostArray(lvalue) && lvalue->size > 0 && static_cast<std::uint32_t>(lvalue->size - 1) >= n) {
        const auto* data = static_cast<const std::uint8_t*>(lvalue->host->data) + lvalue->offset;
        equal = std::memcmp(data, terminated.data(), n + 1) == 0;
      }
      return HLL_MakeInteger(intType, (mode == 3) == equal ? 1 : 0);
    }
    default:
      HLL_Throw("#hll_faterr");
  }
}
