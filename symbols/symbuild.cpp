/*
 * Builds the symbol database during a load: programs, modules, symbols, lines, frame rows, types
 * and address ranges become plain records carved from memory pools and strung on lists. A loader
 * makes or reopens a program, which becomes current; the add functions then copy a template record
 * into that program's arena and append it, until the program is closed. Location codes, external
 * declarations and the loader's type table live in pools outside the arenas, so they do not go
 * away with a program. All state sits in one global builder, which a full reset empties.
 * Allocation failures are raised through the load error functions, so callers of the add functions
 * get no null for them.
 */
#include "symbols/symbuild.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/host/mem.h"
#include "core/host/state.h"
#include "cpu/dis.h"
#include "symbols/inlscope.h"
#include "symbols/symstop.h"
#include "symbols/load.h"
#include "symbols/symcallsite.h"
#include "symbols/symdisplay.h"
#include "symbols/symentry.h"

namespace {
// The disassembler names operands with the symbols built here; until a
// symbol exists every look-up finds nothing, so the look-up is registered
// with the builder.
struct DisassemblerNames {
  // Runs during static initialization, so the disassembler has its look-up before any program is
  // loaded.
  DisassemblerNames() { DIS_RegisterSymbolLookup(&SYM_CopySymbolName); }
};
DisassemblerNames g_disassemblerNames;

// Must stay a power of two, because RoundUp masks with its complement.
constexpr std::uint32_t kAlign = 8;
// The step shares no factor with either table size (32779 and 100003), so the 30 probes of one
// look-up visit 30 different slots.
constexpr std::uint32_t kProbeStep = 9337;
constexpr std::uint32_t kProbeCount = 30;
// Record name lengths are stored in 16 bits; a longer name would be cut by the cast in CarveNamed.
constexpr std::uint32_t kNameMax = 0xFFFF;
// Location codes are a few dozen bytes each: small blocks keep a program
// with few of them small.
constexpr std::uint32_t kLocationPoolBlock = 64u << 10;
// Requests above this never come from a sane loader; they are refused before
// the size arithmetic can wrap.
constexpr std::uint32_t kAllocMax = 0x7FFFFFF0u;

// The lines of a program being loaded, until its merge puts them in the
// line index: in the order they were added, in chunks of records of one
// size carved from the program's arena, or, once they are placed, in the
// order given then (each record keeps its place here).
constexpr std::uint32_t kLineChunk = kLoadedLineChunk;
// The record size is known only at run time, since a load uses either the short or the column
// form. That is why the chunks are raw bytes and At scales the offset itself. Records never move
// once made, so pointers to them stay good while the chunk list grows.
struct LineStore {
  std::vector<char*> chunks;
  std::uint32_t size = 0;  // of a record; 0 before the first
  // Counts the records carved into the chunks; after placing, the length of order is the number of
  // lines instead.
  std::uint32_t count = 0;
  bool placed = false;
  std::vector<LineRecord*> order;  // once placed
  std::uint32_t Count() const { return placed ? static_cast<std::uint32_t>(order.size()) : count; }
  LineRecord* At(std::uint32_t i) const {
    if (placed) return order[i];
    return reinterpret_cast<LineRecord*>(chunks[i / kLineChunk] + static_cast<std::size_t>(i % kLineChunk) * size);
  }
};

// The frame rows of a program in the order they were made, in chunks of
// rows carved from its arena; while it is loaded, the byte codes it has
// stored by their bytes.
constexpr std::uint32_t kFrameChunk = 2048;  // rows
// Row 5000 lies in chunk 2 at offset 904 (5000 - 2 * 2048). The keys of the code map view bytes in
// the arena, so the map must not be used after the arena is gone.
struct FrameStore {
  std::vector<FrameRow*> chunks;
  std::uint32_t count = 0;
  std::uint32_t merged = 0;  // the rows before are in the frame index
  std::unordered_map<std::string_view, const std::uint8_t*> codes;
  FrameRow* At(std::uint32_t i) const { return chunks[i / kFrameChunk] + i % kFrameChunk; }
};

// Owns what belongs to one program. The members are held by pointer so that the raw pointers in
// the builder and the pointers given to callers stay valid when the vector of slots grows or
// closes a gap.
struct ProgramSlot {
  std::unique_ptr<ProgramRecord> record;
  std::unique_ptr<MemoryPool> arena;
  std::unique_ptr<LineStore> lines = std::make_unique<LineStore>();
  std::unique_ptr<FrameStore> frames = std::make_unique<FrameStore>();
};

// Working storage for the types of a load, apart from any program's arena. Names and extra data
// come from the scratch pool, while the entries lie in one array that never grows, so entry
// pointers stay put until the table is reset or freed.
struct TypeTable {
  MemoryPool scratch;
  // Storage for capacity entries; an entry is made when it is added, so
  // that the pages of the entries not used stay untouched.
  std::unique_ptr<std::byte[]> storage;
  TypeRecord* entries = nullptr;
  std::vector<std::uint32_t> map;
  std::uint32_t count = 0;
  std::uint32_t capacity = 0;
};

// The pointers current, arena, lines and frames describe one program and are set and cleared
// together. They own nothing; the slots in programs do.
struct Builder {
  std::vector<ProgramSlot> programs;
  ProgramRecord* current = nullptr;
  MemoryPool* arena = nullptr;
  LineStore* lines = nullptr;  // of the current program
  FrameStore* frames = nullptr;
  std::uint32_t loadedFileIndex = 0;
  std::uint32_t loadSequence = 0;
  bool rangeRecording = false;
  bool columns = false;
  bool spaceQualified = false;
  // An open-addressed table of pointers to global symbols, used to drop duplicates while loading.
  // An empty vector means hashing is off.
  std::vector<SymbolRecord*> symbolHash;
  std::uint32_t hashOverflow = 0;
  std::unique_ptr<TypeTable> typeTable;
  // The location codes of all programs, kept until the reset: carved from a
  // pool of their own (they outlive the program that made them).
  std::vector<LocationCode*> locationCodes;
  std::unique_ptr<MemoryPool> locationPool;
  // The codes of the current program by their bytes: a program stores each
  // code once (the variables of a program repeat a few of them).
  std::unordered_map<std::string_view, std::uint32_t> programCodes;
  std::unique_ptr<MemoryPool> externalPool;
  SymList<SymbolRecord> externals;
};
Builder g_b;

void BuilderReset() { SYMLOAD_FreeAll(); }
// Ties a full release of the database to the reset, so no record of the former state survives it.
KvnResetRegistration g_builderReset(BuilderReset);

// Gives the next multiple of 8: 13 becomes (13 + 7) & ~7 = 16, and 16 stays 16. Callers bound n
// first, because the addition would wrap near the top of the range.
std::uint32_t RoundUp(std::uint32_t n) { return (n + (kAlign - 1)) & ~(kAlign - 1); }

// Refuses lengths that a record cannot hold and sizes that would wrap.
void CheckName(std::uint32_t length) {
  if (length > kNameMax) LOAD_OutOfMemory();
}

ProgramRecord& Current() {
  // Adding a record without an open program is a loader error and is raised here rather than met
  // as a null pointer later.
  if (!g_b.current) LOAD_Error("!!panic: no current program");
  return *g_b.current;
}

// Carves a record of type T plus extra bytes and a NUL-terminated name
// behind it; the padding after the name is zero.
// From the active arena, or from the given pool.
void* AllocFrom(MemoryPool* pool, std::uint32_t size) {
  if (!pool) return SYMLOAD_Alloc(size);
  void* p = MEM_PoolAlloc8(*pool, RoundUp(size));
  if (!p) LOAD_OutOfMemory();
  return p;
}

template <class T>
T* CarveNamed(const T& tmpl, const char* name, std::uint32_t length, std::uint32_t extra = 0,
              MemoryPool* pool = nullptr) {
  // Pools release their memory without running destructors, so a record type that needed one would
  // leak what it owns.
  static_assert(std::is_trivially_destructible_v<T>);
  CheckName(length);
  // Bounds extra before the sum below is made, leaving room for the record, the longest name and
  // the rounding, so size cannot wrap to a small number.
  if (extra > kAllocMax - sizeof(T) - kNameMax - kAlign) LOAD_OutOfMemory();
  const std::uint32_t size = static_cast<std::uint32_t>(sizeof(T)) + extra + length + 1;
  auto* raw = static_cast<char*>(AllocFrom(pool, size));
  // Clears the whole rounded block, which also supplies the terminating NUL and zeroes the extra
  // bytes.
  std::memset(raw, 0, RoundUp(size));
  T* record = new (raw) T(tmpl);
  char* text = raw + sizeof(T) + extra;
  if (length) std::memcpy(text, name, length);
  // Replaces the name pointer copied from the template, so the record refers to its own text and
  // the caller's buffer may go.
  record->name = text;
  record->nameLength = static_cast<std::uint16_t>(length);
  return record;
}

// The unnamed counterpart of CarveNamed: a plain copy in the current arena. A name pointer in the
// template is taken over as it is.
template <class T>
T* Carve(const T& tmpl) {
  static_assert(std::is_trivially_destructible_v<T>);
  return new (SYMLOAD_Alloc(sizeof(T))) T(tmpl);
}

template <class L, class T>
void Append(SymList<L>& list, T* record) {
  // The template may have been copied from a listed record, so its link is cleared before the
  // record becomes the tail.
  record->next = nullptr;
  if (list.tail)
    list.tail->next = record;
  else
    list.head = record;
  list.tail = record;
  ++list.count;
}

// Grows the current program's range to cover a global symbol. A new program starts with start
// 0xFFFFFFFF and end 0, so the first symbol with addresses sets both: 0x1000 to 0x10FF, then 0x800
// to 0x8FF, leaves 0x800 to 0x10FF.
void WidenProgram(const SymbolRecord& r) {
  ProgramRecord& p = Current();
  if (r.end < r.start) return;  // no addresses
  if (r.start < p.start) p.start = r.start;
  if (r.end > p.end) p.end = r.end;
}

// Copies the bytes because a name may start at any address, where a direct 32-bit read might be
// misaligned.
std::uint32_t Word(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Mixes the start address, the length and a few characters instead of the whole name. A name of 10
// characters contributes bytes 0-3, 4-7 and 6-9 and the last byte once more. Names that differ in
// the middle can therefore collide, and the look-up has to compare in full.
std::uint32_t SymbolHash(const SymbolRecord& head, const char* name, std::uint32_t length) {
  std::uint32_t h = head.start * 1277u + length * 31u;
  if (length) h += static_cast<std::uint8_t>(name[length - 1]) * 683u;
  if (length < 4) {
    if (length) h += static_cast<std::uint8_t>(name[0]);
  } else {
    h += Word(name);
    // Reading at name + 4 needs at least 8 characters; shorter names stop at the first word.
    if (length > 7) h += Word(name + 4) + Word(name + length - 4);
  }
  return h;
}

}  // namespace

// ---- Program and arena ----------------------------------------------------------------------

ProgramRecord* SYMLOAD_NewProgram() {
  ProgramSlot slot;
  slot.record = std::make_unique<ProgramRecord>();
  ProgramRecord& p = *slot.record;
  // These point at members of the record itself. The record sits behind a unique_ptr, so they hold
  // when the vector of slots grows.
  p.name = p.programName;
  p.description = p.descriptionText;
  p.directory = p.directoryText;
  p.kind = kSymKindProgram;
  p.flags = kSymFlagsDefault;
  // An inverted range stands for no addresses yet, which lets WidenProgram work by plain
  // comparison.
  p.start = 0xFFFFFFFFu;
  p.end = 0;
  p.access = SYMLOAD_DefaultProgramAccess();
  // Each program gets an arena of its own; an arena still active stays with
  // the program it was made for.
  slot.arena = std::make_unique<MemoryPool>(MEM_PoolCreate(0, 0, false));
  if (!*slot.arena) LOAD_OutOfMemory();
  // Closing comes after the new arena exists and before the builder is pointed at it: closing
  // clears the same pointers that are set next.
  if (g_b.current) SYMLOAD_CloseProgram();
  // Location codes are shared within a program only, so the look-up starts empty for the new one.
  g_b.programCodes.clear();
  g_b.arena = slot.arena.get();
  g_b.lines = slot.lines.get();
  g_b.frames = slot.frames.get();
  g_b.programs.push_back(std::move(slot));
  g_b.current = &p;
  return &p;
}

ProgramRecord* SYM_CurrentProgram() { return g_b.current; }

// Hands the arena to the program record and leaves nothing current, after which the add functions
// raise an error until a program is made or reopened. The lines and frame rows stay in the slot.
void SYMLOAD_CloseProgram() {
  if (!g_b.current) return;
  for (ProgramSlot& s : g_b.programs)
    if (s.record.get() == g_b.current) g_b.current->arena = s.arena.get();
  // The byte codes are looked for only while rows are added.
  if (g_b.frames) std::unordered_map<std::string_view, const std::uint8_t*>().swap(g_b.frames->codes);
  // Swapping with a temporary also gives back the buckets, which clear() would keep.
  std::unordered_map<std::string_view, std::uint32_t>().swap(g_b.programCodes);
  g_b.current = nullptr;
  g_b.arena = nullptr;
  g_b.lines = nullptr;
  g_b.frames = nullptr;
}

// Empties the builder in one go. The tables kept elsewhere are told to forget first, while the
// records they were made for still exist; only then are the slots dropped.
void SYMLOAD_FreeAll() {
  SYMLOAD_ForgetInlinedCopies(nullptr);
  SYMLOAD_ForgetStopRows(nullptr);
  SYMLOAD_ForgetLocalEntries(nullptr);
  g_b.current = nullptr;
  g_b.arena = nullptr;
  g_b.lines = nullptr;
  g_b.frames = nullptr;
  g_b.programs.clear();
  g_b.symbolHash.clear();
  g_b.hashOverflow = 0;
  g_b.typeTable.reset();
  g_b.locationCodes = {};
  g_b.locationPool.reset();
  g_b.programCodes = {};
  SYM_ForgetAllCallSites();
  SYMLOAD_FreeExternals();
  g_b.loadSequence = 0;
  g_b.loadedFileIndex = 0;
  g_b.rangeRecording = false;
  // The space-qualified switch is not reset, and the columns switch takes its value.
  g_b.columns = g_b.spaceQualified;
}

// Releases one program with its arena; a pointer that is not in the list is ignored. Afterwards
// the pointer and every record carved from that arena are invalid. The location code table keeps
// its entries, because location words refer to codes by position.
void SYMLOAD_FreeProgram(ProgramRecord* program) {
  auto& v = g_b.programs;
  const auto at = std::find_if(v.begin(), v.end(), [program](const ProgramSlot& s) { return s.record.get() == program; });
  if (at == v.end()) return;
  SYMLOAD_ForgetInlinedCopies(program);
  SYMLOAD_ForgetStopRows(program);
  SYMLOAD_ForgetLocalEntries(program);
  SYM_ForgetCallSites(program);
  if (g_b.current == program) {
    // If the freed program was the current one, the builder's pointers into its slot have to go
    // before the slot does.
    g_b.current = nullptr;
    g_b.arena = nullptr;
    g_b.lines = nullptr;
    g_b.frames = nullptr;
    g_b.programCodes.clear();
  }
  v.erase(at);
  // The next links may run through the erased record, so the chain is made anew in vector order,
  // with null at the end.
  ProgramRecord* before = nullptr;
  for (ProgramSlot& s : v) {
    if (before) before->next = s.record.get();
    s.record->next = nullptr;
    before = s.record.get();
  }
}

// Makes a closed program current again so that records can be added to it. The duplicate maps were
// dropped at closing, so byte codes stored before are not found again and new copies are made.
void SYMLOAD_ReopenProgram(ProgramRecord* program) {
  if (g_b.current && g_b.current != program) SYMLOAD_CloseProgram();
  for (ProgramSlot& s : g_b.programs)
    if (s.record.get() == program) {
      g_b.current = program;
      g_b.arena = s.arena.get();
      g_b.lines = s.lines.get();
      g_b.frames = s.frames.get();
      // Closing sets this pointer and reopening clears it, so a set arena pointer goes with a
      // program that is not open.
      program->arena = nullptr;
    }
}

int SYM_ProgramCount() { return static_cast<int>(g_b.programs.size()); }

ProgramRecord* SYM_ProgramAt(int index) {
  if (index < 0 || index >= SYM_ProgramCount()) return nullptr;
  return g_b.programs[static_cast<std::size_t>(index)].record.get();
}

// Allocates from the current arena, 8-byte aligned, with uncleared contents. The size limit is
// tested before RoundUp, whose addition could otherwise wrap.
void* SYMLOAD_Alloc(std::uint32_t size) {
  if (!g_b.arena || size > kAllocMax) LOAD_OutOfMemory();
  void* p = MEM_PoolAlloc8(*g_b.arena, RoundUp(size));
  if (!p) LOAD_OutOfMemory();
  return p;
}

// Unlike SYMLOAD_Alloc this works on closed programs too: it climbs the parent links to the
// program record and finds that program's arena. It gives null instead of raising an error, so
// callers must test the result.
void* SYMLOAD_AllocInProgram(const SymbolRecord* record, std::uint32_t size) {
  while (record && record->kind != kSymKindProgram) record = record->parent;
  if (!record || size > kAllocMax) return nullptr;
  for (ProgramSlot& s : g_b.programs)
    if (s.record.get() == record) return MEM_PoolAlloc8(*s.arena, RoundUp(size));
  return nullptr;
}

// Makes a NUL-terminated copy in the current arena, sets *out to it and returns the length, which
// fits 16 bits after CheckName.
std::uint16_t SYMLOAD_StoreBytes(const char** out, const char* source, std::uint32_t length) {
  CheckName(length);
  auto* copy = static_cast<char*>(SYMLOAD_Alloc(length + 1));
  std::memset(copy, 0, RoundUp(length + 1));
  if (length) std::memcpy(copy, source, length);
  *out = copy;
  return static_cast<std::uint16_t>(length);
}

MacroRecord* SYMLOAD_AddMacro(const char* name, std::uint32_t nameLength, const char* content,
                              std::uint32_t contentLength) {
  MacroRecord tmpl;
  // The content is stored by pointer and only the name is copied, so the text must live as long as
  // the macro record is used.
  tmpl.content = content;
  tmpl.contentLength = contentLength;
  MacroRecord* m = CarveNamed(tmpl, name, nameLength);
  Append(Current().macros, m);
  return m;
}

TagPatchRecord* SYMLOAD_AddTagPatch(const AddressValue& address, const std::uint8_t* replaced,
                                    std::uint32_t length) {
  if (length > kAllocMax) LOAD_OutOfMemory();
  TagPatchRecord tmpl;
  tmpl.address = address.offset;
  tmpl.access = address.access;
  tmpl.length = length;
  // An empty patch still gets one byte, so the stored pointer refers to real memory even for
  // length 0.
  auto* bytes = static_cast<std::uint8_t*>(SYMLOAD_Alloc(length ? length : 1));
  if (length) std::memcpy(bytes, replaced, length);
  tmpl.replaced = bytes;
  TagPatchRecord* r = Carve(tmpl);
  Append(Current().patches, r);
  return r;
}

// ---- Symbols -------------------------------------------------------------------------------

std::uint32_t SYM_ReturnPointState(const SymbolRecord* function) {
  // The state is kept in the first information word. The kind test has to come first, because the
  // cast holds for function records only.
  if (!function || function->kind != kSymKindFunction) return kReturnsUnknown;
  const FunctionInfoRecord* info = static_cast<const FunctionRecord*>(function)->information;
  return info ? info->words[0] : kReturnsUnknown;
}

const ReturnPoint* SYM_ReturnPoints(const SymbolRecord* function) {
  if (SYM_ReturnPointState(function) != kReturnsKnown) return nullptr;
  return static_cast<const FunctionRecord*>(function)->information->returnPoints;
}

// Stores the result of a return point search and returns the new state. A count of 0 is recorded
// as kReturnsNone, which differs from kReturnsUnknown, the answer for a function without an
// information record.
std::uint32_t SYM_SetReturnPoints(const SymbolRecord* function, const std::uint32_t* addresses, std::uint32_t count) {
  if (!function || function->kind != kSymKindFunction) return kReturnsUnknown;
  // The database owns the record; the lookups hand it out read-only.
  auto* f = static_cast<FunctionRecord*>(const_cast<SymbolRecord*>(function));
  if (!f->information) {
    void* room = SYMLOAD_AllocInProgram(f, sizeof(FunctionInfoRecord));
    if (!room) return kReturnsUnknown;
    f->information = new (room) FunctionInfoRecord{};
  }
  ReturnPoint* chain = nullptr;
  // Builds the chain from the last address to the first, so that it reads in the order given: for
  // A, B, C it makes C, then B before C, then A before B.
  for (std::uint32_t i = count; i-- > 0;) {
    void* room = SYMLOAD_AllocInProgram(f, sizeof(ReturnPoint));
    // Running out of memory here leaves the former chain and state in place, since both are
    // written after the loop.
    if (!room) return kReturnsUnknown;
    chain = new (room) ReturnPoint{chain, addresses[i]};
  }
  f->information->returnPoints = chain;
  f->information->words[0] = count ? kReturnsKnown : kReturnsNone;
  return f->information->words[0];
}

// Functions are carved as full FunctionRecords, which is what later allows a record of that kind
// to be cast to one. The head fields are copied over and the rest keeps its defaults.
SymbolRecord* SYMLOAD_AddGlobal(const SymbolRecord& head, const char* name, std::uint32_t length) {
  SymbolRecord* r;
  if (head.kind == kSymKindFunction) {
    FunctionRecord f;
    static_cast<SymbolRecord&>(f) = head;
    r = CarveNamed(f, name, length);
  } else {
    GlobalRecord g;
    static_cast<SymbolRecord&>(g) = head;
    r = CarveNamed(g, name, length);
  }
  Append(Current().globals, r);
  WidenProgram(*r);
  return r;
}

void SYMLOAD_InitSymbolHash(std::uint32_t expected) {
  // The table does not grow while loading. Up to 2000000 expected symbols get 32779 slots, more
  // get 100003; symbols that find no slot are still added, without an entry.
  const std::uint32_t size = expected >= 2000001 ? 100003 : 32779;
  try {
    g_b.symbolHash.assign(size, nullptr);
  } catch (const std::bad_alloc&) {
    LOAD_Error("#load_memov");
  }
}

void SYMLOAD_FreeSymbolHash() { std::vector<SymbolRecord*>().swap(g_b.symbolHash); }

std::uint32_t SYMLOAD_HashOverflowCount() { return g_b.hashOverflow; }
void SYMLOAD_CountHashOverflow() { ++g_b.hashOverflow; }
void SYMLOAD_ClearHashOverflow() { g_b.hashOverflow = 0; }

// Adds a global symbol unless the same one is already in the table, in which case the stored
// record is returned and nothing is added. Callers must therefore expect a record they did not
// just create. Without a table it adds without looking.
SymbolRecord* SYMLOAD_AddGlobalHashed(const SymbolRecord& head, const char* name, std::uint32_t length) {
  auto& table = g_b.symbolHash;
  if (table.empty()) return SYMLOAD_AddGlobal(head, name, length);
  const auto size = static_cast<std::uint32_t>(table.size());
  std::uint32_t slot = SymbolHash(head, name, length) % size;
  for (std::uint32_t probe = 0; probe < kProbeCount; ++probe) {
    SymbolRecord* stored = table[slot];
    if (!stored) {
      SymbolRecord* r = SYMLOAD_AddGlobal(head, name, length);
      table[slot] = r;
      return r;
    }
    // Equality covers name, kind and address range; other fields of the new head are not compared
    // and are dropped on a match. The last probe can take an empty slot but does no comparison.
    if (probe + 1 < kProbeCount && stored->nameLength == length && stored->start == head.start &&
        stored->end == head.end && stored->kind == head.kind && std::memcmp(stored->name, name, length) == 0)
      return stored;
    slot = static_cast<std::uint32_t>((static_cast<std::uint64_t>(slot) + kProbeStep) % size);
  }
  // The record gets no slot, so a later duplicate will not find it. The counter tells how often
  // this happened.
  ++g_b.hashOverflow;
  return SYMLOAD_AddGlobal(head, name, length);
}

// The kind picks the record type. Variables keep all local fields; blocks and other kinds take
// over just the common symbol part of the template.
SymbolRecord* SYMLOAD_AddLocal(const LocalRecord& tmpl, const char* name, std::uint32_t length) {
  SymbolRecord* r;
  if (tmpl.kind == kSymKindVariable) {
    LocalRecord* l = CarveNamed(tmpl, name, length);
    // An entries table in the template belongs to another record, so the copy starts without one.
    l->entries = nullptr;
    r = l;
  } else if (tmpl.kind == kSymKindBlock) {
    BlockRecord b;
    static_cast<SymbolRecord&>(b) = tmpl;
    r = CarveNamed(b, name, length);
  } else {
    r = CarveNamed(static_cast<const SymbolRecord&>(tmpl), name, length);
  }
  Append(Current().locals, r);
  return r;
}

// Places a local directly behind its scope instead of at the end. Adding x and then y to one scope
// gives scope, y, x. The scope must be on the current program's locals list, as the links and the
// count of that list are changed.
LocalRecord* SYMLOAD_AddScopedLocal(const LocalRecord& tmpl, const char* name, std::uint32_t length,
                                    SymbolRecord* scope) {
  LocalRecord* r = CarveNamed(tmpl, name, length);
  r->entries = nullptr;
  auto& list = Current().locals;
  if (!scope) {
    Append(list, r);
    return r;
  }
  r->next = scope->next;
  scope->next = r;
  // Without this the next append would link behind the scope and cut off the record just inserted.
  if (list.tail == scope) list.tail = r;
  ++list.count;
  return r;
}

// Duplicates a local next to itself. The copy shares the name text, and the caller is expected to
// fill in what differs.
LocalRecord* SYMLOAD_InsertLocalAfter(LocalRecord* record) {
  LocalRecord copy = *record;
  copy.entries = nullptr;
  // The code range is kept for register and based variables; for others it is cleared, so the copy
  // does not take over the range of the original.
  if (!(record->flags & (kSymFlagRegister | kSymFlagBased))) copy.codeStart = copy.codeEnd = 0;
  LocalRecord* r = Carve(copy);
  auto& list = Current().locals;
  r->next = record->next;
  record->next = r;
  if (list.tail == record) list.tail = r;
  ++list.count;
  return r;
}

ConstantRecord* SYMLOAD_AddConstant(const ConstantRecord& tmpl, const char* name, std::uint32_t length) {
  ConstantRecord* r = CarveNamed(tmpl, name, length);
  r->entries = nullptr;
  Append(Current().locals, static_cast<SymbolRecord*>(r));
  return r;
}

// Adds a variable that has several locations. The first entry goes into the record itself and the
// rest into a table behind it: with 3 entries the table holds 2, and with 1 there is no table. An
// empty list adds nothing and returns null.
SymbolRecord* SYMLOAD_AddLocalList(const LocalRecord& tmpl, const char* name, std::uint32_t length,
                                   const LocalEntry* entries, std::uint32_t count) {
  if (count == 0) return nullptr;
  // Limits the count so that the table size computed further down fits 32 bits.
  if (count - 1 > (kAllocMax - sizeof(LocalEntries)) / sizeof(LocalEntry)) LOAD_OutOfMemory();
  const LocalEntry& first = entries[0];
  LocalRecord* r;
  // Without a register, based or memory flag the entry is a constant, and its start and end are
  // the two words of the value. They move to value, and the address range is set to the inverted,
  // empty one.
  if ((first.flags & (kSymFlagRegister | kSymFlagBased | kSymFlagMemory)) == 0) {
    ConstantRecord c;
    static_cast<LocalRecord&>(c) = tmpl;
    c.start = 0xFFFFFFFFu;
    c.end = 0;
    c.access = 0;
    c.value[0] = first.start;
    c.value[1] = first.end;
    r = CarveNamed(c, name, length);
  } else {
    LocalRecord l = tmpl;
    l.start = first.start;
    l.end = first.end;
    l.access = first.access;
    r = CarveNamed(l, name, length);
  }
  r->flags = first.flags;
  r->codeStart = first.codeStart;
  r->codeEnd = first.codeEnd;
  r->entries = nullptr;
  if (count > 1) {
    const auto size = static_cast<std::uint32_t>(sizeof(LocalEntries) + (count - 1) * sizeof(LocalEntry));
    auto* table = new (SYMLOAD_Alloc(size)) LocalEntries{count - 1};
    std::copy(entries + 1, entries + count, table->begin());
    r->entries = table;
  }
  Append(Current().locals, static_cast<SymbolRecord*>(r));
  return r;
}

namespace {
// Carves a record that shares the name text of an existing symbol instead of copying it. That text
// must live as long as the new record, which holds when both are in the same program.
template <class T>
T* CarveNamedAs(const T& tmpl, const SymbolRecord& named) {
  T* r = Carve(tmpl);
  r->entries = nullptr;
  r->name = named.name;
  r->nameLength = named.nameLength;
  Append(Current().locals, static_cast<SymbolRecord*>(r));
  return r;
}
}  // namespace

SymbolRecord* SYMLOAD_AddLocal(const LocalRecord& tmpl, const SymbolRecord& named) {
  // Only the variable form is stored as the template stands; other kinds go through the copying
  // overload, which picks their record type.
  if (tmpl.kind != kSymKindVariable) return SYMLOAD_AddLocal(tmpl, named.name, named.nameLength);
  return CarveNamedAs(tmpl, named);
}

ConstantRecord* SYMLOAD_AddConstant(const ConstantRecord& tmpl, const SymbolRecord& named) {
  return CarveNamedAs(tmpl, named);
}

// Makes a function record that is on no list and does not widen the program; placing it is up to
// the caller. It shares the symbol's name text.
FunctionRecord* SYMLOAD_MakeFunctionRecord(const SymbolRecord& symbol) {
  FunctionRecord f;
  static_cast<SymbolRecord&>(f) = symbol;
  f.kind = kSymKindFunction;
  return Carve(f);
}

ModuleRecord* SYMLOAD_AddModuleCopy(const ModuleRecord& tmpl, const char* name, std::uint32_t length,
                                    std::uint32_t extra) {
  ModuleRecord m = tmpl;
  // The piece links of the template belong to the module it was copied from, so the new one starts
  // unlinked.
  m.primaryPiece = nullptr;
  m.nextPiece = nullptr;
  m.loadedFileIndex = g_b.loadedFileIndex;
  // The extra bytes lie zeroed between the record and its name. Rounding them up to 8 keeps the
  // layout in whole units.
  ModuleRecord* r = CarveNamed(m, name, length, RoundUp(extra));
  Append(Current().modules, r);
  return r;
}

ModuleRecord* SYMLOAD_AddModule(const ModuleRecord& tmpl, const char* name, std::uint32_t length) {
  return SYMLOAD_AddModuleCopy(tmpl, name, length, 0);
}

// Adds a module that covers no addresses, directly below the current program.
ModuleRecord* SYMLOAD_AddGlobalModule() {
  ModuleRecord m;
  m.start = 0xFFFFFFFFu;
  m.end = 0;
  m.access = SYMLOAD_DefaultProgramAccess();
  m.kind = kSymKindModule;
  m.flags = kSymFlagsDefault;
  m.parent = &Current();
  return SYMLOAD_AddModule(m, "Global", 6);
}

SourceFileRecord* SYMLOAD_AddSourceFile(const SourceFileRecord& tmpl, const char* path, std::uint32_t length) {
  // The load state of the template is not taken over: the copy starts without line table or text,
  // and with all ones in the line count and embedded position.
  SourceFileRecord s = tmpl;
  s.lineTable = nullptr;
  s.lineFlags = nullptr;
  s.lineCount = 0xFFFFFFFFu;
  s.embeddedPosition = 0xFFFFFFFFu;
  s.words[0] = s.words[1] = 0;
  s.fileLength = 0;
  s.fileExtent = 0;
  s.textCheck = nullptr;
  SourceFileRecord* r = CarveNamed(s, path, length);
  Append(Current().sources, r);
  return r;
}

// Returns the current program's source file with this translated path, or adds one. On a match the
// template and the untranslated path are ignored. The search runs along the list and compares
// first characters to skip most string comparisons.
SourceFileRecord* SYMLOAD_GetSourceFile(const SourceFileRecord& tmpl, const char* path, const char* translated) {
  const std::size_t n = std::strlen(translated);
  for (SourceFileRecord* s = Current().sources.head; s; s = static_cast<SourceFileRecord*>(s->next))
    if (s->translatedPath[0] == translated[0] && std::strcmp(s->translatedPath, translated) == 0) return s;
  const std::size_t pathLength = std::strlen(path);
  if (pathLength > kNameMax) LOAD_OutOfMemory();
  SourceFileRecord* s = SYMLOAD_AddSourceFile(tmpl, path, static_cast<std::uint32_t>(pathLength));
  const std::size_t copy = std::min(n, sizeof s->translatedPath - 1);
  std::memcpy(s->translatedPath, translated, copy);
  s->translatedPath[copy] = 0;
  return s;
}

RangeRecord* SYMLOAD_AddRangeRecord(const RangeRecord& tmpl, const char* name, std::uint32_t length) {
  RangeRecord* r = CarveNamed(tmpl, name, length);
  Append(Current().sections, r);
  return r;
}

// Stores a line in the current program's chunks, in the form fixed by its first line. The list
// head, tail and count are kept up, but no links are written; the next line is found by place,
// through SYMLOAD_NextLoadedLine.
LineRecord* SYMLOAD_AddLine(const LineRecordColumns& tmpl) {
  ProgramRecord& p = Current();
  LineStore& store = *g_b.lines;
  // The lines of one load have one form: the extended one where line
  // columns are on when the first comes.
  if (store.size == 0) store.size = g_b.columns ? sizeof(LineRecordColumns) : sizeof(LineRecord);
  if (store.count == 0xFFFFFFFFu) LOAD_OutOfMemory();
  if (store.count % kLineChunk == 0) {
    // The size is that of the chosen form, which is why it must be fixed before the first chunk is
    // carved.
    store.chunks.push_back(static_cast<char*>(SYMLOAD_Alloc(kLineChunk * store.size)));
  }
  char* room = store.chunks.back() + static_cast<std::size_t>(store.count % kLineChunk) * store.size;
  LineRecord* r;
  if (store.size == sizeof(LineRecordColumns)) {
    auto* l = new (room) LineRecordColumns(tmpl);
    // If columns were switched off after the first line, the records keep the long form and the
    // column fields are zeroed.
    if (!g_b.columns) {
      l->access = 0;
      l->firstColumn = l->lastColumn = 0;
    }
    l->rowFlags = (l->rowFlags & ~kLineRowIndexed) | kLineRowColumns;
    r = l;
  } else {
    // The short form: the access word comes from the source file.
    r = new (room) LineRecord(static_cast<const LineRecord&>(tmpl));
    r->rowFlags &= ~(kLineRowIndexed | kLineRowColumns);
  }
  // A line added after the lines were placed follows them.
  const std::size_t at = store.placed ? store.order.size() : store.count;
  r->place = at < kLinePlaceUnknown ? static_cast<std::uint32_t>(at) : kLinePlaceUnknown;
  if (store.placed) store.order.push_back(r);
  // Goes on counting after placing as well, since it decides where in the chunks the next record
  // goes.
  ++store.count;
  if (!p.lines.head) p.lines.head = r;
  p.lines.tail = r;
  ++p.lines.count;
  return r;
}

LineRecord* SYMLOAD_AddLine(const LineRecord& tmpl) {
  LineRecordColumns t;
  static_cast<LineRecord&>(t) = tmpl;
  return SYMLOAD_AddLine(t);
}

namespace {
LineStore& Lines() {
  if (!g_b.lines) LOAD_Error("!!panic: no current program");
  return *g_b.lines;
}
}  // namespace

std::uint32_t SYMLOAD_LoadedLineCount() { return Lines().Count(); }

LineRecord* SYMLOAD_LoadedLine(std::uint32_t index) {
  const LineStore& store = Lines();
  return index < store.Count() ? store.At(index) : nullptr;
}

// Gives direct access to the stored lines. The view points into the store, so it is good only
// until a line is added or the lines are placed or taken.
LoadedLineView SYMLOAD_LoadedLineView() {
  const LineStore& store = Lines();
  LoadedLineView v;
  if (store.placed) v.order = &store.order;
  v.chunks = store.chunks.data();
  v.recordSize = store.size;
  v.count = store.Count();
  return v;
}

// Replaces the order of the loaded lines. A line left out of the given list no longer counts,
// though its memory stays in the arena. Places are renumbered to match, because finding the next
// line depends on them.
void SYMLOAD_PlaceLoadedLines(std::vector<LineRecord*> order) {
  LineStore& store = Lines();
  store.order = std::move(order);
  store.placed = true;
  for (std::size_t i = 0; i < store.order.size(); ++i) {
    store.order[i]->rowFlags &= ~kLineRowIndexed;
    store.order[i]->place = i < kLinePlaceUnknown ? static_cast<std::uint32_t>(i) : kLinePlaceUnknown;
  }
  ProgramRecord& p = Current();
  p.lines.head = store.order.empty() ? nullptr : store.order.front();
  p.lines.tail = store.order.empty() ? nullptr : store.order.back();
  p.lines.count = static_cast<std::uint32_t>(store.order.size());
}

// Moves the lines out and leaves an empty store; the records themselves stay in the arena. Since
// the record size is reset too, the next line added may use the other form.
std::vector<LineRecord*> SYMLOAD_TakeLoadedLines() {
  LineStore& store = Lines();
  std::vector<LineRecord*> lines;
  if (store.placed) {
    lines.swap(store.order);
  } else {
    lines.reserve(store.count);
    for (std::uint32_t i = 0; i < store.count; ++i) lines.push_back(store.At(i));
  }
  store = LineStore{};
  return lines;
}

LineRecord* SYMLOAD_NextLoadedLine(const LineRecord* line) {
  if (!g_b.lines || !line) return nullptr;
  const LineStore& store = *g_b.lines;
  const std::uint32_t n = store.Count();
  std::uint32_t at = line->place;
  // A place that did not fit its field can occur only in a very long list, so a shorter list
  // settles the answer at once. Otherwise the line is searched for from the start.
  if (at == kLinePlaceUnknown) {
    if (n < kLinePlaceUnknown) return nullptr;  // in no list
    at = n;
    for (std::uint32_t i = 0; i < n && at == n; ++i)
      if (store.At(i) == line) at = i;
  }
  // The place may date from another program or an earlier order, so the record found there must be
  // this very line.
  if (at >= n || store.At(at) != line) return nullptr;
  return at + 1 < n ? store.At(at + 1) : nullptr;
}

StackEntry* SYMLOAD_AddStackEntry(const StackEntry& tmpl) {
  StackEntry s = tmpl;
  // The access word is kept only while columns are switched on.
  if (!g_b.columns) s.access = 0;
  StackEntry* r = Carve(s);
  Append(Current().stack, r);
  return r;
}

// Adds a frame row with its byte code, storing equal codes of a program once. A row without code
// is refused with null.
FrameRow* SYMLOAD_AddFrameRow(std::uint32_t address, AccessWord access, const std::uint8_t* bytes,
                              std::uint32_t length) {
  if (length < 1) return nullptr;
  if (length > kAllocMax / 2) LOAD_OutOfMemory();
  ProgramRecord& p = Current();
  FrameStore& store = *g_b.frames;
  // The rows of a function's frame program repeat a few byte codes.
  const std::string_view bytesView(reinterpret_cast<const char*>(bytes), length);
  const std::uint8_t* code = nullptr;
  if (const auto known = store.codes.find(bytesView); known != store.codes.end()) {
    code = known->second;
  } else {
    auto* copy = static_cast<char*>(SYMLOAD_Alloc(length + 1));
    std::memset(copy, 0, RoundUp(length + 1));
    std::memcpy(copy, bytes, length);
    code = reinterpret_cast<const std::uint8_t*>(copy);
    // The key must view the arena copy: the caller's bytes may be gone before the next look-up.
    store.codes.emplace(std::string_view(copy, length), code);
  }
  if (store.count == 0xFFFFFFFFu) LOAD_OutOfMemory();
  if (store.count % kFrameChunk == 0)
    store.chunks.push_back(static_cast<FrameRow*>(SYMLOAD_Alloc(kFrameChunk * sizeof(FrameRow))));
  FrameRow* r = new (store.At(store.count)) FrameRow{address, access, code};
  ++store.count;
  if (!p.frames.head) p.frames.head = r;
  p.frames.tail = r;
  ++p.frames.count;
  return r;
}

namespace {
const FrameStore* FramesOf(const ProgramRecord* program) {
  for (const ProgramSlot& s : g_b.programs)
    if (s.record.get() == program) return s.frames.get();
  return nullptr;
}
}  // namespace

std::vector<FrameRow*> SYMLOAD_FrameRowsOf(const ProgramRecord* program) {
  std::vector<FrameRow*> rows;
  const FrameStore* store = FramesOf(program);
  if (!store) return rows;
  rows.reserve(store->count);
  for (std::uint32_t i = 0; i < store->count; ++i) rows.push_back(store->At(i));
  return rows;
}

// Returns the rows added since the last call and marks them as merged. With 5 rows of which 3 were
// merged, it gives rows 3 and 4, and a second call gives none.
std::vector<FrameRow*> SYMLOAD_TakeNewFrameRows() {
  std::vector<FrameRow*> rows;
  FrameStore* store = g_b.frames;
  if (!store) return rows;
  rows.reserve(store->count - store->merged);
  for (std::uint32_t i = store->merged; i < store->count; ++i) rows.push_back(store->At(i));
  store->merged = store->count;
  return rows;
}

// Makes a test that tells whether a row lies in the program's chunks, by binary search instead of
// a walk over the rows. It works on a copy of the chunk addresses, so chunks added later are
// unknown to it, and it must not outlive its use for that program. For an unknown program it
// answers false.
std::function<bool(const FrameRow*)> SYMLOAD_FrameRowTest(const ProgramRecord* program) {
  std::vector<const FrameRow*> chunks;
  if (const FrameStore* store = FramesOf(program)) chunks.assign(store->chunks.begin(), store->chunks.end());
  std::sort(chunks.begin(), chunks.end(), std::less<const FrameRow*>());
  return [chunks = std::move(chunks)](const FrameRow* row) {
    // Finds the first chunk that starts above the row; the one before it is the only chunk that
    // can hold it. std::less is used because a plain < between pointers of different blocks has no
    // defined order.
    const auto after = std::upper_bound(chunks.begin(), chunks.end(), row, std::less<const FrameRow*>());
    if (after == chunks.begin()) return false;
    const FrameRow* chunk = *(after - 1);
    return std::less_equal<const FrameRow*>()(chunk, row) && std::less<const FrameRow*>()(row, chunk + kFrameChunk);
  };
}

CieRecord* SYMLOAD_NewCieRecord(std::uint32_t codeAlignment, std::uint32_t dataAlignment,
                                const std::uint8_t* bytes, std::uint32_t length) {
  CieRecord* r = Carve(CieRecord{});
  SYMLOAD_SetCieRecord(r, codeAlignment, dataAlignment, bytes, length);
  return r;
}

void SYMLOAD_SetCieRecord(CieRecord* cie, std::uint32_t codeAlignment, std::uint32_t dataAlignment,
                          const std::uint8_t* bytes, std::uint32_t length) {
  if (length > kAllocMax / 2) LOAD_OutOfMemory();
  // The copy comes from the current arena and is made before the record is touched, so a failure
  // leaves the record as it was. Bytes set earlier stay in their arena until it is freed.
  auto* copy = static_cast<std::uint8_t*>(SYMLOAD_Alloc(length + 1));
  std::memset(copy, 0, RoundUp(length + 1));
  if (length) std::memcpy(copy, bytes, length);
  cie->codeAlignment = codeAlignment;
  cie->dataAlignment = dataAlignment;
  cie->bytes = copy;
}

AttributeEntry* SYMLOAD_AddAttribute(const AttributeEntry& tmpl) {
  AttributeEntry* r = Carve(tmpl);
  Append(Current().attributes, r);
  return r;
}

MarkerEntry* SYMLOAD_AddMarker(const MarkerEntry& tmpl) {
  MarkerEntry* r = Carve(tmpl);
  Append(Current().markers, r);
  return r;
}

namespace {
// Extends the last node when the new range follows it directly; true then.
bool ExtendLastRange(const AddressValue& address, std::uint32_t length) {
  LoadedRangeEntry* last = Current().loadedRanges.tail;
  // Range ends are inclusive. With a last range of 0x100 to 0x1FF, an address of 0x200 follows
  // directly, and length 0x80 moves the end to 0x27F. The final comparison rejects a range that
  // ends at 0xFFFFFFFF, where end + 1 wraps to 0.
  if (!last || last->end + 1 != address.offset || last->end + 1 <= last->start) return false;
  // Equal offsets in different spaces are told apart only when the space-qualified switch is on.
  if (g_b.spaceQualified && last->access != address.access) return false;
  const std::uint32_t end = address.offset + (length - 1);
  if (end < address.offset) return false;  // wraps past the top of the address space
  last->end = end;
  return true;
}
}  // namespace

void SYMLOAD_AddLoadedRange(const AddressValue& address, std::uint32_t length) {
  // Length 0 must be turned away here, because the inclusive end is computed as length - 1.
  if (!g_b.rangeRecording || length == 0) return;
  if (ExtendLastRange(address, length)) return;
  LoadedRangeEntry e;
  e.start = address.offset;
  e.end = address.offset + (length - 1);
  // A range past the top of the address space is clipped: start 0xFFFFFFF0 with length 0x20 gives
  // 0x0F, which is below the start, so the end becomes 0xFFFFFFFF.
  if (e.end < e.start) e.end = 0xFFFFFFFFu;
  e.sequence = ++g_b.loadSequence;
  e.access = address.access;
  Append(Current().loadedRanges, Carve(e));
}

void SYMLOAD_AddMemoryMapEntry(const AddressValue& address, const AddressValue& virtualAddress,
                               const AddressValue& physicalAddress, std::uint32_t length) {
  if (!g_b.rangeRecording || length == 0) return;
  if (ExtendLastRange(address, length)) return;
  MappedRangeEntry e;
  e.start = address.offset;
  e.end = address.offset + (length - 1);
  if (e.end < e.start) e.end = 0xFFFFFFFFu;
  // The bit goes into the stored sequence and not into the counter. It marks the entry as the
  // larger mapped form on a list that holds both.
  e.sequence = ++g_b.loadSequence | kLoadedRangeMapBit;
  e.access = address.access;
  e.virtualAddress = virtualAddress;
  e.physicalAddress = physicalAddress;
  Append(Current().loadedRanges, static_cast<LoadedRangeEntry*>(Carve(e)));
}

// Returns the index of a location code, adding it if the current program has not stored the same
// bytes yet. The index is what a location word carries, so codes are never moved or removed
// singly.
std::uint32_t SYMLOAD_AddLocationCode(const std::uint8_t* bytes, std::uint32_t length) {
  const std::string_view key(reinterpret_cast<const char*>(bytes), length);
  if (const auto known = g_b.programCodes.find(key); known != g_b.programCodes.end()) return known->second;
  // Location words hold the index in 16 bits, so the table ends at 65536 codes.
  if (g_b.locationCodes.size() >= 0x10000 || length > kAllocMax / 2) LOAD_OutOfMemory();
  if (!g_b.locationPool) {
    auto pool = std::make_unique<MemoryPool>(MEM_PoolCreate(kLocationPoolBlock, 0, false));
    if (!*pool) LOAD_OutOfMemory();
    g_b.locationPool = std::move(pool);
  }
  void* raw = MEM_PoolAlloc8(*g_b.locationPool, sizeof(LocationCode) + length);
  if (!raw) LOAD_OutOfMemory();
  auto* entry = new (raw) LocationCode{g_b.current, length};
  if (length) std::memcpy(entry->bytes(), bytes, length);
  // Grows by doubling plus 100, so the steps are 100, 300, 700 entries, which keeps copying rare.
  if (g_b.locationCodes.size() == g_b.locationCodes.capacity())
    g_b.locationCodes.reserve(g_b.locationCodes.size() * 2 + 100);
  g_b.locationCodes.push_back(entry);
  const auto index = static_cast<std::uint32_t>(g_b.locationCodes.size() - 1);
  g_b.programCodes.emplace(std::string_view(reinterpret_cast<const char*>(entry->bytes()), length), index);
  return index;
}

LocationCode* SYM_LocationCodeAt(std::uint32_t index) {
  return index < g_b.locationCodes.size() ? g_b.locationCodes[index] : nullptr;
}

// ---- Types ---------------------------------------------------------------------------------

namespace {
// An unnamed type points at its own zero name length, so it reads as "".
void PointAtOwnLength(TypeRecord* t) { t->name = reinterpret_cast<const char*>(&t->nameLength); }
}  // namespace

TypeRecord* SYMLOAD_AddType(const TypeRecord& tmpl) {
  TypeRecord t = tmpl;
  t.nameLength = 0;
  TypeRecord* r = Carve(t);
  // Has to follow the carving, because the pointer refers to the record's final address. A later
  // plain copy of the record would still point at this one.
  PointAtOwnLength(r);
  Append(Current().types, r);
  return r;
}

TypeRecord* SYMLOAD_AddNamedType(const TypeRecord& tmpl, const char* name, std::uint32_t length) {
  TypeRecord* r = CarveNamed(tmpl, name, length);
  Append(Current().types, r);
  return r;
}

TypeRecord* SYMLOAD_AddTypeName(const char* name, std::uint32_t length) {
  TypeRecord t;
  t.kind = 12;
  return SYMLOAD_AddNamedType(t, name, length);
}

// Stores the new name in the current arena, so a program must be open. The former text is not
// released.
void SYMLOAD_SetTypeName(TypeRecord* type, const char* name, std::uint32_t length) {
  const char* copy = nullptr;
  type->nameLength = SYMLOAD_StoreBytes(&copy, name, length);
  type->name = copy;
}

// ---- The loader type table -----------------------------------------------------------------

void SYMLOAD_InitTypeTable(std::uint32_t capacity) {
  // The table is put together aside and installed last, so an error on the way leaves the previous
  // one in place. A capacity of 0 selects 100000.
  auto table = std::make_unique<TypeTable>();
  table->capacity = capacity ? capacity : 100000;
  table->scratch = MEM_PoolCreate(0, 0, false);
  if (!table->scratch) LOAD_Error("#load_memov");
  try {
    // Allocated without initialization on purpose: clearing the array would touch its pages.
    table->storage.reset(new std::byte[static_cast<std::size_t>(table->capacity) * sizeof(TypeRecord)]);
    table->entries = reinterpret_cast<TypeRecord*>(table->storage.get());
    table->map.resize(static_cast<std::size_t>(table->capacity) * 2);
  } catch (const std::bad_alloc&) {
    LOAD_Error("#load_memov");
  }
  g_b.typeTable = std::move(table);
}

// Needs SYMLOAD_InitTypeTable first. The entry is constructed in the next free place and its name
// copied to the scratch pool, so both are lost at the next reset of the scratch.
TypeRecord* SYMLOAD_AddTypeEntry(const TypeRecord& tmpl, const char* name, std::uint32_t length) {
  TypeTable& t = *g_b.typeTable;
  // One place stays unused: a capacity of 100000 admits 99999 entries.
  if (t.count + 1 >= t.capacity) LOAD_Error("#load_mtypeov");
  CheckName(length);
  TypeRecord& e = *new (t.entries + t.count++) TypeRecord(tmpl);
  e.flags |= kTypeFlagPooled;
  if (length) {
    auto* copy = static_cast<char*>(MEM_PoolAlloc8(t.scratch, length + 1));
    if (!copy) LOAD_OutOfMemory();
    std::memcpy(copy, name, length);
    copy[length] = 0;
    e.name = copy;
  } else {
    e.name = "";
  }
  e.nameLength = static_cast<std::uint16_t>(length);
  return &e;
}

TypeRecord* SYMLOAD_AddTypeEntryName(const char* name, std::uint32_t length) {
  TypeRecord t;
  t.kind = 12;
  return SYMLOAD_AddTypeEntry(t, name, length);
}

void* SYMLOAD_AllocTypeEntry(std::uint32_t size) {
  if (size > kAllocMax) LOAD_OutOfMemory();
  void* p = MEM_PoolAlloc8(g_b.typeTable->scratch, RoundUp(size));
  if (!p) LOAD_OutOfMemory();
  return p;
}

std::uint32_t SYMLOAD_TypeTableFill() {
  const TypeTable* t = g_b.typeTable.get();
  if (!t || !t->capacity) return 0;
  // A percentage, rounded down: 25000 of 100000 gives 25. The product is formed in 64 bits because
  // count * 100 can exceed 32.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t->count) * 100 / t->capacity);
}

TypeRecord* SYMLOAD_TypeTableEntries(std::uint32_t* count) {
  TypeTable* t = g_b.typeTable.get();
  *count = t ? t->count : 0;
  return t ? t->entries : nullptr;
}

// Empties the table for reuse but keeps the entry array. Names and extra data go with the pool, so
// entry pointers from before must not be used any more.
void SYMLOAD_ResetScratch() {
  if (!g_b.typeTable) return;
  MEM_PoolReset(g_b.typeTable->scratch);
  g_b.typeTable->count = 0;
}

void SYMLOAD_FreeTypeTable() { g_b.typeTable.reset(); }

// ---- Builder switches ----------------------------------------------------------------------

void SYMLOAD_SetRangeRecording(bool on) { g_b.rangeRecording = on; }
void SYMLOAD_EnableColumns(bool on) { g_b.columns = on; }
bool SYMLOAD_ColumnsEnabled() { return g_b.columns; }
void SYMLOAD_SetSpaceQualified(bool on) { g_b.spaceQualified = on; }
bool SYMLOAD_SpaceQualified() { return g_b.spaceQualified; }
void SYMLOAD_SetLoadedFileIndex(std::uint32_t index) { g_b.loadedFileIndex = index; }
std::uint32_t SYMLOAD_LoadedFileIndex() { return g_b.loadedFileIndex; }
AccessWord SYMLOAD_DefaultProgramAccess() { return kAccessProgram; }

// ---- Location words ------------------------------------------------------------------------

LocationCode* SYM_DecodeLocation(std::uint32_t word, LocationPiece* pieces) {
  constexpr std::uint8_t kWidth = 4;  // NIOS II registers
  // Bit 31 with bits 16 to 30 clear means an index into the location codes: 0x80000005 is code 5.
  // This must be tested before the register forms, which share bit 31. On this path pieces is not
  // written.
  if ((word & 0x80000000u) && !(word & 0x7FFF0000u)) return SYM_LocationCodeAt(word & 0xFFFFu);
  int n = 0;
  // A field of all ones, in the width of its form, stands for a part that is in no register.
  const auto put = [&](std::uint32_t value, std::uint32_t absent) {
    pieces[n++] = value == absent ? LocationPiece{kPieceAbsent, kWidth, value}
                                  : LocationPiece{kPieceRegister, kWidth, value};
  };
  // The highest set marker bit tells the number of registers: bit 31 four, bit 30 three, bit 29
  // two, none one. For example 0x83020100 gives registers 0, 1, 2, 3, and 0x40FF0201 gives 1, 2
  // and an absent piece. The upper two fields of the four-register form have 7 bits, since bit 31
  // is the marker.
  if (word & 0x80000000u) {
    put(word & 0xFF, 0xFF);
    put((word >> 8) & 0xFF, 0xFF);
    put((word >> 16) & 0x7F, 0x7F);
    put((word >> 24) & 0x7F, 0x7F);
  } else if (word & 0x40000000u) {
    put(word & 0xFF, 0xFF);
    put((word >> 8) & 0xFF, 0xFF);
    put((word >> 16) & 0xFF, 0xFF);
  } else if (word & 0x20000000u) {
    put(word & 0xFF, 0xFF);
    put((word >> 8) & 0xFF, 0xFF);
  } else {
    pieces[n++] = LocationPiece{kPieceRegister, kWidth, word};
  }
  // The end marker follows the last piece, so the caller's array needs room for 5 pieces.
  pieces[n] = LocationPiece{kPieceEnd, 0, 0};
  return nullptr;
}

namespace {
// Gives the code a word refers to, or null for register words, unknown indexes and empty codes.
// The two tests below rely on this to read the first byte.
const LocationCode* ProgramOf(std::uint32_t word) {
  if (!(word & 0x80000000u) || (word & 0x7FFF0000u)) return nullptr;
  const LocationCode* code = SYM_LocationCodeAt(word & 0xFFFFu);
  return code && code->length > 0 ? code : nullptr;
}
// The bytes are stored directly behind the header, as SYMLOAD_AddLocationCode allocates them.
const std::uint8_t* BytesOf(const LocationCode* code) { return reinterpret_cast<const std::uint8_t*>(code + 1); }
}  // namespace

bool SYM_LocationNotAvailable(std::uint32_t word) {
  const LocationCode* code = ProgramOf(word);
  return code && BytesOf(code)[0] == 0;
}

bool SYM_LocationEntryOnly(std::uint32_t word) {
  const LocationCode* code = ProgramOf(word);
  return code && BytesOf(code)[0] == kLocationCodeEntryOnly;
}

// ---- External declarations -----------------------------------------------------------------

void SYMLOAD_InitExternals() {
  // Repeated calls keep the pool and the declarations in it, which lets SYMLOAD_AddExternal call
  // this each time.
  if (g_b.externalPool) return;
  auto pool = std::make_unique<MemoryPool>(MEM_PoolCreate(0, 0, false));
  if (!*pool) LOAD_OutOfMemory();
  g_b.externalPool = std::move(pool);
  g_b.externals = SymList<SymbolRecord>{};
}

// External declarations need no current program and are not touched when a program is freed.
LocalRecord* SYMLOAD_AddExternal(const LocalRecord& tmpl, const char* name, std::uint32_t length) {
  SYMLOAD_InitExternals();
  LocalRecord* r = CarveNamed(tmpl, name, length, 0, g_b.externalPool.get());
  r->entries = nullptr;
  Append(g_b.externals, static_cast<SymbolRecord*>(r));
  return r;
}

void SYMLOAD_FreeExternals() {
  // The list is emptied along with the pool, because its head and tail point into that memory.
  g_b.externals = SymList<SymbolRecord>{};
  g_b.externalPool.reset();
}

const SymList<SymbolRecord>& SYMLOAD_Externals() { return g_b.externals; }
