// The service dispatcher of RTOS extensions: the registrations of the
// initialization run, symbols and types, target memory and registers, access
// classes, command-line arguments, byte order, breakpoints, messages and
// commands.  Window output, window fields, trace records and the routines'
// host side have their own files; the dispatcher hands their numbers on.
//
// Every string and buffer argument must lie whole in the extension's data
// segment (a string with its terminating zero); an argument that does not is
// reported like any other bad data address and the service fails without
// touching extension memory.
#include "rtos/extsvc.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "cpu/mmu.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emumem.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/litecache.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "rtos/taskstack.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symbrowse.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

using Regs = std::array<std::uint32_t, 32>;

// All ones, which an extension reads as -1 in r3. EnumName, HostInformation and service 789 also
// use small negative results such as -2 to tell one failure from another.
constexpr std::uint32_t kFail = 0xFFFFFFFFu;
// Names of symbol and type services are shorter than this.
constexpr std::size_t kNameLimit = 201;
// A pattern or scope of the enumeration is at most this long.
constexpr std::size_t kPatternLimit = 200;
// The largest single read of the block services.
constexpr std::uint32_t kBlockMax = 4096;
// The access word of the translation service.
constexpr AccessWord kTranslateAccess = 0x3f100000u;

// EXT_RunKind hands out a reference to this, and nothing in this namespace assigns it. Here it
// decides whether a target read updates the invalid mark of the current window and whether
// RunCommand has collected output to preserve.
std::uint8_t g_runKind = 0;
// Holds extension addresses, not host pointers. Register fills the fields from r3 or from a
// descriptor in extension memory, and EXT_ClearServices resets them together.
ExtServiceEntries g_entries;
ExtFunctionError g_functionError;

// The type remembered by service 518, valid while the symbol database has
// not changed since.
struct RememberedType {
  // Not owned here. Read it through Remembered(), which drops the pointer when the database
  // generation has moved on.
  const TypeRecord* type = nullptr;
  std::uint32_t generation = 0;
};
RememberedType g_remembered;


// Silent at debug level 0. For service 2561 the text is formatted before this check, so a bad
// address among its arguments is reported even when nothing is shown.
void ShowDebug(const char* text) {
  if (EXT_Settings().debugLevel != 0) WIN_Info(text);
}

// ---- Extension memory ---------------------------------------------------------------------------

std::uint8_t* DataRange(ExtSimContext& c, std::uint32_t address, std::uint64_t size) {
  return EXT_DataRange(c, address, size);
}
// A non-null result means that room is at least 1, so callers may compute room - 1 without
// wrapping.
std::uint8_t* DataTail(ExtSimContext& c, std::uint32_t address, std::uint32_t& room) {
  return EXT_DataTail(c, address, room);
}
// Returns a copy, whereas EXT_String returns a view into the segment. The text may lie in the text
// segment as well as in the data segment, because EXT_String looks in both.
std::optional<std::string> DataString(ExtSimContext& c, std::uint32_t address) {
  const auto text = EXT_String(c, address);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Copies text zero-terminated into the buffer of size bytes (cut to size -
// 1); false when the buffer is not whole in the data segment.
bool PutString(ExtSimContext& c, std::uint32_t buffer, std::uint32_t size, std::string_view text) {
  // Size 0 must be refused first: not even the zero would fit, and size - 1 below would wrap. With
  // size 4, the text "kernel" is stored as "ker" and its zero.
  if (size == 0) return false;
  std::uint8_t* p = DataRange(c, buffer, size);
  if (p == nullptr) return false;
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(p, text.data(), n);
  p[n] = 0;
  return true;
}

// ---- Target accesses ----------------------------------------------------------------------------------

AddressValue TargetAddress(const ExtSimContext& c, std::uint32_t offset) {
  // The access starts as 0 and EXT_ServiceAddress fills it in, from the class chosen by services
  // 801 to 803 or else from the default memory access.
  AddressValue a{offset, 0};
  EXT_ServiceAddress(c, a);
  return a;
}

// A failed target read ends the whole run: the stub's return goes to 0.
void ReadFailed(ExtSimContext& c) {
  c.regs.gpr[3] = kFail;
  c.regs.lr = 0;
  if (g_runKind == ext_run::kWindowRedraw) {
    if (WindowRecord* w = WIN_Current()) WIN_SetInvalidMark(*w, true);
  }
}

// The latest read of a redraw decides the mark: ReadFailed sets it and a later successful read
// clears it again.
void ReadDone() {
  if (g_runKind == ext_run::kWindowRedraw) {
    if (WindowRecord* w = WIN_Current()) WIN_SetInvalidMark(*w, false);
  }
}

// One value of 1, 2, 3 or 4 bytes (any other width one byte).
bool ReadValue(const AddressValue& a, std::uint32_t width, std::uint32_t& value) {
  switch (width) {
    case 2: return LITECACHE_ReadWord(&a, &value) == 1;
    case 3: return LITECACHE_ReadTByte(&a, &value) == 1;
    case 4: return LITECACHE_ReadLong(&a, &value) == 1;
    default: return LITECACHE_ReadByte(&a, &value) == 1;
  }
}

// Reads length bytes in requests of at most kBlockMax bytes.
bool ReadChunked(const AddressValue& start, std::uint8_t* out, std::uint32_t length) {
  // A length of 10000 is read as 4096, 4096 and 1808 bytes. If a later request fails, the bytes of
  // the earlier ones are already in the buffer; length 0 succeeds without a read.
  AddressValue a = start;
  while (length > 0) {
    const std::uint32_t n = std::min(length, kBlockMax);
    if (LITECACHE_Read(&a, out, n) != 1) return false;
    a.offset += n;
    out += n;
    length -= n;
  }
  return true;
}

// Services 769..771, 775 and 849..851, 853 (the address in r3 or r4).
bool ReadService(ExtSimContext& c, std::uint32_t address, std::uint32_t width) {
  std::uint32_t value = 0;
  if (!ReadValue(TargetAddress(c, address), width, value)) {
    ReadFailed(c);
    // The false result tells service 853 to keep the failure value in r3 and to leave r4 alone.
    return false;
  }
  ReadDone();
  c.regs.gpr[3] = value;
  return true;
}

// The value comes back as a register pair, high word first: 0x1122334455667788 gives r3 =
// 0x11223344 and r4 = 0x55667788.
void ReadQuad(ExtSimContext& c, std::uint32_t address) {
  const AddressValue a = TargetAddress(c, address);
  std::uint32_t low = 0, high = 0;
  if (LITECACHE_ReadQuad(&a, &low, &high) != 1) return ReadFailed(c);
  ReadDone();
  c.regs.gpr[3] = high;
  c.regs.gpr[4] = low;
}

// Service 785 (r3 buffer, r4 address, r5 length) and 787 (r3 buffer, r6
// address, r7 length, one request of at most kBlockMax bytes).
void ReadBlock(ExtSimContext& c, std::uint32_t address, std::uint32_t length, bool single) {
  Regs& g = c.regs.gpr;
  // Service 787 stands for exactly one request, so a length above 4096 is refused instead of being
  // split as service 785 does.
  if (single && length > kBlockMax) return ReadFailed(c);
  // The whole buffer is checked before the target is accessed. A bad buffer is treated like a
  // failed read and ends the run too.
  std::uint8_t* p = DataRange(c, g[3], length);
  if (p == nullptr) return ReadFailed(c);
  const AddressValue a = TargetAddress(c, address);
  const bool ok = single ? LITECACHE_Read(&a, p, length) == 1 : ReadChunked(a, p, length);
  if (!ok) return ReadFailed(c);
  ReadDone();
  g[3] = length;
}

// Unlike ReadFailed, a failed write leaves lr alone: the routine gets all ones in r3 and runs on.
std::uint32_t WriteResult(int status) { return status == 1 ? 0 : kFail; }

// ---- Registers -------------------------------------------------------------------------------------

void ReadRegister(ExtSimContext& c, std::int32_t number) {
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  // Registers can be read only while the run state is 0 and the register context is valid.
  // Otherwise this counts as a failed read and ends the run.
  if (EMU_RunState() != 0 || regs == nullptr || !EMU_ContextValid(regs)) return ReadFailed(c);
  // A number outside the known ones is not a read failure: r3 becomes all ones and the run
  // continues. The numbers -1 and -2 select the program counter and the stack pointer.
  std::uint32_t value = kFail;
  if (number >= 0 && number <= kRegWritableLast)
    value = regs[number];
  else if (number == -1)
    value = regs[kRegWordPc];
  else if (number == -2)
    value = regs[kRegWordSp];
  c.regs.gpr[3] = value;
}

// ---- Symbols and types -------------------------------------------------------------------------------

const TypeRecord* WithoutTypedefs(const TypeRecord* t) {
  // The limit ends the walk on a chain that loops. After 64 steps the result can still be a link
  // record, and a chain that ends in null gives null, so callers must test for it.
  constexpr int kChainMax = 64;
  for (int i = 0; t != nullptr && i < kChainMax && (t->kind == 12 || t->kind == 28); ++i)
    t = static_cast<const TypeRecord*>(t->first);
  return t;
}

// One pointer level: the target of a pointer, the element of an array;
// none for any other type.
const TypeRecord* Dereference(const TypeRecord* t) {
  // Links are stripped before the kind is tested, so a named pointer type works like a plain one.
  // The result may be a link again; the next call strips that one.
  t = WithoutTypedefs(t);
  if (t == nullptr) return nullptr;
  if (t->kind == 1) return static_cast<const TypeRecord*>(t->first);
  // An array's first field leads to a dimension record and not directly to the element type, hence
  // the extra step.
  if (t->kind == 4 && t->first != nullptr) return static_cast<const TypeDimension*>(t->first)->element;
  return nullptr;
}

const TypeMember* FindMember(const TypeRecord* type, std::string_view name) {
  type = WithoutTypedefs(type);
  if (type == nullptr || (type->kind != 6 && type->kind != 7)) return nullptr;
  // Completion must run before first and count are read, since the member list is taken from the
  // completed record.
  if (type->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(type));
  const auto* members = static_cast<const TypeMember*>(type->first);
  if (members == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < type->count; ++i) {
    const TypeMember& m = members[i];
    // Static and merely declared members have no place inside an object, so a byte offset for them
    // would mean nothing.
    if (m.access & (kMemberStatic | kMemberDeclaredOnly)) continue;
    if (name == std::string_view(m.name, m.nameLength) && m.type != nullptr) return &m;
  }
  return nullptr;
}

// The outcome of ResolveTypePath: the type reached after all members and stars, with the offsets
// of nested members added up. A bit-field can only end a path, and service 516 gives no offset for
// one.
struct TypePath {
  const TypeRecord* type = nullptr;
  std::uint32_t offset = 0;   // bytes of the member path
  bool bitField = false;      // the last member is a bit-field
};

void Forget() { g_remembered = RememberedType{}; }

const TypeRecord* Remembered() {
  // Staleness is tested at use, so nothing has to be notified when the symbol database changes.
  if (g_remembered.type != nullptr && g_remembered.generation != SYM_CacheGeneration()) Forget();
  return g_remembered.type;
}

// "[*...]type[.member...]" or "[*...].member[...]" after the remembered type.
std::optional<TypePath> ResolveTypePath(std::string_view path) {
  // Stars bind differently in the two forms. In "*ptr.prio" the type ptr is dereferenced first and
  // prio is looked up in its target. In "*.next" the member next is looked up in the remembered
  // type first, and the result is what next points to.
  std::size_t stars = 0;
  while (stars < path.size() && path[stars] == '*') ++stars;
  path.remove_prefix(stars);
  const bool continued = !path.empty() && path.front() == '.';
  TypePath r;
  if (continued) {
    r.type = Remembered();
  } else {
    // Naming a new type drops the remembered one even if the lookup then fails. Only a path that
    // starts with '.' keeps it.
    Forget();
    const std::string name(path.substr(0, path.find('.')));
    path.remove_prefix(name.size());
    if (!name.empty()) r.type = SYM_FindTypeByName(name.c_str());
    for (std::size_t i = 0; i < stars && r.type != nullptr; ++i) r.type = Dereference(r.type);
  }
  if (r.type == nullptr) return std::nullopt;
  while (!path.empty()) {
    path.remove_prefix(1);  // the '.'
    const std::string_view name = path.substr(0, path.find('.'));
    path.remove_prefix(name.size());
    if (r.bitField) return std::nullopt;
    const TypeMember* m = FindMember(r.type, name);
    if (m == nullptr) return std::nullopt;
    // Only whole bytes count: a member at bit 64 that holds a member at bit 37 gives 8 + 4 = 12.
    // The bits left over matter only for bit-fields, which the next line records.
    r.offset += m->bitPosition / 8;
    r.bitField = m->bitSize != 0;
    r.type = m->type;
  }
  // In the other form the stars were already used up before the member path.
  if (continued) {
    for (std::size_t i = 0; i < stars && r.type != nullptr; ++i) r.type = Dereference(r.type);
    if (r.type == nullptr) return std::nullopt;
  }
  return r;
}

std::optional<std::string> NameArgument(ExtSimContext& c, std::uint32_t address) {
  auto name = DataString(c, address);
  // 200 characters pass and 201 are refused. This refusal reports no bad address, as the text
  // itself was readable.
  if (name && name->size() >= kNameLimit) return std::nullopt;
  return name;
}

// The symbol of the path in r3 after its leading '*' characters (counted
// in stars); r3 is set to the failure value first.
const SymbolRecord* PathSymbol(ExtSimContext& c, std::size_t& stars) {
  // Services 513 and 514 drop the remembered type, so a path starting with '.' finds no type until
  // service 518 has run again.
  Forget();
  Regs& g = c.regs.gpr;
  // r3 carries both the argument and the result, so the path must be read before the failure value
  // goes in.
  const auto path = NameArgument(c, g[3]);
  g[3] = kFail;
  stars = 0;
  if (!path) return nullptr;
  while (stars < path->size() && (*path)[stars] == '*') ++stars;
  return SYM_ResolveSymbolPath(path->c_str() + stars);
}

void SymbolStart(ExtSimContext& c) {
  std::size_t stars = 0;
  const SymbolRecord* s = PathSymbol(c, stars);
  // The stars are ignored here: "*name" gives the same start as "name". A symbol with either of
  // the bits 0x30 leaves the failure value in r3; EnumerateSymbols skips the same symbols.
  if (s != nullptr && (s->flags & 0x30) == 0) c.regs.gpr[3] = s->start;
}

void SymbolSize(ExtSimContext& c) {
  Regs& g = c.regs.gpr;
  std::size_t stars = 0;
  const SymbolRecord* s = PathSymbol(c, stars);
  if (s == nullptr) return;
  if (s->kind == kSymKindFunction) {
    // The end address is inclusive: a function from 0x100 to 0x10F has 16 bytes.
    g[3] = s->end - s->start + 1;
  } else if (s->kind == kSymKindVariable) {
    const TypeRecord* t = WithoutTypedefs(SYM_SymbolType(s));
    // Each star takes one pointer or array level off the variable's type before its size is read.
    // One star too many gives null, and r3 keeps the failure value.
    for (std::size_t i = 0; i < stars && t != nullptr; ++i) t = Dereference(t);
    if (t != nullptr) g[3] = t->size;
  }
}

// Serves 515 (size), 516 (byte offset of the member path) and 518 (size, and the type is
// remembered).
void TypeService(ExtSimContext& c, std::uint32_t number) {
  Regs& g = c.regs.gpr;
  const auto path = NameArgument(c, g[3]);
  g[3] = kFail;
  if (!path) return;
  const auto r = ResolveTypePath(*path);
  if (!r) return;
  if (number == 516) {
    // A bit-field's place cannot be given as a byte offset alone, so r3 keeps the failure value.
    if (!r->bitField) g[3] = r->offset;
    return;
  }
  g[3] = r->type->size;
  // After a continued path the member's type is remembered, so the next '.' path starts one level
  // deeper. If a continued path fails, the type remembered before stays in force.
  if (number == 518) g_remembered = RememberedType{r->type, SYM_CacheGeneration()};
}

void EnumName(ExtSimContext& c) {
  Regs& g = c.regs.gpr;
  // These are copied before r3 is overwritten with the failure value below.
  const std::uint32_t buffer = g[3], size = g[4], value = g[6];
  const auto name = NameArgument(c, g[5]);
  g[3] = kFail;
  if (!name) return;
  const TypeRecord* t = WithoutTypedefs(SYM_FindTypeByName(name->c_str()));
  if (t == nullptr) return;
  // The results differ by cause: all ones for an unknown type or an unusable buffer, -2 for a type
  // of another kind, and -3 when no enumerator has the value.
  if (t->kind != 9) {
    g[3] = static_cast<std::uint32_t>(-2);
    return;
  }
  const auto* list = static_cast<const TypeEnumerator*>(t->first);
  const std::uint32_t count = list != nullptr ? SYM_EnumeratorCount(t) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // If several enumerators share the value, the first in the list gives the name.
    if (list[i].value != value) continue;
    const std::string_view text(list[i].name, list[i].nameLength);
    if (!PutString(c, buffer, size, text)) return;
    // The stored length is returned, not the full one: a name of 9 characters in a buffer of 8
    // bytes gives 7. Size cannot be 0 here, because PutString would have failed.
    g[3] = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), size - 1));
    return;
  }
  g[3] = static_cast<std::uint32_t>(-3);
}

// Service 517: the callback runs as a nested routine on a stack below the
// enumerating routine's own frames, so that they survive it.
void EnumerateSymbols(ExtSimContext& c) {
  // The arguments are read from this copy, and each callback starts from it, so one callback's
  // registers never leak into the next or into the enumerating routine.
  const ExtSimRegisters saved = c.regs;
  const Regs& g = saved.gpr;
  std::string pattern = "*", scope;
  if (g[3] != 0) {
    auto text = DataString(c, g[3]);
    if (!text || text->size() > kPatternLimit) {
      // The result is a count, so here a failure shows as 0 and not as all ones.
      c.regs.gpr[3] = 0;
      return;
    }
    pattern = *text;
  }
  if (g[4] != 0) {
    auto text = DataString(c, g[4]);
    if (!text || text->size() > kPatternLimit) {
      c.regs.gpr[3] = 0;
      return;
    }
    scope = *text;
  }
  const std::uint32_t callback = g[5], buffer = g[6], size = g[7];
  // A buffer address of 0 is allowed: the callback then gets the symbol's start and 0 for the
  // name.
  if (buffer != 0 && DataRange(c, buffer, size) == nullptr) {
    c.regs.gpr[3] = 0;
    return;
  }
  // Scope "main" and pattern "t*" are searched as "main\t*". An empty scope text works like no
  // scope.
  if (!scope.empty()) pattern = scope + "\\" + pattern;
  std::uint32_t count = 0;
  bool failed = false;
  SYM_ForEachMatch(pattern.c_str(), [&](const SymbolRecord* s) {
    // A name that does not fit with its zero is skipped and not counted, rather than cut. The size
    // applies even without a buffer, so size 0 matches nothing. After a failed callback the
    // remaining matches are passed over here.
    if (failed || s == nullptr || (s->flags & 0x30) != 0 || s->nameLength >= size) return;
    // One buffer serves all matches, so a callback must copy a name that it wants to keep.
    if (buffer != 0) PutString(c, buffer, size, std::string_view(s->name, s->nameLength));
    ++count;
    ExtSimContext nested = c;
    nested.regs = saved;
    // Leaves 64 bytes below the caller's stack pointer and rounds down to a multiple of 16: r1 =
    // 0x1038 gives 0xFF8 and then 0xFF0.
    nested.mem.dataAddress = (saved.gpr[1] - 64) & ~15u;
    const ExtSimArg args[] = {s->start, buffer};
    PPCSIM_Run(nested, callback, "ii", args);
    // The symbol whose callback failed has already been counted.
    failed = nested.errorFlag != 0;
  });
  c.regs = saved;
  c.regs.gpr[3] = count;
}

// ---- Access classes --------------------------------------------------------------------------------

void SelectClass(ExtSimContext& c) {
  // The top bit of the current memory access is carried into the chosen class at this moment;
  // later changes of the memory access are not followed. Class 0 returns to the default, which is
  // looked up anew for each address. An unknown number keeps the previous class.
  const AccessWord emulation = TASK_GetMemoryAccess() & 0x80000000u;
  switch (c.regs.gpr[3]) {
    case 0: c.accessClass = 0; break;
    case 1: c.accessClass = 0x61000000u | emulation; break;
    case 8: c.accessClass = 0x11000000u | emulation; break;
    case 9: c.accessClass = 0x51000000u | emulation; break;
    default: break;
  }
}

void ClassByName(ExtSimContext& c) {
  const auto text = DataString(c, c.regs.gpr[3]);
  if (!text) return;
  // The 64-bit type keeps an access word with its top bit set apart from a negative result for an
  // unknown name.
  const std::int64_t word = PAR_AccessClassFromName(text->c_str());
  // An unknown class keeps the default rather than an access word of all ones.
  c.accessClass = word < 0 ? 0 : static_cast<AccessWord>(word);
}

void ClassBySpace(ExtSimContext& c) {
  const std::uint32_t id = c.regs.gpr[3];
  // The id replaces the low 16 bits of the access word, so a larger one would spill into the class
  // bits. With access 0x31000002, id 5 gives 0x31000005.
  if (id >= 0x10000) {
    c.regs.gpr[3] = kFail;
    return;
  }
  c.accessClass = (TASK_GetMemoryAccess() & 0xFFFF0000u) | id;
}

// ---- Command-line arguments -----------------------------------------------------------------------

// Pushes the prompt text as the label of the next argument.
void PushPrompt(ExtSimContext& c, std::uint32_t prompt) {
  // The pushed row points to the label, and both are used after this function has returned, so
  // they are static. The next prompt overwrites them.
  static std::string label;
  static CommandEntry rows[2];
  label.clear();
  if (prompt != 0) {
    // A label of 10 characters passes; one of 11 is shown as "<toolong>". An unreadable prompt
    // leaves the label empty, and the argument is still taken.
    if (auto text = DataString(c, prompt)) label = text->size() > 10 ? "<toolong>" : *text;
  }
  rows[0] = CommandEntry{kCmdValueItem, nullptr, nullptr, label.c_str(), 0, nullptr, nullptr};
  rows[1] = CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
  CBF_Push(rows);
}

constexpr std::uint32_t kValueKinds = kAdrEmpty | 0x4 | 0x8 | 0x100;

std::uint32_t ArgumentValue(int kind) {
  // An address argument gives its offset; other kinds give the integer result cut to 32 bits.
  return kind == 0x100 ? EMU_ResultAddress().offset : static_cast<std::uint32_t>(PAR_Result().I());
}

void ValueArgument(ExtSimContext& c) {
  PushPrompt(c, c.regs.gpr[3]);
  const int kind = CBF_GetAddressArgument(kValueKinds);
  // Kind 0x8000 gives 0, which the extension cannot tell from a value of 0 that was entered.
  c.regs.gpr[3] = kind == 0x8000 ? 0 : ArgumentValue(kind);
}

// Services 1298 (strings only) and 1299 (a value or a string).
void StringArgument(ExtSimContext& c, bool values) {
  Regs& g = c.regs.gpr;
  const std::uint32_t buffer = g[3], size = g[4];
  // The buffer is checked before the argument is taken, but a missing one matters only if the
  // argument turns out to be a string.
  std::uint8_t* p = size != 0 ? DataRange(c, buffer, size) : nullptr;
  PushPrompt(c, g[5]);
  const int kind = CBF_GetAddressArgument(values ? kValueKinds | 0x40 : kAdrEmpty | 0x40);
  g[3] = 0;
  // Emptied in advance so that the extension finds an empty string, and no old text, when a number
  // or nothing was given.
  if (p != nullptr) p[0] = 0;
  if (kind == 0x8000) return;
  if (kind != 0x40) {
    g[3] = ArgumentValue(kind);
    return;
  }
  const char* s = PAR_Result().S();
  const std::size_t n = std::strlen(s);
  if (p == nullptr) {
    g[3] = kFail;
    return;
  }
  // This call must not return: the copy below writes n + 1 bytes and relies on n being less than
  // size.
  if (n >= size) CBF_ErrValueTooLarge();
  std::memcpy(p, s, n);
  p[n] = 0;
  // Service 1299 leaves 0 in r3 for a string, because there r3 carries a numeric value; the text
  // is in the buffer.
  if (!values) g[3] = static_cast<std::uint32_t>(n);
}

void NameArgumentService(ExtSimContext& c) {
  Regs& g = c.regs.gpr;
  // Kept aside because r3 is reset before the table is searched.
  const std::uint32_t table = g[3];
  std::string label;
  if (g[4] != 0) {
    if (auto text = DataString(c, g[4])) label = text->size() > 10 ? "<toolong>" : *text;
  }
  constexpr int kWordMax = 255;
  CBF_NameArg(label.c_str(), kWordMax, nullptr);
  std::string word = CBF_KeywordBuffer();
  // Only the typed word is put in upper case and the comparison is exact, so a table name with
  // lower-case letters never matches.
  for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  g[3] = 0;
  if (word.empty()) return;
  // Each entry has 8 bytes: the address of a name and its value, both big-endian. A name address
  // of 0 ends the table.
  for (std::uint32_t at = table;; at += 8) {
    const std::uint8_t* pair = EXT_ReadRange(c, at, 8);
    if (pair == nullptr || PPCSIM_Be32(pair) == 0) break;
    const auto name = DataString(c, PPCSIM_Be32(pair));
    if (!name) break;
    if (*name == word) {
      g[3] = PPCSIM_Be32(pair + 4);
      return;
    }
  }
  // Reached at the table's end and also when an entry or a name in it cannot be read. An empty
  // word has already returned 0 without this error.
  WIN_Error("##task_unenum");
}

// ---- Byte order ----------------------------------------------------------------------------------------

std::uint32_t Swap32(std::uint32_t v) {
  // Reverses the four bytes: 0x11223344 becomes 0x44332211.
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

void BytesValue(ExtSimContext& c) {
  Regs& g = c.regs.gpr;
  // A width outside 2 to 4 counts as 1.
  const std::uint32_t width = g[4] >= 2 && g[4] <= 4 ? g[4] : 1;
  const std::uint8_t* p = EXT_ReadRange(c, g[3], width);
  if (p == nullptr) {
    g[3] = kFail;
    return;
  }
  const bool little = EMU_IsLittleEndian() != 0;
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < width; ++i) {
    // The most significant byte must come first into v, so a little-endian target is read from the
    // far end. The bytes 78 56 34 give 0x345678 on a little-endian target and 0x785634 on a
    // big-endian one.
    const std::uint8_t b = p[little ? width - 1 - i : i];
    v = v << 8 | b;
  }
  g[3] = v;
}

// ---- Registrations -------------------------------------------------------------------------------

struct Registration {
  std::uint32_t number;
  const char* text;
  std::uint32_t ExtServiceEntries::* entry;  // null: a descriptor
};
// Number 276 has no row, so Register declines it and the dispatcher reports it as unknown. A new
// row without an entry member also needs a case in Register, or the registration would only show
// its text.
constexpr Registration kRegistrations[] = {
    {257, "Extension: Command definition", nullptr},
    {258, "Extension: Function definition", nullptr},
    {259, "Extension: Analyzer List definition", nullptr},
    {260, "Extension: Analyzer Statistics definition", nullptr},
    {261, "Extension: Analyzer Task State definition", nullptr},
    {262, "Extension: Task Id definition", &ExtServiceEntries::taskId},
    {263, "Extension: Task Name definition", &ExtServiceEntries::taskName},
    {264, "Extension: Task List definition", &ExtServiceEntries::taskList},
    {265, "Extension: Task Stack definition", &ExtServiceEntries::taskStack},
    {266, "Extension: Task StackEx definition", nullptr},
    {267, "Extension: Current Task definition", &ExtServiceEntries::currentTask},
    {268, "Extension: Task Get Context definition", &ExtServiceEntries::taskContext},
    {269, "Extension: Translation List definition", &ExtServiceEntries::translationList},
    {270, "Extension: Get Magic Information definition", &ExtServiceEntries::magicInfo},
    {271, "Extension: Space Page List definition", &ExtServiceEntries::spacePageList},
    {272, "Extension: Get Space Id Information definition", &ExtServiceEntries::spaceIdInfo},
    {273, "Extension: Task Space Id definition", &ExtServiceEntries::taskSpaceId},
    {274, "Extension: Get Modules definition", &ExtServiceEntries::modules},
    {275, "Extension: Task Trace Id definition", &ExtServiceEntries::taskTraceId},
    {277, "Extension: Task Has Stack definition", &ExtServiceEntries::taskHasStack},
    {278, "Extension: Memory Modification Request definition", nullptr},
    {279, "Extension: Task Hardware Thread definition", &ExtServiceEntries::hardwareThread},
    {280, "Extension: Task TTB definition", &ExtServiceEntries::taskTtb},
};

void StackPattern(ExtSimContext& c, std::uint32_t descriptor) {
  ExtServiceEntries& e = g_entries;
  e.stackExInfo = PPCSIM_ReadWord(c, descriptor);
  const std::uint32_t length = PPCSIM_ReadWord(c, descriptor + 4);
  const std::uint32_t bytes = PPCSIM_ReadWord(c, descriptor + 8);
  e.stackExList = PPCSIM_ReadWord(c, descriptor + 12);
  // An empty pattern leaves the shared pattern as it is, but the two entry addresses above are
  // already stored.
  if (length == 0) return;
  // The shared pattern buffer holds at most kTaskStackPatternMax bytes
  // before its zero; a longer pattern is cut.
  const auto n = std::min<std::uint32_t>(length, kTaskStackPatternMax);
  if (const std::uint8_t* p = EXT_ReadRange(c, bytes, n)) TASK_SetStackPattern(p, static_cast<int>(n));
}

// Returns false only for a number without a row, which lets the dispatcher go on to its other
// cases. A true result says that the number was handled, not that its descriptor was readable.
bool Register(ExtSimContext& c, std::uint32_t number) {
  const auto* r = std::find_if(std::begin(kRegistrations), std::end(kRegistrations),
                               [&](const Registration& x) { return x.number == number; });
  if (r == std::end(kRegistrations)) return false;
  ShowDebug(r->text);
  const std::uint32_t a = c.regs.gpr[3];
  ExtServiceEntries& e = g_entries;
  if (r->entry != nullptr) {
    // For these rows r3 is the routine's address itself and not the address of a descriptor.
    // Registering again replaces the earlier address.
    e.*(r->entry) = a;
    return true;
  }
  switch (number) {
    case 257: EXT_DefineCommand(c, a); break;
    case 258: EXT_DefineFunction(c, a); break;
    // Here r3 points to a descriptor, and the address of the information routine is its second
    // word.
    case 259: e.analyzerListInfo = PPCSIM_ReadWord(c, a + 4); break;
    case 260: e.analyzerStatInfo = PPCSIM_ReadWord(c, a + 4); break;
    case 261: e.taskStateInfo = PPCSIM_ReadWord(c, a + 4); break;
    case 266: StackPattern(c, a); break;
    case 278:
      e.memModStatus = PPCSIM_ReadWord(c, a);
      e.memModRead = PPCSIM_ReadWord(c, a + 4);
      e.memModWrite = PPCSIM_ReadWord(c, a + 8);
      e.memModBuffer = PPCSIM_ReadWord(c, a + 12);
      e.memModSlots = PPCSIM_ReadWord(c, a + 16);
      break;
    default: break;
  }
  return true;
}

// ---- Messages, commands and host information ---------------------------------------------------

void RunCommand(ExtSimContext& c) {
  const std::string line = EXT_FormatBuffer(c, c.regs.gpr[3], 4);
  ShowDebug(line.c_str());
  // A print routine collects its output in a text buffer: what it has
  // printed so far comes first, and the collection starts again after the
  // command.
  const bool collecting = g_runKind == ext_run::kCommandPrint && WIN_Output().kind == kOutputText;
  char* text = nullptr;
  int count = 0;
  if (collecting) {
    // The buffer pointer and its size must be taken before the command runs, because the command
    // may redirect the output.
    text = WIN_Cursor().text;
    count = WIN_SaveOutput().textCount;
    // The column counts what has been printed so far; it is held within the buffer in case the
    // cursor has moved beyond it.
    const int used = std::clamp(WIN_Cursor().column, 0, count);
    const std::string collected(text, static_cast<std::size_t>(used));
    if (!collected.empty()) WIN_Info(collected);
  }
  // A command that refuses to run under a routine (loading or unloading
  // descriptions) only fails, and the routine goes on.
  CBF_Execute(line.c_str());
  // The collected text was shown above, so it is wiped here or it would appear a second time. The
  // buffer is only borrowed from the output state and is not freed here.
  if (collecting) {
    std::fill_n(text, count, '\0');
    WIN_OutputToBuffer(text, count);
  }
}

void HostInformation(ExtSimContext& c) {
  Regs& g = c.regs.gpr;
  std::uint32_t room = 0;
  // The buffer is checked before the selector in r4, so a bad buffer gives the failure value even
  // for an unknown selector.
  std::uint8_t* p = DataTail(c, g[3], room);
  if (p == nullptr) {
    g[3] = kFail;
    return;
  }
  if (g[4] == 3) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    // Month and day are written without leading zeros, so the length of the text varies.
    std::snprintf(text, sizeof text, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    PutString(c, g[3], room, text);
    g[3] = 0;
    return;
  }
  if (g[4] == 4) {
    // A result that is not a string gives -2, which an extension can tell from the -1 of a bad
    // buffer or an unknown selector.
    if (CBF_EvaluateAddressText("CPUFAMILY()", 0x40) != 0x40) {
      g[3] = static_cast<std::uint32_t>(-2);
      return;
    }
    PutString(c, g[3], room, PAR_Result().S());
    g[3] = 0;
    return;
  }
  g[3] = kFail;
}

// Service 2578: 0 while the system is not up, 3 while it is up but its
// register block cannot be read (the target runs), else 2.
std::uint32_t SystemStatus() {
  // Polling first makes the two states below current. The system state is tested before the run
  // state, so a system that is not up gives 0 whatever the run state is.
  EMU_PollStatus(0);
  const EmuSystemSettings& s = EMU_System();
  if (s.systemState <= 4) return 0;
  return s.runState != 0 ? 3 : 2;
}

void CopyRange(ExtSimContext& c, bool toLoaded) {
  Regs& g = c.regs.gpr;
  // A run may work on a data image of its own. Service 2609 carries bytes from it to the loaded
  // image and service 2610 brings them back.
  const ExtMemoryRecord& loaded = EXT_LoadedRecord();
  std::uint8_t* run = DataRange(c, g[3], g[4]);
  // DataRange has checked the range against the run's segment only. Equal segment bounds make the
  // same offset valid in the loaded image.
  if (run == nullptr || loaded.dataImage == nullptr || loaded.dataLow != c.mem.dataLow ||
      loaded.dataHigh != c.mem.dataHigh) {
    g[3] = kFail;
    return;
  }
  std::uint8_t* image = loaded.dataImage + (g[3] - loaded.dataLow);
  // When the run works directly on the loaded image there is nothing to copy, and the service
  // still succeeds.
  if (image != run) {
    if (toLoaded)
      std::memmove(image, run, g[4]);
    else
      std::memmove(run, image, g[4]);
  }
  g[3] = 0;
}

void TaskNameInto(ExtSimContext& c) {
  Regs& g = c.regs.gpr;
  std::uint32_t room = 0;
  if (DataTail(c, g[3], room) == nullptr) {
    // The result is a length, so a bad buffer gives 0 and not all ones.
    g[3] = 0;
    return;
  }
  std::string name;
  const int length = TASK_ExtTaskName(name, g[4]);
  // A negative length means that there is no name, and the extension then gets an empty string.
  if (length < 0) name.clear();
  PutString(c, g[3], room, name);
  g[3] = static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), room - 1));
}

void Breakpoint(ExtSimContext& c, bool set) {
  const Regs& g = c.regs.gpr;
  // A length of 0 would put the inclusive end one below the start. Address 0x1000 with length 4
  // covers 0x1000 to 0x1003.
  if (g[4] == 0) return;
  const AddressValue a = TargetAddress(c, g[3]);
  SymbolRecord range;
  range.start = g[3];
  range.end = g[3] + g[4] - 1;
  range.access = a.access;
  const std::uint32_t types = g[5] & 0xFF;
  if (set)
    EMU_SetBreakpointEntry(types, kBpEntryRange, range);
  else
    EMU_DeleteBreakpointEntry(types, kBpEntryRange, range);
}

// Only a message: the registers stay as they are and the run continues.
void Unknown(std::uint32_t number) {
  char text[40];
  std::snprintf(text, sizeof text, "PPCSIM: Trap #%04X", number & 0xFFFFu);
  WIN_Info(text);
}

}  // namespace

std::uint8_t& EXT_RunKind() { return g_runKind; }
ExtServiceEntries& EXT_Services() { return g_entries; }
ExtFunctionError& EXT_FunctionError() { return g_functionError; }

// The run kind and the function error are not reset here. The remembered type is dropped, so a
// later '.' path cannot build on it.
void EXT_ClearServices() {
  g_entries = ExtServiceEntries{};
  Forget();
}

void EXT_ServiceAddress(const ExtSimContext& context, AddressValue& address) {
  address.access = context.accessClass != 0 ? context.accessClass : TASK_GetMemoryAccess();
  // The resolving step reads the whole address, so the offset must be set by the caller and the
  // access by the line above before it runs.
  address.access = EMU_ResolveDataAccess(&address);
}

void EXT_ServiceTrap(ExtSimContext& context) {
  ExtSimContext& c = context;
  Regs& g = c.regs.gpr;
  // The service number arrives in r2, the arguments start at r3, and most results go back into r3.
  // A handler that needs r3 as an argument must therefore read it before storing its result.
  const std::uint32_t n = g[2];
  if (n >= 257 && n <= 280 && Register(c, n)) return;
  if (n >= 1024 && n <= 1107) {
    if (!EXT_OutputService(n, c)) Unknown(n);
    return;
  }
  if (n >= 1793 && n <= 1812) {
    if (!EXT_FieldService(n, c)) Unknown(n);
    return;
  }
  switch (n) {
    case 513: return SymbolStart(c);
    case 514: return SymbolSize(c);
    case 515:
    case 516:
    case 518: return TypeService(c, n);
    case 517: return EnumerateSymbols(c);
    case 519:
    case 520: {
      const auto name = NameArgument(c, g[3]);
      const SymbolRecord* s = name ? SYM_FindFirstByName(name->c_str(), false) : nullptr;
      // 519 gives the start address and 520 the low 16 bits of the access word; no match gives the
      // failure value for both.
      g[3] = s == nullptr ? kFail : n == 519 ? s->start : (s->access & 0xFFFFu);
      return;
    }
    case 521: return EnumName(c);

    case 769: ReadService(c, g[3], 1); return;
    case 770: ReadService(c, g[3], 2); return;
    case 771: ReadService(c, g[3], 4); return;
    case 775: ReadService(c, g[3], g[4]); return;
    case 849: ReadService(c, g[4], 1); return;
    case 850: ReadService(c, g[4], 2); return;
    case 851: ReadService(c, g[4], 4); return;
    case 852: return ReadQuad(c, g[4]);
    case 853:
      // Width 8 fills r3 and r4 with the value itself. For other widths r3 is a status of 0 and r4
      // holds the value.
      if (g[5] == 8) return ReadQuad(c, g[4]);
      if (ReadService(c, g[4], g[5])) {
        g[4] = g[3];
        g[3] = 0;
      }
      return;
    case 772: {
      const AddressValue a = TargetAddress(c, g[3]);
      g[3] = WriteResult(EMU_WriteByteStatus(&a, static_cast<std::uint8_t>(g[4])));
      return;
    }
    case 773: {
      const AddressValue a = TargetAddress(c, g[3]);
      g[3] = WriteResult(EMU_WriteWord(&a, static_cast<std::uint16_t>(g[4])));
      return;
    }
    case 774: {
      const AddressValue a = TargetAddress(c, g[3]);
      g[3] = WriteResult(EMU_WriteLong(&a, g[4]));
      return;
    }
    case 785: return ReadBlock(c, g[4], g[5], false);
    case 786: {
      const std::uint32_t length = g[5];
      // The source may also lie in the text segment, so an extension can write its constant data
      // to the target.
      const std::uint8_t* p = EXT_ReadRange(c, g[3], length);
      const AddressValue a = TargetAddress(c, g[4]);
      g[3] = p != nullptr && EMU_WriteMemoryChunked(&a, length, 1, p, 0) == 1 ? length : kFail;
      return;
    }
    case 787: return ReadBlock(c, g[6], g[7], true);
    case 789: {
      if (g[4] > kBlockMax) {
        g[3] = static_cast<std::uint32_t>(-2);
        return;
      }
      // The bytes read are thrown away: the service only tests whether the range is readable,
      // without ending the run as ReadFailed would. The vector has at least one byte, and length 0
      // succeeds without a read.
      std::vector<std::uint8_t> scratch(std::max<std::uint32_t>(g[4], 1));
      const AddressValue a = TargetAddress(c, g[3]);
      g[3] = g[4] == 0 || LITECACHE_Read(&a, scratch.data(), g[4]) == 1 ? 0 : kFail;
      return;
    }
    case 801: return SelectClass(c);
    case 802: return ClassByName(c);
    case 803: return ClassBySpace(c);
    case 817: EMU_StartAtAndWait(g[3], 0); return;
    case 832: return ReadRegister(c, static_cast<std::int32_t>(g[3]));
    case 864:
      EMU_SelectCore(static_cast<int>(g[3]));
      // The core that is current afterwards is returned, so an extension can see whether its
      // choice took effect.
      g[3] = static_cast<std::uint32_t>(EMU_CoreSelection().currentCore);
      return;
    case 865: g[3] = static_cast<std::uint32_t>(EMU_CoreSelection().currentCore); return;
    case 1541: {
      const AddressValue in{g[3], kTranslateAccess};
      // Starting from the input means that r3 gets the untranslated address back if the
      // translation leaves out unchanged. The class chosen by services 801 to 803 plays no part
      // here.
      AddressValue out = in;
      std::uint32_t count = 0, start = 0;
      MMU_TranslateLogical(&in, &out, &count, &start, 0);
      g[3] = out.offset;
      return;
    }

    // An index beyond the parameters reads as 0.
    case 1281: g[3] = g[3] < static_cast<std::uint32_t>(kExtParameters) ? EXT_Parameters()[g[3]] : 0; return;
    case 1297: return ValueArgument(c);
    case 1298: return StringArgument(c, false);
    case 1299: return StringArgument(c, true);
    case 1300: return NameArgumentService(c);
    case 1313: {
      const auto text = DataString(c, g[3]);
      g_functionError.text = text.value_or("");
      // The failure is recorded even when the text cannot be read; it is then empty. Setting pc to
      // 0 ends the run after this service.
      g_functionError.failed = true;
      c.regs.pc = 0;
      return;
    }

    case 1537: g[3] = EMU_IsLittleEndian() ? Swap32(g[3]) : g[3]; return;
    // The swap moves the low half to the top, so the shift brings it back: 0x1234 becomes
    // 0x34120000 and then 0x3412. The upper half of r3 is dropped for both byte orders.
    case 1538: g[3] = EMU_IsLittleEndian() ? (Swap32(g[3]) >> 16) : (g[3] & 0xFFFFu); return;
    case 1539: return BytesValue(c);
    case 1540: return;
    case 1542:
      TASK_State().otherMagic = g[3];
      TASK_State().kernelMagic = g[4];
      return;

    case 2049: g[3] = EXT_TraceQuery(g[3]); return;
    case 2050: EXT_TraceAdvance(); return;
    case 2819: EXT_TraceStateField(c); return;

    case 2305: return Breakpoint(c, true);
    case 2306: return Breakpoint(c, false);
    case 2561: ShowDebug(EXT_FormatBuffer(c, g[3], 4).c_str()); return;
    case 2562: WIN_Warning(("!!" + EXT_FormatBuffer(c, g[3], 4)).c_str()); return;
    case 2577: return RunCommand(c);
    case 2578: g[3] = SystemStatus(); return;
    case 2579: return HostInformation(c);
    case 2593: ZEV_SetEvalResult(g[3], 0, 4); return;
    case 2594: {
      std::uint64_t value = 0;
      ZEV_GetEvalValue(&value);
      g[3] = static_cast<std::uint32_t>(value);
      return;
    }
    case 2609: return CopyRange(c, true);
    case 2610: return CopyRange(c, false);
    case 2817: return TaskNameInto(c);
    case 2818: g[3] = TASK_ExtInSnapshot(g[3]) ? 1 : 0; return;
    default: Unknown(n); return;
  }
}

// ---- Extension memory seen by the services ---------------------------------------------------------

std::uint8_t* EXT_DataRange(ExtSimContext& c, std::uint32_t address, std::uint64_t size) {
  const ExtMemoryRecord& m = c.mem;
  // An address equal to dataHigh passes only with size 0. The sum has 64 bits so that it cannot
  // wrap: 0xFFFFFFF0 + 0x20 stays above any segment end.
  if (m.dataImage != nullptr && address >= m.dataLow && address <= m.dataHigh &&
      static_cast<std::uint64_t>(address) + size <= m.dataHigh)
    return m.dataImage + (address - m.dataLow);
  PPCSIM_Error(kPpcsimDataAddress, c.regs.pc);
  return nullptr;
}

std::uint8_t* EXT_DataTail(ExtSimContext& c, std::uint32_t address, std::uint32_t& room) {
  const ExtMemoryRecord& m = c.mem;
  if (m.dataImage != nullptr && address >= m.dataLow && address < m.dataHigh) {
    room = m.dataHigh - address;
    return m.dataImage + (address - m.dataLow);
  }
  PPCSIM_Error(kPpcsimDataAddress, c.regs.pc);
  room = 0;
  return nullptr;
}

// Gives null without reporting, so the callers report the bad address themselves. The text segment
// is tried first, and the pointer is const because text bytes must not be written through it.
const std::uint8_t* EXT_SegmentTail(const ExtSimContext& c, std::uint32_t address, std::size_t& room) {
  const ExtMemoryRecord& m = c.mem;
  if (m.textImage != nullptr && address >= m.textBase && address < m.textEnd) {
    room = m.textEnd - address;
    return m.textImage + (address - m.textBase);
  }
  if (m.dataImage != nullptr && address >= m.dataLow && address < m.dataHigh) {
    room = m.dataHigh - address;
    return m.dataImage + (address - m.dataLow);
  }
  room = 0;
  return nullptr;
}

const std::uint8_t* EXT_ReadRange(ExtSimContext& c, std::uint32_t address, std::uint64_t size) {
  std::size_t room = 0;
  const std::uint8_t* p = EXT_SegmentTail(c, address, room);
  if (p != nullptr && size <= room) return p;
  if (p != nullptr && size == 0) return p;
  PPCSIM_Error(kPpcsimDataAddress, c.regs.pc);
  return nullptr;
}

std::optional<std::string_view> EXT_String(ExtSimContext& c, std::uint32_t address) {
  std::size_t room = 0;
  const std::uint8_t* p = EXT_SegmentTail(c, address, room);
  // The search stops at the segment's end, so a text without its zero is refused and nothing
  // beyond the segment is read.
  const void* zero = p != nullptr ? std::memchr(p, 0, room) : nullptr;
  if (zero == nullptr) {
    PPCSIM_Error(kPpcsimDataAddress, c.regs.pc);
    return std::nullopt;
  }
  // The view leaves out the zero and points into the segment itself, so it changes with the
  // extension's memory; callers that keep the text need a copy.
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p));
}
