// Trace and address bookmarks: the bookmark table and the lookups by name
// that the argument fetchers, the trace range arguments and the save dialog
// use.  The BookMark commands and windows come with the trace display; they
// make their bookmarks through BOOKMARK_Set.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct TraceObject;

// A trace position: the record number shifted left by 16; the low 16 bits
// are 0 for the record itself, else 0x8000 plus an instruction index.
using TracePosition = std::int64_t;

// One bookmark.  An address bookmark has an address; a trace bookmark has a
// record of a trace object or an absolute trace time (or both).
struct BookmarkEntry {
  char name[36] = {};
  std::int64_t time = 0;
  bool hasTime = false;
  TracePosition position = 0;
  TraceObject* trace = nullptr;
  bool hasRecord = false;
  AddressValue address{};
  bool hasAddress = false;
};

// Creates (mode 0), deletes (1) or toggles (2) a bookmark.  The first
// bookmark that matches a given criterion (the name when not empty, the
// record of the same object, the same time, the same address) is refilled,
// removed or toggled away; an empty name becomes the smallest number that
// no bookmark has as its name.  Absent parts are null.  Names are cut to 32
// characters.
void BOOKMARK_Set(int mode, const char* name, const AddressValue* address, TraceObject* trace,
                  const TracePosition* position, const std::int64_t* time);
// Removes every bookmark.
void BOOKMARK_Reset();
// The bookmarks in creation order.
int BOOKMARK_Count();
const BookmarkEntry* BOOKMARK_At(int index);

// 1 and the address of the first bookmark of that name that has an address;
// else 0.
int BOOKMARK_AddressOfName(const char* name, AddressValue* address);
// 1 and the position of the first bookmark of that name: its record when it
// has one of this trace object, else the record at its time; else 0.
int BOOKMARK_PositionOfName(TraceObject* trace, const char* name, TracePosition* position);
// For each two neighbours in time order the two names in double quotes
// separated by a blank, the pairs separated by 0x01; empty with fewer than
// two time bookmarks.
std::string BOOKMARK_ListTimePairs();

// 1 when a record bookmark of this trace object is at exactly this
// position, or a time bookmark that is not a record bookmark of this object
// lies in [t0, t1); else 0.  The trace list marks its lines with it (t1 the
// time of the next line).
int BOOKMARK_IsMarked(const TraceObject* trace, TracePosition position, std::int64_t t0, std::int64_t t1);
// 1 when an address bookmark lies in [start, start + length) (in the same
// space, in the space mode); else 0.
int BOOKMARK_AnyInRange(const AddressValue& start, std::uint32_t length);

// The name the address argument fetcher looks up (BOOKMARK_AddressOfName).
int BM_FindAddressBookmark(const char* name, AddressValue* address);
