// Find, FindChange and FindAll.
//
// One search exists in the program: the conditions (or, for FindChange,
// the plain item list) of the last search set up, the trace object and
// data generation it was set up for, its range and the record of the last
// hit.  A Find without conditions continues it.  FindAll result windows
// own a scan of their own that their draw handler advances in slices.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "trace/analyzer/protoengine.h"
#include "trace/core/tracemethod.h"
#include "trace/display/protofront.h"
#include "trace/display/tracesearch.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// The identifier of the window that a search makes the current one.
constexpr std::uint32_t kAnalysisWindowTag = 0x414E41;  // "ANA"
constexpr const char* kSearching = "Searching...";
// Probe step of the FindChange value set.
constexpr std::uint32_t kChangeProbeStep = 9337;
// Records between two progress updates and break checks.
constexpr std::int32_t kBreakInterval = 1024;
// The longest report on the message line.
constexpr std::size_t kReportMax = 80;

// Read masks: what a search asks the reader for.
constexpr std::uint32_t kFindReadMask = 0x2001;
constexpr std::uint32_t kFindAllReadMask = 0x20FD;
constexpr std::uint32_t kReadTimes = 0x2;
constexpr std::uint32_t kReadBusParts = 0xC;
constexpr std::uint32_t kReadTimeLimited = 0x100;

// Record flag bits that make the address word of a record a FindChange value.
constexpr std::uint32_t kRecordFetch = 0x2;
constexpr std::uint32_t kRecordAddressExtra = 0x1000000;
constexpr std::size_t kAddressWordOffset = 140;

// FindAll: the time slice, how often it is checked, and how the hit array grows.
constexpr std::uint32_t kSliceMs = 100;
constexpr std::int32_t kSliceCheckRecords = 256;
constexpr std::size_t kFirstHitCapacity = 1000;
constexpr std::size_t kHitGrowth = 4;

bool IsEnd(const ListItem& e) { return e.flags == 0 && e.flagsHigh == 0; }
// The control words between conditions (AT, WITHIN, OR, NOT, APPEAR) read
// nothing of a record.
bool IsControl(const ListItem& e) { return e.flags == kRowOperator && e.flagsHigh == 0; }

struct SearchState {
  bool hasList = false;                // a condition list (or plain list) is set up
  std::vector<ListItem> list;          // ended by an empty item
  bool change = false;                 // FindChange: list is a plain item list
  std::vector<std::uint64_t> changeSet;  // kChangeSetSize entries while a FindChange runs
  std::int32_t changeCount = 0;
  bool zeroSeen = false;
  TraceObject* object = nullptr;
  std::int32_t generation = 0;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t position = TRACE_UNSET;
  bool backward = false;
  // The protocol search runs through the protocol decoder; it is set up by
  // the protocol command and stays off otherwise.
  bool protocolMode = false;
  // The set-up of the protocol search, taken from the load area.
  std::unique_ptr<ProtoAnalysisState> protocol;
};

bool HasDecoder(const SearchState& s) { return s.protocol && s.protocol->decoder[1] != nullptr; }

SearchState g_search;

// The record buffer of a search: the record and the slot behind it, which
// conditions that look at the record before use.
struct RecordBuffer {
  TraceRecordSlot slot[2] = {};
  TraceRecord* record() { return &slot[0].record; }
};

// ---- Options ------------------------------------------------------------------------------------

CommandEntry g_findOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "B", "BACK", "  Back   ", 0, &TRACE_OptBack, nullptr},
    {kCmdOption, "NF", "NOFIND", " NoFind  ", 0, &TRACE_OptNoFind, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// /List takes the rest of the line as the result window's items: the
// option parse ends there.
int OptListRest(std::uintptr_t value) {
  const int result = TRACE_OptList(value);
  const char* text = CBF_ParseText();
  CBF_SetParseCursor(text ? std::strlen(text) : 0);
  return result;
}

CommandEntry g_findAllOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "B", "BACK", "  Back   ", 0, &TRACE_OptBack, nullptr},
    {kCmdOption, "NF", "NOFIND", " NoFind  ", 0, &TRACE_OptNoFind, nullptr},
    {kCmdOption, "L", "LIST", "  List   ", 0, &OptListRest, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ParseOptions(CommandEntry* table) {
  ANA_UpdateCommandFlags(TRACE_SelectOptions, 1);
  CBF_Options(table);
  CBF_EndOfArgs();
}

// ---- Read masks ---------------------------------------------------------------------------------

// The mask of Find and FindChange: times when an item needs them, the bus
// parts when an item is not free of them.
std::uint32_t FindReadMask(const std::vector<ListItem>& list, int entry) {
  std::uint32_t mask = kFindReadMask;
  for (std::size_t i = 0; i < list.size() && !IsEnd(list[i]); i += static_cast<std::size_t>(entry)) {
    if (IsControl(list[i])) continue;
    if (list[i].flags & kItemTime) mask |= kReadTimes;
    if (!(list[i].flags & kItemNoBus)) mask |= kReadBusParts;
  }
  return mask;
}

std::uint32_t FindAllReadMask(const std::vector<ListItem>& list) {
  std::uint32_t mask = kFindAllReadMask | kReadTimeLimited;
  for (std::size_t i = 0; i < list.size() && !IsEnd(list[i]); i += 2)
    if (list[i].flags & kItemTime) mask |= kReadTimes;
  return mask;
}

// ---- FindChange values ----------------------------------------------------------------------------

// The value of a record for FindChange; false when the record takes no part.
struct ChangeValue {
  const ListItem* item = nullptr;
  ItemValueFn value = nullptr;

  explicit ChangeValue(const std::vector<ListItem>& list) {
    if (!list.empty() && !IsEnd(list[0])) {
      item = &list[0];
      value = item->value ? item->value : ANA_ColumnOperations(item->column).value;
    }
  }
  bool Of(const TraceRecord& record, TraceObject* object, std::uint64_t* out) const {
    if (item) {
      *out = value ? static_cast<std::uint64_t>(value(record, *item, object)) : 0;
      return true;
    }
    if (!(record.flags & (kRecordFetch | kRecordAddressExtra))) return false;
    std::uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const std::uint8_t*>(&record) + kAddressWordOffset, sizeof word);
    *out = word;
    return true;
  }
};

// Whether the value was not seen before in this FindChange (it is then
// added to the set).
bool NewChangeValue(SearchState& s, std::uint64_t value) {
  if (value == 0) {
    if (s.zeroSeen) return false;
    s.zeroSeen = true;
    ++s.changeCount;
    return true;
  }
  const auto size = static_cast<std::uint32_t>(kChangeSetSize);
  std::uint32_t index = static_cast<std::uint32_t>(value) % size;
  for (std::uint32_t probe = 0; probe < size; ++probe) {
    std::uint64_t& entry = s.changeSet[index];
    if (entry == 0) {
      entry = value;
      ++s.changeCount;
      return true;
    }
    if (entry == value) return false;
    if (probe + 1 < size) index = (index + kChangeProbeStep) % size;
  }
  // Every entry is taken: the value replaces the last one probed.
  s.changeSet[index] = value;
  return true;
}

// ---- The report -----------------------------------------------------------------------------------

void Report(bool found, std::int32_t from, std::int32_t bound, std::int32_t hit, const SearchState& s) {
  std::string text = found ? "" : "not ";
  text += "found in (" + std::to_string(from) + ".)--(" + std::to_string(bound) + ".)";
  if (found) text += " at " + std::to_string(hit) + ".";
  if (s.change) text += " set of " + std::to_string(s.changeCount) + ".";
  if (text.size() > kReportMax) text.resize(kReportMax);
  WIN_Message(text);
}

void EndProgress() { WIN_SetProgress(0, nullptr); }

// Makes the window of the analyses the current one; the loaded trace (an
// error without one).
TraceObject* EnterAnalysisWindow() {
  ZEV_FoundFlag() = 0;
  WIN_SetCurrent(WIN_FindByOwner(kAnalysisWindowTag));
  TraceObject* object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  ANA_CheckLoaded(object);
  return object;
}

// Reports the outcome of a search step and moves to the hit, or clears the
// position when there is none. Returns 0 on a hit, TRACE_UNSET otherwise.
std::int32_t FinishStep(TraceObject* object, SearchState& s, std::int64_t from, std::int64_t bound, bool found,
                        std::int64_t hit) {
  Report(found, static_cast<std::int32_t>(from), static_cast<std::int32_t>(bound), static_cast<std::int32_t>(hit), s);
  if (found) {
    s.position = static_cast<std::int32_t>(hit);
    ZEV_FoundFlag() = 1;
    TRACE_SeekRecord(object, s.position);
    WIN_ClearInputFocus();
    return 0;
  }
  s.position = TRACE_UNSET;
  if (object->wantedCell) *object->wantedCell = TRACE_UNSET;
  return TRACE_UNSET;
}

}  // namespace

// ---- Find and FindChange --------------------------------------------------------------------------

int TRACE_CmdFind(std::uintptr_t) {
  TRACE_SetupFind(false);
  return 1;
}

int TRACE_CmdFindChange(std::uintptr_t) {
  TRACE_SetupFind(true);
  return 1;
}

void TRACE_SetupFind(bool change) {
  // 1. Range, items and options.
  TraceSearchOptions& options = TRACE_SearchOptions();
  options.back = false;
  options.noFind = false;
  std::vector<ListItem> parsed(static_cast<std::size_t>(kSearchSlots) + 2);
  const int count = ANA_ParseListItems(kItemArgsRangeRecord, change ? kUseValue : kUseCondition, parsed.data(),
                                       kSearchSlots);
  const std::int32_t first = ANA_ItemParseOutputs().rangeFirst;
  const std::int32_t last = ANA_ItemParseOutputs().rangeLast;
  ParseOptions(g_findOptions);

  // 2. The window of the analyses becomes the current one; the trace must
  // hold records.
  TraceObject* object = EnterAnalysisWindow();

  // 3. Start and range.
  SearchState& s = g_search;
  const bool fresh = count > 0 || change;
  std::int32_t position = s.position;
  std::int32_t rangeFirst = s.first;
  std::int32_t rangeLast = s.last;
  if (first != TRACE_UNSET && last == TRACE_UNSET) {
    position = first;
    if (fresh) {
      rangeFirst = object->First();
      rangeLast = object->Last();
    }
  } else if (first == TRACE_UNSET) {
    if (fresh) {
      rangeFirst = object->First();
      rangeLast = object->Last();
      position = TRACE_UNSET;
    } else {
      position = object->wantedCell ? *object->wantedCell : TRACE_UNSET;
    }
  } else {
    rangeFirst = first;
    rangeLast = last;
    position = TRACE_UNSET;
  }

  // 4. Clip to the records present.
  ANA_ClipRange(object, &rangeFirst, &rangeLast);
  if (position != TRACE_UNSET) {
    std::int32_t unused = object->Last();
    ANA_ClipRange(object, &position, &unused);
  }
  s.first = rangeFirst;
  s.last = rangeLast;
  s.position = position;
  s.backward = options.back;

  // 5. A new search replaces the lists.
  if (fresh) {
    s.protocolMode = false;
    TRACE_FreeSearch();
    s.object = object;
    s.generation = object->generation;
    s.change = change;
    if (change) {
      s.zeroSeen = false;
      s.changeCount = 0;
      try {
        s.changeSet.assign(static_cast<std::size_t>(kChangeSetSize), 0);
      } catch (const std::bad_alloc&) {
        WIN_ErrMemory();
      }
    }
    parsed.resize(static_cast<std::size_t>(count) + 1);
    parsed.back() = ListItem{};
    s.list = std::move(parsed);
    s.hasList = true;
  }

  // 6. Set up only, or search.
  if (options.noFind) {
    if (object->wantedCell) *object->wantedCell = s.position;
    return;
  }
  TRACE_SearchStep(object);
}

std::int32_t TRACE_SearchStep(TraceObject* object) {
  SearchState& s = g_search;
  // 1. The protocol search needs its decoder.
  if (s.protocolMode && !HasDecoder(s)) s.protocolMode = false;

  // 2. A search of this object and data.
  if ((!s.hasList && !s.protocolMode) || !object || object != s.object || object->generation != s.generation) {
    WIN_Message("not setup");
    ZEV_FoundFlag() = 1;
    return TRACE_UNSET;
  }

  // 3. The stretch to examine.
  const bool back = s.backward;
  if (s.position == TRACE_UNSET) s.position = back ? s.last + 1 : s.first - 1;
  const std::int64_t from = back ? std::int64_t{s.position} - 1 : std::int64_t{s.position} + 1;
  const std::int64_t bound = back ? s.first : s.last;
  const std::int64_t length = back ? from - bound + 1 : bound - from + 1;
  const std::int64_t scale = std::max<std::int64_t>(length, 0) / kBreakInterval;

  // 4. Progress.
  WIN_StatusText(0, kSearching);

  // 5. The protocol decoder searches from the record after (before) the
  // position.
  if (s.protocolMode) {
    std::int32_t at = s.position;
    const int rc = PROTO_Search(*s.protocol, at, static_cast<std::int32_t>(bound), back);
    EndProgress();
    if (rc < 0) return -1;
    return FinishStep(object, s, from, bound, rc != 0, at);
  }

  // 6. The records.
  const int entry = s.change ? 1 : 2;
  const std::uint32_t mask = FindReadMask(s.list, entry);
  const std::uint8_t exclusion = TRACE_RecordExclusionMask();
  const ChangeValue changeValue(s.list);
  const TraceReadFn read = object->readFn;
  const std::int64_t step = back ? -1 : 1;
  auto buffer = std::make_unique<RecordBuffer>();
  TraceRecord* record = buffer->record();
  std::int64_t hit = TRACE_UNSET;
  for (std::int64_t i = from; back ? i >= bound : i <= bound; i += step) {
    const auto n = static_cast<std::int32_t>(i);
    if (read && read(object, n, record, mask) == 0) {
      if (s.change) {
        std::uint64_t value = 0;
        if (!(record->control[0] & exclusion) && changeValue.Of(*record, object, &value) &&
            NewChangeValue(s, value)) {
          hit = i;
          break;
        }
      } else if (TRACE_EvalRecordItems(object, n, record, s.list.data(), mask) == 0) {
        hit = i;
        break;
      }
    }
    if (n % kBreakInterval == 0) {
      if (scale > 0) {
        const std::int64_t covered = back ? from - i : i - from;
        WIN_SetProgress(static_cast<int>(covered / kBreakInterval * 100 / scale), kSearching);
      }
      if (WIN_CheckBreak() != 0) {
        EndProgress();
        WIN_ErrInterrupted();
        return s.position;
      }
    }
  }
  EndProgress();

  // 7, 8. The report and the current record.
  return FinishStep(object, s, from, bound, hit != TRACE_UNSET, hit);
}

void TRACE_FreeSearch() {
  SearchState& s = g_search;
  s.hasList = false;
  s.list = {};
  s.changeSet = {};
  s.change = false;
  if (s.protocol) {
    PROTO_Unload(*s.protocol);
    s.protocol.reset();
  }
}

void TRACE_CmdProtocolFind() {
  // 1. Record or range, options.
  TraceSearchOptions& options = TRACE_SearchOptions();
  options.back = false;
  options.noFind = false;
  std::int32_t first = TRACE_UNSET;
  std::int32_t last = TRACE_UNSET;
  ANA_GetRangeArg(TRACE_Current(), kProtoRangeFlags, &first, &last);
  ParseOptions(g_findOptions);

  // 2. The window of the analyses, a loaded trace.
  TraceObject* object = EnterAnalysisWindow();

  // 3. A record is the start in the whole trace, a range the range, an end
  // alone the whole trace.
  std::int32_t position = TRACE_UNSET;
  std::int32_t rangeFirst = object->First();
  std::int32_t rangeLast = object->Last();
  if (first != TRACE_UNSET && last == TRACE_UNSET) {
    position = first;
  } else if (first != TRACE_UNSET) {
    rangeFirst = first;
    rangeLast = last;
  }
  ANA_ClipRange(object, &rangeFirst, &rangeLast);
  if (position != TRACE_UNSET) {
    std::int32_t unused = object->Last();
    ANA_ClipRange(object, &position, &unused);
  }

  // 4. Always a new search: the set-up of the load, decoded over the whole
  // trace.
  SearchState& s = g_search;
  TRACE_FreeSearch();
  s.protocolMode = true;
  s.object = object;
  s.generation = object->generation;
  s.first = rangeFirst;
  s.last = rangeLast;
  s.position = position;
  s.backward = options.back;
  s.protocol = std::make_unique<ProtoAnalysisState>();
  PROTO_ResetState(*s.protocol);
  const std::int32_t traceFirst = object->First();
  const std::int32_t traceLast = object->Last();
  const std::uint32_t key = static_cast<std::uint32_t>(object->generation) | 0x80000000u;
  if (PROTO_AllocBuffers(*s.protocol, object, key, std::int64_t{traceLast} - traceFirst + 17, traceFirst,
                         traceLast) < 0)
    return;

  // 5. Set up only, or search.
  if (options.noFind) {
    if (object->wantedCell) *object->wantedCell = s.position;
    return;
  }
  TRACE_SearchStep(object);
}

bool TRACE_ChangeSearchExists() { return g_search.hasList && g_search.change; }

void TRACE_ResetSearchPosition() { g_search.position = TRACE_UNSET; }

// ---- FindAll --------------------------------------------------------------------------------------

int TRACE_CmdFindAll(std::uintptr_t) {
  // 1. Range, conditions and options.
  TraceSearchOptions& options = TRACE_SearchOptions();
  options.back = false;
  options.noFind = false;
  options.list = false;
  options.listOffset = 0;
  std::vector<ListItem> parsed(static_cast<std::size_t>(kSearchSlots) + 2);
  const int count =
      ANA_ParseListItems(kItemArgsRangeRecord, kUseCondition, parsed.data(), kSearchSlots);
  const std::int32_t first = ANA_ItemParseOutputs().rangeFirst;
  const std::int32_t last = ANA_ItemParseOutputs().rangeLast;
  ParseOptions(g_findAllOptions);

  // 2. The scan.
  TraceObject* object = TRACE_Current();
  auto scan = std::make_shared<FindAllScan>();
  scan->object = object;
  scan->generation = object ? object->generation : 0;
  scan->first = first;
  scan->last = last;
  scan->backward = options.back;
  parsed.resize(static_cast<std::size_t>(count) + 1);
  parsed.back() = ListItem{};
  scan->conditions = std::move(parsed);

  // 3. The result window reads its items from after /List (none without it).
  if (options.list) CBF_SetParseCursor(options.listOffset);
  WindowRecord* w = TRACE_OpenFindList(nullptr, 0);
  if (!w) return 1;
  if (TraceWindowState* state = TRACE_ListState(*w)) {
    // The scan keeps the trace and range the command selected, which its
    // conditions were read for.  Options after /List may give the window
    // another trace: its rows then show that trace's records of the hits.
    state->findAll = std::move(scan);
  }
  return 1;
}

int TRACE_ScanFindAll(FindAllScan& scan, std::int32_t* hitCount, std::int32_t* progress) {
  auto out = [&](int result, std::int32_t value) {
    scan.head.records = scan.hits.empty() ? nullptr : scan.hits.data();
    scan.head.count = scan.hitCount;
    if (hitCount) *hitCount = scan.hitCount;
    if (progress) *progress = value;
    return result;
  };
  // 1, 2. The slice and the object's state.
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  TraceObject* object = scan.object;
  if (!object || !object->stateFn || object->stateFn(object, nullptr) == -1) return out(-1, 0);

  // 3. New data: the scan starts again.
  if (object->generation != scan.generation) {
    scan.generation = object->generation;
    scan.cursor = TRACE_UNSET;
    scan.done = false;
    scan.hitCount = 0;
  } else if (scan.done) {
    return out(0, 0);
  }

  // 4. The range.
  const std::int32_t first = std::max(scan.first == TRACE_UNSET ? object->First() : scan.first, object->First());
  const std::int32_t last = std::min(scan.last == TRACE_UNSET ? object->Last() : scan.last, object->Last());
  const bool back = scan.backward;
  if (scan.cursor == TRACE_UNSET) scan.cursor = back ? last + 1 : first - 1;

  // 5, 6. The records.
  const std::uint32_t mask = FindAllReadMask(scan.conditions);
  const TraceReadFn read = object->readFn;
  auto buffer = std::make_unique<RecordBuffer>();
  TraceRecord* record = buffer->record();
  const std::int64_t span = (std::int64_t{last} - first) / kSliceCheckRecords;
  std::int32_t examined = 0;
  for (;;) {
    const std::int64_t next = std::int64_t{scan.cursor} + (back ? -1 : 1);
    if (next < first || next > last) {
      scan.done = true;
      return out(0, 0);
    }
    scan.cursor = static_cast<std::int32_t>(next);
    const std::int32_t n = scan.cursor;
    if (!read) return out(-1, 0);
    if (const int rc = read(object, n, record, mask); rc != 0) {
      // The record is read again by the next call.
      scan.cursor = static_cast<std::int32_t>(next - (back ? -1 : 1));
      return out(rc, 0);
    }
    if (TRACE_EvalRecordItems(object, n, record, scan.conditions.data(), mask) == 0) {
      if (static_cast<std::size_t>(scan.hitCount) == scan.hits.size()) {
        try {
          std::vector<std::int32_t> grown(scan.hits.empty() ? kFirstHitCapacity : scan.hits.size() * kHitGrowth);
          std::copy(scan.hits.begin(), scan.hits.end(), grown.begin());
          scan.hits = std::move(grown);
        } catch (const std::bad_alloc&) {
          return out(-1, 0);
        }
      }
      scan.hits[static_cast<std::size_t>(scan.hitCount++)] = n;
    }
    ++examined;
    if (n % kBreakInterval == 0 && examined >= kSliceCheckRecords && OS_TimeoutReached(deadline)) {
      const std::int64_t covered = back ? std::int64_t{last} - n : std::int64_t{n} - first;
      const std::int64_t value = covered / kSliceCheckRecords * 200 / std::max<std::int64_t>(span, 1);
      return out(2048, static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 1, 200)));
    }
  }
}

FindAllScan* TRACE_FindAllScanOf(WindowRecord& window) {
  TraceWindowState* state = TRACE_ListState(window);
  return state ? state->findAll.get() : nullptr;
}
