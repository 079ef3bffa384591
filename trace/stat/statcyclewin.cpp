// The cycle statistic window and its command.
#include "trace/stat/statcyclewin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statcycle.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/statwindow.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"

namespace {

// Added to the OS clock when a window opens, to set the first nextDisplay and nextUpdate.
constexpr std::uint32_t kDisplayIntervalMs = 1000;
constexpr std::uint32_t kAttrBusy = 0xCE00;
constexpr std::uint32_t kAttrDone = 0xC400;
constexpr std::uint32_t kAttrSeparator = 0x7E00;
constexpr std::uint8_t kSeparator = 0x10;
// Each column is a 15-cell field plus one separator cell, so the content is 4 * 16 = 64 cells
// wide. A field writer has to leave the cursor 15 cells further on, or the columns after it shift.
constexpr int kField = 15;
constexpr int kColumns = 4;
constexpr int kContentWidth = kColumns * (kField + 1);
constexpr int kStatusColumn = 13;
constexpr int kSecondColumn = 45;
// Must equal the code STAT_CycleStep returns when its slice is used up; with any other value the
// draw handler would take that code for an error.
constexpr int kSliceAgain = 2048;
// 12800 time units a microsecond times 1000000 microseconds.
constexpr std::uint64_t kUnitsPerSecond = 12800000000ull;

// error keeps the result of the last range set-up or step. While it is non-zero the draw handler
// does not step the walk, and the status block shows it in place of the totals.
struct CycleWindow {
  CycleAnalysis analysis;
  int error = 0;
};

// The per-window data: made when the window opens, looked up by the draw handler and the buttons,
// and dropped on close. The function-local static is built on first use, so it does not depend on
// the start-up order of other globals.
StatWindowExtras<CycleWindow>& Windows() {
  static StatWindowExtras<CycleWindow> windows;
  return windows;
}

// The window of the last event wins over the current one, so that a button acts on the window it
// belongs to. Callers check the result for null.
WindowRecord* EventWindow() { return WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current(); }

// Runs the ".state" command of the method this window was opened on, which need not be the
// currently selected one. The temporary string lives until the call has returned, so its c_str
// stays valid.
int BtnSetup(std::uintptr_t) {
  WindowRecord* w = EventWindow();
  const StatWindowState* s = w ? STAT_WindowStateOf(*w) : nullptr;
  if (!s) return 0;
  return WIN_ExecWindowCommand((TRACE_SlotMethodName(s->slot) + ".state").c_str());
}

constexpr CommandEntry Btn(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}

// One table shared by all cycle windows, hence the handlers look up their window through
// EventWindow. The all-zero entry ends the table.
CommandEntry g_buttons[] = {
    Btn("[:aconfig]Setup...", &BtnSetup),
    Btn("[:init]Init", &STAT_CycleInit),
    CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The order must match the rows written by DrawRows, since labels and values are drawn separately
// and meet only by line number. An empty label stands beside a separator line.
constexpr const char* kLabels[] = {
    "flow execute", "   flow read", "  flow write", "",           "   bus fetch",  "    bus read", "   bus write",
    "",             "       instr", "  slot instr", "   fail cond", "   pass cond", " fail branch", "  dir branch",
    "indir branch", "  interrupts", "  load instr", " store instr", "modify instr", "",            "       idles",
};
// Each heading is padded to the 15 cells of a field; DrawLabels adds the cell for the separator.
constexpr const char* kColumnHeadings[kColumns] = {"cycles         ", "bytes          ", "cycles/second  ",
                                                    "bytes/second   "};

void Blank(int cells) { WIN_PrintRepeated(' ', cells); }

// Puts the attribute back afterwards, so the next field is not drawn in the separator's colours.
void Separator() {
  const std::uint32_t saved = WIN_Cursor().attribute;
  WIN_PutCell(WIN_Cell(kSeparator, kAttrSeparator));
  WIN_SetAttribute(saved);
}

// A count right-aligned with its decimal marker in 11 cells, then 4 more.
void Count(std::uint64_t value) {
  char b[32];
  // The formatter takes a signed value, so a count above INT64_MAX is capped rather than shown as
  // negative.
  const int n = FMT_SignedDecWideDot(b, static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX)));
  Blank(std::max(11 - n, 0));
  WIN_PutText(b, n);
  // A text of 5 cells gets 6 blanks before and 4 after; one of 13 cells gets none before and 2
  // after. Both fill 15 cells.
  Blank(std::max(kField - std::max(n, 11), 0));
}

// A share in thousandths of a percent: 4 cells, the 8-cell percentage, 3 cells.
void Share(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return Blank(kField);
  // The product is taken in 128 bits because part * 100000 can exceed 64 bits. 1 of 8 gives 12500,
  // which is 12.5 percent.
  const __int128 share = static_cast<__int128>(part) * 100000 / whole;
  std::int32_t value = static_cast<std::int32_t>(std::min<__int128>(share, 100000000));
  // Keeps a tiny share apart from a true zero: 1 of 200000 divides down to 0 and is passed on as
  // -1.
  if (value == 0 && part != 0) value = -1;
  char b[16];
  Blank(4);
  WIN_PutText(b, FMT_Percent(b, value));
  Blank(3);
}

// A byte count in 15 cells, its decimal point on the fifth.
void Bytes(std::uint64_t bytes) {
  char text[40] = {};
  const int n = FMT_ByteSize(text, static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(bytes >> 32));
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<std::size_t>(n)));
  int pointAt = point ? static_cast<int>(point - text) : n;
  // Without a point the end of the last digit takes its place, so whole numbers line up with the
  // integer part of the others and the unit follows. A point at index 1 makes the text start at
  // cell 3, which puts the point on cell 4, the fifth.
  if (!point)
    while (pointAt > 0 && (text[pointAt - 1] < '0' || text[pointAt - 1] > '9')) --pointAt;
  const int start = std::max(4 - pointAt, 0);
  const int at = WIN_Cursor().column;
  WIN_SetColumn(at + start);
  WIN_PutText(text, std::min(n, kField - start));
  WIN_SetColumn(at + kField);
}

void Rate(std::uint64_t count, std::int64_t time) {
  if (time <= 0) return Blank(kField);
  STAT_DrawFrequency(STAT_RatePerSecond(count, time));
}

void EndRow() {
  WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
  WIN_NewLine();
}

// Adds up all nine cores, also in a single-core window.
std::uint64_t IdleSum(const CycleCounters& c, bool ticks) {
  std::uint64_t sum = 0;
  for (const CycleCore& k : c.cores) sum += ticks ? k.idleTicks : k.idleCount;
  return sum;
}

// The idle row of a core (or of all cores): count, share of the clocks,
// rate, clocks.
void IdleRow(std::int64_t time, std::uint64_t count, std::uint64_t ticks, std::uint64_t clocks) {
  Count(count);
  Separator();
  Share(ticks, clocks);
  Separator();
  Rate(count, time);
  Separator();
  Count(ticks);
  Separator();
  EndRow();
}

void DrawLabels(WindowRecord& w, const CycleAnalysis& a) {
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrHeader);
  int line = 0;
  for (const char* label : kLabels) {
    WIN_GoTo(0, line++);
    WIN_PutString(label);
    WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  }
  if (a.multiCore)
    for (int k = 0; k < kCycleCores; ++k) {
      WIN_GoTo(0, line++);
      char b[16];
      std::snprintf(b, sizeof b, "      core %d", k);
      WIN_PutString(b);
      WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
    }
  WIN_GoTo(0, line++);
  WIN_PutString("  trace gaps");
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  // 21 labels and the gap row make 22 lines, or 31 with the nine core rows. The height is set here
  // because only this function knows how many rows were laid out.
  w.contentHeight = line;
  WIN_SelectArea(kAreaRaw);
  // The column headings go on the last of the six header lines; the blanks before them match the
  // offset of the body.
  WIN_GoTo(0, w.bufferTop - w.headerLines + kCycleHeaderLines - 1);
  WIN_SetAttribute(kAttrHeader);
  Blank(w.bufferLeft);
  for (const char* heading : kColumnHeadings) {
    WIN_PutString(heading);
    Blank(1);
  }
}

void DrawStatus(WindowRecord& w, const StatWindowState& s, const CycleWindow& cw) {
  const CycleAnalysis& a = cw.analysis;
  const CycleCounters& c = a.counters;
  const std::uint32_t attribute = s.busy ? kAttrBusy : kAttrDone;
  WIN_SelectArea(kAreaRaw);
  const int top = w.bufferTop - w.headerLines;
  // The rows are cleared first, since the code below may return early or write shorter texts than
  // the last draw did.
  for (int row = 1; row <= 4; ++row) {
    WIN_GoTo(kStatusColumn, top + row);
    WIN_ClearToEol(WIN_Cell(' ', attribute));
  }
  WIN_GoTo(0, top + 2);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(a.accumulate ? " ACCUMULATE " : "            ");
  WIN_SetAttribute(attribute);
  // After an error the totals are left out, and the record at which the walk would resume is shown
  // instead.
  if (cw.error != 0) {
    WIN_GoTo(kStatusColumn, top + 1);
    char b[48];
    std::snprintf(b, sizeof b, "error %d at record %d", cw.error, a.resumeRecord);
    WIN_PutString(b);
    return;
  }
  if (c.records == 0) return;
  char b[48];
  WIN_GoTo(kStatusColumn, top + 1);
  WIN_PutString("records:    ");
  // The formatter fills b and returns the length before WIN_PutText runs, so one buffer can serve
  // all the fields in turn.
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(c.records)));
  WIN_SetColumn(kSecondColumn);
  WIN_PutString("flow cycles:");
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(c.flowCycles)));
  WIN_GoTo(kStatusColumn, top + 2);
  WIN_PutString("time:            ");
  WIN_PutText(b, FMT_TimeTrim(b, c.time));
  WIN_SetColumn(kSecondColumn);
  WIN_PutString("bus cycles: ");
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(c.busCycles)));
  WIN_GoTo(kStatusColumn, top + 3);
  WIN_PutString("clocks:     ");
  if (a.coreFrequency != 0)
    WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(c.clockTicks)));
  else
    WIN_PutString("              -");
  WIN_SetColumn(kSecondColumn);
  WIN_PutString("cpi:                  ");
  if (a.coreFrequency != 0 && c.executeCount != 0) {
    // A single-core window takes the idle correction from core 0 alone.
    const int shown = a.multiCore ? kCycleCores : 1;
    std::int64_t idle = 0;
    // The difference is formed in signed numbers because the gap ticks of a core may exceed its
    // idle ticks. With tickSum 10000, idle ticks 3000, gap ticks 1000 and executeCount 4000 the
    // result is (10000 - 2000) / 4000 = 2.00.
    for (int k = 0; k < shown; ++k)
      idle += static_cast<std::int64_t>(c.cores[static_cast<std::size_t>(k)].idleTicks) -
              static_cast<std::int64_t>(c.cores[static_cast<std::size_t>(k)].gapTicks);
    const double cpi =
        static_cast<double>(static_cast<std::int64_t>(c.tickSum) - idle) / static_cast<double>(c.executeCount);
    std::snprintf(b, sizeof b, "%8.2f", cpi);
    WIN_PutString(b);
  } else {
    WIN_PutString("    -   ");
  }
  const TraceObject* o = a.Object();
  // The range row appears only when the analysed range differs from the records the trace holds
  // now.
  if (o && (a.firstRecord != o->First() || a.lastRecord != o->Last())) {
    WIN_GoTo(kStatusColumn, top + 4);
    WIN_PutString("range:      ");
    WIN_PutText(b, FMT_SignedDec(b, a.firstRecord));
    WIN_PutString("..");
    WIN_PutText(b, FMT_SignedDec(b, a.lastRecord));
  }
}

void DrawRows(WindowRecord& w, const CycleAnalysis& a) {
  const CycleCounters& c = a.counters;
  const std::int64_t t = c.time;
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrDone);
  WIN_GoTo(0, 0);
  const auto access = [&](std::uint64_t count, std::uint64_t bytes) { STAT_CycleRow(t, count, bytes, true); };
  access(c.executeCount, c.executeBytes);
  access(c.readCycles, c.readBytes);
  access(c.writeCycles, c.writeBytes);
  STAT_DrawSeparatorLine();
  access(c.busFetchCount, c.busFetchBytes);
  access(c.busReadCount, c.busReadBytes);
  access(c.busWriteCount, c.busWriteBytes);
  STAT_DrawSeparatorLine();
  // These rows show their share of all instructions, so the first one reads 100 percent as soon as
  // there are any.
  for (std::uint64_t n : {c.instructions, c.slotInstructions, c.failCond, c.passCond, c.failBranch, c.dirBranch,
                          c.indirBranch, c.interrupts, c.loadInstr, c.storeInstr, c.modifyInstr})
    STAT_CycleRow(t, n, c.instructions, false);
  STAT_DrawSeparatorLine();
  IdleRow(t, IdleSum(c, false), IdleSum(c, true), c.clockTicks);
  if (a.multiCore)
    for (const CycleCore& k : c.cores) {
      // A core without events still takes up a row, because its label is already drawn and the
      // rows below would otherwise move up.
      if (k.seen) {
        IdleRow(t, k.idleCount, k.idleTicks, c.clockTicks);
      } else {
        WIN_PutString("           -   ");
        EndRow();
      }
    }
  std::uint64_t gaps = 0, gapTicks = 0;
  for (const CycleCore& k : c.cores) {
    gaps += k.gapCount;
    gapTicks += k.gapTicks;
  }
  // The gaps are related to tickSum, unlike the idle rows, which use clockTicks.
  IdleRow(t, gaps, gapTicks, c.tickSum);
  WIN_ClearToEnd();
  (void)w;
}

}  // namespace

// The product needs 128 bits from a count of about 1.44 billion on. 1000 events in 12800000 units,
// which is 1 ms, give 1000000 a second; fractions are cut off.
std::uint64_t STAT_RatePerSecond(std::uint64_t count, std::int64_t time) {
  if (time <= 0) return 0;
  const unsigned __int128 r = static_cast<unsigned __int128>(count) * kUnitsPerSecond / static_cast<std::uint64_t>(time);
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(r, UINT64_MAX));
}

// second has two roles: with bytesKnown it is a byte count and also feeds the last column;
// otherwise it is the whole that count is a share of, and the last column stays blank.
void STAT_CycleRow(std::int64_t time, std::uint64_t count, std::uint64_t second, bool bytesKnown) {
  Count(count);
  Separator();
  if (bytesKnown)
    Count(second);
  else
    Share(count, second);
  Separator();
  Rate(count, time);
  Separator();
  if (bytesKnown && time > 0)
    Bytes(STAT_RatePerSecond(second, time));
  else
    Blank(kField);
  Separator();
  EndRow();
}

CycleAnalysis* STAT_CycleOf(const WindowRecord& window) {
  CycleWindow* cw = Windows().Of(window);
  return cw ? &cw->analysis : nullptr;
}

// Clears the counters even in an accumulating window, where a restart by the draw handler would
// keep them. A failed set-up is stored in error, so the next draw shows it and does not step.
int STAT_CycleInit(std::uintptr_t) {
  WindowRecord* w = EventWindow();
  CycleWindow* cw = w ? Windows().Of(*w) : nullptr;
  if (!cw) return 0;
  cw->error = STAT_CycleSetRange(cw->analysis, true);
  w->redraw |= kRedrawFull | kStatUpdateAgain;
  return 1;
}

// The parse order is fixed: the option defaults, the optional time range, the options, then the
// end of the line. The request is filled from the options only after that.
int STAT_CmdCycle(std::uintptr_t) {
  STAT_BeginOptions(StatCommand::Cycle);
  CycleRequest r;
  const int kind = CBF_GetAddressArgument(kParTimeRange | kAdrEmpty | kAdrOption);
  if (kind == static_cast<int>(kParTimeRange)) {
    r.timeRange = true;
    // Both ends are shifted by TRACE_ZeroTime, which turns times relative to the zero point into
    // those the analysis compares with.
    r.rangeFrom = static_cast<std::int64_t>(CBF_ArgResult().from) + TRACE_ZeroTime;
    r.rangeTo = static_cast<std::int64_t>(CBF_ArgResult().to) + TRACE_ZeroTime;
  } else if (kind != static_cast<int>(kParEmpty)) {
    CBF_ErrSyntax();
  }
  STAT_ParseOptions(StatCommand::Cycle);
  CBF_EndOfArgs();
  const StatOptions& o = STAT_Options();
  r.accumulate = o.accumulate != 0;
  r.incremental = o.incremental != 0;
  r.slot = TRACE_CurrentSlot;
  STAT_OpenCycleWindow(r);
  return 1;
}

// Only prepares the window; no record is read here. The restart flag makes the first draw compute
// the range and begin the walk.
WindowRecord* STAT_OpenCycleWindow(const CycleRequest& r) {
  TraceObject* object = r.slot ? *r.slot : nullptr;
  if (object && object->stateFn) object->stateFn(object, nullptr);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kCycleLabelWidth,
                               kCycleHeaderLines, kCycleLabelWidth, kCycleHeaderLines, 0);
  if (!w) return nullptr;
  w->draw = &STAT_CycleWindowDraw;
  w->close = &STAT_CloseCycleWindow;
  w->update = &STAT_UpdateHook;
  w->helpKey = kHelpKeyTraceStatistic;
  w->buttonTable = g_buttons;
  StatWindowState& s = STAT_MakeWindowState(*w);
  CycleWindow& cw = Windows().Make(*w);
  s.slot = r.slot;
  s.incremental = r.incremental;
  s.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  CycleAnalysis& a = cw.analysis;
  a.slot = r.slot;
  a.timeRange = r.timeRange;
  a.rangeFrom = r.rangeFrom;
  a.rangeTo = r.rangeTo;
  a.accumulate = r.accumulate;
  a.incremental = r.incremental;
  a.nextUpdate = s.nextDisplay;
  // Has to be known before DrawLabels runs, as it decides whether the core rows exist and thus the
  // content height.
  a.multiCore = object && (object->hardwareVariant & kTraceVariantMultiCore) != 0;
  a.coreFrequency = ANA_Settings().coreClock;
  a.counters = CycleCounters{};
  w->contentWidth = kContentWidth;
  w->requestedWidth = kCycleLabelWidth + kContentWidth;
  w->redraw |= kStatUpdateRestart | kRedrawFull;
  DrawLabels(*w, a);
  TRACE_SetWindowState(*w, object);
  WIN_Open();
  return w;
}

// Pointers obtained from STAT_CycleOf for this window are invalid from here on.
void STAT_CloseCycleWindow(WindowRecord& window) {
  Windows().Forget(window);
  STAT_ReleaseWindowState(window);
}

// Each call restarts the walk if needed, runs at most one slice, then draws the status and the
// rows. kStatDrawAgain asks for another call while records remain. An error ends the walk and
// stays until the range is set up again.
int STAT_CycleWindowDraw(WindowRecord& w) {
  StatWindowState* s = STAT_WindowStateOf(w);
  CycleWindow* cw = Windows().Of(w);
  if (!s || !cw) return kStatDrawNotReady;
  CycleAnalysis& a = cw->analysis;
  WIN_SetCurrent(&w);
  TraceObject* object = a.Object();
  // Returns before any redraw flag is cleared, so a pending restart or full redraw survives until
  // the data is ready.
  if (STAT_CheckDataReady(object, w, 0, 0) != 0) return kStatDrawNotReady;
  w.redraw &= ~kStatUpdateAgain;
  if (w.redraw & kRedrawFull) DrawLabels(w, a);
  // A changed trace starts the walk again; the counters stay when
  // accumulating.
  const bool changed = object && (object->First() != a.seenFirst || object->Last() != a.seenLast);
  // A trace that changes during a walk does not disturb it; the change is picked up once the walk
  // is done. An explicit restart takes effect at once.
  if ((w.redraw & kStatUpdateRestart) || (changed && a.done)) {
    w.redraw &= ~kStatUpdateRestart;
    // Read again at each restart, so a changed core clock setting takes part in the next walk.
    a.coreFrequency = ANA_Settings().coreClock;
    cw->error = STAT_CycleSetRange(a, !a.accumulate);
    s->busy = cw->error == 0;
  }
  int result = kStatDrawDone;
  if (cw->error == 0 && !a.done) {
    const int rc = STAT_CycleStep(a);
    if (rc == kSliceAgain) {
      s->busy = true;
      result = kStatDrawAgain;
    } else {
      s->busy = false;
      if (rc != 0) cw->error = rc;
    }
  }
  s->processing = s->busy;
  DrawStatus(w, *s, *cw);
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(w.bufferLeft + kContentWidth - 12, w.bufferTop - w.headerLines);
  if (s->busy) {
    STAT_ShowProgress(object, a.resumeRecord, a.firstRecord, a.lastRecord);
    // Without incremental display the rows are held back until the walk has ended; only the status
    // and the progress are drawn meanwhile.
    if (!a.incremental) return result;
  } else {
    STAT_DrawObjectState(object, false, 0);
  }
  DrawRows(w, a);
  return result;
}
