// The column catalogue of the statistic windows, the column keywords of the
// analyses, the column lists of the windows and the drawing of their cells.
#include "trace/stat/statcolumn.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/par.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// ---- Cell formatters ------------------------------------------------------------------------

void TimeCell(const StatEntry& e, const StatColumn& column, int, const StatCellFormat& f) {
  // The catalogue's item number picks the value: 0 to 0xf are times of the whole entry, while
  // 0x10, 0x20 and 0x30 start the total, maximum and average groups, with the task state 0 to 4 in
  // the low digit.
  STAT_PrintColumnValue(e, static_cast<int>(column.item), column.width, f.sourceKind, f.timeBase, f.inClocks,
                        f.printed);
}

// A count: "         -" for an entry whose only measurement was cut off at
// both ends of the range, else the count and, when measurements were cut
// off, the open start and end counts.
void CountCell(const StatEntry& e, const StatColumn&, int, const StatCellFormat&) {
  // The start is kept because the text varies in length; the cell ends 15 columns on, which is the
  // catalogue width of the count column.
  const int start = WIN_Cursor().column;
  const bool plain = FMT_IsPlainDecimal();
  // Plain decimal output takes this branch even for a single measurement open at both ends and
  // leaves out the parentheses, so it gets a bare number. Otherwise a count of 5 with one open
  // start reads 5(1/0).
  if (e.count != 1 || e.openStartCount != 1 || e.openEndCount != 1 || plain) {
    WIN_PrintSignedDec64(static_cast<std::int64_t>(e.count));
    if ((e.openStartCount != 0 || e.openEndCount != 0) && !plain) {
      char b[16];
      WIN_PutChar('(');
      WIN_PutText(b, FMT_SignedDec(b, e.openStartCount));
      WIN_PutChar('/');
      WIN_PutText(b, FMT_SignedDec(b, e.openEndCount));
      WIN_PutChar(')');
    }
  } else {
    WIN_PutString("         -");
  }
  WIN_SetColumn(start + 15);
}

// The interruption counts: 0 shows a dash unless the output is exported.
void EventCountCell(const StatEntry& e, const StatColumn& column, int, const StatCellFormat&) {
  // Item 0 is the "intrcount" row of the catalogue and item 1 the "taskcount" row.
  const std::uint64_t n = column.item == 0 ? e.interruptCount : e.taskSwitchCount;
  if (n == 0 && !FMT_IsPlainDecimal())
    WIN_PutString("         -");
  else
    WIN_PrintSignedDec64(static_cast<std::int64_t>(n));
}

// The share of the count in the base count, in thousandths of a percent; a
// count above 0 whose share rounds to 0 gives -1.
std::int32_t CountShare(const StatEntry& e, const StatCellFormat& f) {
  if (e.count == 0) return 0;
  // A base of 0 or less counts as 1, which keeps the division defined; the clamp below then limits
  // the result.
  const unsigned __int128 base = f.countBase > 0 ? static_cast<unsigned __int128>(f.countBase) : 1;
  // The product needs 128 bits, since a 64-bit count times 100000 can exceed 64 bits. A count of 1
  // in a base of 3 gives 33333, that is 33.333 percent; 1 in 1000000 rounds to 0 and is returned
  // as -1.
  const unsigned __int128 share = static_cast<unsigned __int128>(e.count) * 100000u / base;
  if (share == 0) return -1;
  return static_cast<std::int32_t>(std::min<unsigned __int128>(share, 0x7FFFFFFF));
}

void RatioPercentCell(const StatEntry& e, const StatColumn&, int, const StatCellFormat&) {
  WIN_PrintPercent(e.ratio);
}
void TotalPercentCell(const StatEntry& e, const StatColumn&, int, const StatCellFormat&) {
  WIN_PrintPercent(e.totalRatio);
}
void CountPercentCell(const StatEntry& e, const StatColumn&, int, const StatCellFormat& f) {
  WIN_PrintPercent(CountShare(e, f));
}

// A bar of 50 cells; without a window, one step per cell.
void Bar(std::int32_t value, const StatColumn& column, const StatCellFormat& f) {
  // Stands in when the format has no window, because the drawing call takes a reference. The
  // column's item chooses the scale: nonzero is logarithmic.
  static const WindowRecord kNoWindow;
  WIN_DrawPercentBar(f.window ? *f.window : kNoWindow, value, 50, column.width, column.item != 0);
}
void RatioBarCell(const StatEntry& e, const StatColumn& column, int, const StatCellFormat& f) {
  Bar(e.ratio, column, f);
}
void TotalBarCell(const StatEntry& e, const StatColumn& column, int, const StatCellFormat& f) {
  Bar(e.totalRatio, column, f);
}
void CountBarCell(const StatEntry& e, const StatColumn& column, int, const StatCellFormat& f) {
  Bar(CountShare(e, f), column, f);
}

// How often the task was in a state; "     ?" from 100000 on.
void StateCountCell(const StatEntry& e, const StatColumn& column, int, const StatCellFormat&) {
  // The key is untyped, so this column belongs only in lists whose entries have task records as
  // keys. A null key, or an item beyond the five states, counts as 0.
  const auto* task = static_cast<const StatTaskRecord*>(e.key);
  const std::uint64_t n = task && column.item < 5 ? task->stateTimes[column.item].count : 0;
  // Five digits are all that fit beside the decimal mark in the six-cell column, so 99999 is the
  // largest count shown.
  if (n >= 100000) {
    WIN_PutString("     ?");
    return;
  }
  WIN_PrintDec5(static_cast<std::uint32_t>(n));
  WIN_PrintDecimalMark();
}

// The cells of the call tree in front of a name (the window font's line
// characters).
constexpr std::uint8_t kTreeVertical = 10;
constexpr std::uint8_t kTreeBranch = 11;
constexpr std::uint8_t kTreeLast = 9;
constexpr std::uint8_t kTreeHorizontal = 5;
// Bounds the walk up the parents and with it the length of the prefix. The walk begins at the
// direct parent, so beyond the limit the outermost ancestors are the ones dropped.
constexpr int kTreeDepthLimit = 1000;

// Each ancestor takes two cells and the entry's own branch four, so a name with two ancestors
// starts after 2 * 2 + 4 = 8 cells. These cells count towards the column width in NameCell.
void AppendTree(const StatEntry& e, std::vector<std::uint8_t>& text) {
  std::vector<const StatEntry*> ancestors;
  for (const StatEntry* p = e.parent; p && static_cast<int>(ancestors.size()) < kTreeDepthLimit; p = p->parent)
    ancestors.push_back(p);
  // The ancestors were collected from the inside out; the reverse walk puts the outermost one
  // leftmost. A vertical line continues only below an ancestor that still has a sibling to come.
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    text.push_back((*it)->nextSame ? kTreeVertical : ' ');
    text.push_back(' ');
  }
  text.push_back(e.nextSame ? kTreeBranch : kTreeLast);
  text.push_back(kTreeHorizontal);
  // State 0 draws a plus and state 1 a minus; other states run the line on to the name.
  // STAT_ComputeRatios sets state 1 on the entries it visits.
  switch (e.treeState) {
    case 0:
      text.push_back('+');
      text.push_back(' ');
      break;
    case 1:
      text.push_back('-');
      text.push_back(' ');
      break;
    default:
      text.push_back(kTreeHorizontal);
      text.push_back(' ');
      break;
  }
}

// Stops at the count or at the terminating zero, whichever comes first; a null text or a count of
// 0 or less adds nothing.
void AppendText(const char* text, int count, std::vector<std::uint8_t>& out) {
  if (!text) return;
  for (int i = 0; i < count && text[i]; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

// A name, a tree with its name, a task or a core; a text longer than the
// column ends with the cut marker in the column's last cell.
void NameCell(const StatEntry& e, const StatColumn& column, int width, const StatCellFormat&) {
  // The whole text is gathered before printing, because only its full length, markers and tree
  // cells included, tells whether it must be cut.
  std::vector<std::uint8_t> text;
  switch (column.item) {
    case 0:
      if (e.interruptEntry) AppendText("> ", 2, text);
      if (e.interruptEntry2) AppendText("* ", 2, text);
      AppendText(e.displayName, e.displayLength, text);
      break;
    case 1:
      AppendTree(e, text);
      AppendText(e.displayName, e.displayLength, text);
      break;
    case 2:
      // The first character of the stored name is skipped and the length includes it, so a length
      // of 1 prints nothing. The core name below works the same way.
      if (e.taskNameLength > 0 && e.taskName) AppendText(e.taskName + 1, e.taskNameLength - 1, text);
      break;
    default:
      if (e.coreNameLength > 0 && e.coreName) AppendText(e.coreName + 1, e.coreNameLength - 1, text);
      break;
  }
  const int n = static_cast<int>(text.size());
  if (width <= 0) return;
  if (n <= width) {
    WIN_PutText(reinterpret_cast<const char*>(text.data()), n);
    return;
  }
  // With a width of 31 and a text of 40 characters, 30 are printed and the marker takes the 31st
  // cell.
  WIN_PutText(reinterpret_cast<const char*>(text.data()), width - 1);
  WIN_PutChar(static_cast<std::uint8_t>(kStatNameCutMarker));
}

// The formatter's address identifies a name cell, so tree, name, task and core columns all match.
// STAT_BuildColumnWidths uses this to leave the heading flag off them.
bool IsNameCell(const StatColumn& c) { return c.formatter == &NameCell; }

// ---- The catalogue ----------------------------------------------------------------------------

constexpr StatColumn Time(const char* heading, std::uint32_t item) {
  // The time bit lets STAT_AddColumn widen the column from 10 to 20 cells under TimeFixed.
  return {kStatColumnAny | kStatColumnTime, heading, 10, &TimeCell, item};
}
constexpr StatColumn Percent(const char* heading, StatCellFormatter f, std::uint32_t kind = kStatColumnAny) {
  return {kind, heading, 8, f, 0};
}
constexpr StatColumn BarColumn(StatCellFormatter f, std::uint32_t logarithmic, std::uint32_t kind = kStatColumnAny) {
  // The null heading makes STAT_DrawHeading draw the percent scale instead of a text. The scale
  // choice is kept in the item field, where Bar and the heading both read it.
  return {kind, nullptr, 51, f, logarithmic};
}
constexpr StatColumn State(const char* heading, std::uint32_t item) {
  return {kStatColumnAny, heading, 6, &StateCountCell, item};
}
// The length bit lets %LEN change the width of these columns, and the count bit keeps them in
// count-only windows.
constexpr std::uint32_t kNameKind = kStatColumnAny | kStatColumnLen | kStatColumnCount;
constexpr std::uint32_t kCountKind = kStatColumnAny | kStatColumnCount;

// The position of a row is its identity: the keyword rows, the column sets and the handlers all
// use bare indices. Inserting or moving a row shifts every later index and changes what those
// select. Each logarithmic bar must stand directly before its linear twin, and each task-state
// group must stay five rows in the order und, run, rdy, wait, susp.
const StatColumn kCatalogue[kStatCatalogueSize + 1] = {
    Time("total", 0),
    Time("min", 1),
    Time("max", 2),
    Time("avr", 3),
    Time("internal ", 4),
    Time("iavr", 5),
    Time("external", 6),
    Time("eavr", 7),
    Time("intrmax", 8),
    {kCountKind, "count", 15, &CountCell, 0},
    Percent("ratio%  ", &RatioPercentCell),
    BarColumn(&RatioBarCell, 1),
    BarColumn(&RatioBarCell, 0),
    Time("total.und ", 0x10),
    Time("total.run ", 0x11),
    Time("total.rdy ", 0x12),
    Time("total.wait", 0x13),
    Time("total.susp", 0x14),
    Time("max.und  ", 0x20),
    Time("max.run  ", 0x21),
    Time("max.rdy  ", 0x22),
    Time("max.wait ", 0x23),
    Time("max.susp ", 0x24),
    Time("avr.und  ", 0x30),
    Time("avr.run  ", 0x31),
    Time("avr.rdy  ", 0x32),
    Time("avr.wait ", 0x33),
    Time("avr.susp ", 0x34),
    State("c.und ", 0),
    State("c.run ", 1),
    State("c.rdy ", 2),
    State("c.wait", 3),
    State("c.susp", 4),
    Percent("count%  ", &CountPercentCell, kCountKind),
    BarColumn(&CountBarCell, 1, kCountKind),
    BarColumn(&CountBarCell, 0, kCountKind),
    {kNameKind, "tree", 31, &NameCell, 1},
    BarColumn(&TotalBarCell, 1),
    BarColumn(&TotalBarCell, 0),
    Percent("total%  ", &TotalPercentCell),
    Time("etaskmax ", 9),
    Time("imin   ", 0xa),
    Time("imax   ", 0xb),
    Time("emin   ", 0xc),
    Time("emax   ", 0xd),
    {kNameKind, "name", 31, &NameCell, 0},
    Percent("intern% ", &RatioPercentCell),
    BarColumn(&RatioBarCell, 1),
    BarColumn(&RatioBarCell, 0),
    Time("intr", 0xe),
    Time("etask", 0xf),
    {kCountKind, "intrcount", 10, &EventCountCell, 0},
    {kCountKind, "taskcount", 10, &EventCountCell, 1},
    {kNameKind, "task", 16, &NameCell, 2},
    {kNameKind, "core", 4, &NameCell, 3},
    {},
};

// ---- The list being built -----------------------------------------------------------------------

struct BuildState {
  StatColumnList list;
  StatColumnFormat format;
  // Remembered by STAT_ParseColumns so that the DEFault and ALL handlers, which get no table
  // argument, know whose set to add.
  StatColumnTable table = StatColumnTable::Item;
};
// One list is built at a time, for all analyses. A window keeps its own copy through
// STAT_BuildColumnWidths, so a later command can start over here.
BuildState g_build;
// This also puts the table back to Item, whereas STAT_BeginColumns leaves the table as it is.
void BuildReset() { g_build = BuildState{}; }
KvnResetRegistration g_buildReset(BuildReset);

// The default and full sets of the tables.
struct ColumnSets {
  std::vector<int> defaults;
  std::vector<int> all;
};
// The numbers are catalogue indices in display order. The item default 0, 1, 2, 3, 9, 10, 11 reads
// total, min, max, avr, count, ratio% and the logarithmic ratio bar.
const ColumnSets& SetsOf(StatColumnTable table) {
  static const ColumnSets kFunction{{0, 1, 2, 3, 9, 46, 47}, {0, 1, 2, 3, 4, 5, 6, 7, 49, 8, 50, 40, 9}};
  static const ColumnSets kTree{{36, 0, 1, 2, 3, 9, 46, 47}, {36, 53, 0, 1, 2, 3, 4, 5, 6, 7, 49, 8, 50, 40, 9}};
  static const ColumnSets kLink{{0, 1, 2, 3, 9, 39, 37}, {0, 1, 2, 3, 9, 39, 37}};
  static const ColumnSets kTask{{0, 1, 2, 3, 9, 10, 11}, {0, 1, 2, 3, 9, 10, 11}};
  static const ColumnSets kItem{{0, 1, 2, 3, 9, 10, 11}, {0, 1, 2, 3, 9, 10, 11, 33, 34}};
  static const ColumnSets kTaskState{
      {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 10, 11},
      {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 10, 11}};
  switch (table) {
    case StatColumnTable::Tree: return kTree;
    case StatColumnTable::Function: return kFunction;
    case StatColumnTable::Link: return kLink;
    case StatColumnTable::Task: return kTask;
    case StatColumnTable::TaskState: return kTaskState;
    case StatColumnTable::Item: break;
  }
  return kItem;
}

// Adds to what the list already holds and does not filter duplicates, so DEFault after Total shows
// the total twice.
void AddSet(const std::vector<int>& set) {
  for (int index : set) STAT_AddColumn(index);
}

// ---- Keyword handlers ---------------------------------------------------------------------------

// The word at the cursor as a keyword of the table; null, with the cursor
// where it was, when it is none.
CommandEntry* ScanIn(CommandEntry* table) {
  // A word ends at a blank, a tab, a line end, a dot or a colon. The start is kept so that a word
  // this table does not know can be read again by the caller.
  const std::size_t start = CBF_ParseCursor();
  const char* t = CBF_ParseText() + start;
  std::size_t n = 0;
  while (t[n] && t[n] != ' ' && t[n] != '\t' && t[n] != '\n' && t[n] != '.' && t[n] != ':') ++n;
  // An empty or overlong word is turned down before the scanner runs, so the cursor has not moved
  // yet.
  if (n == 0 || n > kCbfTokenMax) return nullptr;
  CBF_ScanKeyword();
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) CBF_SetParseCursor(start);
  return row;
}

// An optional keyword of a modifier table after a column keyword; null when
// the next word is none of them.
CommandEntry* Modifier(CommandEntry* table) {
  // After "BAR LIN" the word LIN is consumed here; after "BAR Count" the lookup fails, the cursor
  // goes back to Count, and STAT_ParseColumns reads it as the next column.
  CBF_SkipBlanks();
  CBF_Push(table);
  // A slash starts the options and is left in place for the caller.
  if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') return nullptr;
  CommandEntry* row = ScanIn(table);
  if (row) {
    CBF_Accept(row);
    CBF_SkipBlanks();
  }
  return row;
}

int AddOne(std::uintptr_t value) {
  // The value of the keyword row is the catalogue index itself.
  STAT_AddColumn(static_cast<int>(value));
  return 1;
}

// The value is the offset from the logarithmic catalogue entry to the wanted one. The rows need no
// handler, since AddBar reads the value directly.
CommandEntry g_scaleTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "LOG", nullptr, "   LOG   ", 0, nullptr, nullptr},
    {kCmdKeyword, "LIN", "LINEAR", " LINear  ", 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A bar: the logarithmic entry, or with LINear the linear one after it.
int AddBar(std::uintptr_t value) {
  // BAR has the value 11, so BAR alone or BAR LOG adds column 11, and BAR LINear adds 11 + 1 = 12.
  const CommandEntry* scale = Modifier(g_scaleTable);
  STAT_AddColumn(static_cast<int>(value + (scale ? scale->value : 0)));
  return 1;
}

// ALL has the value 5, just outside the states 0 to 4, which sends it down the same path in
// AddStateGroup as no word at all.
CommandEntry g_stateTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "ALL", nullptr, "   ALL   ", 5, nullptr, nullptr},
    {kCmdKeyword, "UND", nullptr, "   UND   ", 0, nullptr, nullptr},
    {kCmdKeyword, "RUN", nullptr, "   RUN   ", 1, nullptr, nullptr},
    {kCmdKeyword, "RDY", nullptr, "   RDY   ", 2, nullptr, nullptr},
    {kCmdKeyword, "WAIT", nullptr, "  WAIT   ", 3, nullptr, nullptr},
    {kCmdKeyword, "SUSP", nullptr, "  SUSP   ", 4, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// A task-state group: one state, or all five.
int AddStateGroup(std::uintptr_t value) {
  // The value is the first index of the group: MAX is 18, so MAX RDY adds 18 + 2 = 20, the
  // "max.rdy" column, and MAX alone adds 18 to 22.
  const CommandEntry* state = Modifier(g_stateTable);
  const int group = static_cast<int>(value);
  if (state && state->value < 5) {
    STAT_AddColumn(group + static_cast<int>(state->value));
  } else {
    for (int s = 0; s < 5; ++s) STAT_AddColumn(group + s);
  }
  return 1;
}

int AddDefaults(std::uintptr_t) {
  // The table must be set before this runs; STAT_ParseColumns does so before it reads its first
  // keyword.
  AddSet(SetsOf(g_build.table).defaults);
  return 1;
}
int AddAll(std::uintptr_t) {
  AddSet(SetsOf(g_build.table).all);
  return 1;
}

// ---- Format keywords ------------------------------------------------------------------------------

int FormatDefault(std::uintptr_t) {
  // Formats act when a column is added, so this affects the columns that follow and leaves those
  // already in the list unchanged.
  g_build.format = StatColumnFormat{};
  return 1;
}
int FormatLen(std::uintptr_t) {
  // LEN without a number leaves the present width override alone.
  if (CBF_ValueArg(" <width> ") == static_cast<int>(kParEmpty)) return 1;
  const auto width = static_cast<std::int64_t>(CBF_ArgResult().value);
  // The widths 4 and 255 are themselves accepted. An override of 0 means none, which this range
  // cannot produce.
  if (width < 4) CBF_ErrValueTooSmall();
  if (width > 255) CBF_ErrValueTooLarge();
  g_build.format.lenOverride = static_cast<int>(width);
  return 1;
}
int FormatTime(std::uintptr_t value) {
  g_build.format.timeFixed = static_cast<int>(value);
  return 1;
}

CommandEntry g_formatTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "DEF", "DEFAULT", " DEFault ", 0, &FormatDefault, nullptr},
    {kCmdKeyword, "LEN", nullptr, "   LEN   ", 0, &FormatLen, nullptr},
    {kCmdKeyword, "TA", "TIMEAUTO", "TimeAuto ", 0, &FormatTime, nullptr},
    {kCmdKeyword, "TF", "TIMEFIXED", "TimeFixed", 1, &FormatTime, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The keywords after a "%".
void FormatKeywords() {
  // Several formats may follow one percent sign. The first word that is no format ends the loop
  // with the cursor back at its start, so in "%LEN 20 NAME" the word NAME goes on to the column
  // table.
  for (;;) {
    CBF_SkipBlanks();
    CBF_Push(g_formatTable);
    if (CBF_AtEnd()) {
      // Row 0 must be the accept row, as in the column tables, because it is addressed by
      // position.
      CBF_Accept(&g_formatTable[0]);
      return;
    }
    CommandEntry* row = ScanIn(g_formatTable);
    if (!row) return;
    CBF_Accept(row);
    CBF_SkipBlanks();
    row->handler(row->value);
  }
}

// ---- The keyword tables -----------------------------------------------------------------------------

constexpr CommandEntry Row(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                           CommandHandler handler) {
  return {kCmdKeyword, shortName, longName, label, value, handler, nullptr};
}
// Must be the first row of a column table: STAT_ParseColumns accepts top[0] at the end of the
// line.
constexpr CommandEntry kAccept{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
constexpr CommandEntry kDefault = Row("DEF", "DEFAULT", "DEFault", 0, &AddDefaults);
constexpr CommandEntry kAll = Row("ALL", nullptr, "ALL", 0, &AddAll);
// This row and the options row must be the last two before the end row, in this order, because
// FormatsRow and OptionsRow find them by counting back from the end.
constexpr CommandEntry kFormats{kCmdOptionsItem, "%", nullptr, " formats ", 0, nullptr, nullptr};
constexpr CommandEntry kOptions{kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, "_cbf_options"};
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Total and TIME are two names for catalogue column 0, just as TotalRatio and TIMERATIO share
// column 39, and MAXINTR and INTRMAX share column 8.
constexpr CommandEntry kTotal = Row("T", "TOTAL", "Total", 0, &AddOne);
constexpr CommandEntry kTime = Row("TI", "TIME", "TIME", 0, &AddOne);
constexpr CommandEntry kMin = Row("MIN", nullptr, "MIN", 1, &AddOne);
constexpr CommandEntry kMax = Row("MAX", nullptr, "MAX", 2, &AddOne);
constexpr CommandEntry kAverage = Row("AVR", "AVERAGE", "AVeRage", 3, &AddOne);
constexpr CommandEntry kCount = Row("C", "COUNT", "Count", 9, &AddOne);
constexpr CommandEntry kRatio = Row("R", "RATIO", "Ratio", 10, &AddOne);
// A bar row gives the index of the logarithmic entry; AddBar steps to the linear one when asked.
constexpr CommandEntry kBar = Row("BAR", nullptr, "BAR", 11, &AddBar);
constexpr CommandEntry kTree = Row("TREE", nullptr, "TREE", 36, &AddOne);
constexpr CommandEntry kName = Row("NAME", nullptr, "NAME", 45, &AddOne);
constexpr CommandEntry kTask = Row("TASK", nullptr, "TASK", 53, &AddOne);
constexpr CommandEntry kCore = Row("CORE", nullptr, "CORE", 54, &AddOne);
constexpr CommandEntry kTotalRatio = Row("TR", "TOTALRATIO", "TotalRatio", 39, &AddOne);
constexpr CommandEntry kTimeRatio = Row("TIR", "TIMERATIO", "TIMERATIO", 39, &AddOne);
constexpr CommandEntry kTotalBar = Row("TBAR", "TOTALBAR", "TotalBAR", 37, &AddBar);
constexpr CommandEntry kTimeBar = Row("TIBAR", "TIMEBAR", "TIMEBAR", 37, &AddBar);
constexpr CommandEntry kCountRatio = Row("CR", "COUNTRATIO", "CountRatio", 33, &AddOne);
constexpr CommandEntry kCountBar = Row("CBAR", "COUNTBAR", "CountBAR", 34, &AddBar);
constexpr CommandEntry kInternal = Row("I", "INTERNAL", "Internal", 4, &AddOne);
constexpr CommandEntry kIAverage = Row("IAVR", "IAVERAGE", "IAVeRage", 5, &AddOne);
constexpr CommandEntry kIMin = Row("IMIN", nullptr, "IMIN", 41, &AddOne);
constexpr CommandEntry kIMax = Row("IMAX", nullptr, "IMAX", 42, &AddOne);
constexpr CommandEntry kInternalRatio = Row("IR", "INTERNALRATIO", "InternalRatio", 46, &AddOne);
constexpr CommandEntry kInternalBar = Row("IBAR", "INTERNALBAR", "InternalBAR", 47, &AddBar);
constexpr CommandEntry kExternal = Row("E", "EXTERNAL", "External", 6, &AddOne);
constexpr CommandEntry kEAverage = Row("EAVR", "EAVERAGE", "EAVeRage", 7, &AddOne);
constexpr CommandEntry kEMin = Row("EMIN", nullptr, "EMIN", 43, &AddOne);
constexpr CommandEntry kEMax = Row("EMAX", nullptr, "EMAX", 44, &AddOne);
constexpr CommandEntry kIntr = Row("INTR", nullptr, "INTR", 49, &AddOne);
constexpr CommandEntry kMaxIntr = Row("MAXINTR", nullptr, "MAXINTR", 8, &AddOne);
constexpr CommandEntry kIntrMax = Row("INTRMAX", nullptr, "INTRMAX", 8, &AddOne);
constexpr CommandEntry kIntrCount = Row("INTRC", "INTRCOUNT", "INTRCount", 51, &AddOne);
constexpr CommandEntry kETask = Row("ETASK", "EXTERNALTASK", "ExternalTASK", 50, &AddOne);
constexpr CommandEntry kETaskMax = Row("ETASKMAX", "EXTERNALTASKMAX", "ExternalTASKMAX", 40, &AddOne);
constexpr CommandEntry kTaskCount = Row("TASKC", "TASKCOUNT", "TASKCount", 52, &AddOne);

CommandEntry g_treeTable[] = {
    kAccept, kDefault, kAll, kTree, kTask, kTotal, kTime, kMin, kMax, kAverage, kCount, kTotalRatio, kTimeRatio,
    kTotalBar, kTimeBar, kInternal, kIAverage, kIMin, kIMax, kInternalRatio, kInternalBar, kExternal, kEAverage,
    kEMin, kEMax, kIntr, kMaxIntr, kIntrMax, kIntrCount, kETask, kETaskMax, kTaskCount, kFormats, kOptions, kEnd,
};
CommandEntry g_functionTable[] = {
    kAccept, kDefault, kAll, kName, kTask, kTotal, kTime, kMin, kMax, kAverage, kCount, kTotalRatio, kTimeRatio,
    kTotalBar, kTimeBar, kInternal, kIAverage, kIMin, kIMax, kInternalRatio, kInternalBar, kExternal, kEAverage,
    kEMin, kEMax, kIntr, kMaxIntr, kIntrMax, kIntrCount, kETask, kETaskMax, kTaskCount, kFormats, kOptions, kEnd,
};
CommandEntry g_linkTable[] = {
    kAccept, kDefault,  kAll,     kName,     kTask,    kTotal,   kTime,    kMin,     kMax,
    kAverage, kCount,   kTotalRatio, kTimeRatio, kTotalBar, kTimeBar, kFormats, kOptions, kEnd,
};
CommandEntry g_taskTable[] = {
    kAccept, kDefault, kAll, kTotal, kTime, kMin, kMax, kAverage, kCount, kRatio, kBar, kFormats, kOptions, kEnd,
};
CommandEntry g_itemTable[] = {
    kAccept, kDefault, kAll, kName, kCore, kTotal, kTime, kRatio, kBar, kCount, kCountRatio, kCountBar,
    kMin, kMax, kAverage, kFormats, kOptions, kEnd,
};
// Total, TIME, MAX, AVeRage and Count give the first index of a five-state group here: 13, 13, 18,
// 23 and 28. Ratio, BAR and MIN keep their ordinary single columns.
CommandEntry g_taskStateTable[] = {
    kAccept,
    kDefault,
    kAll,
    Row("T", "TOTAL", "Total", 13, &AddStateGroup),
    kRatio,
    kBar,
    Row("TI", "TIME", "TIME", 13, &AddStateGroup),
    Row("C", "COUNT", "Count", 28, &AddStateGroup),
    kMin,
    Row("MAX", nullptr, "MAX", 18, &AddStateGroup),
    Row("AVR", "AVERAGE", "AVeRage", 23, &AddStateGroup),
    kFormats,
    kOptions,
    kEnd,
};

// The slots of the marker rows in every table: the last two before the end.
CommandEntry& FormatsRow(CommandEntry* table) {
  // Walks to the row with zero flags, so the table must have its end row and the two marker rows
  // before it.
  CommandEntry* row = table;
  while (row->flags != 0) ++row;
  return row[-2];
}
CommandEntry& OptionsRow(CommandEntry* table) {
  CommandEntry* row = table;
  while (row->flags != 0) ++row;
  return row[-1];
}

}  // namespace

// ---- The catalogue and the tables -------------------------------------------------------------------

const StatColumn* STAT_ColumnCatalogue() { return kCatalogue; }

CommandEntry* STAT_ColumnKeywords(StatColumnTable table) {
  switch (table) {
    case StatColumnTable::Tree: return g_treeTable;
    case StatColumnTable::Function: return g_functionTable;
    case StatColumnTable::Link: return g_linkTable;
    case StatColumnTable::Task: return g_taskTable;
    case StatColumnTable::TaskState: return g_taskStateTable;
    case StatColumnTable::Item: break;
  }
  return g_itemTable;
}

// The caller gets the live format, not a copy: a change applies to columns added from then on, and
// STAT_BeginColumns resets it.
StatColumnFormat& STAT_ColumnFormat() { return g_build.format; }

// ---- Building a list --------------------------------------------------------------------------------

void STAT_BeginColumns() {
  // Call this before a new command's columns are read. STAT_ParseColumns and
  // STAT_AddDefaultColumns only append, so without it the columns of the previous command would
  // stay in front.
  g_build.list = StatColumnList{};
  g_build.format = StatColumnFormat{};
}

void STAT_AddColumn(int index) {
  // An index outside the catalogue is ignored without an error; this also keeps the empty end row
  // from being added.
  if (index < 0 || index >= kStatCatalogueSize) return;
  StatColumnList& l = g_build.list;
  if (l.count >= kStatMaxColumns) CBF_Error("##cbf_tmitems");
  StatColumn c = kCatalogue[index];
  c.catalogueIndex = index;
  // The width is fixed at this moment, so in "NAME %LEN 50 CORE" the name column stays at 31 cells
  // and only the core column gets 50.
  if ((c.kind & kStatColumnLen) && g_build.format.lenOverride != 0) c.width = g_build.format.lenOverride;
  // This test comes after the length override, and time columns have no length bit in the
  // catalogue, so they get 20 cells under TimeFixed whatever %LEN says.
  if ((c.kind & kStatColumnTime) && g_build.format.timeFixed != 0) {
    c.width = 20;
    c.kind |= kStatColumnLen;
  }
  l.columns[static_cast<std::size_t>(l.count)] = c;
  ++l.count;
  // The empty column after the last one has kind 0, which is where STAT_DrawColumns stops. It is
  // renewed on each addition, so the list is terminated at any time.
  l.columns[static_cast<std::size_t>(l.count)] = StatColumn{};
}

int STAT_ParseColumns(StatColumnTable table) {
  // Set first, because the DEFault and ALL handlers reached from the loop look the table up here.
  g_build.table = table;
  CommandEntry* top = STAT_ColumnKeywords(table);
  for (;;) {
    CBF_SkipBlanks();
    CBF_Push(top);
    if (CBF_AtEnd()) {
      CBF_Accept(&top[0]);
      break;
    }
    const char c = CBF_ParseText()[CBF_ParseCursor()];
    // The slash is not consumed: the cursor stays on it for the option parser that follows.
    if (c == '/') {
      CBF_Accept(&OptionsRow(top));
      break;
    }
    if (c == '%') {
      CBF_Accept(&FormatsRow(top));
      // Steps over the percent sign; FormatKeywords expects to start at the first format word.
      CBF_SetParseCursor(CBF_ParseCursor() + 1);
      FormatKeywords();
      continue;
    }
    CommandEntry* row = ScanIn(top);
    // Nothing else can follow in a column list, so a word the table does not know is an error
    // here, while Modifier and FormatKeywords just hand it back.
    if (!row) CBF_ErrInvalidCommand();
    CBF_Accept(row);
    CBF_SkipBlanks();
    if (row->handler) row->handler(row->value);
  }
  return g_build.list.count;
}

// Takes the table from its argument and not from the parser's state, so it also works when no
// column list was parsed. It does not check for an empty list; the caller decides when defaults
// are wanted.
void STAT_AddDefaultColumns(StatColumnTable table) { AddSet(SetsOf(table).defaults); }

const StatColumnList& STAT_BuiltColumns() { return g_build.list; }

// The handlers are local to this unit, so callers cannot compare them themselves. Bar and
// StateGroup mark the rows that may take a modifier word; DEFault, ALL and the marker rows come
// out as Other.
StatColumnRowKind STAT_ColumnRowKind(const CommandEntry& row) {
  if (row.handler == &AddOne) return StatColumnRowKind::Plain;
  if (row.handler == &AddBar) return StatColumnRowKind::Bar;
  if (row.handler == &AddStateGroup) return StatColumnRowKind::StateGroup;
  return StatColumnRowKind::Other;
}

int STAT_BuildColumnWidths(WindowRecord& window, StatColumnList& destination, bool countOnly) {
  const StatColumnList& source = g_build.list;
  // The result is built in a local list and assigned at the end; the shared build list is only
  // read.
  StatColumnList out;
  for (int i = 0; i < source.count; ++i) {
    const StatColumn& c = source.columns[static_cast<std::size_t>(i)];
    if (countOnly && !(c.kind & kStatColumnCount)) continue;
    out.columns[static_cast<std::size_t>(out.count++)] = c;
  }
  // Each column adds its width and one separator cell to a starting length of 1. The item default
  // set gives 1 + 4 * 11 + 16 + 9 + 52 = 122.
  int length = 1;
  window.columns.clear();
  for (int i = 0; i < out.count; ++i) {
    const StatColumn& c = out.columns[static_cast<std::size_t>(i)];
    std::uint32_t w = static_cast<std::uint32_t>(c.width + 1);
    // The heading flag shares the word with the width, so a stored width must be masked before it
    // is used as a number. Bars, which have no heading text, and name cells go without it.
    if (c.heading && !IsNameCell(c)) w |= kStatWidthHeading;
    out.widths[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(w);
    window.columns.push_back(static_cast<std::int32_t>(w));
    length += c.width + 1;
  }
  // The -1 ends the widths, both in the list and in the window's own copy.
  out.widths[static_cast<std::size_t>(out.count)] = -1;
  window.columns.push_back(-1);
  out.lineLength = length;
  destination = out;
  return length;
}

// ---- Ratios -----------------------------------------------------------------------------------------

namespace {

// v * 100000 / T in unsigned arithmetic without overflow; a nonzero v whose
// share comes out 0 gives -1.
std::int32_t Share(std::int64_t value, std::uint64_t total) {
  // Up to 2^32 the multiplication comes first and is the most exact. For larger totals the product
  // could pass 64 bits, so the total is divided first: 2500000000 of 10000000000 gives 2500000000
  // / 100000 = 25000, that is 25 percent.
  const auto v = static_cast<std::uint64_t>(value);
  std::uint64_t r;
  if (total < (std::uint64_t{1} << 32))
    r = v * 100000u / total;
  else if (total < (std::uint64_t{1} << 48))
    r = v / (total / 100000u);
  else
    r = (v / 100000u) / (total / 100000u / 100000u);
  // Keeps a tiny share apart from none at all: 1 of 1000000 computes to 0 and becomes -1, while a
  // value of 0 stays 0.
  if (r == 0 && v != 0) return -1;
  return static_cast<std::int32_t>(r);
}

}  // namespace

void STAT_ComputeRatios(StatContext& context) {
  const std::int64_t t = context.rangeTotals[0];
  // The loop is held to the smaller of the entry count and the vector's size, and a negative count
  // visits nothing.
  const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max(context.entryCount, 0)), context.entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    StatEntry* e = context.entries[i];
    if (!e) continue;
    // Set before the test for an empty range, so the tree state is initialized even when no ratio
    // can be computed.
    e->treeState = 1;
    // An empty range would divide by zero in Share, so both ratios become 0.
    if (t == 0) {
      e->ratio = 0;
      e->totalRatio = 0;
      continue;
    }
    const auto total = static_cast<std::uint64_t>(t);
    // The internal share leaves out the external time, while the total share below uses the full
    // total time. The "intern%" and "total%" columns show these two.
    e->ratio = Share(e->sumTime - e->externalSum, total);
    e->totalRatio = Share(e->totalTime, total);
  }
}

// ---- Drawing ----------------------------------------------------------------------------------------

void STAT_DrawHeading(WindowRecord& window, const StatColumnList& list, int line) {
  WIN_SetCurrent(&window);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, line);
  WIN_SetAttribute(kAttrHeader);
  int start = 0;
  for (int i = 0; i < list.count; ++i) {
    const StatColumn& c = list.columns[static_cast<std::size_t>(i)];
    if (c.width == 0) continue;
    if (c.heading) {
      WIN_PutString(c.heading);
    } else {
      char labels[64] = {};
      // The scale uses the same 50 cells and the same item flag as Bar, so its marks line up with
      // the bars below.
      FMT_PercentBarScale(nullptr, labels, window, 50, c.item != 0);
      WIN_PutString(labels);
    }
    start += c.width;
    // The column is set from the running sum and not from the printed text, so a short or long
    // heading cannot shift the separators.
    WIN_SetColumn(start);
    WIN_PutCell(WIN_Cell(kGlyphSeparator, kAttrTitle));
    ++start;
  }
  window.contentWidth = list.lineLength;
  WIN_SetAttribute(kAttrHeader);
  WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  WIN_SetColumnScroll();
  WIN_SetLineScroll();
}

void STAT_DrawColumns(const StatColumn* first, const StatEntry& entry, const StatCellFormat& format) {
  if (!first) return;
  for (const StatColumn* c = first; c->kind != 0; ++c) {
    const OutputCursor& cursor = WIN_Cursor();
    // Stops once the cursor is past the last visible column, which saves formatting cells nobody
    // sees. A last column below the first one switches this limit off.
    if (cursor.lastColumn >= cursor.firstColumn && cursor.column > cursor.lastColumn) break;
    // Copied as a number, because the cursor moves while the formatter prints; the separator is
    // then placed by the column width, however much text came out.
    const int start = cursor.column;
    if (c->width != 0 && c->formatter) c->formatter(entry, *c, c->width, format);
    WIN_SetColumn(start + c->width);
    WIN_PutCell(kCellSeparator);
  }
}

void STR_AppendNoBlanks(std::string& buffer, const char* text) {
  // A null text leaves the buffer as it was. Only blanks are dropped, so "total.und " is added as
  // "total.und"; tabs are kept.
  if (!text) return;
  for (const char* p = text; *p; ++p)
    if (*p != ' ') buffer.push_back(*p);
}
