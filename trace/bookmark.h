// Trace and address bookmarks: named program addresses (with their source
// line), trace records, trace times and source positions.  The table and its
// lookups by name serve the address arguments, the trace range arguments,
// the trace lists and the charts.
//
//   trace/bookmark.cpp                 the table, its queries, the BookMark
//                                      commands and STOre
//   trace/display/bookmarklist.cpp     BookMark.List and the bookmark dialog
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CommandEntry;

struct TraceObject;

// A trace position: the record number shifted left by 16 plus a slot in the
// low 16 bits: 0 for the record itself, 1, 2 ... for the slots of a bus
// record, 0x8000 + k for the k-th instruction of a flow record.  Positions
// are made only by the code that knows the record's slots (the flow
// reconstruction, the record walks) and are compared as signed 64-bit
// values; a position is never computed from a count of instructions.
using TracePosition = std::int64_t;

// The record of a position (bits 16 to 63 taken as a 32-bit signed number)
// and its slot (bits 0 to 15).
inline std::int32_t TRACE_PositionRecord(TracePosition position) {
  return static_cast<std::int32_t>(position >> 16);
}
inline std::uint16_t TRACE_PositionSlot(TracePosition position) {
  return static_cast<std::uint16_t>(position & 0xFFFF);
}
// The position of a record itself and of one of its slots.
inline constexpr TracePosition TRACE_RecordPosition(std::int32_t record) {
  return static_cast<TracePosition>(record) * 65536;
}
inline constexpr TracePosition TRACE_SlotPosition(std::int32_t record, std::uint16_t slot) {
  return TRACE_RecordPosition(record) + slot;
}
// The unset position: the unset record (0x80000000) shifted left by 16.
inline constexpr TracePosition kTracePositionUnset = TRACE_RecordPosition(static_cast<std::int32_t>(0x80000000u));

// One bookmark.  An address bookmark has an address, a text or a source
// position; a trace bookmark has a record of a trace object or an absolute
// trace time (or both).
struct BookmarkEntry {
  char name[36] = {};
  std::int64_t time = 0;  // absolute, not relative to the zero point
  bool hasTime = false;
  TracePosition position = 0;
  TraceObject* trace = nullptr;
  bool hasRecord = false;
  AddressValue address{};  // compared by offset and symbol-space key
  bool hasAddress = false;
  char text[4096] = {};    // address expression, re-evaluated after symbol changes
  bool hasText = false;
  char file[514] = {};
  std::int32_t line = 0;
  bool hasSource = false;
};

// Longest name the commands accept.
inline constexpr std::size_t kBookmarkNameMax = 32;

// Creates (mode 0), deletes (1) or toggles (2) a bookmark.  The first
// bookmark that matches a given criterion (the name when not empty, the
// record of the same object, the same absolute time, the same address, the
// same text) is refilled, removed or toggled away; an empty name becomes
// the smallest number that no bookmark has as its name.  Absent parts are
// null.
void BOOKMARK_Set(int mode, const char* name, const AddressValue* address, const char* text, const char* file,
                  std::int32_t line, TraceObject* trace, const TracePosition* position, const std::int64_t* time);
// Gives the bookmark at the index (creation order) the name, cut at 32
// characters, and rebuilds; another bookmark may have the same name.  An
// empty name gives it the smallest free number name, as BOOKMARK_Set does.
void BOOKMARK_Rename(int index, const char* name);
// An unnamed record bookmark at the record.
void BOOKMARK_AddRecord(TraceObject* trace, std::int32_t record);
// Re-evaluates the text of a bookmark (address and source line).
void BOOKMARK_Resolve(BookmarkEntry& bookmark);
// Drops empty bookmarks, rebuilds the sorted tables, sets change bit 0x8000.
void BOOKMARK_Rebuild();
// The records of a trace object changed: its record bookmarks lose their
// record, time bookmarks before the new first record their time.
void BOOKMARK_TraceChanged(TraceObject* trace);
// Has the trace objects that bookmarks refer to (their records, and the
// current object for the times) take new records they hold: what a new
// recording drops shows before STOre writes and the list draws.
void BOOKMARK_RefreshTraces();
// Removes every bookmark.
void BOOKMARK_Reset();
// The bookmarks in creation order.
int BOOKMARK_Count();
const BookmarkEntry* BOOKMARK_At(int index);
// How many rebuilds ran (the dialog and the list compare it).
std::uint64_t BOOKMARK_RebuildCount();

// 1 and the address of the first bookmark of that name that has an address;
// else 0.  The address argument fetcher looks quoted strings up with it.
int BOOKMARK_AddressOfName(const char* name, AddressValue* address);
// 1 and the position of the first bookmark of that name: its record when it
// has one of this trace object, else the record at its time; else 0.
int BOOKMARK_PositionOfName(TraceObject* trace, const char* name, TracePosition* position);
// 1 when a record bookmark of this trace object is at exactly this
// position, or a time bookmark that is not a record bookmark of this object
// lies in [t0, t1); else 0.  The trace list marks its lines with it (t1 the
// time of the next line).
int BOOKMARK_IsMarked(const TraceObject* trace, TracePosition position, std::int64_t t0, std::int64_t t1);
// The bookmarks a chart of the trace object marks, in creation order, at
// most n: (record, its time or TRACE_UNSET << 32) for a record bookmark of
// the object, (TRACE_UNSET << 32, time) for another time bookmark.
int BOOKMARK_CollectForTrace(const TraceObject* trace, std::int64_t* records, std::int64_t* times, int n);
// 1 when an address bookmark lies in [start, start + length) (in the same
// space, in the space mode); else 0.
int BOOKMARK_AnyInRange(const AddressValue& start, std::uint32_t length);
// Selection lists (names in double quotes separated by 0x01): the address
// bookmarks in address order; neighbour pairs in time order; the time
// bookmarks in time order, then record bookmarks without time.
std::string BOOKMARK_ListAddressNames();
std::string BOOKMARK_ListTimePairs();
std::string BOOKMARK_ListTraceNames();

// ---- Commands (trace/bookmark.cpp) ----------------------------------------------------------
extern CommandEntry BOOKMARK_CommandTable[];
int BOOKMARK_CreateCmd(std::uintptr_t value);  // Create 0, Delete 1, Toggle 2
int BOOKMARK_TraceCmd(std::uintptr_t value);   // the BookMark row of every trace method
int BOOKMARK_StoreSetup(std::uintptr_t value);
// What BookMark.Create with a name alone calls to open the dialog
// (BOOKMARK_OpenDialog unless a test put another in its place).
using BookmarkDialogOpener = void (*)(const BookmarkEntry* bookmark, const char* name);
BookmarkDialogOpener& BOOKMARK_DialogOpener();
// Registers the BookMark group, the trace methods' BookMark rows, the STOre
// writers, the symbol reset hook and the system reset (once at start-up).
void BOOKMARK_Register();

// ---- List window and dialog (trace/display/bookmarklist.cpp) ------------------------------------
int BOOKMARK_ListCmd(std::uintptr_t value);
// Opens the bookmark dialog: for a bookmark (Change) or a new one with the
// name.
void BOOKMARK_OpenDialog(const BookmarkEntry* bookmark, const char* name);
