// PERF.View and the profile services of the performance analyser.
#include "trace/perf/perfview.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "symbols/sympath.h"
#include "trace/perf/perf.h"
#include "trace/perf/perflist.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kViewId = 0x56494557u;  // "VIEW"
constexpr int kLabelWidth = 11;
constexpr int kLines = 11;
constexpr int kRangeWidth = 22;

// The index is the body line: PERF_DrawView writes each value with PutValue under the same number,
// so the two must be kept in the same order. Each label is exactly kLabelWidth characters long,
// which keeps the separator column straight.
constexpr const char* kLabels[kLines] = {
    " symbolname", "       time", "  watchtime", "      ratio", "    average", "     dratio",
    "   daverage", "       hits", "     entrys", "    address", "breakpoints",
};

struct ViewWindow {
  bool track = false;
  bool addressGiven = false;
  AddressValue address{};
};
struct ViewEntry {
  const WindowRecord* window;
  // Held on the heap so that a ViewWindow pointer stays valid when the vector moves its elements.
  std::unique_ptr<ViewWindow> view;
};
std::vector<ViewEntry> g_views;
void ViewReset() { g_views.clear(); }
KvnResetRegistration g_viewReset(ViewReset);

ViewWindow* ViewOf(const WindowRecord& w) {
  for (ViewEntry& e : g_views)
    if (e.window == &w) return e.view.get();
  return nullptr;
}

void CloseView(WindowRecord& w) {
  g_views.erase(std::remove_if(g_views.begin(), g_views.end(), [&](const ViewEntry& e) { return e.window == &w; }),
                g_views.end());
}

// Carries the option from the parser callback to PERF_CmdView, which clears it before parsing and
// copies it into the view afterwards.
bool TrackOption = false;
int SetTrack(std::uintptr_t) {
  TrackOption = true;
  return 1;
}
CommandEntry g_viewOptions[] = {
    {kCmdOption, "T", "TRACK", " Track   ", 0, &SetTrack, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The entry of the table (display order) whose range holds the address; -1.
int EntryHolding(const PerfState& st, std::uint32_t address) {
  for (int p = 0; p < st.count && static_cast<std::size_t>(p) < st.displayOrder.size(); ++p) {
    const int index = st.displayOrder[static_cast<std::size_t>(p)];
    if (index < 0 || index >= st.count) continue;
    const PerfEntry& e = st.entries[static_cast<std::size_t>(index)];
    // Both ends are inclusive: a range 0x1000 to 0x10ff holds 0x10ff but not 0x1100. If ranges
    // overlap, the entry displayed first wins. Only the offset is compared, not the access class.
    if (e.HasRange() && address >= e.start && address <= e.end) return index;
  }
  return -1;
}

void PutValue(int line, const std::string& text) {
  WIN_GoTo(0, line);
  WIN_PutString(text.c_str());
  // Clearing the rest of the line removes what a longer earlier value left behind; an empty text
  // therefore blanks the line.
  WIN_ClearToEol(WIN_Cell(' ', kAttrBody));
}

std::string TimeText(std::int64_t time) {
  char text[32] = {};
  const int n = FMT_Time(text, time);
  // A negative length from the formatter becomes an empty text instead of a huge size.
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

std::string PercentText(std::int32_t value) {
  char text[16] = {};
  FMT_Percent(text, value);
  return std::string(text, 8);
}

}  // namespace

int PERF_ViewEntry(bool track, const AddressValue& address) {
  const PerfState* st = PERF_GetState();
  if (!st) return -1;
  // When tracking, the selected entry decides and the address is ignored. The caller still has to
  // check the result against count.
  if (track) return PERF_SelectedEntry();
  return EntryHolding(*st, address.offset);
}

int PERF_DrawView(WindowRecord& w) {
  ViewWindow* view = ViewOf(w);
  if (!view) return 0;
  WIN_SetCurrent(&w);
  if (!PERF_GetState()) {
    // The full redraw stays requested, so the window is painted completely once a state exists
    // again.
    w.redraw |= kRedrawFull;
    return 0;
  }
  if (PERF_EvaluateForWindow() == -1) return 1;
  // Fetched only after the evaluation, since a pointer taken earlier would dangle if the state had
  // been replaced meanwhile.
  const PerfState* st = PERF_GetState();
  if (!st) return 0;
  // The labels and the header.
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', kLabelWidth);
  WIN_PutCell(WIN_Cell(kGlyphSeparator, kAttrTitle));
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("values ");
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrHeader);
  for (int line = 0; line < kLines; ++line) {
    WIN_GoTo(0, line);
    WIN_PutString(kLabels[line]);
    WIN_PutCell(kCellSeparator);
  }
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  const int index = PERF_ViewEntry(view->track, view->address);
  // With no matching entry, or one not yet measured, the labels stay and the whole body is
  // cleared, so values of an earlier entry do not linger.
  if (index < 0 || index >= st->count || st->entries[static_cast<std::size_t>(index)].state != kPerfMeasured) {
    WIN_GoTo(0, 0);
    WIN_ClearToEnd();
    return 1;
  }
  const PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
  PutValue(0, e.displayName);
  PutValue(1, TimeText(e.time));
  PutValue(2, TimeText(e.watchTime));
  PutValue(3, PercentText(e.ratio));
  PutValue(4, "");
  PutValue(5, PercentText(e.dratio));
  PutValue(6, "");
  PutValue(7, std::to_string(e.hits) + ".");
  // Entry counts are shown only for entries with an entrySize; otherwise the line is blank rather
  // than a misleading zero.
  PutValue(8, e.entrySize != 0 ? std::to_string(e.entrys) + "." : std::string());
  std::string address;
  // For this access value the start is printed as a plain number, so 32 appears as 0x20, without a
  // range.
  if (e.startAccess == 1) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(e.start));
    address = text;
  } else if (e.HasRange()) {
    char text[96] = {};
    const AddressValue start{e.start, e.startAccess}, end{e.end, e.endAccess};
    const int n = EMU_FormatAddressRange(text, &start, &end);
    address.assign(text, static_cast<std::size_t>(std::max(n, 0)));
  }
  PutValue(9, address);
  PutValue(10, "");
  return 1;
}

void PERF_ViewTick(WindowRecord& w) {
  const PerfSettings& s = PERF_Settings();
  if (PERF_GetState()) PERF_Update();
  // In Level and Flags mode, bit 0x400 set by PERF_SetModeAndMethod asks for a full redraw;
  // otherwise a partial one is enough.
  const bool full = (s.mode == PerfMode::Level || s.mode == PerfMode::Flags) && (s.updateFlags & 0x400);
  w.redraw |= full ? kRedrawFull : kRedrawPartial;
}

int PERF_CmdView(std::uintptr_t) {
  TrackOption = false;
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  bool given = false;
  AddressValue address{};
  // A slash here means that options follow directly, so no address is parsed.
  if (text && !CBF_AtEnd() && text[CBF_ParseCursor()] != '/') {
    const std::size_t from = CBF_ParseCursor();
    const int kind = CBF_GetAddressArgument(kParAddress | kParAddressRange | kAdrSimple | kAdrProgram | kAdrOption);
    if (kind != static_cast<int>(kParEmpty)) {
      address = EMU_ResultAddress(0);
      given = true;
      // A symbol names its start.
      std::string word(CBF_ParseText() + from, CBF_ParseCursor() - from);
      while (!word.empty() && word.back() == ' ') word.pop_back();
      if (const SymbolRecord* s = SYM_ResolveSymbolPath(word.c_str()); s && s->end >= s->start)
        address = AddressValue{s->start, s->access};
    }
  }
  CBF_Options(g_viewOptions);
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Recreate(kDefTextPane, kLabelWidth + 1, 2, kLabelWidth + 1, 1, 0, kViewId);
  if (!w) return 1;
  // The window record may be one that already had a view. ViewOf returns the first match, so a
  // leftover entry would hide the new settings.
  g_views.erase(std::remove_if(g_views.begin(), g_views.end(), [&](const ViewEntry& e) { return e.window == w; }),
                g_views.end());
  g_views.push_back(ViewEntry{w, std::make_unique<ViewWindow>()});
  ViewWindow& view = *g_views.back().view;
  view.track = TrackOption;
  view.addressGiven = given;
  view.address = address;
  w->ownerTag = kViewId;
  w->draw = &PERF_DrawView;
  w->update = &PERF_ViewTick;
  w->close = &CloseView;
  w->helpKey = kHelpKeyPerfView;
  // Gives 22 columns, and with 11 for the label and 1 for the separator a requested width of 34.
  w->contentWidth = std::max(20, kRangeWidth);
  w->contentHeight = kLines;
  w->requestedWidth = kLabelWidth + 1 + w->contentWidth;
  w->requestedHeight = kLines;
  w->redraw |= kRedrawFull;
  WIN_Open();
  return 1;
}

// ---- Profile services ---------------------------------------------------------------------

int PERF_ProfileCheck(const AddressValue* addresses, int n) {
  const PerfState* st = PERF_GetState();
  if (!st) return 0;
  // An empty list counts as covered, provided that a state exists.
  if (n < 1) return 1;
  for (int i = 0; i < n; ++i)
    if (EntryHolding(*st, addresses[i].offset) < 0) return 0;
  return 1;
}

// Evaluates first, then fills in what it can. It returns 1 if every address has a measured entry
// and -1 otherwise, even though other results may have been written.
int PERF_ProfileRead(const AddressValue* addresses, int n, std::int64_t* times, std::int64_t* watchTime) {
  if (!PERF_GetState()) return -1;
  PERF_Evaluate();
  const PerfState* st = PERF_GetState();
  if (!st) return -1;
  if (n <= 0) return 1;
  int result = 1;
  for (int i = 0; i < n; ++i) {
    const int index = EntryHolding(*st, addresses[i].offset);
    if (index < 0) {
      // The times slot for this address is left untouched, so the caller should preset it.
      result = -1;
      continue;
    }
    const PerfEntry& e = st->entries[static_cast<std::size_t>(index)];
    if (times) times[i] = e.accumulatedTime;
    // There is one watch time for the whole call, so the last address found determines it.
    if (watchTime) *watchTime = e.watchTime;
    if (e.state != kPerfMeasured) result = -1;
  }
  return result;
}
