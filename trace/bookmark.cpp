#include "trace/bookmark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/host/state.h"
#include "trace/core/traceobj.h"

namespace {

std::vector<BookmarkEntry> g_marks;

void ResetState() { g_marks.clear(); }
KvnResetRegistration g_reset(&ResetState);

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

void BOOKMARK_Set(int mode, const char* name, const AddressValue* address, TraceObject* trace,
                  const TracePosition* position, const std::int64_t* time) {
  const std::string cut = name ? std::string(name).substr(0, kMaxName) : std::string();
  const int at = Find(cut.c_str(), address, trace, position, time);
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

void BOOKMARK_Reset() { g_marks.clear(); }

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

int BM_FindAddressBookmark(const char* name, AddressValue* address) { return BOOKMARK_AddressOfName(name, address); }
