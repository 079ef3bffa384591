// Calls of target functions from expressions: the call frame, the return
// slot, the run to it, the result and the registers put back.
#include "hll/hllcall.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllexpr.h"
#include "hll/hllformat.h"
#include "hll/hlloverload.h"
#include "hll/hllreg.h"
#include "hll/hllsym.h"
#include "hll/hllvalue.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"

namespace {

constexpr std::uint8_t kPointer = 1, kSigned = 2, kUnsigned = 3, kArray = 4, kStruct = 6, kUnion = 7, kVoid = 0,
                       kFunction = 11, kReference = 20, kSlice = 21, kPacked = 27;
constexpr int kRegSp = 27, kRegRa = 31, kRegFirstArgument = 4, kRegResult = 2;
constexpr std::uint32_t kRegisterArgumentBytes = 16;  // r4-r7
constexpr std::int32_t kResultInRegisters = 8;         // r2 and r3
constexpr std::uint32_t kWord = 4;
// Call flags of the processor: register arguments.
constexpr std::uint32_t kNiosCallFlags = 0x01;

HllCallHooks g_hooks;
HllCallScope* g_innermost = nullptr;
HllCallObserver g_callObserver = nullptr;

TypeRecord* Basic(BasicType b) { return HLL_BasicType(static_cast<int>(b)); }

std::uint8_t KindOf(const TypeRecord* type) {
  const TypeRecord* t = HLL_PlainType(type);
  return t ? t->kind : 0xFF;
}

std::uint32_t RoundUp(std::uint32_t n) { return (n + kWord - 1) & ~(kWord - 1); }

const std::uint32_t* Registers() { return EMU_RegisterContext(kRegCurrent); }

void WriteRegister(int index, std::uint32_t value) {
  if (EMU_WriteRegister(kRegCurrent, index, 0xFFFFFFFFu, value) != 1) {
    const char* key = EMU_PendingKey();
    HLL_Throw(key && *key ? key : "#hll_callfail");
  }
}

void Reload() {
  if (g_hooks.reloadRegisters) g_hooks.reloadRegisters();
}

// The bytes of a value, the whole object.
std::vector<std::uint8_t> BytesOf(HllValue* v) {
  const std::int32_t size = std::max(v->size, 0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size == 0) return bytes;
  if (v->kind == HllValueKind::TargetMemory && v->bitWidth == 0) {
    const std::uint32_t at = v->address.offset + static_cast<std::uint32_t>(v->offset);
    HLL_ReadTargetMemoryOrFail(at, v->address.access, bytes.data(), static_cast<std::uint32_t>(size), 0);
    return bytes;
  }
  for (std::int32_t at = 0; at < size; at += kHllCacheMax) {
    const std::int32_t n = std::min(size - at, kHllCacheMax);
    if (v->refetch || v->cacheStart != at || v->cacheLength < n) HLL_ValueFetch(v, at, n, 0);
    if (v->cacheStart != at || v->cacheLength < n)
      HLL_Throw(v->status > 1 ? EMU_StatusKey(v->status) : "#hll_callipar");
    std::memcpy(bytes.data() + at, v->cache, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The callee's address and its return type.
struct Callee {
  AddressValue address;
  TypeRecord* result = nullptr;  // null: void
};

Callee ResolveCallee(HllValue* callee) {
  Callee c;
  const TypeRecord* t = HLL_PlainType(callee->type);
  const std::uint8_t kind = t ? t->kind : 0xFF;
  if (kind == kFunction) {
    c.address = AddressValue{callee->address.offset + static_cast<std::uint32_t>(callee->offset), callee->address.access};
    c.result = static_cast<TypeRecord*>(t->first);
  } else if (kind == kPointer) {
    c.address = HLL_ValueAsAddress(callee);
    const TypeRecord* target = HLL_PlainType(static_cast<const TypeRecord*>(t->first));
    if (target && target->kind == kFunction) c.result = static_cast<TypeRecord*>(target->first);
  } else if (kind == kSigned || kind == kUnsigned) {
    c.address = AddressValue{static_cast<std::uint32_t>(HLL_ValueAsInt32(callee)), EMU_CoreState().programAccessDefault};
  } else if (kind == kVoid) {
    c.address = HLL_ValueAsAddress(HLL_AddressOf(callee));
  } else {
    HLL_Throw("#hll_noftype");
  }
  if (c.address.access == 0) c.address.access = EMU_CoreState().programAccessDefault;
  if (c.result && KindOf(c.result) == kVoid) c.result = nullptr;
  return c;
}

// The locals of the function's own scope (the function or its body
// block), in their order, up to the first nested block.
template <class Visit>
void ForOwnLocals(const SymbolRecord* function, Visit visit) {
  const ProgramRecord* p = function ? SYM_ProgramOf(function) : nullptr;
  if (!p) return;
  const SymbolRecord* body = static_cast<const FunctionRecord*>(function)->bodyBlock;
  const SymbolRecord* r = p->locals.head;
  bool inside = false;
  for (std::uint32_t n = 0; r && n < p->locals.count; ++n, r = r->next) {
    const bool own = r->parent == function || (body && r->parent == body);
    if (!own) {
      if (inside && !(r->parent && r->parent->parent == body)) break;
      continue;
    }
    if (r == body) continue;
    inside = true;
    if (r->kind == kSymKindBlock) break;
    if (r->kind == kSymKindVariable && !visit(r)) break;
  }
}

bool IsReturnLocal(const SymbolRecord* r) { return r->nameLength == 6 && std::memcmp(r->name, "return", 6) == 0; }

bool SameName(const SymbolRecord* a, const SymbolRecord* b) {
  return a->nameLength == b->nameLength && std::memcmp(a->name, b->name, a->nameLength) == 0;
}

// The parameters of the function: its leading locals flagged as such (the
// "return" variable of the loaders passed over).  A parameter whose place
// changes along the code has a record for each place: it counts once, as
// its first record.
std::vector<const SymbolRecord*> ParametersOf(const SymbolRecord* function) {
  std::vector<const SymbolRecord*> parameters;
  ForOwnLocals(function, [&](const SymbolRecord* r) {
    if (r->flags & kSymFlagParameter) {
      const bool again = std::any_of(parameters.begin(), parameters.end(),
                                     [&](const SymbolRecord* p) { return r->nameLength && SameName(p, r); });
      if (!again) parameters.push_back(r);
      return true;
    }
    return parameters.empty() && IsReturnLocal(r);
  });
  return parameters;
}

// The local named "return" of the function.
const SymbolRecord* ReturnLocalOf(const SymbolRecord* function) {
  const SymbolRecord* found = nullptr;
  ForOwnLocals(function, [&](const SymbolRecord* r) {
    if (IsReturnLocal(r)) found = r;
    return found == nullptr;
  });
  return found;
}

// The pointer type that passes the object of a reference parameter.
TypeRecord* PointerFor(TypeRecord* reference, TypeRecord* object) {
  const TypeRecord* plain = HLL_PlainType(reference);
  TypeRecord* target = plain && plain->first ? static_cast<TypeRecord*>(plain->first) : object;
  return HLL_NewPointerType(target);
}

TypeRecord* ParameterType(const SymbolRecord* parameter) {
  return static_cast<const LocalRecord*>(parameter)->type;
}

// One argument of the block: its bytes, padded to whole words.
struct Slot {
  std::vector<std::uint8_t> bytes;
};

Slot SlotOf(HllValue* v, bool promote) {
  const std::uint8_t kind = KindOf(v->type);
  if (kind == kArray || kind == kPacked || kind == kSlice) HLL_Throw("#hll_callipar");
  if (promote) v = HLL_PromoteArgument(v);
  // Integral arguments narrower than a word fill the word with their sign.
  const TypeRecord* t = HLL_PlainType(v->type);
  if (t && (t->kind == kSigned || t->kind == kUnsigned) && t->size < kWord)
    v = HLL_CastValue(Basic(t->kind == kSigned ? BasicType::Int : BasicType::UnsignedInt), v->littleEndian, v);
  Slot s;
  s.bytes = BytesOf(v);
  if (s.bytes.empty()) HLL_Throw("#hll_callipar");
  s.bytes.resize(RoundUp(static_cast<std::uint32_t>(s.bytes.size())), 0);
  return s;
}

std::uint32_t Word(const std::uint8_t* b, int littleEndian) {
  return littleEndian ? (b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24))
                      : (b[3] | (b[2] << 8) | (b[1] << 16) | (static_cast<std::uint32_t>(b[0]) << 24));
}
void PutWord(std::uint8_t* b, std::uint32_t w, int littleEndian) {
  for (int i = 0; i < 4; ++i) b[littleEndian ? i : 3 - i] = static_cast<std::uint8_t>(w >> (8 * i));
}

void WriteMemory(std::uint32_t at, AccessWord access, const std::uint8_t* bytes, std::uint32_t n) {
  for (std::uint32_t done = 0; done < n; done += kHllCacheMax) {
    const std::uint32_t piece = std::min<std::uint32_t>(n - done, kHllCacheMax);
    HLL_WriteTargetMemory(at + done, access, bytes + done, piece, 0);
  }
}

// Puts the saved registers back when a call ends before the target runs
// (a refused argument after string arguments lowered the stack pointer, a
// failed write), unless the call was left prepared.
class RestoreUnlessKept {
 public:
  explicit RestoreUnlessKept(const std::uint32_t* saved) : saved_(saved) {}
  ~RestoreUnlessKept() {
    if (kept_ || !g_hooks.writeBackRegisters) return;
    const std::uint32_t* regs = Registers();
    if (regs && !std::equal(saved_, saved_ + kRegBlockWords, regs)) g_hooks.writeBackRegisters(saved_);
  }
  RestoreUnlessKept(const RestoreUnlessKept&) = delete;
  RestoreUnlessKept& operator=(const RestoreUnlessKept&) = delete;
  void Keep() { kept_ = true; }

 private:
  const std::uint32_t* saved_;
  bool kept_ = false;
};

void RunToSlot(void* argument) { g_hooks.runToAddress(*static_cast<const AddressValue*>(argument)); }

// The result of the call while the target stands at the return slot.
HllValue* ReadResult(TypeRecord* type, const SymbolRecord* function, bool inMemory, const AddressValue& area,
                     int littleEndian) {
  if (!type) return HLL_NewValueOfType(Basic(BasicType::Void));
  HllValue* place = nullptr;
  int resultRegister = kRegResult;
  const SymbolRecord* local = ReturnLocalOf(function);
  if (local && (local->flags & (kSymFlagRegister | kSymFlagBased | kSymFlagMemory)) == kSymFlagRegister &&
      local->start < 32) {
    // A variable in registers: the program counter stands outside the
    // function, its registers are read as they are.
    resultRegister = static_cast<int>(local->start);
  } else if (local) {
    if (inMemory && (local->flags & kSymFlagBased)) {
      place = HLL_MakeLvalue(type, area.offset, area.access);
      place->refetch = 255;
    } else {
      place = HLL_SymbolValue(local, 0);
    }
  } else if (inMemory) {
    place = HLL_MakeLvalue(type, area.offset, area.access);
  }
  if (place) {
    if (place->size > kHllCacheMax) {
      // Too large for a value of its own: left where it is, its first
      // window read.
      HLL_ValueFetch(place, 0, 0, 0);
      return place;
    }
    const std::vector<std::uint8_t> bytes = BytesOf(place);
    HllValue* v = HLL_NewValue(type, littleEndian);
    std::memcpy(v->cache, bytes.data(), bytes.size());
    return v;
  }
  HllValue* v = HLL_NewValue(type, littleEndian);
  if (v->size > kResultInRegisters) HLL_Throw("#hll_noftype");
  std::uint8_t bytes[kResultInRegisters] = {};
  PutWord(bytes, Registers()[resultRegister], littleEndian);
  PutWord(bytes + 4, Registers()[resultRegister + 1], littleEndian);
  std::memcpy(v->cache, bytes, static_cast<std::size_t>(v->size));
  return v;
}

}  // namespace

std::vector<const SymbolRecord*> HLL_FunctionParameters(const SymbolRecord* function) { return ParametersOf(function); }

HllCallHooks HLL_SetCallHooks(const HllCallHooks& hooks) {
  const HllCallHooks before = g_hooks;
  g_hooks = hooks;
  return before;
}
const HllCallHooks& HLL_CallHooks() { return g_hooks; }

HllCallObserver HLL_SetCallObserver(HllCallObserver observer) {
  const HllCallObserver old = g_callObserver;
  g_callObserver = observer;
  return old;
}

// ---- The registers of a call ---------------------------------------------------------------------------

static_assert(kHllSavedRegisterWords == kRegContextWords);

HllCallScope::HllCallScope() : outer_(g_innermost) {
  if (HLL_AccessModeWrites() && g_hooks.useOwnRegisters) g_hooks.useOwnRegisters();
  if (const std::uint32_t* regs = Registers()) std::copy(regs, regs + kHllSavedRegisterWords, saved_.begin());
  bound_ = saved_[kRegSp];
  g_innermost = this;
}

HllCallScope::~HllCallScope() { g_innermost = outer_; }

AddressValue HllCallScope::PlaceString(std::uint32_t length) {
  bound_ -= (length + 4) & ~3u;
  moved_ = true;
  return AddressValue{bound_, EMU_CoreState().dataAccessDefault};
}

void HllCallScope::CommitStack() {
  if (!moved_ || bound_ == Registers()[kRegSp]) return;
  HLL_SetStackPointer(bound_);
  Reload();
}

// ---- Arguments -------------------------------------------------------------------------------------------

std::vector<TypeRecord*> HLL_ParameterTypes(const SymbolRecord* function) {
  std::vector<TypeRecord*> types;
  if (!function || function->kind != kSymKindFunction) return types;
  for (const SymbolRecord* p : ParametersOf(function)) types.push_back(ParameterType(p));
  return types;
}

HllValue* HLL_PromoteArgument(HllValue* value) {
  TypeRecord* promoted = HLL_PromoteType(value->type);
  if (!promoted || promoted == value->type) return value;
  return HLL_CastValue(promoted, value->littleEndian, value);
}

// ---- The call ----------------------------------------------------------------------------------------------

HllValue* HLL_CallFunction(HllValue* callee, std::int32_t count, HllValue** arguments) {
  if (g_callObserver) g_callObserver(callee, count, arguments);
  const int mode = HLL_AccessMode();
  if (mode >= 0 || mode == kHllNoSideEffects) HLL_Throw("#hll_fcnoni");
  // Operators of classes are not called on the target.
  if (!callee || !g_hooks.runToAddress || !g_hooks.waitForStop) HLL_Throw("#hll_fcnoni");
  if (count < 0 || (count > 0 && !arguments)) HLL_Throw("#hll_faterr");

  // The registers to restore: those of the walk's scope, else the current.
  std::array<std::uint32_t, kHllSavedRegisterWords> saved{};
  if (g_innermost) {
    std::copy(g_innermost->saved(), g_innermost->saved() + saved.size(), saved.begin());
  } else {
    if (g_hooks.useOwnRegisters) g_hooks.useOwnRegisters();
    const std::uint32_t* regs = Registers();
    std::copy(regs, regs + saved.size(), saved.begin());
  }

  RestoreUnlessKept restore(saved.data());
  const Callee target = ResolveCallee(callee);
  const SymbolRecord* function = SYM_FindSymbolAtAddress(target.address);
  if (function && (function->kind != kSymKindFunction || function->start != target.address.offset)) function = nullptr;
  const std::vector<const SymbolRecord*> parameters = ParametersOf(function);
  // No parameter goes without its argument: the debug information knows
  // no default arguments.
  if (parameters.size() > static_cast<std::size_t>(count)) HLL_ThrowForFunction("#hll_fewargs", function);

  std::vector<HllValue*> args(arguments, arguments + count);
  // A reference parameter takes the address of an lvalue argument.
  for (std::size_t i = 0; i < args.size() && i < parameters.size(); ++i) {
    TypeRecord* p = ParameterType(parameters[i]);
    if (KindOf(p) == kReference && KindOf(args[i]->type) != kReference &&
        args[i]->kind == HllValueKind::TargetMemory)
      args[i] = HLL_MakePointer(
          PointerFor(p, args[i]->type),
          AddressValue{args[i]->address.offset + static_cast<std::uint32_t>(args[i]->offset), args[i]->address.access},
          -1);
  }
  // The first arguments always go into registers: the processor's
  // convention has no other way.
  const std::uint32_t flags = HLL_CallFlags() | kNiosCallFlags;
  // Arguments take the types of their parameters (the functions of GCC
  // have prototypes); the others are promoted.
  std::vector<bool> converted(args.size(), false);
  for (std::size_t i = 0; i < args.size() && i < parameters.size(); ++i) {
    TypeRecord* p = ParameterType(parameters[i]);
    const std::uint8_t k = KindOf(p);
    if (k == kReference) {
      // The address of the referenced object is passed as it is; a value
      // without one (a result, a register) cannot be referenced.
      const std::uint8_t a = KindOf(args[i]->type);
      if (a != kReference && a != kPointer) HLL_Throw("#hll_nolvalue");
      converted[i] = true;
      continue;
    }
    if (!p || k == kArray) continue;
    if (k != kStruct && k != kUnion && p != args[i]->type) args[i] = HLL_CastValue(p, args[i]->littleEndian, args[i]);
    converted[i] = true;
  }

  const int littleEndian = EMU_IsLittleEndian();
  TypeRecord* result = target.result;
  const std::uint8_t resultKind = KindOf(result);
  const bool inMemory = result && (resultKind == kStruct || resultKind == kUnion || resultKind == kArray) &&
                        static_cast<std::int32_t>(result->size) > kResultInRegisters;

  // The return slot, then the result area.
  const bool up = g_hooks.stackGrowsUp;
  const AccessWord stackAccess = EMU_CoreState().dataAccessDefault;
  std::uint32_t sp = Registers()[kRegSp];
  const AddressValue setup = HLL_FormatOptions().callReturn;
  AddressValue slot;
  if (setup.offset != 0 || setup.access != 0) {
    slot = setup;
  } else {
    slot = AddressValue{up ? sp : sp - kWord, stackAccess};
    sp = up ? sp + kWord : sp - kWord;
  }
  if (slot.access == 0) slot.access = stackAccess;
  HLL_WriteTargetMemory(slot.offset, slot.access, kHllReturnWord.data(), kWord, 0);
  AddressValue area{};
  if (inMemory) {
    const std::uint32_t size = RoundUp(result->size);
    if (up) {
      area = AddressValue{sp, stackAccess};
      sp += size;
    } else {
      sp -= size;
      area = AddressValue{sp, stackAccess};
    }
  }

  // The argument block in the order of the pushes: first to last under
  // call flag 0x04, else last to first; the result area's address is
  // pushed last.
  std::vector<Slot> pushes;
  for (std::size_t n = 0; n < args.size(); ++n) {
    const std::size_t i = (flags & 0x04) ? n : args.size() - 1 - n;
    pushes.push_back(SlotOf(args[i], !converted[i]));
  }
  if (inMemory) {
    Slot s;
    s.bytes.resize(kWord);
    PutWord(s.bytes.data(), area.offset, littleEndian);
    pushes.push_back(std::move(s));
  }
  // The block in address order, lowest first: the last push lies nearest
  // the stack pointer of a stack growing down.
  std::vector<std::uint8_t> block;
  if (up) {
    for (const Slot& s : pushes) block.insert(block.end(), s.bytes.begin(), s.bytes.end());
  } else {
    for (auto it = pushes.rbegin(); it != pushes.rend(); ++it) block.insert(block.end(), it->bytes.begin(), it->bytes.end());
  }
  const auto blockSize = static_cast<std::uint32_t>(block.size());

  // Under call flag 0x01 the words nearest the stack pointer go into
  // r4-r7 instead of the stack.
  std::uint32_t inRegisters = 0;
  if ((flags & 0x01) && !up) inRegisters = std::min(blockSize, kRegisterArgumentBytes);
  const std::uint32_t onStack = blockSize - inRegisters;
  std::uint32_t argumentsAt = 0;
  if (up) {
    argumentsAt = sp;
    sp += onStack;
  } else {
    sp -= onStack;
    argumentsAt = sp;
  }
  if (onStack) WriteMemory(argumentsAt, stackAccess, block.data() + inRegisters, onStack);
  for (std::uint32_t at = 0; at < inRegisters; at += kWord)
    WriteRegister(kRegFirstArgument + static_cast<int>(at / kWord), Word(block.data() + at, littleEndian));

  // The call's registers.
  WriteRegister(kRegRa, slot.offset);
  WriteRegister(kRegSp, sp);
  WriteRegister(kRegNumberPp, target.address.offset);
  Reload();
  restore.Keep();
  if (mode == kHllPrepareCall) HLL_Throw(nullptr);

  // Run to the return slot: a program address.
  AddressValue stop{slot.offset, EMU_CoreState().programAccessDefault};
  if (!CBF_TryCall(&RunToSlot, &stop)) {
    if (g_hooks.writeBackRegisters) g_hooks.writeBackRegisters(saved.data());
    HLL_Throw("#hll_callfail");
  }
  bool running = true;
  for (int wait = 0; wait < kHllCallWaits && running; ++wait) {
    running = g_hooks.waitForStop(kHllCallWaitMs) != 0;
    if (g_hooks.checkBreak && g_hooks.checkBreak()) {
      WIN_ErrInterrupted();
      HLL_Throw(nullptr);
    }
  }
  if (running) HLL_Throw("#hll_timeout");
  if (Registers()[kRegWordPc] != slot.offset) HLL_Throw("#hll_callfail");

  HllValue* value = ReadResult(result, function, inMemory, area, littleEndian);
  if (g_hooks.writeBackRegisters && g_hooks.writeBackRegisters(saved.data()) != 1) {
    const char* key = EMU_PendingKey();
    HLL_Throw(key && *key ? key : "#hll_callfail");
  }
  return value;
}

// ---- Subroutine calls of target code -----------------------------------------------------------------

namespace {

constexpr std::uint32_t kSubroutineBlock = 1024;  // bytes per memory message

int ReadBlocks(const AddressValue& start, std::uint8_t* bytes, std::uint32_t length) {
  return EMU_ReadMemoryInBlocks(&start, bytes, length, 0);
}

int WriteBlocks(const AddressValue& start, const std::uint8_t* bytes, std::uint32_t length) {
  for (std::uint32_t done = 0; done < length; done += kSubroutineBlock) {
    const AddressValue at{start.offset + done, start.access};
    const int status = EMU_WriteMemory(&at, std::min(length - done, kSubroutineBlock), 0, bytes + done, 0);
    if (status != 1) return status;
  }
  return 1;
}

bool StopIfRunning() {
  if (EMU_RunState() == 0) return true;
  if (g_hooks.stopTarget) g_hooks.stopTarget();
  return EMU_RunState() == 0;
}

}  // namespace

HllSubroutineCall::HllSubroutineCall() {
  if (g_hooks.useOwnRegisters) g_hooks.useOwnRegisters();
  if (const std::uint32_t* regs = Registers()) std::copy(regs, regs + kHllSavedRegisterWords, saved_.begin());
}

// Under a trap of its own: an error while putting things back must not
// escape a destructor that may run while an error unwinds.
HllSubroutineCall::~HllSubroutineCall() {
  CBF_TryCall([](void* self) { static_cast<HllSubroutineCall*>(self)->Restore(); }, this);
}

int HllSubroutineCall::Preserve(const AddressValue& start, std::uint32_t length) {
  if (length == 0) return 1;
  // A range inside one kept already holds its bytes as they were.
  for (const Kept& k : kept_) {
    if (k.start.access == start.access && start.offset >= k.start.offset &&
        static_cast<std::uint64_t>(start.offset) + length <= static_cast<std::uint64_t>(k.start.offset) + k.bytes.size())
      return 1;
  }
  Kept k{start, std::vector<std::uint8_t>(length)};
  const int status = ReadBlocks(start, k.bytes.data(), length);
  if (status != 1) return status;
  kept_.push_back(std::move(k));
  return 1;
}

int HllSubroutineCall::Write(const AddressValue& start, const std::uint8_t* bytes, std::uint32_t length) {
  const int status = Preserve(start, length);
  if (status != 1) return status;
  return WriteBlocks(start, bytes, length);
}

int HllSubroutineCall::PlantReturn(const AddressValue& slot, const std::array<std::uint8_t, 4>& word) {
  const int status = Write(slot, word.data(), kWord);
  if (status != 1) return status;
  slot_ = slot;
  planted_ = true;
  return 1;
}

HllRunEnd HllSubroutineCall::Call(const AddressValue& entry, const std::vector<std::uint32_t>& arguments,
                                  std::uint32_t stackPointer, int waits, std::uint32_t waitMs) {
  if (!planted_ || !g_hooks.runToAddress || !g_hooks.waitForStop || arguments.size() > 4)
    return HllRunEnd::NotStarted;
  changedRegisters_ = true;
  restored_ = false;
  auto set = [](int index, std::uint32_t value) {
    return EMU_WriteRegister(kRegCurrent, index, 0xFFFFFFFFu, value) == 1;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i)
    if (!set(kRegFirstArgument + static_cast<int>(i), arguments[i])) return HllRunEnd::NotStarted;
  if (!set(kRegRa, slot_.offset) || !set(kRegSp, stackPointer) || !set(kRegNumberPp, entry.offset))
    return HllRunEnd::NotStarted;
  Reload();
  AddressValue stop{slot_.offset, EMU_CoreState().programAccessDefault};
  if (!CBF_TryCall(&RunToSlot, &stop)) {
    StopIfRunning();
    return HllRunEnd::NotStarted;
  }
  bool running = true;
  for (int wait = 0; wait < waits && running; ++wait) {
    running = g_hooks.waitForStop(waitMs) != 0;
    if (g_hooks.checkBreak && g_hooks.checkBreak()) {
      StopIfRunning();
      return HllRunEnd::Interrupted;
    }
  }
  if (running) {
    StopIfRunning();
    return HllRunEnd::TimedOut;
  }
  return Registers()[kRegWordPc] == slot_.offset ? HllRunEnd::Returned : HllRunEnd::StoppedElsewhere;
}

int HllSubroutineCall::Restore() {
  if (restored_) return 1;
  if (!StopIfRunning()) return 0;  // tried again by the next call or the destructor
  restored_ = true;
  int ok = 1;
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (WriteBlocks(it->start, it->bytes.data(), static_cast<std::uint32_t>(it->bytes.size())) != 1) ok = 0;
  }
  kept_.clear();
  planted_ = false;
  if (changedRegisters_) {
    changedRegisters_ = false;
    if (!g_hooks.writeBackRegisters || g_hooks.writeBackRegisters(saved_.data()) != 1) ok = 0;
  }
  return ok;
}
