#include "trace/bookmark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "trace/core/traceobj.h"

namespace {

std::vector<BookmarkEntry> g_marks;

// The sorted tables of the lookups that run for every drawn line, rebuilt
// at the first lookup after a change.  Indexes into g_marks.
struct SortedTables {
  bool valid = false;
  int spaceMode = 0;                  // the space mode the address keys were made in
  std::vector<std::size_t> records;   // by position
  std::vector<std::size_t> times;     // by time
  struct Address {
    std::uint32_t space;              // 0 unless in space mode
    std::uint32_t offset;
  };
  std::vector<Address> addresses;     // by space, then offset
} g_sorted;

void Changed() { g_sorted.valid = false; }

void ResetState() {
  g_marks.clear();
  Changed();
}
KvnResetRegistration g_reset(&ResetState);

const SortedTables& Sorted() {
  const int spaceMode = SYM_SpaceMode();
  if (g_sorted.valid && g_sorted.spaceMode == spaceMode) return g_sorted;
  SortedTables& t = g_sorted;
  t.records.clear();
  t.times.clear();
  t.addresses.clear();
  for (std::size_t i = 0; i < g_marks.size(); ++i) {
    const BookmarkEntry& b = g_marks[i];
    if (b.hasRecord) t.records.push_back(i);
    if (b.hasTime) t.times.push_back(i);
    if (b.hasAddress) t.addresses.push_back({spaceMode ? SYM_AddressSpaceKey(b.address) : 0u, b.address.offset});
  }
  std::stable_sort(t.records.begin(), t.records.end(),
                   [](std::size_t a, std::size_t b) { return g_marks[a].position < g_marks[b].position; });
  std::stable_sort(t.times.begin(), t.times.end(),
                   [](std::size_t a, std::size_t b) { return g_marks[a].time < g_marks[b].time; });
  std::sort(t.addresses.begin(), t.addresses.end(), [](const SortedTables::Address& a, const SortedTables::Address& b) {
    return a.space != b.space ? a.space < b.space : a.offset < b.offset;
  });
  t.spaceMode = spaceMode;
  t.valid = true;
  return t;
}

constexpr std::size_t kMaxName = 32;

bool NameIs(const BookmarkEntry& b, const char* name) {
  return std::strncmp(b.name, name, sizeof b.name) == 0;
}

bool SameAddress(const AddressValue& a, const AddressValue& b) {
  return a.offset == b.offset && a.access == b.access;
}

// The first bookmark that matches any given criterion, in the order name,
// record, time, address.
int Find(const char* name, const AddressValue* address, TraceObject* trace, const TracePosition* position,
         const std::int64_t* time) {
  auto first = [&](auto&& match) -> int {
    for (std::size_t i = 0; i < g_marks.size(); ++i)
      if (match(g_marks[i])) return static_cast<int>(i);
    return -1;
  };
  int at = -1;
  if (name && *name) at = first([&](const BookmarkEntry& b) { return NameIs(b, name); });
  if (at < 0 && position)
    at = first([&](const BookmarkEntry& b) { return b.hasRecord && b.trace == trace && b.position == *position; });
  if (at < 0 && time) at = first([&](const BookmarkEntry& b) { return b.hasTime && b.time == *time; });
  if (at < 0 && address)
    at = first([&](const BookmarkEntry& b) { return b.hasAddress && SameAddress(b.address, *address); });
  return at;
}

void FreeNumberName(char* out, std::size_t size) {
  for (unsigned n = 1;; ++n) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", n);
    if (std::none_of(g_marks.begin(), g_marks.end(), [&](const BookmarkEntry& b) { return NameIs(b, text); })) {
      std::snprintf(out, size, "%s", text);
      return;
    }
  }
}

}  // namespace

void BOOKMARK_Set(int mode, const char* name, const AddressValue* address, const char*, const char*, std::int32_t,
                  TraceObject* trace, const TracePosition* position, const std::int64_t* time) {
  const std::string cut = name ? std::string(name).substr(0, kMaxName) : std::string();
  const int at = Find(cut.c_str(), address, trace, position, time);
  Changed();
  if (at >= 0 && mode != 0) {
    g_marks.erase(g_marks.begin() + at);
    return;
  }
  if (at < 0 && mode == 1) return;
  if (at < 0) g_marks.emplace_back();
  BookmarkEntry& b = at >= 0 ? g_marks[static_cast<std::size_t>(at)] : g_marks.back();
  b = BookmarkEntry{};
  if (cut.empty())
    FreeNumberName(b.name, sizeof b.name);
  else
    std::snprintf(b.name, sizeof b.name, "%s", cut.c_str());
  if (address) {
    b.address = *address;
    b.hasAddress = true;
  }
  if (position) {
    b.trace = trace;
    b.position = *position;
    b.hasRecord = true;
  }
  if (time) {
    b.time = *time;
    b.hasTime = true;
  }
  // A bookmark without address, record or time is not kept.
  std::erase_if(g_marks, [](const BookmarkEntry& e) { return !e.hasAddress && !e.hasRecord && !e.hasTime; });
}

void BOOKMARK_Reset() { ResetState(); }

int BOOKMARK_Count() { return static_cast<int>(g_marks.size()); }

const BookmarkEntry* BOOKMARK_At(int index) {
  return index >= 0 && index < BOOKMARK_Count() ? &g_marks[static_cast<std::size_t>(index)] : nullptr;
}

int BOOKMARK_AddressOfName(const char* name, AddressValue* address) {
  if (!name) return 0;
  for (const BookmarkEntry& b : g_marks)
    if (b.hasAddress && NameIs(b, name)) {
      *address = b.address;
      return 1;
    }
  return 0;
}

int BOOKMARK_PositionOfName(TraceObject* trace, const char* name, TracePosition* position) {
  if (!name) return 0;
  for (const BookmarkEntry& b : g_marks) {
    if (!NameIs(b, name)) continue;
    if (b.hasRecord && b.trace == trace) {
      *position = b.position;
      return 1;
    }
    if (b.hasTime && trace) {
      *position = static_cast<TracePosition>(ANA_RecordAtTime(trace, b.time)) * 65536;
      return 1;
    }
  }
  return 0;
}

std::string BOOKMARK_ListTimePairs() {
  std::vector<const BookmarkEntry*> timed;
  for (const BookmarkEntry& b : g_marks)
    if (b.hasTime) timed.push_back(&b);
  std::stable_sort(timed.begin(), timed.end(), [](auto* a, auto* b) { return a->time < b->time; });
  std::string out;
  for (std::size_t i = 0; i + 1 < timed.size(); ++i) {
    if (!out.empty()) out += '\x01';
    out += "\"" + std::string(timed[i]->name) + "\" \"" + std::string(timed[i + 1]->name) + "\"";
  }
  return out;
}

int BOOKMARK_IsMarked(const TraceObject* trace, TracePosition position, std::int64_t t0, std::int64_t t1) {
  const SortedTables& t = Sorted();
  const auto record = std::upper_bound(t.records.begin(), t.records.end(), position,
                                       [](TracePosition p, std::size_t i) { return p < g_marks[i].position; });
  // Several objects may have a bookmark at the same position: look at all
  // of them.
  for (auto it = record; it != t.records.begin() && g_marks[*(it - 1)].position == position; --it)
    if (g_marks[*(it - 1)].trace == trace) return 1;
  if (t1 <= t0) return 0;
  auto it = std::upper_bound(t.times.begin(), t.times.end(), t1 - 1,
                             [](std::int64_t v, std::size_t i) { return v < g_marks[i].time; });
  for (; it != t.times.begin() && g_marks[*(it - 1)].time >= t0; --it) {
    const BookmarkEntry& b = g_marks[*(it - 1)];
    // A record bookmark of this object marks its record, not the lines
    // around its time.
    if (!(b.hasRecord && b.trace == trace)) return 1;
  }
  return 0;
}

int BOOKMARK_AnyInRange(const AddressValue& start, std::uint32_t length) {
  if (length == 0) return 0;
  const SortedTables& t = Sorted();
  const std::uint32_t space = t.spaceMode ? SYM_AddressSpaceKey(start) : 0u;
  // The end of the range, clipped at the end of the space.
  const std::uint32_t last = start.offset + std::min<std::uint32_t>(length - 1, 0xFFFFFFFFu - start.offset);
  const auto it = std::upper_bound(t.addresses.begin(), t.addresses.end(), SortedTables::Address{space, last},
                                   [](const SortedTables::Address& key, const SortedTables::Address& a) {
                                     return key.space != a.space ? key.space < a.space : key.offset < a.offset;
                                   });
  if (it == t.addresses.begin()) return 0;
  const SortedTables::Address& a = *(it - 1);
  return a.space == space && a.offset >= start.offset ? 1 : 0;
}

// Placeholder bodies: the commands come next.
void BOOKMARK_AddRecord(TraceObject*, std::int32_t) {}
void BOOKMARK_Resolve(BookmarkEntry&) {}
void BOOKMARK_Rebuild() {}
void BOOKMARK_TraceChanged(TraceObject*) {}
std::uint64_t BOOKMARK_RebuildCount() { return 0; }
int BOOKMARK_CollectForTrace(const TraceObject*, std::int64_t*, std::int64_t*, int) { return 0; }
std::string BOOKMARK_ListAddressNames() { return {}; }
std::string BOOKMARK_ListTraceNames() { return {}; }
CommandEntry BOOKMARK_CommandTable[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
int BOOKMARK_CreateCmd(std::uintptr_t) { return 1; }
int BOOKMARK_TraceCmd(std::uintptr_t) { return 1; }
int BOOKMARK_StoreSetup(std::uintptr_t) { return 1; }
void BOOKMARK_Register() {}
