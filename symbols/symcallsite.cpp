// The call-site table: sites sorted by return address on first lookup,
// parameters as (key, place in a shared byte pool) pairs.
#include "symbols/symcallsite.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/host/state.h"
#include "symbols/symbuild.h"
#include "symbols/symrec.h"

namespace {

constexpr std::uint32_t kNoSite = 0xFFFFFFFFu;

// A parameter's value program: its place in the byte pool and its length.
constexpr std::uint32_t kPoolMax = 0xFFFFFF;
constexpr std::uint32_t kValueMax = 0xFF;
struct ParameterEntry {
  std::uint32_t key = 0;
  std::uint32_t at : 24 = 0;
  std::uint32_t length : 8 = 0;
};

struct Table {
  std::vector<CallSiteRecord> sites;
  // The programs of the sites, by slot (a forgotten program leaves a gap).
  std::vector<const ProgramRecord*> programs;
  std::vector<ParameterEntry> parameters;
  std::vector<std::uint8_t> pool;
  // The values of the load by their bytes: each is stored once in the pool
  // (the call sites of a program pass a few kinds of value).
  struct ValueHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::uint32_t, ValueHash, std::equal_to<>> values;
  bool sorted = true;
  std::uint32_t open = kNoSite;  // the site that takes parameters
  // Of the load being read, in the order they came: the entry address of
  // each function entry index (the first noted for an index counts), the
  // sites whose target was not known when they came, and the names of the
  // function declarations among the entries.
  std::vector<std::pair<std::int64_t, std::uint32_t>> entries;
  bool entriesInOrder = true;
  std::vector<std::pair<std::int64_t, std::uint32_t>> pending;  // index, site
  std::vector<std::pair<std::int64_t, std::string>> declared;
};
Table g_t;

void Reset() { g_t = Table{}; }

// The slot of the current program in the table's list.
std::uint32_t ProgramSlot(const ProgramRecord* program) {
  for (std::size_t i = 0; i < g_t.programs.size(); ++i)
    if (g_t.programs[i] == program) return static_cast<std::uint32_t>(i);
  g_t.programs.push_back(program);
  return static_cast<std::uint32_t>(g_t.programs.size() - 1);
}
KvnResetRegistration g_reset(Reset);

bool ByAddress(const CallSiteRecord& a, const CallSiteRecord& b) { return a.returnAddress < b.returnAddress; }

// The entry address noted for a function entry index, or null.
const std::uint32_t* EntryOf(std::int64_t index) {
  auto& v = g_t.entries;
  if (!g_t.entriesInOrder) {
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    g_t.entriesInOrder = true;
  }
  const auto at =
      std::lower_bound(v.begin(), v.end(), index, [](const auto& e, std::int64_t i) { return e.first < i; });
  return at != v.end() && at->first == index ? &at->second : nullptr;
}

// The sites whose target's entry was noted after them learn it.
void ResolvePending() {
  std::erase_if(g_t.pending, [](const std::pair<std::int64_t, std::uint32_t>& p) {
    const std::uint32_t* entry = EntryOf(p.first);
    if (!entry || p.second >= g_t.sites.size()) return false;
    g_t.sites[p.second].target = *entry;
    return true;
  });
}

// The bookkeeping of a load: its memory goes.
void EndLoad() {
  decltype(g_t.entries)().swap(g_t.entries);
  decltype(g_t.pending)().swap(g_t.pending);
  decltype(g_t.declared)().swap(g_t.declared);
  decltype(g_t.values)().swap(g_t.values);
  g_t.open = kNoSite;
}

void Sort() {
  if (g_t.sorted) return;
  // Positions change: the load's bookkeeping ends here.
  ResolvePending();
  EndLoad();
  std::stable_sort(g_t.sites.begin(), g_t.sites.end(), ByAddress);
  g_t.sorted = true;
}

}  // namespace

void SYMLOAD_BeginCallSites() {
  g_t.entries.clear();
  g_t.entriesInOrder = true;
  g_t.pending.clear();
  g_t.declared.clear();
  g_t.open = kNoSite;
}

void SYMLOAD_AddCallSite(std::uint32_t returnAddress, std::int64_t targetIndex, bool tailCall,
                         std::uint32_t callerEntry) {
  CallSiteRecord r;
  r.returnAddress = returnAddress;
  r.tailCall = tailCall;
  r.callerEntry = callerEntry;
  r.programSlot = ProgramSlot(SYM_CurrentProgram()) & 0x7FFFFF;
  r.firstParameter = static_cast<std::uint32_t>(g_t.parameters.size());
  if (!g_t.sites.empty() && ByAddress(r, g_t.sites.back())) {
    // Out of order: the pending targets cannot follow a sort, so it waits
    // for the first lookup.
    g_t.sorted = false;
  }
  const auto position = static_cast<std::uint32_t>(g_t.sites.size());
  if (targetIndex >= 0) {
    if (const std::uint32_t* known = EntryOf(targetIndex))
      r.target = *known;
    else
      g_t.pending.emplace_back(targetIndex, position);
  }
  g_t.sites.push_back(r);
  g_t.open = position;
}

void SYMLOAD_AddCallSiteParameter(std::uint32_t key, const std::uint8_t* code, std::uint32_t length) {
  if (g_t.open == kNoSite || !code || length == 0) return;
  CallSiteRecord& site = g_t.sites[g_t.open];
  if (site.firstParameter + site.parameterCount != g_t.parameters.size()) return;
  // (The pool and the sites hold what no real call needs more of.)
  if (site.parameterCount == kCallSiteParameterMax || length > kValueMax || g_t.pool.size() + length > kPoolMax) return;
  ParameterEntry e;
  e.key = key;
  e.length = length;
  const std::string_view bytes(reinterpret_cast<const char*>(code), length);
  if (const auto known = g_t.values.find(bytes); known != g_t.values.end()) {
    e.at = known->second;
  } else {
    const auto at = static_cast<std::uint32_t>(g_t.pool.size());
    e.at = at;
    g_t.values.emplace(std::string(bytes), at);
    g_t.pool.insert(g_t.pool.end(), code, code + length);
  }
  g_t.parameters.push_back(e);
  ++site.parameterCount;
}

void SYMLOAD_CloseCallSite() { g_t.open = kNoSite; }

void SYMLOAD_NoteFunctionEntry(std::int64_t index, std::uint32_t entry) {
  if (index < 0 || entry == 0 || entry == 0xFFFFFFFFu) return;
  if (!g_t.entries.empty() && index < g_t.entries.back().first) g_t.entriesInOrder = false;
  g_t.entries.emplace_back(index, entry);
}

void SYMLOAD_NoteFunctionDeclaration(std::int64_t index, const char* name, std::uint32_t length) {
  if (index < 0 || !name || length == 0) return;
  g_t.declared.emplace_back(index, std::string(name, length));
}

namespace {
void ResolveDeclared(const ProgramRecord* program) {
  ResolvePending();
  if (!program || g_t.pending.empty() || g_t.declared.empty()) return;
  // The first declaration noted for an index counts.
  std::stable_sort(g_t.declared.begin(), g_t.declared.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The entries of the program's functions by name; a name given twice
  // (a static function in two files) names no target.
  std::unordered_map<std::string_view, std::uint32_t> functions;
  for (const SymbolRecord* r = program->globals.head; r; r = r->next) {
    if (r->kind != kSymKindFunction || r->end < r->start) continue;
    const auto [at, added] = functions.emplace(std::string_view(r->name, r->nameLength), r->start);
    if (!added && at->second != r->start) at->second = 0;
  }
  std::erase_if(g_t.pending, [&functions](const std::pair<std::int64_t, std::uint32_t>& p) {
    const auto name = std::lower_bound(g_t.declared.begin(), g_t.declared.end(), p.first,
                                       [](const auto& d, std::int64_t index) { return d.first < index; });
    if (name == g_t.declared.end() || name->first != p.first) return false;
    const auto function = functions.find(name->second);
    if (function == functions.end() || function->second == 0 || p.second >= g_t.sites.size()) return false;
    g_t.sites[p.second].target = function->second;
    return true;
  });
}
}  // namespace

void SYMLOAD_ResolveDeclaredCallTargets(const ProgramRecord* program) {
  ResolveDeclared(program);
  // The load's last use of its bookkeeping.
  EndLoad();
}

void SYM_ForgetCallSites(const ProgramRecord* program) {
  auto& v = g_t.sites;
  const auto slot = std::find(g_t.programs.begin(), g_t.programs.end(), program);
  if (slot != g_t.programs.end()) {
    const auto index = static_cast<std::uint32_t>(slot - g_t.programs.begin());
    *slot = nullptr;
    v.erase(std::remove_if(v.begin(), v.end(), [index](const CallSiteRecord& r) { return r.programSlot == index; }),
            v.end());
  }
  g_t.pending.clear();
  g_t.open = kNoSite;
  if (v.empty()) Reset();
}

void SYM_ForgetAllCallSites() { Reset(); }

const CallSiteRecord* SYM_FindCallSite(std::uint32_t returnAddress) {
  Sort();
  CallSiteRecord key;
  key.returnAddress = returnAddress;
  const auto at = std::lower_bound(g_t.sites.begin(), g_t.sites.end(), key, ByAddress);
  if (at == g_t.sites.end() || at->returnAddress != returnAddress) return nullptr;
  return &*at;
}

const CallSiteRecord* SYM_FindTailCall(std::uint32_t from, std::uint32_t to) {
  if (from == 0 || to == 0) return nullptr;
  Sort();
  const auto jumpsOn = [](std::uint32_t function) {
    return std::any_of(g_t.sites.begin(), g_t.sites.end(),
                       [function](const CallSiteRecord& r) { return r.tailCall && r.callerEntry == function; });
  };
  const CallSiteRecord* found = nullptr;
  for (const CallSiteRecord& r : g_t.sites) {
    if (!r.tailCall || r.callerEntry != from) continue;
    if (r.target == to) {
      if (found) return nullptr;
      found = &r;
    } else if (r.target == 0 || r.target == from || jumpsOn(r.target)) {
      return nullptr;
    }
  }
  return found;
}

const std::uint8_t* SYM_CallSiteValue(const CallSiteRecord& site, std::uint32_t key, std::uint32_t* length) {
  const std::size_t end = std::min<std::size_t>(std::size_t{site.firstParameter} + site.parameterCount,
                                                g_t.parameters.size());
  for (std::size_t i = site.firstParameter; i < end; ++i) {
    const ParameterEntry& p = g_t.parameters[i];
    if (p.key != key) continue;
    if (std::size_t{p.at} + p.length > g_t.pool.size()) return nullptr;
    if (length) *length = p.length;
    return g_t.pool.data() + p.at;
  }
  return nullptr;
}

std::size_t SYM_CallSiteCount() { return g_t.sites.size(); }
