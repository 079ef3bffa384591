/*
 * Keeps symbols in one in-memory state and answers address lookups, symbol texts and list models
 * from it. Loaders put functions and line records into tables shared by all programs, while
 * modules, sections and loaded ranges go to the current program, the one begun last. Address
 * lookups scan the tables from the front, and the records they return lie inside the vectors, so
 * such a pointer must not be kept across an insertion or a clearing. Line records are kept sorted
 * as they arrive; functions stay in load order until SYMLOAD_SortProgram runs.
 */
#include "emu/emusym.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/state.h"

namespace {
struct SymState {
  int spaceMode = 0;
  std::string browsePattern;
  SymBrowseCallback browseCallback = nullptr;
  std::vector<SymLineRecord> lines;  // sorted by start
  std::vector<SymFunction> functions;
  std::vector<SymProgram> programs;
  std::size_t current = 0;  // index into programs while any exists
  std::uint64_t loadedBytes = 0;
};
SymState g_sym;
// Replaces the whole state, so the space mode, browse pattern and callback go too;
// SYMLOAD_ResetDatabase keeps those three.
void SymReset() { g_sym = SymState{}; }
KvnResetRegistration g_symReset(SymReset);
}  // namespace

// Minimal for now: only symbols at an address (register index -1) are
// known, those whose start is the value.
int SYM_CopySymbolName(char* destination, const AddressValue&, std::uint32_t value, int registerIndex,
                       int width) {
  if (width <= 0 || registerIndex != -1) return 0;
  const SymFunction* found = nullptr;
  for (const SymFunction& f : g_sym.functions)
    if (f.start == value) {
      found = &f;
      break;
    }
  if (!found || found->name.empty()) return 0;
  const std::size_t w = static_cast<std::size_t>(width);
  // The bytes are copied without a terminating zero, so the caller has to go by the returned
  // length.
  if (found->name.size() <= w) {
    std::memcpy(destination, found->name.data(), found->name.size());
    return static_cast<int>(found->name.size());
  }
  // A name that is too long gives up its last place to the marker byte 0x1D. With width 5,
  // "counter" becomes "coun" plus the marker and 5 is returned; width 1 leaves just the marker.
  std::memcpy(destination, found->name.data(), w - 1);
  destination[w - 1] = '\x1D';
  return width;
}

// Minimal for now: no Java methods are loaded and the J: space is recognised
// by the decoder itself.
int JAVA_IsBytecodeAddress(const AddressValue&) { return 0; }

int SYM_SpaceMode() { return g_sym.spaceMode; }
void SYM_SetSpaceMode(int on) { g_sym.spaceMode = on ? 1 : 0; }

void SYM_EnumerateMatching(const char*, void (*)(const char*)) {}

void SYM_OpenBrowse(int, const char* pattern) {
  g_sym.browsePattern = pattern ? pattern : "";
  g_sym.browseCallback = nullptr;
}
void SYM_OpenBrowse(int kind, const char* pattern, const char*, SymBrowseCallback callback) {
  // The shorter form clears the callback, so the new one has to be stored after this call.
  SYM_OpenBrowse(kind, pattern);
  g_sym.browseCallback = callback;
}
void SYM_BrowsePick(const char* path) {
  if (g_sym.browseCallback && path) g_sym.browseCallback(path);
}
// The pointer belongs to the stored pattern and is good until the next SYM_OpenBrowse or reset.
const char* SYM_LastBrowsePattern() { return g_sym.browsePattern.c_str(); }

void SYM_AddLineRecord(const SymLineRecord& record) {
  auto& v = g_sym.lines;
  // upper_bound places a record behind those with the same start, so equal starts keep their load
  // order and the lookups below meet the earliest loaded first.
  auto at = std::upper_bound(v.begin(), v.end(), record.start,
                             [](std::uint32_t a, const SymLineRecord& r) { return a < r.start; });
  v.insert(at, record);
}
void SYM_AddFunction(const SymFunction& function) { g_sym.functions.push_back(function); }
// Empties the shared tables but leaves the program list and the byte count, which
// SYMLOAD_ResetDatabase clears as well.
void SYM_ClearProgram() {
  g_sym.lines.clear();
  g_sym.functions.clear();
}

// A record whose end lies one below its start, such as 0x100 to 0xFF, covers no code. It is
// remembered when it starts at the address, but a later record that really contains the address
// wins over it.
const SymLineRecord* SYM_FindLineRecord(std::uint32_t address) {
  const SymLineRecord* empty = nullptr;
  for (const SymLineRecord& r : g_sym.lines) {
    if (r.end + 1 == r.start) {
      if (r.start == address && !empty) empty = &r;
      continue;
    }
    if (address >= r.start && address <= r.end) return &r;
  }
  return empty;
}

// Unlike SYM_FindLineRecord this gives no preference to records with code: the first one at that
// start is returned, even an empty one.
const SymLineRecord* SYM_FindExactLineRecord(std::uint32_t address) {
  for (const SymLineRecord& r : g_sym.lines)
    if (r.start == address) return &r;
  return nullptr;
}

// The record is recognised by its place in the table, not by its contents, so a copy of a record
// yields null just as the last record does.
const SymLineRecord* SYM_NextLineRecord(const SymLineRecord* record) {
  if (!record) return nullptr;
  const auto& v = g_sym.lines;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (&v[i] == record) return i + 1 < v.size() ? &v[i + 1] : nullptr;
  return nullptr;
}

const SymLineRecord* SYM_PreviousLineRecord(const SymLineRecord* record) {
  if (!record) return nullptr;
  const auto& v = g_sym.lines;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (&v[i] == record) return i > 0 ? &v[i - 1] : nullptr;
  return nullptr;
}

std::uint32_t SYM_ActiveOverlayAt(std::uint32_t) { return 0; }

SymFunction* SYM_FindSymbolAtAddress(std::uint32_t address) {
  for (SymFunction& f : g_sym.functions)
    if (f.kind == 2 && address >= f.start && address <= f.end) return &f;
  return nullptr;
}

int SYM_FormatNearestSymbol(char* buffer, std::size_t size, const AddressValue& address) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  const SymFunction* best = nullptr;
  // The end of a function is not looked at: the highest start at or below the address wins, and
  // among equal starts the first in the table.
  for (const SymFunction& f : g_sym.functions)
    if (f.start <= address.offset && (!best || f.start > best->start)) best = &f;
  // Symbols 0x40000 or more below the address count as unrelated. With a start of 0x1000, address
  // 0x1010 gives "name+0x10" and address 0x41000 gives an empty text.
  if (!best || address.offset - best->start >= 0x40000) return 0;
  const std::uint32_t offset = address.offset - best->start;
  const int n = offset ? std::snprintf(buffer, size, "%s+0x%X", best->name.c_str(), offset)
                       : std::snprintf(buffer, size, "%s", best->name.c_str());
  // snprintf returns the length the full text would need; the clamp turns it into what was stored.
  // A 12 character text in a buffer of 8 returns 7.
  return std::clamp(n, 0, static_cast<int>(size) - 1);
}

void SYMLIST_FillModel(ListModel& model, int kind, const AddressValue* start, const AddressValue* end) {
  model.items.clear();
  model.mode = kind;
  const AccessWord access = start ? start->access : 0;
  const auto meets = [&](std::uint32_t first, std::uint32_t last) {
    // The range filters only when both bounds are given. Ends are inclusive and overlap is enough:
    // 0x1F0 to 0x20F meets 0x100 to 0x1FF.
    if (!start || !end) return true;
    return first <= end->offset && last >= start->offset;
  };
  if (kind == kSymListFunctions) {
    // Pointers are sorted instead of the table, so filling a list does not disturb the load order.
    std::vector<const SymFunction*> sorted;
    for (const SymFunction& f : g_sym.functions) sorted.push_back(&f);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SymFunction* a, const SymFunction* b) { return a->start < b->start; });
    for (const SymFunction* f : sorted) {
      if (!meets(f->start, f->end)) continue;
      model.items.push_back(ListItem{true, AddressValue{f->start, access}, AddressValue{f->end, access}, f->name, 0});
    }
  } else if (kind == kSymListLines) {
    for (const SymLineRecord& r : g_sym.lines) {
      if (r.end + 1 == r.start) continue;  // no code
      if (!meets(r.start, r.end)) continue;
      char name[64];
      std::snprintf(name, sizeof name, "line %u", r.line);
      model.items.push_back(ListItem{true, AddressValue{r.start, access}, AddressValue{r.end, access}, name, 0});
    }
  }
}

const ListItem* SYMLIST_GetItem(const ListModel& model, std::size_t n) {
  return n < model.items.size() ? &model.items[n] : nullptr;
}

// ---- What the loaders ask of the symbol database -----------------------------------------

void SYMLOAD_ResetDatabase() {
  g_sym.lines.clear();
  g_sym.functions.clear();
  g_sym.programs.clear();
  g_sym.current = 0;
  g_sym.loadedBytes = 0;
}

// The reference lies in the program vector, so beginning another program may invalidate it.
SymProgram& SYMLOAD_NewProgram() {
  g_sym.programs.emplace_back();
  g_sym.current = g_sym.programs.size() - 1;
  return g_sym.programs.back();
}

SymProgram* SYM_CurrentProgram() {
  return g_sym.programs.empty() ? nullptr : &g_sym.programs[g_sym.current];
}

const std::vector<SymProgram>& SYM_Programs() { return g_sym.programs; }

void SYMLOAD_AddGlobal(const SymbolRecord& head, const char* name, std::size_t length) {
  SymFunction f;
  f.start = head.start;
  f.end = head.end;
  f.kind = head.kind;
  f.name.assign(name, length);
  g_sym.functions.push_back(std::move(f));
  if (SymProgram* p = SYM_CurrentProgram()) p->sorted = false;
}

// Returns an index because adding modules may move them in memory. The index counts within the
// current program, so it loses its meaning once a new program is begun.
std::size_t SYMLOAD_AddModule(const char* name, std::size_t length, AccessWord access) {
  if (g_sym.programs.empty()) SYMLOAD_NewProgram();
  SymModule m;
  m.name.assign(name, length);
  m.access = access;
  SymProgram& p = *SYM_CurrentProgram();
  p.modules.push_back(std::move(m));
  return p.modules.size() - 1;
}

std::size_t SYMLOAD_AddGlobalModule() {
  if (g_sym.programs.empty()) SYMLOAD_NewProgram();
  SymProgram& p = *SYM_CurrentProgram();
  for (std::size_t i = 0; i < p.modules.size(); ++i)
    if (p.modules[i].name == "Global") return i;
  return SYMLOAD_AddModule("Global", 6, 0);
}

// Needs a current program; an index past its modules raises std::out_of_range.
SymModule& SYM_ModuleAt(std::size_t index) { return SYM_CurrentProgram()->modules.at(index); }

void SYMLOAD_WidenProgramRange(std::uint32_t start, std::uint32_t end, AccessWord access) {
  SymProgram* p = SYM_CurrentProgram();
  if (!p || start > end) return;
  // The access word follows the lowest address, so it is taken over only when the range grows
  // downwards.
  if (start < p->low) {
    p->low = start;
    p->lowAccess = access;
  }
  p->high = std::max(p->high, end);
}

void SYMLOAD_AddRangeRecord(const char* name, std::size_t length, std::uint32_t start, std::uint32_t end) {
  if (g_sym.programs.empty()) SYMLOAD_NewProgram();
  SymModule s;
  s.name.assign(name, length);
  s.start = start;
  s.end = end;
  SYM_CurrentProgram()->sections.push_back(std::move(s));
}

void SYMLOAD_AddLoadedRange(std::uint32_t address, std::uint32_t length, bool map) {
  SymProgram* p = SYM_CurrentProgram();
  if (!map || !p || length == 0) return;
  // The end is inclusive, so a block at 0xFFFFFF00 of length 0x100 ends at 0xFFFFFFFF and is still
  // accepted.
  const std::uint32_t end = address + (length - 1);
  if (end < address) return;  // a block past the top of the address space is not a range
  auto& v = p->loadedRanges;
  // Only the range added last can grow: 0x1000 to 0x10FF followed by a block at 0x1100 becomes one
  // range. The test for 0xFFFFFFFF keeps the addition from wrapping to 0 and joining a block at
  // address 0.
  if (!v.empty() && v.back().second != 0xFFFFFFFFu && v.back().second + 1 == address) {
    v.back().second = end;
    return;
  }
  v.emplace_back(address, end);
}

void SYMLOAD_SortProgram(bool) {
  // The sort is stable, so functions with equal starts keep their load order, on which the
  // first-match lookups depend.
  std::stable_sort(g_sym.functions.begin(), g_sym.functions.end(),
                   [](const SymFunction& a, const SymFunction& b) { return a.start < b.start; });
  if (SymProgram* p = SYM_CurrentProgram()) p->sorted = true;
}

void SYMLOAD_FinishUnsorted() {}

std::uint64_t& SYM_LoadedByteCount() { return g_sym.loadedBytes; }
