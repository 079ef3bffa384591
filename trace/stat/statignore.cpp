// The record ignore mask with Ignore and Use, the duration and linkage
// popup entries, the per-task stacks of the tracker and the kernel marker
// depth.
#include "trace/stat/statignore.h"

#include <algorithm>
#include <new>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "symbols/symedit.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/display/listwin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"

namespace {

// The forms of the range argument: record numbers, a time range or a bookmark.
constexpr std::uint32_t kRangeForm = 0x4b08c;
// The update bit that makes the statistic windows start again.
constexpr std::uint32_t kStatRefreshTrace = 0x10000;

// Entry markers nested deeper than this leave the depth unchanged.
constexpr std::uint8_t kMarkerDepthLimit = 100;

std::int64_t RecordCount(const TraceObject& o) { return std::max<std::int64_t>(o.recordCount, 0); }

// ---- Popup entries ---------------------------------------------------------------------------------

WindowRecord* EventWindow() { return WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current(); }

std::string Formatted(const AddressValue& a) {
  char text[96] = {};
  EMU_FormatAddress(text, &a);
  return text;
}

// " /Accumulate" and " /FILE" as the window has them.
std::string Suffixes(const StatWindowState& s) {
  std::string text;
  if (s.accumulate) text += " /Accumulate";
  const TraceObject* o = s.slot ? *s.slot : nullptr;
  if (o && o->role == kTraceRoleFile) text += " /FILE";
  return text;
}

// Builds the command line first and makes the window current only when there is something to run,
// so an empty line changes nothing. The window has to be current before the command executes, as
// the command is meant for it.
int RunForEventWindow(std::string (*command)(const WindowRecord&)) {
  WindowRecord* w = EventWindow();
  if (!w) return 0;
  const std::string line = command(*w);
  if (line.empty()) return 0;
  WIN_SetCurrent(w);
  return WIN_ExecWindowCommand(line.c_str());
}

}  // namespace

// ---- The record ignore mask ------------------------------------------------------------------

std::vector<std::uint8_t>* TRACE_GetMarkBitmap(TraceObject* o) {
  if (!o || !o->markMapCell) return nullptr;
  std::vector<std::uint8_t>& map = *o->markMapCell;
  // Rounded up to whole bytes: 10 records need 2. The map is never shrunk when the record count
  // falls.
  const auto bytes = static_cast<std::size_t>((RecordCount(*o) + 7) / 8);
  if (map.size() < bytes) {
    try {
      // A larger map replaces the old one only once it exists.
      std::vector<std::uint8_t> grown(bytes, 0);
      // Existing marks keep their places; only the added bytes start at 0.
      std::copy(map.begin(), map.end(), grown.begin());
      map.swap(grown);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  if (o->markUsersCell) *o->markUsersCell = 1;
  return &map;
}

int STAT_MarkRecords(TraceObject* o, std::int32_t first, std::int32_t last, bool ignore) {
  if (!o) return 0;
  const std::int64_t count = RecordCount(*o);
  std::int64_t n = 0;
  // With first unset these starting values stand: index 0 and the full count. From here n is a
  // zero-based index and a the number of records.
  std::int64_t a = count;
  if (first != TRACE_UNSET) {
    a = last == TRACE_UNSET ? 1 : static_cast<std::int64_t>(last) - first + 1;
    // Record numbers count from First(), bitmap indices from 0. With First() = -100, the range
    // -105 to -95 gives a = 11 and n = -5; cutting off the part before the trace leaves a = 6 and
    // n = 0.
    n = static_cast<std::int64_t>(first) - (o->firstCell ? o->First() : 0);
    if (n < 0) {
      a += n;
      n = 0;
    }
  }
  // For an empty trace this makes n = -1, which the test below rejects, so no bit is touched.
  n = std::min(n, count - 1);
  // A negative length, from a last more than one below first, is kept so that the function can
  // leave early further down.
  if (a >= 0) a = std::min(a, count - n);
  if (a > 0 && n >= 0) {
    if (ignore) {
      std::vector<std::uint8_t>* map = TRACE_GetMarkBitmap(o);
      if (!map) return -1;
      // Record index 10 is bit 2 of byte 1.
      for (std::int64_t r = n; r < n + a; ++r) (*map)[static_cast<std::size_t>(r / 8)] |= std::uint8_t(1u << (r % 8));
    } else if (o->markMapCell) {
      std::vector<std::uint8_t>& map = *o->markMapCell;
      // Clearing never allocates: records past the end of the map carry no mark, so the loop stops
      // at its last bit.
      const std::int64_t end = std::min<std::int64_t>(n + a, static_cast<std::int64_t>(map.size()) * 8);
      for (std::int64_t r = n; r < end; ++r) map[static_cast<std::size_t>(r / 8)] &= std::uint8_t(~(1u << (r % 8)));
    }
  }
  // A reversed range returns before the marks-changed byte is set and the windows are made to
  // start again.
  if (a < 0) return 0;
  if (o->markValidCell) *o->markValidCell = 1;
  EMU_SetPendingUpdateFlags(kStatRefreshTrace);
  return 0;
}

int STAT_CmdIgnore(std::uintptr_t value) {
  std::int32_t first = TRACE_UNSET, last = TRACE_UNSET;
  if (TraceObject* o = TRACE_Current()) ANA_GetRangeArg(o, kRangeForm, &first, &last);
  ANA_ParseTraceSelectOption(1);
  CBF_EndOfArgs();
  // Fetched again after the select option is parsed, so the marks go to the trace that is current
  // now.
  TraceObject* o = TRACE_Current();
  if (!o || !o->markValidCell) WIN_Error("##cbf_lockcomm");
  // The bitmap follows the record count of whatever trace is loaded: a
  // trace too large for it is refused, the marks stay as they were.
  if (STAT_MarkRecords(o, first, last, value != 0) < 0) WIN_ErrMemory();
  return 1;
}

// ---- Popup entries ---------------------------------------------------------------------------------

std::string STAT_DurationAnalysisCommand(const WindowRecord& w) {
  const StatWindowState* s = STAT_WindowStateOf(w);
  const StatSelection& sel = STAT_Selection();
  // The empty string tells RunForEventWindow that there is nothing to run.
  if (!s || !sel.entry) return "";
  // Entries of items keep the end of their range beside the start.
  const std::uint32_t last = sel.entry->endAddress != 0xFFFFFFFFu ? sel.entry->endAddress : sel.entry->groupWord;
  // The end takes the access word of the start, so both bounds are written in the same address
  // space.
  const AddressValue end{last, sel.dataAddress.access};
  return TRACE_SlotMethodName(s->slot) + ".STAT.AddressDURation " + Formatted(sel.dataAddress) + " " +
         Formatted(end) + Suffixes(*s);
}

std::string STAT_LinkageAnalysisCommand(const WindowRecord& w) {
  const StatWindowState* s = STAT_WindowStateOf(w);
  const StatSelection& sel = STAT_Selection();
  if (!s || !sel.entry) return "";
  std::string prefix;
  // The source of the window picks the command group; a source not named here uses the method name
  // of its trace slot.
  if (s->source == StatWindowSource::Counter)
    prefix = "BMC";
  else if (s->source == StatWindowSource::Energy)
    prefix = "ETA";
  else if (s->source == StatWindowSource::Cts)
    prefix = "CTS";
  else
    prefix = TRACE_SlotMethodName(s->slot);
  return prefix + ".STAT.LINK " + Formatted(sel.programAddress) + Suffixes(*s);
}

int STAT_DurationAnalysisAction(std::uintptr_t) { return RunForEventWindow(&STAT_DurationAnalysisCommand); }
int STAT_LinkageAnalysisAction(std::uintptr_t) { return RunForEventWindow(&STAT_LinkageAnalysisCommand); }

// ---- Per-task stacks ---------------------------------------------------------------------------------

namespace {

// Points the tracker at a stack's levels (null: its own) with its depth,
// keeping the depth of the stack it leaves.
void UseStack(NestStackTable& table, NestTracker& t, NestTaskStack* stack) {
  // Only the depth has to be saved, since the levels were written in place. currentStack must
  // still point to a live stack here, which is why the callers correct it after the stacks move.
  if (table.currentStack)
    table.currentStack->depth = t.depth;
  else
    table.defaultDepth = t.depth;
  table.currentStack = stack;
  t.levels = stack ? stack->levels.data() : t.ownLevels.data();
  // The clamp keeps top inside the levels array, whatever depth was stored.
  t.depth = std::clamp<std::int32_t>(stack ? stack->depth : table.defaultDepth, 0, kNestLevels - 1);
  t.top = t.levels + t.depth;
}

}  // namespace

int STAT_SelectTaskStack(NestTracker& t, const void* key) {
  NestStackTable& table = t.taskStacks;
  // The first call reserves the first places. If that fails the tracker stays on the levels it
  // has, and the next call tries again.
  if (table.stacks.capacity() == 0) {
    try {
      table.stacks.reserve(kNestFirstStacks);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    table.stackCapacity = kNestFirstStacks;
  }
  for (NestTaskStack& s : table.stacks) {
    if (s.taskKey == key) {
      // Selecting the stack already in use needs no switch, so repeated calls for one task only
      // cost the search.
      if (&s != table.currentStack) UseStack(table, t, &s);
      return 0;
    }
  }
  if (table.stackCount >= table.stackCapacity) {
    // At the limit, tasks without a stack share the tracker's own levels, while those that have
    // one are still found above.
    if (table.stackCount >= kNestStackLimit) {
      UseStack(table, t, nullptr);
      return 0;
    }
    // The stacks move: the current one is found again by its place.
    const std::ptrdiff_t current = table.currentStack ? table.currentStack - table.stacks.data() : -1;
    try {
      table.stacks.reserve(static_cast<std::size_t>(table.stackCapacity) * 2);
    } catch (const std::bad_alloc&) {
      // A failed reserve leaves the vector as it was, so currentStack is still valid when UseStack
      // saves the depth through it.
      UseStack(table, t, nullptr);
      return 0;
    }
    table.stackCapacity *= 2;
    // The old pointers dangle after the move. The current stack, its levels and top are set again,
    // with the depth kept from t. Without a current stack the tracker is on its own levels, which
    // did not move.
    if (current >= 0) {
      table.currentStack = table.stacks.data() + current;
      t.levels = table.currentStack->levels.data();
      t.top = t.levels + t.depth;
    }
  }
  const std::ptrdiff_t current = table.currentStack ? table.currentStack - table.stacks.data() : -1;
  table.stacks.emplace_back();  // within the reserved places: nothing moves
  if (current >= 0) table.currentStack = table.stacks.data() + current;
  NestTaskStack& s = table.stacks.back();
  s.taskKey = key;
  // A new task starts at depth 0 with a blank bottom level; UseStack then loads that depth after
  // saving the one of the stack it leaves.
  s.depth = 0;
  s.levels[0] = NestLevel{};
  ++table.stackCount;
  UseStack(table, t, &s);
  return 0;
}

void STAT_FreeTaskStacks(NestTracker& t) {
  NestStackTable& table = t.taskStacks;
  // The tracker must leave the task stack before the memory goes, or levels and top would point
  // into freed storage.
  if (table.currentStack) UseStack(table, t, nullptr);
  // Swapping with an empty vector gives the memory back, which clear() would not. The capacity of
  // 0 also makes the next STAT_SelectTaskStack reserve afresh.
  std::vector<NestTaskStack>().swap(table.stacks);
  table.stackCount = 0;
  table.stackCapacity = kNestFirstStacks;
  table.currentStack = nullptr;
}

// ---- Kernel markers ---------------------------------------------------------------------------------

int STAT_UpdateInterruptDepth(NestTracker& t, const AddressValue& address) {
  const MarkerEntry* marker = SYM_FindMarkerAt(address);
  if (!marker) return 0;
  const std::uint32_t kind = marker->flagWord;
  // The kinds are bits tested in this order, and an entry that does not start at depth 0 falls
  // through to the tests below. The sequence entry, entry, exit, exit returns 16, 0, 0, 32.
  if (kind & kMarkerKEntry) {
    if (t.markerDepth < kMarkerDepthLimit) ++t.markerDepth;
    if (t.markerDepth == 1) return 16;
  }
  // An exit at depth 0 is ignored, as when the trace begins inside the kernel, so the depth never
  // goes negative.
  if ((kind & kMarkerKExit) && t.markerDepth > 0) {
    if (--t.markerDepth == 0) return 32;
  }
  // Begin and end do not nest: a begin counts only at depth 0.
  if ((kind & kMarkerKBegin) && t.markerDepth == 0) {
    t.markerDepth = 1;
    return 16;
  }
  // An end closes all open levels at once, for example from depth 3 straight to 0.
  if ((kind & kMarkerKEnd) && t.markerDepth > 0) {
    t.markerDepth = 0;
    return 32;
  }
  return 0;
}
