// The instruction statistic views: the range figures and their cells, the
// code list's ISTAT columns and the ISTAT list windows.
#include "trace/stat/istatview.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/message.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "symbols/symlist.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/istat.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

using u128 = unsigned __int128;

// ---- Figures ----------------------------------------------------------------------------------

struct Derived {
  // Derive fills time and clocks from one stored sum, so a cell can show either, whichever unit
  // the table keeps.
  std::uint64_t time = 0;
  std::uint64_t clocks = 0;
  std::int64_t ratio = 0;  // thousandths of a percent
};

// A 16.16 fixed-point factor, time units per clock: 655360 means 10 units for each clock.
std::uint64_t ClockFactor() { return ISTAT_ClockFactor(); }

// Converts a stored sum v by the unit it was counted in. The products are taken in 128 bits
// because a 64-bit sum times a factor or 65536 can exceed 64 bits before the division brings it
// back.
Derived Derive(std::uint64_t v, int timeBase, const PerfIstatRates& perf) {
  Derived d;
  const std::uint64_t factor = ClockFactor();
  switch (timeBase) {
    case kIstatTimeBaseClocks:
      d.clocks = v;
      // Rounds down. With a factor of 655360, 3 clocks give 3 * 655360 / 65536 = 30 time units.
      d.time = static_cast<std::uint64_t>(u128{v} * factor / 65536);
      break;
    case kIstatTimeBaseSamples:
      // A negative rate is raised to 0 first, since the cast to unsigned would turn it into a huge
      // multiplier.
      d.clocks = static_cast<std::uint64_t>(u128{v} * static_cast<std::uint64_t>(std::max<std::int64_t>(perf.clocksPerSample, 0)));
      d.time = static_cast<std::uint64_t>(u128{v} * static_cast<std::uint64_t>(std::max<std::int64_t>(perf.timePerSample, 0)));
      break;
    default:
      d.time = v;
      // Adding half the factor rounds to the nearest clock: with a factor of 655360, 25 time units
      // are 2.5 clocks and give 3. A factor of 0 yields 0 clocks instead of a division by zero.
      d.clocks = factor ? static_cast<std::uint64_t>((u128{v} * 65536 + factor / 2) / factor) : 0;
      break;
  }
  // The share of the run time: of the time the samples stand for with PERF.
  // A trace counted in clocks has its run time in clocks too.
  const std::int64_t runTime = ISTAT_State().runTime;
  const std::uint64_t share = timeBase == kIstatTimeBaseClocks ? v : d.time;
  // With no run time the ratio stays 0. Otherwise a share of 1 in a run time of 8 gives 100000 / 8
  // = 12500, which is 12.5 percent.
  if (runTime > 0) d.ratio = static_cast<std::int64_t>(u128{share} * 100000 / static_cast<std::uint64_t>(runTime));
  return d;
}

// Pads on the left and leaves a longer text uncut, so an oversized number keeps its digits and
// pushes the following cells to the right.
std::string Right(const std::string& text, int width) {
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}
std::string Number(std::uint64_t v, int width) { return Right(std::to_string(v), width); }
std::string Percent(std::int64_t thousandths) {
  char text[32];
  // The value is capped to the 32-bit maximum before the narrowing cast, so a very large share
  // does not come out negative. A negative length from the formatter becomes an empty text.
  const int n = FMT_Percent(text, static_cast<std::int32_t>(std::min<std::int64_t>(thousandths, 0x7FFFFFFF)));
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}
std::string Time(std::uint64_t t) {
  char text[64];
  // The cap keeps the unsigned sum within the signed range the formatter is given.
  const int n = FMT_Time(text, static_cast<std::int64_t>(std::min<std::uint64_t>(t, 0x7FFFFFFFFFFFFFFFull)));
  return Right(std::string(text, static_cast<std::size_t>(std::max(n, 0))), 10);
}
// The clocks per instruction in 5 characters.
std::string Cpi(std::uint64_t first, std::uint64_t v, int timeBase, double clocks, std::uint64_t executions) {
  // The first byte of the range was not counted at all, so there is no count to relate the clocks
  // to.
  if (first == 0) return "  -  ";
  // Fewer than 10 samples are treated as too few for a figure, and a question mark is shown.
  if (timeBase == kIstatTimeBaseSamples && v < 10) return "  ?  ";
  const double cpi = executions ? clocks / static_cast<double>(executions) : 0.0;
  // The limit keeps the cell at 5 characters: values below it print as 99.00 at most, while 100.00
  // would need 6.
  if (cpi >= 99.0) return ">99.0";
  char text[32];
  std::snprintf(text, sizeof text, "%5.2f", cpi);
  return std::string(text).substr(0, 5);
}

int TimeBase() { return ISTAT_State().timeBase; }
// Rates apply to a table owned by PERF. For other owners they are all at their defaults, and
// Derive does not read them unless the time base is samples.
PerfIstatRates PerfRates() { return ISTAT_State().owner == kIstatSourcePerf ? PERF_IstatCounters() : PerfIstatRates{}; }

}  // namespace

// Walks the range page by page, 256 bytes each, and adds up the counts of every byte. Pages the
// table lacks are skipped in one step, so a large range with little data stays cheap. An empty
// range returns zeros and is not fully covered.
IstatRangeFigures ISTAT_RangeFigures(const AddressValue& address, std::uint64_t length) {
  IstatRangeFigures f;
  f.length = length;
  if (length == 0) return f;
  const IstatTable* t = ISTAT_Table();
  bool full = true;
  // Tells whether the instruction that holds the current byte began inside the range and was
  // executed with no pending branch bit. It is kept across page borders, so an instruction lying
  // on two adjacent pages is judged by its first byte.
  bool startOk = false;
  // Computed in 64 bits and cut at 4 GB, so a range reaching the top of the address space ends
  // there instead of wrapping to 0.
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address.offset} + length, 0x100000000ull);
  for (std::uint64_t a = address.offset; a < end;) {
    // The next page border or the end, whichever is nearer: offset 0x1F0 with length 0x20 is
    // walked as 0x1F0 to 0x1FF, then 0x200 to 0x20F.
    const std::uint64_t pageEnd = std::min<std::uint64_t>(end, (a | 0xFF) + 1);
    const IstatPage* p = t ? t->FindPage(static_cast<std::uint32_t>(a), address.access) : nullptr;
    if (!p) {
      full = false;
      // Without this, bytes after the gap could be credited to an instruction that began before
      // it.
      startOk = false;
      a = pageEnd;
      continue;
    }
    for (; a < pageEnd; ++a) {
      const auto low = static_cast<std::uint32_t>(a & 0xFF);
      const std::uint8_t flags = p->flags[low];
      if (const IstatCounts* c = p->FindCounts(low)) {
        f.exec += c->execCount;
        f.notExec += c->notExecCount;
        f.time += c->timeSum;
        // The count of the first byte stands for how often the range was entered at its start;
        // exec and notExec are sums over all its instructions.
        if (a == address.offset) f.first = c->execCount + c->notExecCount;
      }
      // Bytes that do not start an instruction leave the state alone, so they inherit the verdict
      // of the start before them. A range beginning in the middle of an instruction has no such
      // start yet, and those bytes are not counted as covered.
      if (flags & kCovFirstByte) startOk = (flags & kCovExecuted) && !(flags & kCovPending);
      if (startOk && (flags & kCovExecuted)) ++f.covered;
      if (!(flags & kCovExecuted) || (flags & kCovPending)) full = false;
    }
  }
  f.fullyCovered = full;
  return f;
}

// Collects the figures once, converts the sum to time, clocks and ratio, and joins the cells of
// the chosen set. The unit and the run time come from the shared ISTAT state, so that state must
// match the table when this is called.
std::string ISTAT_RangeCells(const AddressValue& address, std::uint64_t length, IstatColumns columns, char separator,
                             bool countShown, bool* fullyCovered) {
  const IstatRangeFigures f = ISTAT_RangeFigures(address, length);
  if (fullyCovered) *fullyCovered = f.fullyCovered;
  const int timeBase = TimeBase();
  const PerfIstatRates perf = PerfRates();
  const Derived d = Derive(f.time, timeBase, perf);
  // Both outcomes count as executions for the clocks per instruction, so conditional instructions
  // that were not carried out are included.
  const std::uint64_t executions = f.exec + f.notExec;
  // In thousandths of a percent, like the ratio: a range of 4 bytes with 2 covered gives 2 *
  // 100000 / 4 = 50000, shown as 50 percent.
  const std::int64_t coverage = f.length ? static_cast<std::int64_t>(u128{f.covered} * 100000 / f.length) : 0;
  const std::string sep(1, separator);
  const auto cpi = [&](double clocks) { return Cpi(f.first, f.time, timeBase, clocks, executions); };
  const double cores = 1.0;  // one core is traced
  switch (columns) {
    case IstatColumns::Coverage:
      return Number(f.exec, 9) + sep + Number(f.notExec, 10) + sep + " " + Percent(coverage) + sep;
    case IstatColumns::Clocks:
      return Number(f.first, 9) + sep + Number(d.clocks, 10) + sep + " " + cpi(static_cast<double>(d.clocks)) + sep;
    case IstatColumns::TraceClocks:
      return Number(f.first, 9) + sep + Number(static_cast<std::uint64_t>(static_cast<double>(d.clocks) / cores), 11) + sep +
             cpi(static_cast<double>(d.clocks) / cores) + sep;
    case IstatColumns::Samples:
      return Number(f.time, 10) + sep + Time(d.time) + sep + Percent(d.ratio) + sep;
    case IstatColumns::PerfList:
      return Number(f.time, 10) + sep + Time(d.time) + sep + Number(d.clocks, 10) + sep + Percent(d.ratio) + sep;
    case IstatColumns::TraceList:
      // The dash is padded to the same 10 characters as the number, so the cells behind it stay
      // aligned.
      return Percent(coverage) + sep + (countShown ? Number(f.first, 10) : std::string("         -")) + sep +
             Time(d.time) + sep + Number(d.clocks, 10) + sep + Percent(d.ratio) + sep + cpi(static_cast<double>(d.clocks)) +
             sep;
  }
  return std::string();
}

bool ISTAT_PrintRange(const AddressValue& address, std::uint64_t length, IstatColumns columns, char separator,
                      bool countShown) {
  bool full = false;
  WIN_PutTextView(ISTAT_RangeCells(address, length, columns, separator, countShown, &full));
  return full;
}

// The blanks in these texts are significant: ISTAT_ColumnsWidth takes their length as the width of
// the printed cells. For Clocks the cells take 9+1+10+1+1+5+1 = 28 characters and the heading is
// 28 long. Change a cell width and its heading together.
const char* ISTAT_ColumnsHeading(IstatColumns columns) {
  switch (columns) {
    case IstatColumns::Samples: return "   samples    time     ratio   ";
    case IstatColumns::TraceClocks: return "    count     tclocks  tcpi ";
    case IstatColumns::Clocks: return "    count     clocks   cpi  ";
    case IstatColumns::Coverage: return "     exec    notexec  coverage ";
    case IstatColumns::TraceList: return "coverage count      time       clocks     ratio    cpi   ";
    case IstatColumns::PerfList: return "samples    time       clocks     ratio    ";
  }
  return "";
}

int ISTAT_ColumnsWidth(IstatColumns columns) { return static_cast<int>(std::strlen(ISTAT_ColumnsHeading(columns))); }

// ---- The code list's columns ----------------------------------------------------------------------

namespace {

// The flags of the bytes (for the marks colouring); the cells come from the
// table by range.
int FetchFlags(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int) {
  const IstatTable* t = ISTAT_Table();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t a = start.offset + i;
    const IstatPage* p = t ? t->FindPage(a, start.access) : nullptr;
    flags[i] = p ? p->flags[a & 0xFF] : 0;
  }
  return 1;
}

// The column table holds plain function pointers with no room for a column set, so each set gets
// its own instance. The fetched flags are ignored here.
template <IstatColumns kSet>
void PrintCells(const AddressValue& start, const std::uint32_t*, std::uint32_t count) {
  ISTAT_PrintRange(start, count, kSet);
}

// ISTAT_MarksColumn refers to these entries by position, so the order must match its switch.
const MarksColumn kColumns[4] = {
    {&FetchFlags, &PrintCells<IstatColumns::Samples>, ISTAT_ColumnsHeading(IstatColumns::Samples), 1, nullptr, nullptr,
     "ISTAT SAMPLES", ISTAT_ColumnsWidth(IstatColumns::Samples)},
    {&FetchFlags, &PrintCells<IstatColumns::TraceClocks>, ISTAT_ColumnsHeading(IstatColumns::TraceClocks), 1, nullptr,
     nullptr, "ISTAT TCLOCKS", ISTAT_ColumnsWidth(IstatColumns::TraceClocks)},
    {&FetchFlags, &PrintCells<IstatColumns::Clocks>, ISTAT_ColumnsHeading(IstatColumns::Clocks), 1, nullptr, nullptr,
     "ISTAT CLOCKS", ISTAT_ColumnsWidth(IstatColumns::Clocks)},
    {&FetchFlags, &PrintCells<IstatColumns::Coverage>, ISTAT_ColumnsHeading(IstatColumns::Coverage), 1, nullptr,
     nullptr, "ISTAT COVERAGE", ISTAT_ColumnsWidth(IstatColumns::Coverage)},
};

// Carries the choice from the keyword actions, which run while the option is parsed, to
// ISTAT_SelectFlagColumn, which reads it afterwards.
IstatColumns g_selected = IstatColumns::Clocks;

int SelectSet(std::uintptr_t value) {
  // 0xFF lies outside the enum and means "keep what is selected", which is how DEFault and ALL
  // leave the preset set in place.
  if (value != 0xFF) g_selected = static_cast<IstatColumns>(value);
  return 1;
}

CommandEntry g_columnKeywords[] = {
    {kCmdKeyword, "DEF", "DEFAULT", " DEFault ", 0xFF, &SelectSet, nullptr},
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 0xFF, &SelectSet, nullptr},
    {kCmdKeyword, "CLOCKS", nullptr, " CLOCKS  ", static_cast<std::uintptr_t>(IstatColumns::Clocks), &SelectSet, nullptr},
    {kCmdKeyword, "TCLOCKS", nullptr, " TCLOCKS ", static_cast<std::uintptr_t>(IstatColumns::TraceClocks), &SelectSet,
     nullptr},
    {kCmdKeyword, "SAMPLES", nullptr, " SAMPLES ", static_cast<std::uintptr_t>(IstatColumns::Samples), &SelectSet,
     nullptr},
    {kCmdKeyword, "COV", "COVERAGE", "COVerage ", static_cast<std::uintptr_t>(IstatColumns::Coverage), &SelectSet,
     nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// The two list sets have no code list column and fall back to Clocks.
const MarksColumn* ISTAT_MarksColumn(IstatColumns columns) {
  switch (columns) {
    case IstatColumns::Samples: return &kColumns[0];
    case IstatColumns::TraceClocks: return &kColumns[1];
    case IstatColumns::Clocks: return &kColumns[2];
    case IstatColumns::Coverage: return &kColumns[3];
    default: return &kColumns[2];
  }
}

int ISTAT_SelectFlagColumn(std::uintptr_t) {
  // DEFault first: the unit of the table's source.
  g_selected = ISTAT_State().owner == kIstatSourcePerf ? IstatColumns::Samples : IstatColumns::Clocks;
  // Takes keywords until the line ends or a slash starts the next option. When several sets are
  // named, the last one wins, as each overwrites g_selected.
  for (;;) {
    CBF_SkipBlanks();
    const char* rest = CBF_ParseText() + CBF_ParseCursor();
    if (CBF_AtEnd() || *rest == '/') break;
    CBF_Keyword(g_columnKeywords);
  }
  DATA_SetPendingMarks(ISTAT_MarksColumn(g_selected));
  return 1;
}

// ---- The list windows -----------------------------------------------------------------------------------

namespace {

constexpr int kMinSymbolWidth = 16;
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvDouble = 4;
constexpr int kEvTrack = 100;
constexpr int kEvToggle = 102;

// What one list window keeps between its callbacks, stored under the window's number. The toolbar
// entries point into the strings of commands, so a copy of this struct would refer to the strings
// of the original; it has to be moved.
struct IstatList {
  int source = kIstatSourceTrace;
  int modelKind = kListModelModules;
  AccessWord access = 0;
  std::uint64_t first = 0;
  // Inclusive, so the default pair covers the whole 32-bit space.
  std::uint64_t last = 0xFFFFFFFFu;
  ListModel model;
  int addressWidth = 0;
  int nameWidth = 0;
  bool selected = false;
  int selection = 0;
  bool treeMode = false;
  // The line whose tree marker was pressed, held from the select event until the toggle event; -1
  // when there is none.
  int toggle = -1;
  // The change count at the last draw, which ListUpdate compares with the current one.
  std::uint32_t seenChange = 0;
  // The toolbar: rows whose short name is the command they run.
  std::vector<std::string> commands;
  std::vector<CommandEntry> toolbar;
};

struct ListState {
  std::map<int, IstatList> lists;
};
ListState g_lists;
void ResetLists() { g_lists = ListState{}; }
KvnResetRegistration g_listsReset(&ResetLists);

IstatList* ListOf(const WindowRecord& w) {
  const auto it = g_lists.lists.find(w.number);
  return it == g_lists.lists.end() ? nullptr : &it->second;
}
// The toolbar handed to the window lives in this entry and goes with it.
void CloseList(WindowRecord& w) { g_lists.lists.erase(w.number); }

// A nonzero result is handled as a changed model: line indexes may then mean other items, so a
// pending toggle is dropped, and a selection beyond the new end is cleared.
void RefillList(IstatList& d) {
  const AddressValue start{static_cast<std::uint32_t>(d.first), d.access};
  const AddressValue end{static_cast<std::uint32_t>(d.last), d.access};
  if (SYMLIST_FillModel(d.model, &start, &end) != 0) {
    d.toggle = -1;
    if (d.selection >= d.model.Count()) d.selected = false;
  }
}

IstatColumns ListColumns(const IstatList& d) {
  return d.source == kIstatSourcePerf ? IstatColumns::PerfList : IstatColumns::TraceList;
}

// Every instruction counts for the line, function or module that holds it:
// a function's time includes its return instruction, which the nesting
// statistic counts for the caller.
constexpr const char* kConvention = "time: every instruction counts for the range holding it, a return included";

// The column positions must agree with those in ListDraw. With an address width of 21 and a name
// width of 30, the tree starts at 22 and the figures at 53 in both.
void Heading(const IstatList& d) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(kConvention);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_GoTo(0, 1);
  WIN_PrintRepeated(' ', std::max((d.addressWidth - 7) / 2, 0));
  WIN_PutString("address");
  WIN_SetColumn(d.addressWidth + 1);
  WIN_PutString("tree");
  WIN_SetColumn(d.addressWidth + 2 + d.nameWidth);
  WIN_PutString(ISTAT_ColumnsHeading(ListColumns(d)));
  WIN_ClearToEol(kAttrHeader | ' ');
}

// Draws the visible lines. The change count is noted first, then the shared unit and run time are
// set for PERF, and the model is refilled before any line is fetched from it.
int ListDraw(WindowRecord& w) {
  IstatList* d = ListOf(w);
  if (!d) return 1;
  d->seenChange = ISTAT_ChangeCount();
  const IstatState& s = ISTAT_State();
  WIN_SelectArea(kAreaBody);
  // The selected command source and the owner of the table disagree, so a message replaces the
  // figures. The other lines are still cleared to remove an earlier list.
  if (s.commandSource != kIstatSourceNone && s.owner != kIstatSourceNone && s.commandSource != s.owner) {
    const int y0 = std::max(WIN_Cursor().firstLine, 0);
    const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 1);
    WIN_SetAttribute(kAttrPlain);
    for (int i = 0; i < visible; ++i) {
      WIN_GoTo(0, y0 + i);
      if (i == 0) WIN_PutString("ISTAT used by different method");
      WIN_ClearToEol(' ');
    }
    w.contentHeight = 1;
    return 1;
  }
  if (d->source == kIstatSourcePerf) {
    const PerfIstatRates r = PERF_IstatCounters();
    // Written to the shared state because ISTAT_RangeCells reads its unit there. With less than
    // one clock per sample the sums are taken as times.
    ISTAT_State().timeBase = r.clocksPerSample >= 1 ? kIstatTimeBaseSamples : kIstatTimeBaseTimes;
    ISTAT_State().runTime = r.runTime;
  }
  Heading(*d);
  RefillList(*d);
  // Heading left the top header selected; the cursor limits read next must be those of the body.
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  const IstatColumns columns = ListColumns(*d);
  const bool printing = w.kind == kWinKindPrint;
  for (int i = 0; i < visible; ++i) {
    const int index = y0 + i;
    WIN_GoTo(0, index);
    WIN_SetAttribute(kAttrPlain);
    AddressValue from, to;
    const ListItem* item = SYMLIST_GetItem(d->model, index, &from, &to);
    if (!item) {
      WIN_ClearToEol(' ');
      continue;
    }
    // An end below the start marks an item without an address range. It shows "none" and gets no
    // figures.
    const bool ranged = to.offset >= from.offset;
    if (ranged) {
      EMU_PrintAddressRange(from, to);
    } else {
      WIN_PrintRepeated(' ', std::max((d->addressWidth - 4) / 2, 0));
      WIN_PutString("none");
    }
    WIN_SetColumn(d->addressWidth);
    WIN_PutChar(kGlyphSeparator);
    SYMLIST_DrawItemPrefix(*item, d->nameWidth);
    WIN_SetColumn(d->addressWidth + 1 + d->nameWidth);
    WIN_PutChar(' ');
    if (ranged) {
      const bool countShown = item->kind != kListItemModule || printing;
      // The end is inclusive, hence the 1: 0x100 to 0x10F is 16 bytes. Widening first lets the
      // full range 0 to 0xFFFFFFFF give 0x100000000 rather than 0.
      ISTAT_PrintRange(from, std::uint64_t{to.offset} - from.offset + 1, columns, ' ', countShown);
    }
    WIN_ClearToEol(' ');
    if (d->selected && d->selection == index) WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index);
  }
  w.contentHeight = std::max(1, d->model.Count());
  return 1;
}

// Asks for a redraw when the statistic changed since the last one, which leaves an unchanged list
// untouched.
void ListUpdate(WindowRecord& w) {
  const IstatList* d = ListOf(w);
  if (d && d->seenChange != ISTAT_ChangeCount()) w.redraw |= kRedrawFull;
}

void ListStatus() {
  WindowRecord* w = WIN_FocusWindow();
  const IstatList* d = w ? ListOf(*w) : nullptr;
  if (!d || !d->selected) return;
  AddressValue from, to;
  if (!SYMLIST_GetItem(d->model, d->selection, &from, &to) || to.offset < from.offset) return;
  char text[96];
  const int n = EMU_FormatAddress(text, &from);
  std::string line(text, static_cast<std::size_t>(std::max(n, 0)));
  char symbol[256];
  const int m = SYM_FormatNearestSymbol(symbol, sizeof symbol, from);
  if (m > 0) line += "  " + std::string(symbol, static_cast<std::size_t>(m));
  WIN_PutTextView(line);
}

std::string AddressText(const AddressValue& a) {
  char text[96];
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// Returns 1 for an event it handled and 0 otherwise. The window is recorded as the last event
// window before anything else, so code run from here can find it.
int ListEvent(WindowRecord& w, int code) {
  IstatList* d = ListOf(w);
  if (!d) return 0;
  WIN_SetLastEventWindow(&w);
  const auto select = [&]() -> const ListItem* {
    const int index = WIN_Pointer().contentLine;
    AddressValue from, to;
    const ListItem* item = SYMLIST_GetItem(d->model, index, &from, &to);
    if (!item) return nullptr;
    d->selected = true;
    d->selection = index;
    // An item without a range can be selected in the list, but does not move the address
    // selection.
    if (to.offset >= from.offset) EMU_SelectAddress(from, w.number);
    w.redraw |= kRedrawFull;
    return item;
  };
  const auto selectedRange = [&](AddressValue* from) {
    AddressValue to;
    return d->selected && SYMLIST_GetItem(d->model, d->selection, from, &to) && to.offset >= from->offset;
  };
  switch (code) {
    case kEvMenu:
      // The result is not checked, so the menu also opens below the last item, with the earlier
      // selection unchanged.
      select();
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvSelect: {
      d->toggle = -1;
      const int index = WIN_Pointer().contentLine;
      // A press on the tree marker just remembers the line and leaves the selection alone; the
      // expansion follows with the toggle event.
      if ((WIN_Pointer().cell >> 24) == kListMarkerTag && SYMLIST_GetItem(d->model, index)) {
        d->toggle = index;
        d->treeMode = true;
        WIN_SetInputFocus(w);
        return 1;
      }
      if (!select()) return 0;
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvDouble: {
      AddressValue from;
      if (!select() || !selectedRange(&from)) return 0;
      WIN_ExecWindowCommand(("Data.List " + AddressText(from) + " /ISTAT").c_str());
      return 1;
    }
    case kEvTrack: {
      AddressValue from;
      if (!selectedRange(&from)) return 0;
      EMU_SetTrackProgramAddress(&from);
      EMU_SetTrackDataAddress(&from);
      return 1;
    }
    case kEvToggle: {
      if (d->toggle < 0) return 0;
      const int index = d->toggle;
      // Cleared before expanding, since the expansion shifts the lines and the index would no
      // longer fit.
      d->toggle = -1;
      WIN_ClearInputFocus();
      SYMLIST_ExpandItems(d->model, index, 0);
      w.contentHeight = std::max(1, d->model.Count());
      w.redraw |= kRedrawFull;
      return 1;
    }
    default:
      return 0;
  }
}

void BuildToolbar(IstatList& d) {
  std::string method = "PERF";
  if (d.source != kIstatSourcePerf) {
    const TraceObject* object = TRACE_Current();
    method = object ? TRACE_GetMethodName(object) : "Trace";
  }
  std::vector<std::pair<std::string, const char*>> rows = {{method, "[:aconfig]Setup..."}};
  if (d.source == kIstatSourcePerf) {
    rows.push_back({"PERF.I", "[:init]Init"});
    rows.push_back({"PERF.M OFF", "[:off]Off"});
  } else {
    rows.push_back({method + ".ISTAT.ADD", "[:plus]Add"});
    rows.push_back({method + ".ISTAT.LOAD *", "[:load]Load..."});
    rows.push_back({method + ".ISTAT.SAVE *", "[:save]Save..."});
    rows.push_back({method + ".ISTAT.I", "[:init]Init"});
  }
  d.commands.clear();
  d.commands.reserve(rows.size());
  for (const auto& r : rows) d.commands.push_back(r.first);
  d.toolbar.clear();
  // The pointers are taken in a second loop, after commands is complete, because growing that
  // vector could move its strings. The empty entry added last ends the table.
  for (std::size_t i = 0; i < rows.size(); ++i)
    d.toolbar.push_back(CommandEntry{kCmdCommand, d.commands[i].c_str(), nullptr, rows[i].second, 0, nullptr, nullptr});
  d.toolbar.push_back(CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr});
}

}  // namespace

// Parses the range, claims the table for the list's source, then builds the list and attaches it
// to a window. A single address lists from there to the end of memory; a range may be given in
// either order.
int ISTAT_OpenList(std::uintptr_t value) {
  IstatList d;
  d.source = ISTAT_State().commandSource == kIstatSourcePerf ? kIstatSourcePerf : kIstatSourceTrace;
  d.modelKind = value == 0x100 ? kListModelFunctions : value == 0x400 ? kListModelLines : kListModelModules;
  const int type = CBF_GetAddressArgument(kAdrProgram | kAdrEmpty | kAdrSimple | kParAddress | kParAddressRange);
  if (type == static_cast<int>(kParAddress)) {
    const AddressValue a = EMU_ResultAddress();
    d.access = a.access;
    d.first = a.offset;
  } else if (type == static_cast<int>(kParAddressRange)) {
    const AddressValue a = EMU_ResultAddress(0), b = EMU_ResultAddress(1);
    d.access = a.access;
    d.first = std::min(a.offset, b.offset);
    d.last = std::max(a.offset, b.offset);
  }
  CBF_EndOfArgs();
  ISTAT_State().owner = d.source;
  ISTAT_Open();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 3, 0, 2, 0);
  if (!w) return 0;
  char field[64];
  // Measured on the widest possible range, so every line fits whatever the model later contains.
  d.addressWidth = EMU_FormatAddressRangeField(field, AddressValue{0, d.access}, AddressValue{0xFFFFFFFFu, d.access});
  // Room for the deepest indentation plus the symbol, which gets at least 16 characters even if
  // the display setting is smaller.
  d.nameWidth = SYMLIST_Indentation(kListItemLine) + 2 + std::max(SYM_DisplaySettings().symbolWidth, kMinSymbolWidth);
  BuildToolbar(d);
  // Moving the vectors hands over their storage, so the toolbar pointers made by BuildToolbar stay
  // valid. Map entries keep their address when others are added, which lets the window hold a
  // pointer to the toolbar. A list already stored under this number is replaced.
  IstatList& kept = g_lists.lists[w->number] = std::move(d);
  SYMLIST_InitListModel(kept.model, kept.modelKind);
  RefillList(kept);
  w->helpKey = kHelpKeyTraceIstat;
  w->draw = &ListDraw;
  w->update = &ListUpdate;
  w->elementCommand = &ListEvent;
  w->close = &CloseList;
  w->statusPainter = &ListStatus;
  w->localTables[1] = EMU_AddressPopupMenu;
  w->buttonTable = kept.toolbar.data();
  w->contentWidth = kept.addressWidth + 2 + kept.nameWidth + ISTAT_ColumnsWidth(ListColumns(kept));
  w->contentHeight = std::max(1, kept.model.Count());
  Heading(kept);
  WIN_Open();
  return 1;
}
