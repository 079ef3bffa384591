// ComPare: two traces compared record by record, item by item, up to the
// first difference.  The second trace is a trace file loaded for reference
// (/FILE) or the same trace at another stretch (the reference record).
//
//   ComPare [first--last [reference]] [items] [/FILE] [/Back] [/Tolerance [records]]
//
// The difference found becomes the second trace's current record, and a
// ComPare without arguments goes on from there.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "core/zevfunc.h"
#include "trace/core/tracemethod.h"
#include "trace/display/tracesearch.h"
#include "trace/items/itemparse.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

constexpr int kCompareSlots = 800;
constexpr std::int32_t kMaxTolerance = 1000;
constexpr std::size_t kReportMax = 256;
constexpr const char* kProgressText = "Comparing...";

// The one compare of the program; it lives from one ComPare to the next.
struct CompareState {
  std::vector<ListItem> items;  // ended by an empty item; empty: nothing set up
  TraceObject* first = nullptr;
  TraceObject* second = nullptr;
  std::int32_t rangeFirst = 0;
  std::int32_t rangeLast = -1;
  std::int32_t reference = 0;
  bool referenceGiven = false;
  std::int32_t offset = 0;             // second-trace record minus first-trace record
  std::int32_t position = TRACE_UNSET; // first-trace record of the last difference
  bool backward = false;
  std::int32_t tolerance = 0;          // mismatches still tolerated
};
CompareState g_compare;
// What /Tolerance gave to the running command.
std::int32_t g_tolerance = 0;

void Reset() {
  g_compare = CompareState{};
  g_tolerance = 0;
}
KvnResetRegistration g_reset(&Reset);

// /FILE: the loaded trace file, as for every trace command.
int OptFile(std::uintptr_t) {
  CommandEntry* row = CBF_FindByName(TRACE_SelectOptions, "FILE");
  return row && row->handler ? row->handler(row->value) : 1;
}

CommandEntry g_options[] = {
    {kCmdOption, "FILE", nullptr, "  FILE   ", 0, &OptFile, "emu:t.file"},
    {kCmdOption, "B", "BACK", "  Back   ", 0, &TRACE_OptBack, nullptr},
    {kCmdOption, "T", "TOLERANCE", "Tolerance", 0, &TRACE_OptTolerance, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

bool IsEnd(const ListItem& item) { return item.flags == 0 && item.flagsHigh == 0; }

// The name of an item in the report: its column title (the text after the
// character 1, else the label) without the blanks around it.
std::string ItemHeader(const ListItem& item) {
  std::string_view name(item.name, strnlen(item.name, sizeof item.name));
  const std::size_t cut = name.find('\x01');
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  const std::size_t begin = name.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  const std::size_t end = name.find_last_not_of(' ');
  return std::string(name.substr(begin, end - begin + 1));
}

void Refuse(const char* text) {
  ZEV_FoundFlag() = 1;
  WIN_Message(text);
}

// Record numbers in the report: signed decimal followed by ".".
void AppendRecord(std::string& text, std::int64_t record) {
  text += std::to_string(record);
  text += '.';
}

// The outcome of one pass over the stretch.
struct Outcome {
  bool found = false;
  const char* fixed = nullptr;     // "run", "out of border"
  const ListItem* item = nullptr;  // the item that differs
};

}  // namespace

int TRACE_OptTolerance(std::uintptr_t) {
  std::int64_t records = 1;
  if (static_cast<std::uint32_t>(CBF_ValueArg("<records> ")) != kParEmpty) {
    records = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (records <= 0) CBF_ErrorAtArg("##cbf_valtoosmall");
    if (records > kMaxTolerance) CBF_ErrorAtArg("##cbf_valtoolarge");
  }
  g_tolerance = static_cast<std::int32_t>(records);
  return 1;
}

int TRACE_CmdCompare(std::uintptr_t) {
  // 1. Range, reference and items; the trace before the options is the
  // first trace, the one after them the second.
  TRACE_SearchOptions().back = false;
  g_tolerance = 0;
  std::vector<ListItem> parsed(kCompareSlots + 2);
  int count = ANA_ParseListItems(kItemArgsRangeRef, kUseDifference, parsed.data(), kCompareSlots);
  const ItemParseOutputs outputs = ANA_ItemParseOutputs();
  TraceObject* first = TRACE_Current();
  CBF_Options(g_options);
  CBF_EndOfArgs();
  TraceObject* second = TRACE_Current();
  if (!first || !second) WIN_Error("#ana_notload");
  const bool backward = TRACE_SearchOptions().back;

  // 2. A call without range and reference is bare; other calls without
  // items take the default items.
  const bool bare = outputs.rangeFirst == TRACE_UNSET && outputs.reference == TRACE_UNSET;
  if (count == 0 && !bare) count = ANA_DefaultItemCount();

  // 3. Both traces must be readable.
  ZEV_FoundFlag() = 0;
  ANA_CheckLoaded(second);
  ANA_CheckLoaded(first);

  // 4. The range in the first trace; the reference numbers a record of the
  // second trace, so it is kept within that trace's records.
  std::int32_t rangeFirst = outputs.rangeFirst;
  std::int32_t rangeLast = outputs.rangeLast;
  ANA_DefaultRange(first, &rangeFirst, &rangeLast);
  ANA_ClipRange(first, &rangeFirst, &rangeLast);
  std::int32_t reference = outputs.reference;
  if (reference != TRACE_UNSET) {
    std::int32_t none = second->Last();
    ANA_ClipRange(second, &reference, &none);
  }
  if (reference == TRACE_UNSET) reference = backward ? second->Last() : second->First();

  // 5. Nothing to compare, or traces of different lengths compared whole.
  if (std::int64_t{rangeLast} - rangeFirst < 0) {
    Refuse("analyzer empty");
    return 1;
  }
  if (bare && std::int64_t{rangeLast} - rangeFirst != std::int64_t{second->Last()} - second->First()) {
    Refuse("sizes not equal");
    return 1;
  }

  // 6. A new compare, or the last one continued from the second trace's
  // current record (the first-trace record paired with it).
  if (count > 0) {
    g_compare.first = first;
    g_compare.second = second;
    g_compare.rangeFirst = rangeFirst;
    g_compare.rangeLast = rangeLast;
    g_compare.reference = reference;
    g_compare.referenceGiven = outputs.reference != TRACE_UNSET;
    g_compare.backward = backward;
    g_compare.tolerance = g_tolerance;
    g_compare.items.assign(parsed.begin(), parsed.begin() + count);
    g_compare.items.push_back(ListItem{});
    g_compare.position = TRACE_UNSET;
  } else {
    g_compare.backward = backward;
    if (!g_compare.items.empty()) {
      // The stored traces are the ones read on: either may have been unloaded
      // since the compare was set up.
      ANA_CheckLoaded(g_compare.second);
      ANA_CheckLoaded(g_compare.first);
      const std::int32_t current = g_compare.second->wantedCell ? *g_compare.second->wantedCell : TRACE_UNSET;
      const std::int64_t paired =
          current == TRACE_UNSET ? std::int64_t{TRACE_UNSET} : std::int64_t{current} - g_compare.offset;
      // A current record that pairs with no record of the range (or just
      // outside it) starts the compare afresh.
      const bool within = current != TRACE_UNSET && paired >= std::int64_t{g_compare.rangeFirst} - 1 &&
                          paired <= std::int64_t{g_compare.rangeLast} + 1;
      g_compare.position = within ? static_cast<std::int32_t>(paired) : TRACE_UNSET;
    }
  }

  // 7.
  TRACE_CompareStep();
  return 1;
}

void TRACE_CompareStep() {
  CompareState& c = g_compare;
  if (c.items.empty() || !c.first || !c.second) {
    Refuse("not setup");
    return;
  }
  TraceObject* const first = c.first;
  TraceObject* const second = c.second;
  if (first->stateFn) first->stateFn(first, nullptr);

  // The stretch: from the record after (before) the position to the end
  // (start) of the range.
  if (c.position == TRACE_UNSET) {
    // A compare started again in the other direction pairs the ends of the
    // traces that this direction starts from.
    if (!c.referenceGiven) c.reference = c.backward ? second->Last() : second->First();
    c.position = c.backward ? c.rangeLast + 1 : c.rangeFirst - 1;
    c.offset = c.backward ? c.reference - c.rangeLast : c.reference - c.rangeFirst;
  }
  const std::int64_t step = c.backward ? -1 : 1;
  const std::int64_t start = std::int64_t{c.position} + step;
  const std::int64_t bound = c.backward ? c.rangeFirst : c.rangeLast;
  const std::int64_t length = c.backward ? start - bound + 1 : bound - start + 1;
  const std::int64_t scale = length / 1024;
  WIN_SetProgress(0, kProgressText);

  if (c.offset == 0 && first->Root() == second->Root()) {
    WIN_SetProgress(0, nullptr);
    Refuse("comparing trace with itself");
    return;
  }

  const std::int64_t secondFirst = second->First();
  const std::int64_t secondLast = second->Last();
  const std::uint8_t exclusion = TRACE_RecordExclusionMask();
  const TraceReadFn readFirst = first->readFn;
  const TraceReadFn readSecond = second->readFn;
  const ListItem* const items = c.items.data();
  const std::int32_t tolerance = c.tolerance;
  const std::int64_t offset = c.offset;
  const bool backward = c.backward;

  TraceRecord a;
  TraceRecord b;
  TRACE_ClearRecord(a);
  TRACE_ClearRecord(b);
  Outcome outcome;
  std::int32_t mismatches = 0;
  std::int64_t position = start;
  for (; backward ? position >= bound : position <= bound; position += step) {
    const auto record = static_cast<std::int32_t>(position);
    readFirst(first, record, &a, kTraceReadAll);
    const std::int64_t other = position + offset;
    if (other < secondFirst || other > secondLast) {
      outcome.found = true;
      outcome.fixed = "out of border";
      outcome.item = nullptr;
      break;
    }
    readSecond(second, static_cast<std::int32_t>(other), &b, kTraceReadAll);
    const bool excludedA = (a.control[0] & exclusion) != 0;
    const bool excludedB = (b.control[0] & exclusion) != 0;
    if (excludedA != excludedB) {
      outcome.fixed = "run";
      outcome.item = nullptr;
      ++mismatches;
    } else if (!excludedA) {
      const ListItem* differing = nullptr;
      for (const ListItem* item = items; !IsEnd(*item); ++item)
        if (item->differs && item->differs(a, *item, b, second) != 0) {
          differing = item;
          break;
        }
      if (differing) {
        outcome.fixed = nullptr;
        outcome.item = differing;
        ++mismatches;
      } else if (mismatches > 0) {
        --mismatches;
      }
    }
    if (mismatches > tolerance) {
      outcome.found = true;
      break;
    }
    if ((other & 1023) == 0) {
      const std::int64_t covered = backward ? start - position : position - start;
      if (scale > 0) WIN_SetProgress(static_cast<int>(covered / 1024 * 100 / scale), kProgressText);
      if (WIN_CheckBreak()) {
        c.position = record;
        WIN_SetProgress(0, nullptr);
        WIN_ErrInterrupted();
        WIN_Error(nullptr);
      }
    }
  }
  WIN_SetProgress(0, nullptr);
  c.position = outcome.found ? static_cast<std::int32_t>(position) : TRACE_UNSET;
  if (outcome.found) ZEV_FoundFlag() = 1;

  // The report.
  std::string text;
  if (outcome.found) {
    text = "difference ";
    text += outcome.item ? ItemHeader(*outcome.item) : std::string(outcome.fixed);
  } else {
    text = "no difference";
  }
  text += " found in (";
  AppendRecord(text, start);
  text += ")--(";
  AppendRecord(text, bound);
  text += ")/";
  AppendRecord(text, start + c.offset);
  if (second->role == kTraceRoleFile) text += " with file";
  if (outcome.found) {
    text += " at ";
    AppendRecord(text, c.position);
    text += '/';
    AppendRecord(text, std::int64_t{c.position} + c.offset);
  }
  if (text.size() > kReportMax) text.resize(kReportMax);
  WIN_Message(text);

  // The difference becomes the second trace's current record (none after
  // no difference), and every tracking window follows it.
  const std::int64_t current = std::int64_t{c.position} + c.offset;
  TRACE_SeekRecord(second, outcome.found ? static_cast<std::int32_t>(current) : TRACE_UNSET);
  WIN_ClearInputFocus();
}
