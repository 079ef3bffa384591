// Context tracking: the summary windows of the cache model (see
// trace/cts/ctscacheview.h).
#include "trace/cts/ctscacheview.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/softfloat.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuvalue.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsref.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Window events.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvDouble = 4;

constexpr std::uint32_t kAttrBusy = 0xC500;
constexpr std::uint32_t kAttrStatus = 0xC400;
constexpr std::uint32_t kAttrSubHeading = 0x7A00;
constexpr std::uint32_t kCellHeadingSeparator = 0xCC10;
constexpr std::uint32_t kCellLabelSeparator = 0xC410;
constexpr std::uint32_t kCellSubSeparator = 0x7A10;
// Widths of cells are given without the separator, so a standard column takes 12 places on the
// screen.
constexpr int kCell = 11;  // a column without its separator
constexpr int kStatusLine = 0;
constexpr int kHeadingLine = 1;

// One state for all summary windows: a selected line is not tied to the window it was selected in,
// which End and the menu commands have to allow for.
struct ViewGlobals {
  // Content line of the selection, -1 for none.
  int selection = -1;
  // Line of the last menu event in the cache view; CTS_CacheMenuCommand derives the unit from it
  // after the popup has closed.
  int menuLine = 0;
  // Windows whose last draw had no figures to show. The addresses serve as keys and are not
  // dereferenced.
  std::set<const WindowRecord*> invalid;
};
ViewGlobals g_view;
void ViewReset() { g_view = ViewGlobals{}; }
KvnResetRegistration g_viewReset(ViewReset);

// A background analysis exists. It changes the status field and the body colour, while the figures
// are still drawn.
bool Busy() { return CTS_BackgroundCell() != nullptr; }
std::uint32_t BodyAttribute() { return Busy() ? 0x2007E00u : 0x2000000u; }

// Stricter than the test of the statistics: the mode option must also be the cache mode, so
// switching the mode away empties the windows although the analysis still exists.
bool ResultsValid() {
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  return CTS_Options().mode == kCtsModeCache && a && a->cacheMode && CTS_State().active;
}

// ---- Cells ----------------------------------------------------------------------------------------

void Separator() { WIN_PutCell(kCellSeparator); }
void Blank(int width = kCell) {
  WIN_PrintRepeated(' ', width);
  Separator();
}
// Fills exactly the width plus a separator whatever the length, so the columns after it stay
// aligned. A text that is too long becomes asterisks, since a cut number would look like a valid
// smaller one.
void RightAligned(const char* text, int length, int width = kCell) {
  if (length > width) {
    WIN_PrintRepeated('*', width);
  } else {
    WIN_PrintRepeated(' ', width - length);
    WIN_PutText(text, length);
  }
  Separator();
}
void Count(std::uint32_t value) {
  WIN_PrintDec10(value);
  WIN_PrintDecimalMark();
  Separator();
}
// A signed figure in ten characters (asterisks when it needs more).
void Signed(std::int64_t value) {
  std::array<char, 32> b{};
  // The length includes the sign. Ten characters and the decimal mark fill the eleven of a
  // standard cell.
  const int n = FMT_SignedDecWide(b.data(), value);
  if (n > 10)
    WIN_PrintRepeated('*', 10);
  else {
    WIN_PrintRepeated(' ', 10 - n);
    WIN_PutText(b.data(), n);
  }
  WIN_PrintDecimalMark();
  Separator();
}
void Percent(std::int64_t share) {
  if (share == kCtsShareBlank) return Blank();
  WIN_PrintRepeated(' ', 3);
  // The print routine takes 32 bits, so large shares are capped. The lower bound of -1 keeps the
  // marker for a share that is not 0 but rounds to 0.
  WIN_PrintPercent(static_cast<std::int32_t>(std::clamp<std::int64_t>(share, -1, std::numeric_limits<std::int32_t>::max())));
  Separator();
}
// View and ViewBPU: blank when the count or its base is 0.
void Share(std::uint64_t count, std::uint64_t base) { Percent(CTS_StatShare(count, base, true)); }

// Cuts or pads the text to the width, so that a heading covers the same places as the cells under
// it.
void Heading(const char* text, int width = kCell) {
  const int n = static_cast<int>(std::strlen(text));
  WIN_PutText(text, std::min(n, width));
  if (n < width) WIN_PrintRepeated(' ', width - n);
  WIN_PutCell(kCellHeadingSeparator);
}

// ---- Window parts -----------------------------------------------------------------------------------

struct ViewLayout {
  // 0 means the view has no label column; the parts drawn left of the body are then skipped.
  int labelWidth;
  // Text above the label column; it may take labelWidth - 1 characters, as the last place belongs
  // to the separator.
  const char* corner;
  const char* const* headings;
  int headingCount;
  int rows;
};

void DrawStatus(WindowRecord& w, const ViewLayout& layout) {
  if (layout.labelWidth > 0) {
    WIN_SelectArea(kAreaRaw);
    // The raw area is addressed by window line, so the header line is counted back from the top of
    // the buffer.
    WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
    WIN_SetAttribute(Busy() ? kAttrBusy : kAttrStatus);
    WIN_PutString(Busy() ? " BUSY " : "      ");
    // The status text is six characters wide. The cache view's label column is filled by it, and
    // the BPU view's seven places need one more blank.
    WIN_PrintRepeated(' ', std::max(layout.labelWidth - 6, 0));
  }
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kStatusLine);
  WIN_SetAttribute(kAttrStatus);
  CTS_PrintPositionLine();
}

void DrawHeadings(WindowRecord& w, const ViewLayout& layout) {
  if (layout.labelWidth > 0) {
    WIN_SelectArea(kAreaRaw);
    WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
    WIN_SetAttribute(kAttrHeader);
    WIN_PutString(layout.corner);
    // Leaves the last place for the separator: "bus" in a column of 6 gets two blanks.
    WIN_PrintRepeated(' ', std::max(layout.labelWidth - 1 - static_cast<int>(std::strlen(layout.corner)), 0));
    WIN_PutCell(kCellHeadingSeparator);
  }
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kHeadingLine);
  WIN_SetAttribute(kAttrHeader);
  for (int i = 0; i < layout.headingCount; ++i) {
    const int n = static_cast<int>(std::strlen(layout.headings[i]));
    // A heading longer than a standard cell widens its column. "bytes/second" is padded to 15
    // characters in the table for that reason, matching the 15-wide cells of the bus view.
    Heading(layout.headings[i], std::max(n, kCell));
  }
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SetColumnScroll();
}

// Labels lie in their own area left of the body, so a row is drawn in two parts. An empty text
// still draws blanks and the separator.
void Label(int line, const char* text, int width) {
  if (width <= 0) return;
  WIN_SelectArea(kAreaLeftHeader);
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrStatus);
  const int n = static_cast<int>(std::strlen(text));
  WIN_PutText(text, std::min(n, width - 1));
  if (n < width - 1) WIN_PrintRepeated(' ', width - 1 - n);
  WIN_PutCell(kCellLabelSeparator);
}

void BeginRow(int line) {
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, line);
  WIN_SetAttribute(BodyAttribute());
}
// Blanks the rest of the line in the body colour, which removes leftovers of a longer earlier row.
void EndRow() { WIN_ClearToEol(BodyAttribute() | ' '); }

// Clears what a window showed: no results.
void ClearBody(WindowRecord& w, int labelWidth, int fromLine = 0) {
  // Clears at least one line, even for a content height of 0. The label area is cleared separately
  // because clearing to the end of a line in the body does not reach it.
  for (int line = fromLine; line < std::max(w.contentHeight, 1); ++line) {
    if (labelWidth > 0) {
      WIN_SelectArea(kAreaLeftHeader);
      WIN_GoTo(0, line);
      WIN_ClearToEol(' ');
    }
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, line);
    WIN_ClearToEol(' ');
  }
}

// Steps 1 and 2 of every draw: false (content invalid, nothing drawn) without
// results; else the statistics, the status line and the headings.
bool Begin(WindowRecord& w, const ViewLayout& layout, bool statusFirst = false) {
  WIN_SetCurrent(&w);
  if (!ResultsValid()) {
    // The stalls view asks for this, so its status line and headings appear even without results;
    // the other views stay empty.
    if (statusFirst) {
      DrawStatus(w, layout);
      DrawHeadings(w, layout);
    }
    g_view.invalid.insert(&w);
    ClearBody(w, layout.labelWidth);
    return false;
  }
  // The mark is removed on each successful start, so a window recovers by itself once results
  // exist again.
  g_view.invalid.erase(&w);
  // The statistics are shared and recomputed here, so a draw function must read CTS_Statistics
  // after Begin and not keep figures from an earlier draw.
  CTS_ComputeStatistics();
  DrawStatus(w, layout);
  DrawHeadings(w, layout);
  return true;
}

int End(WindowRecord& w) {
  // The selection is shown just in the window with the focus. Since the line number is shared,
  // other summary windows would otherwise highlight the same line.
  if (WIN_FocusWindow() == &w && g_view.selection >= 0 && g_view.selection < w.contentHeight)
    WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), g_view.selection);
  else
    WIN_EndSelection(w);
  return 1;
}

// ---- View -------------------------------------------------------------------------------------------

constexpr const char* kViewHeadings[] = {"unknown", "cached", "hits",       "misses",   "victims", "flushes",
                                         "copybacks", "writethrus", "nawrites", "reads", "writes",  "trashes"};
// The sixteen rows are two for each of eight units: counts, then shares.
constexpr ViewLayout kViewLayout{6, "cache", kViewHeadings, 12, 16};
constexpr const char* kViewLabels[] = {"   IC", "   DC", "   L2", "   L3", " ITLB", " DTLB", " TLB0", " TLB1"};
// Names used to build commands. The order must match kViewLabels and the arrays of CtsStatistics,
// since one unit index serves all three.
constexpr const char* kUnitNames[] = {"IC", "DC", "L2", "L3", "ITLB", "DTLB", "TLB0", "TLB1"};

// The order of the cells must follow kViewHeadings. A cache that does not exist still writes
// twelve blank cells, so the row keeps its separators.
void CacheCounts(const CtsCacheConfig& c) {
  if (c.sets == 0) {
    for (int i = 0; i < 12; ++i) Blank();
    return;
  }
  using C = CtsCacheCounter;
  Count(CTS_Count(c, C::Unknown));
  // The "cached" column has no counter of its own; it is the lookups that got a definite answer,
  // hit or miss.
  Count(CTS_Count(c, C::Hits) + CTS_Count(c, C::Misses));
  for (C k : {C::Hits, C::Misses, C::Victims, C::Flushes, C::Copybacks, C::Writethrus, C::Nawrites, C::Reads,
              C::Writes, C::Trashes})
    Count(CTS_Count(c, k));
}

void CachePercents(const CtsCacheConfig& c) {
  if (c.sets == 0) {
    for (int i = 0; i < 12; ++i) Blank();
    return;
  }
  using C = CtsCacheCounter;
  // Widened to 64 bits so that the sums below cannot wrap.
  const auto v = [&c](C k) { return std::uint64_t{CTS_Count(c, k)}; };
  const std::uint64_t cached = v(C::Hits) + v(C::Misses);
  // Two bases are in use: hits, misses and victims are shares of the cached accesses, the other
  // columns of all accesses. With 90 hits, 10 misses, 5 unknown and 20 reads the total is 125:
  // unknown shows 4 %, cached 80 % and hits 90 %.
  const std::uint64_t total =
      cached + v(C::Unknown) + v(C::Reads) + v(C::Writes) + v(C::Nawrites) + v(C::Trashes);
  Share(v(C::Unknown), total);
  Share(cached, total);
  Share(v(C::Hits), cached);
  Share(v(C::Misses), cached);
  Share(v(C::Victims), cached);
  // These two are measured against the total but stay blank when there were no cached accesses.
  for (C k : {C::Flushes, C::Copybacks}) {
    if (cached != 0)
      Share(v(k), total);
    else
      Blank();
  }
  for (C k : {C::Writethrus, C::Nawrites, C::Reads, C::Writes, C::Trashes}) Share(v(k), total);
}

void TlbCounts(const CtsTlbCounts& t) {
  if (t.config.entries == 0) {
    for (int i = 0; i < 12; ++i) Blank();
    return;
  }
  // The cells are printed in column order, not in array order: unknown first, and victims (4)
  // before flushes (3).
  const auto& c = t.counters;  // hits, misses, unknown, flushes, victims
  Count(c[2]);
  Count(c[0] + c[1]);
  Count(c[0]);
  Count(c[1]);
  Count(c[4]);
  Count(c[3]);
  // The six columns from copybacks to trashes have no TLB counter; blanks keep the row at twelve
  // cells.
  for (int i = 0; i < 6; ++i) Blank();
}

void TlbPercents(const CtsTlbCounts& t) {
  if (t.config.entries == 0) {
    for (int i = 0; i < 12; ++i) Blank();
    return;
  }
  const auto& c = t.counters;
  const std::uint64_t lookups = std::uint64_t{c[0]} + c[1];
  const std::uint64_t total = lookups + c[2];
  Share(c[2], total);
  // The "cached" column shows a count in the row above but no share for a TLB.
  Blank();
  Share(c[0], lookups);
  Share(c[1], lookups);
  // Victims relate to the lookups, flushes in the next cell to the lookups plus unknown.
  Share(c[4], lookups);
  Share(c[3], total);
  for (int i = 0; i < 6; ++i) Blank();
}

// ---- ViewBPU ----------------------------------------------------------------------------------------

constexpr const char* kBpuHeadings[] = {"unknown", "predictions", "misses", "matches", "fails"};
constexpr ViewLayout kBpuLayout{7, "unit", kBpuHeadings, 5, 10};
constexpr const char* kBpuLabels[] = {"  BTAC", "STATIC", "RSTACK"};

// ---- ViewStalls -------------------------------------------------------------------------------------

constexpr const char* kStallHeadings[] = {"total      ", "idles      ", "work       ", "stalls     ",
                                          "mstalls    ", "istalls    ", "fstalls    "};
// The label width of 0 gives this view no label column; its rows are told apart by their content
// alone.
constexpr ViewLayout kStallLayout{0, "", kStallHeadings, 7, 6};

// ---- ViewBus ----------------------------------------------------------------------------------------

constexpr const char* kBusHeadings[] = {"unknown    ", "read       ", "readseq    ", "readline   ", "write      ",
                                        "writeseq   ", "writeline  ", "writehalf  ", "bytes      ", "clocks     ",
                                        "bytes/second   ", "clocks/second  ", "used    "};
constexpr ViewLayout kBusLayout{6, "bus", kBusHeadings, 13, 4};

// ---- Toolbars and menus -----------------------------------------------------------------------------

constexpr CommandEntry Run(const char* command, const char* label) {
  return CommandEntry{kCmdCommand, command, nullptr, label, 0, nullptr, nullptr};
}
constexpr CommandEntry kSetup = Run("Trace", "Setup...");
constexpr CommandEntry kCts = Run("CTS", "CTS...");
constexpr CommandEntry kParams = Run("CTS.CACHE", "Params...");
// Carries a handler instead of a command text, because the button has to run two commands in turn.
constexpr CommandEntry kProcess{kCmdCommand, nullptr, nullptr, "Process", 0, &CTS_ProcessButton, nullptr};
// Ends both the toolbars and the popup menus below; a table without it would have no end mark.
constexpr CommandEntry kBarEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_viewBar[] = {kSetup, kCts, kParams, kProcess, Run("CTS.List", "List"),
                            Run("CTS.CACHE.ViewBPU", "BPU"), Run("CTS.CACHE.ViewStalls", "Stalls"),
                            Run("CTS.CACHE.ViewBus", "Bus"), kBarEnd};
CommandEntry g_bpuBar[] = {kSetup, kCts, kParams, kProcess, Run("CTS.PROfileChart.CACHE BTAC", "BTAC"),
                           Run("CTS.PROfileChart.CACHE STATIC", "STATIC"),
                           Run("CTS.PROfileChart.CACHE RSTACK", "RSTACK"), kBarEnd};
CommandEntry g_stallBar[] = {kSetup, kCts, kParams, kProcess, Run("CTS.List default list.stalls", "List"),
                             Run("CTS.PROfileChart.CACHE STALLS", "Stalls"), Run("CTS.PROfileChart.CACHE MIPS", "MIPS"),
                             kBarEnd};
CommandEntry g_busBar[] = {kSetup, kCts, kParams, kProcess, kBarEnd};

// The value is handed to the handler when the item is chosen. The numbers are the cases of
// CTS_CacheMenuCommand, so the two must be changed together.
constexpr CommandEntry Item(const char* label, std::uintptr_t value, CommandHandler handler = &CTS_CacheMenuCommand) {
  return CommandEntry{kPopupItem, nullptr, nullptr, label, value, handler, nullptr};
}
// TLB rows offer just the dump, as the list commands of the cache menu have no counterpart for
// them here.
CommandEntry g_tlbMenu[] = {{kPopupTitle, nullptr, nullptr, "CTS TLB", 0, nullptr, nullptr},
                            Item("[:cache]Dump", 4), kBarEnd};
CommandEntry g_cacheMenu[] = {{kPopupTitle, nullptr, nullptr, "CTS Cache", 0, nullptr, nullptr},
                              Item("[:cache]Dump", 4),
                              Item("[:cache]List", 5),
                              {kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
                              Item("[:ctscache]Sets", 1),
                              Item("[:ctscache]Addresses", 0),
                              Item("[:ctscache]Functions", 2),
                              Item("[:ctscache]Lines", 7),
                              Item("[:ctscache]Variables", 3),
                              Item("[:aprochart]Profile", 6),
                              kBarEnd};
CommandEntry g_busMenu[] = {{kPopupTitle, nullptr, nullptr, "CTS Cache Bus", 0, nullptr, nullptr},
                            Item("[:aprochart]Profile", 0, &CTS_BusProfileCommand), kBarEnd};

// Creates and sizes the window but does not open it. Callers add their event handler and menu
// first and then call WIN_Open; on null they open nothing.
WindowRecord* Define(int labelWidth, int width, int height, int (*draw)(WindowRecord&), CommandEntry* bar) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefTextPane, labelWidth, 3, labelWidth, 2, 0);
  if (!w) return nullptr;
  w->draw = draw;
  w->buttonTable = bar;
  w->contentWidth = width;
  w->contentHeight = height;
  return w;
}

// Gives -1 outside the window, so callers can treat it like a line before the first.
int PointedLine() {
  const WinPointer& p = WIN_Pointer();
  return p.outside ? -1 : p.contentLine;
}

}  // namespace

int& CTS_CacheViewSelection() { return g_view.selection; }
bool CTS_CacheViewInvalid(const WindowRecord& window) { return g_view.invalid.count(&window) != 0; }

void CTS_PrintPositionLine() {
  const CtsEngine& e = CTS_Engine();
  const CtsReference& r = CTS_Reference();
  std::array<char, 48> b{};
  // The record number lies above the low 16 bits and an index inside the record in the low 15.
  // Record -5 with index 3 prints as -5.3; an index of 0 is left out.
  auto position = [&b](std::int64_t p) {
    WIN_PutText(b.data(), FMT_SignedDecWide(b.data(), p >> 16));
    if (const auto index = static_cast<std::uint32_t>(p & 0x7FFF); index != 0) {
      WIN_PutChar('.');
      WIN_PutText(b.data(), FMT_Dec(b.data(), index));
    }
    WIN_PrintDecimalMark();
  };
  WIN_PutString("POS: ");
  position(e.position);
  if (r.set) {
    WIN_SetColumn(24);
    WIN_PutString("REF: ");
    position(r.position);
    WIN_SetColumn(48);
    WIN_PutString("C-R: ");
    // Both positions are reduced to records before the subtraction. For 10.1 against 8.9 this
    // gives 2, whereas shifting the difference would give 1.
    const std::int64_t records = (e.position >> 16) - (r.position >> 16);
    if (records > 0) WIN_PutChar('+');
    WIN_PutText(b.data(), FMT_SignedDecWideDot(b.data(), records));
    WIN_PutString("  ");
    // The time part needs both times; otherwise the line ends after the record distance.
    if (!TRACE_TimeIsUnset(e.time) && !TRACE_TimeIsUnset(r.time)) {
      const std::int64_t span = e.time - r.time;
      if (span > 0) WIN_PutChar('+');
      WIN_PutText(b.data(), FMT_TimeTrim(b.data(), span));
    }
  }
  // Also wipes the reference part that an earlier draw left behind once the reference is gone.
  WIN_ClearToEol(kAttrStatus | ' ');
}

int CTS_CmdCacheView(std::uintptr_t) {
  // The width is 12 columns of 11 characters plus a separator, 144 in all.
  WindowRecord* w = Define(kViewLayout.labelWidth, 144, 16, &CTS_DrawCacheView, g_viewBar);
  if (!w) return 1;
  w->elementCommand = &CTS_CacheViewEvent;
  // A starting value; the menu event replaces it according to the line pointed at.
  w->localTables[0] = g_cacheMenu;
  WIN_Open();
  return 1;
}
int CTS_CmdCacheViewBpu(std::uintptr_t) {
  if (WindowRecord* w = Define(kBpuLayout.labelWidth, 60, 10, &CTS_DrawCacheViewBpu, g_bpuBar)) {
    (void)w;
    WIN_Open();
  }
  return 1;
}
int CTS_CmdCacheViewStalls(std::uintptr_t) {
  if (WindowRecord* w = Define(0, 84, 6, &CTS_DrawCacheViewStalls, g_stallBar)) {
    (void)w;
    WIN_Open();
  }
  return 1;
}
int CTS_CmdCacheViewBus(std::uintptr_t) {
  // The width is ten standard columns (120), two of 15 plus separator (32) and the percentage of 8
  // plus separator (9), 161 in all.
  WindowRecord* w = Define(kBusLayout.labelWidth, 161, 4, &CTS_DrawCacheViewBus, g_busBar);
  if (!w) return 1;
  w->elementCommand = &CTS_BusViewEvent;
  w->localTables[0] = g_busMenu;
  WIN_Open();
  return 1;
}

int CTS_DrawCacheView(WindowRecord& w) {
  // Returns -1 for a draw without valid content; End returns 1 for a complete one.
  if (!Begin(w, kViewLayout)) return -1;
  const CtsStatistics& s = CTS_Statistics();
  for (int unit = 0; unit < 8; ++unit) {
    Label(2 * unit, kViewLabels[unit], kViewLayout.labelWidth);
    Label(2 * unit + 1, "", kViewLayout.labelWidth);
    BeginRow(2 * unit);
    if (unit < 4)
      CacheCounts(s.caches[static_cast<std::size_t>(unit)]);
    else
      TlbCounts(s.tlbs[static_cast<std::size_t>(unit - 4)]);
    EndRow();
    BeginRow(2 * unit + 1);
    if (unit < 4)
      CachePercents(s.caches[static_cast<std::size_t>(unit)]);
    else
      TlbPercents(s.tlbs[static_cast<std::size_t>(unit - 4)]);
    EndRow();
  }
  return End(w);
}

int CTS_DrawCacheViewBpu(WindowRecord& w) {
  if (!Begin(w, kBpuLayout)) return -1;
  const CtsStatistics& s = CTS_Statistics();
  // Taken plus not taken, added in 64 bits; it is the base for the share of predicted branches and
  // for the branch block below.
  const std::uint64_t branches = std::uint64_t{s.taken} + s.nottaken;
  for (int unit = 0; unit < 3; ++unit) {
    const CtsBpuCounts& b = s.bpus[static_cast<std::size_t>(unit)];
    const auto& c = b.counters;  // unknown, misses, matches, fails
    // Unknown outcomes are not counted as predictions, so they are added again where the share of
    // the unknown is computed.
    const std::uint64_t predictions = std::uint64_t{c[1]} + c[2] + c[3];
    Label(2 * unit, kBpuLabels[unit], kBpuLayout.labelWidth);
    Label(2 * unit + 1, "", kBpuLayout.labelWidth);
    BeginRow(2 * unit);
    if (b.config.entries == 0) {
      for (int i = 0; i < 5; ++i) Blank();
    } else {
      Count(c[0]);
      Count(static_cast<std::uint32_t>(predictions));
      Count(c[1]);
      Count(c[2]);
      Count(c[3]);
    }
    EndRow();
    BeginRow(2 * unit + 1);
    if (b.config.entries == 0) {
      for (int i = 0; i < 5; ++i) Blank();
    } else {
      Share(c[0], predictions + c[0]);
      // Measured against the executed branches, so it tells how much of the branch traffic this
      // unit predicted at all.
      Share(predictions, branches);
      Share(c[1], predictions);
      Share(c[2], predictions);
      Share(c[3], predictions);
    }
    EndRow();
  }
  // The lines of the branch block have no unit, but their label cells are drawn so that the
  // separator runs through.
  for (int line = 6; line < 10; ++line) Label(line, "", kBpuLayout.labelWidth);
  BeginRow(6);
  EndRow();
  // The branch block.
  BeginRow(7);
  WIN_SetAttribute(kAttrSubHeading);
  // The rows below start with a blank cell too, so this empty column keeps the headings over their
  // figures.
  WIN_PrintRepeated(' ', kCell);
  WIN_PutCell(kCellSubSeparator);
  for (const char* h : {"branches   ", "instrs     ", "taken      ", "nottaken   "}) {
    WIN_PutString(h);
    WIN_PutCell(kCellSubSeparator);
  }
  WIN_ClearToEol(kAttrSubHeading | ' ');
  BeginRow(8);
  Blank();
  Count(static_cast<std::uint32_t>(branches));
  Count(s.instrs);
  Count(s.taken);
  Count(s.nottaken);
  EndRow();
  BeginRow(9);
  Blank();
  // Branches relate to the instructions, while taken and nottaken in the same row relate to the
  // branches.
  Share(branches, s.instrs);
  Blank();
  Share(s.taken, branches);
  Share(s.nottaken, branches);
  EndRow();
  return End(w);
}

int CTS_DrawCacheViewStalls(WindowRecord& w) {
  if (!Begin(w, kStallLayout, true)) return -1;
  const std::uint64_t period = CTS_CoreClockPeriod();
  // The times in row 1 need the core clock. Without it the window is marked invalid again,
  // although Begin had removed the mark, and shows a message instead.
  if (period == 0) {
    g_view.invalid.insert(&w);
    ClearBody(w, 0);
    BeginRow(0);
    WIN_PutString("target clock unknown");
    EndRow();
    return -1;
  }
  const CtsStatistics& s = CTS_Statistics();
  const std::int64_t work = s.work;
  // Capped at half the range so that adding the 32-bit work count in the total cannot overflow.
  const std::int64_t idles = static_cast<std::int64_t>(std::min<std::uint64_t>(s.idles, INT64_MAX / 2));
  // What remains of the stalls after the istalls and fstalls. It is signed because the counters
  // can make it negative: 100 - 60 - 50 gives -10, where unsigned arithmetic would give a huge
  // number.
  const std::int64_t mstalls = std::int64_t{s.stalls} - s.istalls - s.fstalls;
  // The total is idles plus work; the stall columns do not add to it.
  const std::array<std::int64_t, 7> values{idles + work, idles, work, s.stalls, mstalls, s.istalls, s.fstalls};
  BeginRow(0);
  for (std::int64_t v : values) Signed(v);
  EndRow();
  BeginRow(1);
  std::array<char, 32> b{};
  for (std::int64_t v : values) {
    // Clocks times the 16.16 period, shifted back to whole time units. At 100 MHz the period is
    // 8388608, so 25 clocks give 3200 units, which is 250 ns. The amount is converted without its
    // sign, which is put back when the text is formatted.
    const auto time = static_cast<std::int64_t>(
        std::min<unsigned __int128>((static_cast<unsigned __int128>(v < 0 ? 0 : v) * period) >> 16, INT64_MAX));
    WIN_PutChar(' ');
    WIN_PutText(b.data(), FMT_Time(b.data(), v < 0 ? -time : time));
    Separator();
  }
  EndRow();
  BeginRow(2);
  const std::uint64_t total = static_cast<std::uint64_t>(values[0]);
  Blank();
  if (total != 0) {
    // Without blankZero a count of 0 appears as a share of 0 here, unlike in the cache and BPU
    // views.
    Percent(CTS_StatShare(static_cast<std::uint64_t>(idles), total));
    Percent(CTS_StatShare(static_cast<std::uint64_t>(work), total));
  } else {
    Blank();
    Blank();
  }
  for (std::size_t i = 3; i < values.size(); ++i) {
    // Stalls are shares of the work clocks, not of the total; a negative remainder has no share
    // and stays blank.
    if (work != 0 && values[i] >= 0)
      Percent(CTS_StatShare(static_cast<std::uint64_t>(values[i]), static_cast<std::uint64_t>(work)));
    else
      Blank();
  }
  EndRow();
  BeginRow(3);
  Blank();
  // Gaps stand under the idles column and instructions under the work column.
  Count(s.gaps);
  Count(s.instrs);
  for (int i = 0; i < 4; ++i) Blank();
  EndRow();
  BeginRow(4);
  Blank();
  Blank();
  // NaN marks a missing instruction or work count, see CTS_ComputeStatistics.
  if (s.cpi.cls == kFloatNaN) {
    Blank();
  } else {
    std::array<char, kFloatTextMax + 1> f{};
    RightAligned(f.data(), MATH_FormatFloat(f.data(), s.cpi, 5, 2));
  }
  for (int i = 0; i < 4; ++i) Blank();
  EndRow();
  BeginRow(5);
  Blank();
  Blank();
  // A rate that cannot be computed (no work clocks) is left blank.
  if (s.instructionRate == 0)
    Blank();
  else
    RightAligned(b.data(), FMT_FrequencyRounded(b.data(), static_cast<std::uint32_t>(s.instructionRate),
                                                static_cast<std::uint32_t>(s.instructionRate >> 32)));
  for (int i = 0; i < 4; ++i) Blank();
  EndRow();
  return End(w);
}

int CTS_DrawCacheViewBus(WindowRecord& w) {
  if (!Begin(w, kBusLayout)) return -1;
  const CtsStatistics& s = CTS_Statistics();
  const CtsCacheModel& m = CTS_CacheModel();
  // The count of the model is limited to the size of the statistics arrays that the loop indexes.
  const int buses = std::min<int>(m.busCount, kCtsBuses);
  // The height follows the model at each draw, but stays at least 1 so that an empty window still
  // has a line to clear.
  w.contentHeight = std::max(buses, 1);
  std::array<char, 48> b{};
  for (int n = 0; n < buses; ++n) {
    const auto i = static_cast<std::size_t>(n);
    std::array<char, 8> label{};
    std::snprintf(label.data(), label.size(), " BUS%d", n);
    Label(n, label.data(), kBusLayout.labelWidth);
    BeginRow(n);
    for (std::uint32_t v : s.buses.transfers[i]) Count(v);
    Count(s.buses.bytes[i]);
    Count(s.buses.clocks[i]);
    // Rates need a known, positive span; otherwise two blanks of the same width of 15 keep the
    // last column in place.
    if (s.timeSpan > 0 && !TRACE_TimeIsUnset(s.timeSpan)) {
      const std::uint64_t bytes = CTS_PerSecond(s.buses.bytes[i], s.timeSpan);
      RightAligned(b.data(),
                   FMT_ByteSize(b.data(), static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(bytes >> 32)),
                   15);
      const std::uint64_t clocks = CTS_PerSecond(s.buses.clocks[i], s.timeSpan);
      RightAligned(b.data(),
                   FMT_Frequency(b.data(), static_cast<std::uint32_t>(clocks), static_cast<std::uint32_t>(clocks >> 32)),
                   15);
    } else {
      Blank(15);
      Blank(15);
    }
    const std::uint64_t clock = m.buses[i].clock;
    // The share also needs the bus clock. 1000 clocks at 100 MHz are 128000 time units; over a
    // span of 512000 units the bus was busy for 25 %.
    if (clock != 0 && s.timeSpan > 0 && !TRACE_TimeIsUnset(s.timeSpan)) {
      // The time the bus was busy against the time that passed.
      const auto busy = static_cast<std::uint64_t>(
          std::min<unsigned __int128>(static_cast<unsigned __int128>(s.buses.clocks[i]) * 12800000000ull / clock,
                                      UINT64_MAX / 100000));
      // The span is positive here and blankZero is off, so the result is never kCtsShareBlank and
      // can be printed directly.
      const std::int64_t share = CTS_StatShare(busy, static_cast<std::uint64_t>(s.timeSpan));
      WIN_PrintPercent(static_cast<std::int32_t>(std::min<std::int64_t>(share, INT32_MAX)));
      Separator();
    } else {
      // The percentage is printed without the three leading blanks of Percent, hence the narrower
      // blank cell.
      Blank(8);
    }
    EndRow();
  }
  // With no bus the single content line is cleared. Otherwise the start equals the content height
  // and no line is touched.
  ClearBody(w, kBusLayout.labelWidth, std::max(buses, 0) == 0 ? 0 : buses);
  return End(w);
}

int CTS_CacheViewEvent(WindowRecord& w, int code) {
  WIN_SetLastEventWindow(&w);
  const int line = PointedLine();
  switch (code) {
    case kEvMenu:
      g_view.menuLine = std::clamp(line, 0, 15);
      w.localTables[0] = g_view.menuLine >= 8 ? g_tlbMenu : g_cacheMenu;
      return 1;
    case kEvSelect:
      // Set before the range test, so that clicking outside the lines also redraws and removes the
      // old highlight.
      w.redraw |= kRedrawFull;
      if (line < 0 || line >= 16) {
        g_view.selection = -1;
        return 0;
      }
      g_view.selection = line;
      WIN_SetInputFocus(w);
      return 1;
    case kEvDouble: {
      if (line < 0 || line >= 16) return 0;
      WIN_ClearInputFocus();
      const int unit = line / 2;
      const std::string command =
          unit < 4 ? std::string("CTS.CACHE.ListSet ") + kUnitNames[unit] : std::string("MMU.") + kUnitNames[unit];
      return WIN_ExecWindowCommand(command.c_str());
    }
    default:
      return 0;
  }
}

int CTS_CacheMenuCommand(std::uintptr_t value) {
  const int unit = std::clamp(g_view.menuLine / 2, 0, 7);
  const char* name = kUnitNames[unit];
  std::string command;
  // A TLB has one command for both dump and list, and it carries the unit in its name. Other
  // values fall through to the switch, where the unit is appended as an argument.
  if (unit >= 4 && (value == 4 || value == 5)) {
    command = std::string("MMU.") + name;
  } else {
    switch (value) {
      case 0: command = "CTS.CACHE.ListAddress "; break;
      case 1: command = "CTS.CACHE.ListSet "; break;
      case 2: command = "CTS.CACHE.ListFunc "; break;
      case 3: command = "CTS.CACHE.ListVar "; break;
      case 4: command = "CACHE.DUMP "; break;
      case 5: command = "CACHE.List "; break;
      case 6: command = "CTS.PROfileChart.CACHE "; break;
      case 7: command = "CTS.CACHE.ListLine "; break;
      // An unknown value runs nothing.
      default: return 0;
    }
    command += name;
  }
  return WIN_ExecWindowCommand(command.c_str());
}

int CTS_BusViewEvent(WindowRecord& w, int code) {
  WIN_SetLastEventWindow(&w);
  const int line = PointedLine();
  switch (code) {
    // The menu is the same for all buses, so neither the line nor the table has to be set.
    case kEvMenu:
      return 1;
    case kEvSelect:
      w.redraw |= kRedrawFull;
      if (line < 0 || line >= kCtsBuses) {
        g_view.selection = -1;
        return 0;
      }
      // The same variable as in the cache view: selecting a bus replaces a selection made there.
      g_view.selection = line;
      WIN_SetInputFocus(w);
      return 1;
    default:
      return 0;
  }
}

int CTS_BusProfileCommand(std::uintptr_t) {
  // No selection (-1) becomes bus 0, and a higher line left by the cache view becomes the last
  // bus.
  const int bus = std::clamp(g_view.selection, 0, kCtsBuses - 1);
  const std::string command = "CTS.PROfileChart.CACHE BUS" + std::to_string(bus);
  return WIN_ExecWindowCommand(command.c_str());
}

int CTS_ProcessButton(std::uintptr_t) {
  // The mode is set first so that the processing runs with the cache model; the result of this
  // command is dropped and that of the second is returned.
  WIN_ExecWindowCommand("CTS.MODE CACHE");
  return WIN_ExecWindowCommand("CTS.PROCESS");
}
