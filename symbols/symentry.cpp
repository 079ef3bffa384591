#include "symbols/symentry.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/host/state.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"

namespace {

// A record made of a compact entry, and the variable it is an entry of.
struct Made {
  const LocalRecord* variable = nullptr;
  LocalRecord* record = nullptr;
};
std::unordered_map<const LocalEntry*, Made> g_made;

// The first row of each position of the local index, for the index it was
// made of.
struct Rows {
  std::uint32_t generation = 0;
  const SymbolRecord* const* data = nullptr;
  std::size_t size = 0;
  bool made = false;
  std::vector<std::uint32_t> first;
  std::uint32_t count = 0;
};
Rows g_rows;
Rows g_searchRows;

void Reset() {
  g_made.clear();
  g_rows = Rows{};
  g_searchRows = Rows{};
}
KvnResetRegistration g_reset(Reset);

// Only variables of a function in a register, in a frame or as constants
// have entries.  A variable record with the local flag is a LocalRecord (or
// a constant): it comes from the local list, also where it was found by
// name (the search list takes no local-scope variable of the address
// index).
const LocalEntries* EntriesOf(const SymbolRecord* r) {
  if (r->kind != kSymKindVariable || !(r->flags & kSymFlagLocal)) return nullptr;
  const std::uint8_t place = r->flags & (kSymFlagRegister | kSymFlagBased | kSymFlagMemory);
  if (place != kSymFlagRegister && place != kSymFlagBased && place != 0) return nullptr;
  return static_cast<const LocalRecord*>(r)->entries;
}

bool IsConstant(const LocalEntry& e) { return (e.flags & (kSymFlagRegister | kSymFlagBased | kSymFlagMemory)) == 0; }

// The entry's record takes the variable's name, type, scope and next
// record, and the entry's place; a constant's value is its start and end
// words.
void Fill(LocalRecord& made, const LocalRecord& variable, const LocalEntry& e) {
  static_cast<LocalRecord&>(made) = variable;
  made.entries = nullptr;
  made.flags = e.flags;
  made.codeStart = e.codeStart;
  made.codeEnd = e.codeEnd;
  if (IsConstant(e)) {
    made.start = 0xFFFFFFFFu;
    made.end = 0;
    made.access = 0;
    auto& constant = static_cast<ConstantRecord&>(made);
    constant.value[0] = e.start;
    constant.value[1] = e.end;
  } else {
    made.start = e.start;
    made.end = e.end;
    made.access = e.access;
  }
}

const SymbolRecord* Make(const LocalRecord* variable, const LocalEntry& e) {
  if (const auto at = g_made.find(&e); at != g_made.end()) return at->second.record;
  const std::uint32_t size = IsConstant(e) ? sizeof(ConstantRecord) : sizeof(LocalRecord);
  void* room = SYMLOAD_AllocInProgram(variable, size);
  if (!room) return nullptr;
  LocalRecord* made = IsConstant(e) ? new (room) ConstantRecord : new (room) LocalRecord;
  Fill(*made, *variable, e);
  g_made.emplace(&e, Made{variable, made});
  return made;
}

}  // namespace

bool SYM_HasLocalEntries(const SymbolRecord* record) { return record && EntriesOf(record) != nullptr; }

std::uint32_t SYM_LocalEntryCount(const SymbolRecord* record) {
  const LocalEntries* entries = record ? EntriesOf(record) : nullptr;
  return entries ? entries->count + 1 : 1;
}

const SymbolRecord* SYM_LocalEntry(const SymbolRecord* record, std::uint32_t index) {
  if (!record) return nullptr;
  if (index == 0) return record;
  const LocalEntries* entries = EntriesOf(record);
  if (!entries || index > entries->count) return nullptr;
  return Make(static_cast<const LocalRecord*>(record), entries->begin()[index - 1]);
}

bool SYM_LocalEntryRange(const SymbolRecord* record, std::uint32_t index, std::uint32_t* codeStart,
                         std::uint32_t* codeEnd) {
  if (!record || record->kind != kSymKindVariable) return false;
  if (index == 0) {
    const auto* l = static_cast<const LocalRecord*>(record);
    *codeStart = l->codeStart;
    *codeEnd = l->codeEnd;
    return true;
  }
  const LocalEntries* entries = EntriesOf(record);
  if (!entries || index > entries->count) return false;
  const LocalEntry& e = entries->begin()[index - 1];
  *codeStart = e.codeStart;
  *codeEnd = e.codeEnd;
  return true;
}

const SymbolRecord* SYM_LocalEntryAt(const SymbolRecord* record, std::uint32_t address) {
  if (!record || record->kind != kSymKindVariable) return nullptr;
  const auto* l = static_cast<const LocalRecord*>(record);
  if (address >= l->codeStart && address <= l->codeEnd) return record;
  const LocalEntries* entries = EntriesOf(record);
  if (!entries) return nullptr;
  for (const LocalEntry& e : *entries)
    if (address >= e.codeStart && address <= e.codeEnd) return Make(l, e);
  return nullptr;
}

namespace {
// The rows of an index, remade when it changed; with first rows kept only
// where they are asked for.
const Rows& RowsOf(const std::vector<SymbolRecord*>& v, Rows& r, bool withFirst) {
  if (r.made && r.generation == SYM_SymbolGeneration() && r.data == v.data() && r.size == v.size()) return r;
  r.made = true;
  r.generation = SYM_SymbolGeneration();
  r.data = v.data();
  r.size = v.size();
  r.first.resize(withFirst ? v.size() : 0);
  std::uint32_t row = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (withFirst) r.first[i] = row;
    row += SYM_LocalEntryCount(v[i]);
  }
  r.count = row;
  return r;
}
const Rows& LocalRows() { return RowsOf(SYM_Indexes().local, g_rows, true); }
}  // namespace

std::size_t SYM_SearchListRowCount() { return RowsOf(SYM_Indexes().searchList, g_searchRows, false).count; }

std::uint32_t SYM_LocalRowCount() { return LocalRows().count; }

const SymbolRecord* SYM_LocalRow(std::uint32_t row) {
  const Rows& r = LocalRows();
  if (row >= r.count) return nullptr;
  const auto at = std::upper_bound(r.first.begin(), r.first.end(), row) - 1;
  const auto position = static_cast<std::size_t>(at - r.first.begin());
  return SYM_LocalEntry(SYM_Indexes().local[position], row - *at);
}

std::uint32_t SYM_LocalRowOf(std::size_t position) {
  const Rows& r = LocalRows();
  return position < r.first.size() ? r.first[position] : r.count;
}

void SYMLOAD_ForgetLocalEntries(const ProgramRecord* program) {
  if (!program) {
    g_made.clear();
    return;
  }
  std::erase_if(g_made, [program](const auto& m) { return SYM_ProgramOf(m.second.variable) == program; });
}

void SYMLOAD_RefreshLocalEntries(const ProgramRecord* program) {
  for (auto& [entry, m] : g_made)
    if (!program || SYM_ProgramOf(m.variable) == program) Fill(*m.record, *m.variable, *entry);
}
