// The interval-histogram window and the duration and distance commands.
#include "trace/stat/statdurationwin.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emuvalue.h"
#include "trace/display/listwin.h"
#include "trace/stat/statduration.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/statwindow.h"
#include "window/scr.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kDisplayIntervalMs = 1000;
constexpr std::uint32_t kAttrBusy = 0xCE00;
constexpr std::uint32_t kAttrDone = 0xC400;
// This must match the result with which STAT_RunIntervalAnalysis asks for another call. The draw
// takes any other value as the end of the walk and shows it as an error unless it is 0.
constexpr int kSliceAgain = 2048;
constexpr int kStatusLine = 0;
constexpr int kHeadingLine = 1;
constexpr int kAverageColumn = 34;
constexpr int kCountColumn = 13;
constexpr int kRatioColumn = 38;

// What an interval window keeps beside its WindowRecord. A nonzero error is the result that ended
// the last walk; it stays on the status line until a restart clears it.
struct IntervalWindow {
  IntervalAnalysis analysis;
  std::uint32_t nextDisplay = 0;
  int error = 0;
};

StatWindowExtras<IntervalWindow>& Windows() {
  static StatWindowExtras<IntervalWindow> windows;
  return windows;
}

WindowRecord* EventWindow() { return WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current(); }
// *w is set even when the result is null, so callers must test the returned pointer, not *w. Null
// means no window at all or one without interval data.
IntervalWindow* EventExtra(WindowRecord** w) {
  *w = EventWindow();
  return *w ? Windows().Of(**w) : nullptr;
}

int BtnSetup(std::uintptr_t) {
  WindowRecord* w = nullptr;
  IntervalWindow* iw = EventExtra(&w);
  if (!iw) return 0;
  return WIN_ExecWindowCommand((TRACE_SlotMethodName(iw->analysis.slot) + ".state").c_str());
}

constexpr CommandEntry Btn(const char* label, CommandHandler handler, std::uintptr_t value = 0) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, value, handler, nullptr};
}

// The value column lets one handler serve two buttons: 1 zooms in or moves up, 0 does the
// opposite. The all-zero entry closes the table.
CommandEntry g_buttons[] = {
    Btn("[:aconfig]Setup...", &BtnSetup),
    Btn("[:aprofile]Chart", &STAT_IntervalChart),
    Btn("[:zoominx]Zoom", &STAT_IntervalZoom, 1),
    Btn("[:zoomoutx]Zoom", &STAT_IntervalZoom, 0),
    Btn("[:uppage]Move", &STAT_IntervalMove, 1),
    Btn("[:downpage]Move", &STAT_IntervalMove, 0),
    Btn("[:init]Init", &STAT_IntervalInit),
    CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// After the title, the three rows that the selected bin enables.
CommandEntry g_menu[] = {
    CommandEntry{kPopupTitle, nullptr, nullptr, "Statistic", 0, nullptr, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List first", 0, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List last", 1, &STAT_ListAtSelection, nullptr},
    CommandEntry{kPopupItem, nullptr, nullptr, "[:alist]List max", 2, &STAT_ListAtSelection, nullptr},
    CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The window events: the menu about to open, a line selected, the pointer
// resting on a line (its tool tip), a double click, activation.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvRest = 3;
constexpr int kEvOpen = 4;
constexpr int kEvActivated = 6;
constexpr int kEvDeactivated = 7;

void PutTime(std::int64_t time) {
  char b[24];
  WIN_PutText(b, FMT_TimeWithUnit(b, time, true));
}

void DrawHeading(WindowRecord& w, const IntervalAnalysis& a) {
  WIN_SelectArea(kAreaRaw);
  // Header rows are counted from bufferTop - headerLines. With both at 2, for example, the status
  // goes to row 0 and the heading to row 1.
  WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("      up to ");
  // Counts are right-aligned in 20 cells from column 13, so they end at column 32. This
  // ten-character text starts at 23 and ends at the same column.
  WIN_SetColumn(kCountColumn + 10);
  WIN_PutString("count     ");
  WIN_SetColumn(kRatioColumn);
  WIN_PutString("ratio   ");
  WIN_SetColumn(kIntervalBarColumn);
  char labels[64] = {};
  // The scale takes the same width of 50 and the same logScale as the bars in DrawBins; if they
  // differ, the labels no longer fit the bars.
  FMT_PercentBarScale(nullptr, labels, w, 50, a.logScale);
  WIN_PutString(labels);
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
}

void DrawStatus(WindowRecord& w, const IntervalWindow& iw) {
  const IntervalAnalysis& a = iw.analysis;
  const IntervalHistogram& h = a.histogram;
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  const std::uint32_t attribute = a.busy ? kAttrBusy : kAttrDone;
  WIN_SetAttribute(attribute);
  char b[32];
  WIN_PutString("samples: ");
  WIN_PutText(b, FMT_DecMark(b, static_cast<std::uint32_t>(std::max(h.sampleCount, 0))));
  // Without samples there is nothing to divide by, and the minimum and maximum have no meaning, so
  // this part of the line stays blank.
  if (h.sampleCount > 0) {
    WIN_SetColumn(kAverageColumn);
    WIN_PutString("avr:");
    PutTime(h.valueSum / h.sampleCount);
    WIN_PutString("  min:");
    PutTime(h.valueMin);
    WIN_PutString("  max:");
    PutTime(h.valueMax);
  }
  if (a.accumulate) WIN_PutString("  ACCUMULATE");
  if (iw.error != 0) {
    WIN_PutString("  error ");
    WIN_PutText(b, FMT_SignedDec(b, iw.error));
  }
  // Clearing comes before the progress or state is drawn at column 89 (101 - 12). The other way
  // round it would wipe that text.
  WIN_ClearToEol(WIN_Cell(' ', attribute));
  WIN_GoTo(kIntervalContentWidth - 12, w.bufferTop - w.headerLines + kStatusLine);
  if (a.busy)
    STAT_ShowProgress(a.Object(), a.nextRecord, a.firstRecord, a.lastRecord);
  else
    STAT_DrawObjectState(a.Object(), false, 0);
}

void DrawBins(WindowRecord& w, const IntervalAnalysis& a) {
  const IntervalHistogram& h = a.histogram;
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrDone);
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = std::min(WIN_Cursor().lastLine, h.binCount + 1);
  for (int i = first; i <= last; ++i) {
    WIN_GoTo(0, i);
    const __int128 bound = static_cast<__int128>(h.rangeStart) + static_cast<__int128>(i) * h.binWidth;
    PutTime(static_cast<std::int64_t>(std::clamp<__int128>(bound, INT64_MIN, INT64_MAX)));
    WIN_SetColumn(11);
    if (i == 0) WIN_PutString("<");
    if (i == h.binCount + 1) WIN_PutString(">           ");
    const HistoBin& bin = h.bins[static_cast<std::size_t>(i)];
    char b[32];
    WIN_SetColumn(kCountColumn);
    const int n = FMT_SignedDecWide(b, static_cast<std::int64_t>(bin.count));
    WIN_PrintRepeated(' ', std::max(20 - n, 0));
    WIN_PutText(b, n);
    if (h.sampleCount > 0) {
      // The ratio is scaled so that 100000 is the whole: 1 of 8 samples gives 12500. Multiplying
      // before the integer division keeps the fraction.
      std::int32_t ratio = static_cast<std::int32_t>(bin.count * 100000 / static_cast<std::uint64_t>(h.sampleCount));
      // A share too small for the scale, such as 1 of 200000, divides to 0. The -1 keeps it
      // distinct from an empty bin in both the percent text and the bar.
      if (ratio == 0 && bin.count != 0) ratio = -1;
      WIN_SetColumn(kRatioColumn);
      WIN_PutText(b, FMT_Percent(b, ratio));
      WIN_SetColumn(kIntervalBarColumn);
      WIN_DrawPercentBar(w, ratio, 50, 50, a.logScale);
    }
    WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
  }
}

// A time value argument; false when there is none.
bool TimeArg(std::int64_t* out) {
  const int kind = CBF_GetAddressArgument(kParTime | kParIntKinds | kAdrEmpty | kAdrOption);
  // *out is left alone when the argument is empty, so the caller's default stays in force.
  if (kind == static_cast<int>(kParEmpty)) return false;
  *out = static_cast<std::int64_t>(CBF_ArgResult().value);
  return true;
}

// Accepts an address or a plain number. A number gives its low 32 bits as the first member of the
// address, with 0 as the second.
AddressValue AddressArg() {
  const int kind = CBF_GetAddressArgument(kParAddress | kParIntKinds | kAdrProgram);
  if (kind == static_cast<int>(kParAddress)) return EMU_ResultAddress();
  return AddressValue{static_cast<std::uint32_t>(CBF_ArgResult().value), 0};
}

StatCommand CommandOf(int kind) {
  switch (kind) {
    case kIntervalDistance: return StatCommand::Distance;
    case kIntervalAddressDuration: return StatCommand::AddressDuration;
    case kIntervalAddressDistance: return StatCommand::AddressDistance;
    default: return StatCommand::Duration;
  }
}

}  // namespace

// Returns 1 for a handled event, even if there was nothing to do, and 0 for an unknown event or a
// window without interval data. The selection is reached by reference: kEvSelect fills it, and the
// menu and the double click read it.
int STAT_IntervalEvent(WindowRecord& window, int event) {
  IntervalWindow* iw = Windows().Of(window);
  if (!iw) return 0;
  IntervalAnalysis& a = iw->analysis;
  StatSelection& sel = STAT_Selection();
  switch (event) {
    case kEvMenu: {
      // kEvSelect sets the three records together, so maxRecord also tells whether there is a
      // first record to list.
      const bool first = sel.maxRecord != TRACE_UNSET;
      const bool last = sel.lastRecord != TRACE_UNSET;
      const bool enabled[3] = {first, last, first};
      for (int i = 0; i < 3; ++i) {
        // Index i + 1 skips the title row. The table is shared by all interval windows, so the
        // flags are set both ways each time instead of only being added.
        CommandEntry& row = g_menu[i + 1];
        row.flags = enabled[i] ? (row.flags & ~kPopupDisabled) : (row.flags | kPopupDisabled);
      }
      return 1;
    }
    case kEvSelect: {
      if (TraceObject* o = a.Object()) TRACE_PollMethod(o);
      const int line = WIN_Pointer().contentLine;
      // A click outside the bins returns before the selection is touched, so the earlier one
      // remains.
      if (line < 0 || line > a.histogram.binCount + 1 ||
          static_cast<std::size_t>(line) >= a.histogram.bins.size())
        return 1;
      // Clearing first means that an empty bin does not keep the records of the bin selected
      // before it.
      sel = StatSelection{};
      const HistoBin& bin = a.histogram.bins[static_cast<std::size_t>(line)];
      if (bin.maxRecord != TRACE_UNSET) {
        sel.firstRecord = bin.lowRecord;
        sel.maxRecord = bin.maxRecord;
        sel.lastRecord = bin.latestRecord;
      }
      WIN_SetInputFocus(window);
      return 1;
    }
    case kEvRest: {
      const int line = WIN_Pointer().contentLine;
      const std::string tip = STAT_HistoTip(a.histogram, line);
      if (!tip.empty()) WIN_SetPending(window, tip, 0, std::max(window.contentWidth - 1, 0), line, 0, line);
      return 1;
    }
    case kEvOpen:
      if (sel.firstRecord != TRACE_UNSET) STAT_ListAtSelection(0);
      return 1;
    case kEvActivated:
      if (TraceObject* o = a.Object()) TRACE_PollMethod(o);
      return 1;
    case kEvDeactivated:
      if (TraceObject* o = a.Object()) TRACE_RequestMethodRefresh(o);
      return 1;
    default:
      return 0;
  }
}

IntervalAnalysis* STAT_IntervalOf(const WindowRecord& window) {
  IntervalWindow* iw = Windows().Of(window);
  return iw ? &iw->analysis : nullptr;
}

// Arguments are taken in the order they are typed: addresses, start, width, then options.
// STAT_BeginOptions has to come before STAT_ParseOptions, and the option values are read only
// after parsing.
int STAT_CmdInterval(std::uintptr_t value) {
  const int kind = static_cast<int>(value);
  STAT_BeginOptions(CommandOf(kind));
  IntervalAnalysis a;
  if (kind == kIntervalAddressDuration || kind == kIntervalAddressDistance) {
    a.startAddress = AddressArg();
    // The distance kind takes a single address and uses it as both start and stop, so an interval
    // runs between two hits of that address.
    a.stopAddress = kind == kIntervalAddressDuration ? AddressArg() : a.startAddress;
  }
  std::int64_t start = 0, width = kHistoDefaultWidth;
  const bool hasStart = TimeArg(&start);
  // The width is positional and only looked for after a start. A single time is therefore the
  // start, and the width keeps its default.
  const bool hasWidth = hasStart && TimeArg(&width);
  STAT_ParseOptions(CommandOf(kind));
  CBF_EndOfArgs();
  const StatOptions& o = STAT_Options();
  a.slot = TRACE_CurrentSlot;
  a.accumulate = o.accumulate != 0;
  a.logScale = o.logScale != 0;
  a.incremental = o.incremental != 0;
  STAT_SetIntervalKind(a, kind, o.edgePair);
  a.filterA = o.filter;
  a.filterB = o.filterB;
  a.histogram.binCount = std::clamp(o.bucketCount, 1, kStatMaxBuckets);
  a.histogram.rangeStart = start;
  // A zero or negative width falls back to the default, since bins need a positive width to
  // advance.
  a.histogram.binWidth = width > 0 ? width : kHistoDefaultWidth;
  // Any typed start fixes the range; the histogram may choose its own only when none was given.
  a.histogram.autoRange = !hasStart && !hasWidth;
  STAT_OpenIntervalWindow(a);
  return 1;
}

// The analysis is copied into the window's own data, so the caller may pass a local, as
// STAT_CmdInterval does. The trace object may be null; the window is still made.
WindowRecord* STAT_OpenIntervalWindow(const IntervalAnalysis& analysis) {
  TraceObject* object = analysis.Object();
  if (object && object->stateFn) object->stateFn(object, nullptr);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, 0, 2, 0, 2, 0);
  if (!w) return nullptr;
  w->draw = &STAT_IntervalWindowDraw;
  w->close = &STAT_CloseIntervalWindow;
  w->update = &STAT_UpdateHook;
  w->helpKey = kHelpKeyTraceStatistic;
  w->buttonTable = g_buttons;
  w->elementCommand = &STAT_IntervalEvent;
  w->localTables[0] = g_menu;
  StatWindowState& s = STAT_MakeWindowState(*w);
  IntervalWindow& iw = Windows().Make(*w);
  iw.analysis = analysis;
  s.slot = analysis.slot;
  s.incremental = analysis.incremental;
  iw.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  w->contentWidth = kIntervalContentWidth;
  // Two lines more than there are bins, for the values below and above the range: 100 bins give
  // 102 lines.
  w->contentHeight = analysis.histogram.binCount + 2;
  w->requestedWidth = kIntervalContentWidth;
  // The reset works on the window's copy and so has to follow the assignment above. It drops any
  // counts the caller's analysis brought along.
  STAT_IntervalReset(iw.analysis, true);
  w->redraw |= kRedrawFull;
  DrawHeading(*w, iw.analysis);
  TRACE_SetWindowState(*w, object);
  WIN_Open();
  return w;
}

void STAT_CloseIntervalWindow(WindowRecord& window) {
  Windows().Forget(window);
  STAT_ReleaseWindowState(window);
}

// Each call does at most one step, either a reset or one slice of the walk, and then paints the
// counts so far. kStatDrawAgain asks for the next call, which keeps a long trace from blocking the
// window.
int STAT_IntervalWindowDraw(WindowRecord& w) {
  StatWindowState* s = STAT_WindowStateOf(w);
  IntervalWindow* iw = Windows().Of(w);
  if (!s || !iw) return kStatDrawNotReady;
  IntervalAnalysis& a = iw->analysis;
  WIN_SetCurrent(&w);
  // This return comes before the restart flag is cleared, so a restart requested while the data is
  // not ready stays pending.
  if (STAT_CheckDataReady(a.Object(), w, 0, kStatusLine) != 0) return kStatDrawNotReady;
  w.redraw &= ~kStatUpdateAgain;
  DrawHeading(w, a);
  int result = kStatDrawDone;
  const TraceObject* o = a.Object();
  // The record range is compared with the one seen at the last reset, and only while no walk is
  // running; a trace that grows during a walk is measured again once the walk has ended.
  const bool changed = o && !a.busy && (o->First() != a.seenFirst || o->Last() != a.seenLast);
  if ((w.redraw & kStatUpdateRestart) || changed) {
    // A changed trace: measured again, the counts kept when accumulating.
    w.redraw &= ~kStatUpdateRestart;
    STAT_IntervalReset(a, !a.accumulate);
    iw->error = 0;
    iw->nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
    result = kStatDrawAgain;
  } else if (a.busy && iw->error == 0) {
    const int rc = STAT_RunIntervalAnalysis(a);
    if (rc == kSliceAgain) {
      result = kStatDrawAgain;
    } else {
      // Anything but 2048 ends the walk: 0 means done, another value is kept as the error. With
      // busy false no further slice runs until a reset.
      a.busy = false;
      iw->error = rc;
    }
  }
  s->busy = s->processing = a.busy;
  DrawStatus(w, *iw);
  DrawBins(w, a);
  return result;
}

int STAT_IntervalChart(std::uintptr_t) {
  WindowRecord* w = nullptr;
  IntervalWindow* iw = EventExtra(&w);
  if (!iw) return 0;
  const std::string line = STAT_IntervalChartCommand(iw->analysis, TRACE_SlotMethodName(iw->analysis.slot));
  // The address kinds have no chart command; the button then counts as handled and nothing is
  // executed.
  if (line.empty()) return 1;
  return CBF_Execute(line.c_str());
}

namespace {
// Samples already counted cannot be sorted into new bins, so the counts are cleared, even when
// accumulating, and the trace is walked again.
int Changed(WindowRecord* w, IntervalWindow* iw) {
  STAT_IntervalReset(iw->analysis, true);
  w->redraw |= kRedrawFull | kStatUpdateAgain;
  return 1;
}
}  // namespace

int STAT_IntervalZoom(std::uintptr_t in) {
  WindowRecord* w = nullptr;
  IntervalWindow* iw = EventExtra(&w);
  if (!iw) return 0;
  STAT_HistoZoom(iw->analysis.histogram, in != 0);
  return Changed(w, iw);
}

int STAT_IntervalMove(std::uintptr_t up) {
  WindowRecord* w = nullptr;
  IntervalWindow* iw = EventExtra(&w);
  if (!iw) return 0;
  STAT_HistoMove(iw->analysis.histogram, up != 0);
  return Changed(w, iw);
}

// Measures again with the present range and bin width, unlike Zoom and Move, which alter the
// histogram first.
int STAT_IntervalInit(std::uintptr_t) {
  WindowRecord* w = nullptr;
  IntervalWindow* iw = EventExtra(&w);
  if (!iw) return 0;
  return Changed(w, iw);
}

std::string STAT_IntervalTip(const WindowRecord& window, int line) {
  const IntervalAnalysis* a = STAT_IntervalOf(window);
  return a ? STAT_HistoTip(a->histogram, line) : std::string{};
}
