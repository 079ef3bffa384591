// The option values and option tables of the statistic analysis commands.
#include "trace/stat/statoptions.h"


#include "core/cbf.h"
#include "trace/core/tracemethod.h"
#include "trace/items/itemparse.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statcolumn.h"

namespace {

StatOptions g_options;

int OptAccumulate(std::uintptr_t) {
  g_options.accumulate = 1;
  return 1;
}

int OptIncremental(std::uintptr_t value) {
  g_options.incremental = static_cast<std::int32_t>(value);
  return 1;
}

int OptTrack(std::uintptr_t) {
  g_options.track = 1;
  return 1;
}

int OptNoMerge(std::uintptr_t) {
  g_options.noMerge = 1;
  return 1;
}

int OptRecordSide(std::uintptr_t value) {
  g_options.recordSide |= static_cast<std::int32_t>(value);
  return 1;
}

int OptCores(std::uintptr_t value) {
  g_options.splitCore = static_cast<std::int32_t>(value);
  return 1;
}

// The nesting of interrupts and tasks: bits 1-2 (what a function's time
// includes) and bit 0 (interrupts as roots of their own).
constexpr std::uintptr_t kIncludeOwn = 0;
constexpr std::uintptr_t kIncludeTask = 1;
constexpr std::uintptr_t kIncludeInterrupts = 2;
constexpr std::uintptr_t kInterruptRoot = 3;
constexpr std::uintptr_t kInterruptTask = 4;

int OptInterrupts(std::uintptr_t value) {
  std::int32_t& m = g_options.interruptMode;
  switch (value) {
    case kIncludeOwn: m &= ~6; break;
    case kIncludeTask: m = (m & ~6) | 2; break;
    case kIncludeInterrupts: m |= 6; break;
    case kInterruptRoot: m |= 1; break;
    case kInterruptTask: m &= ~1; break;
    default: break;
  }
  return 1;
}

int OptClocks(std::uintptr_t) {
  g_options.clocks = 1;
  return 1;
}

int OptCts(std::uintptr_t) {
  g_options.source = kStatSourceCts;
  return 1;
}

int OptEdges(std::uintptr_t value) {
  g_options.edgePair = static_cast<std::int32_t>(value);
  return 1;
}

int OptScale(std::uintptr_t value) {
  g_options.logScale = static_cast<std::int32_t>(value);
  return 1;
}

// "/Number [<record>]": the classes of a distribution, 1 to 256.
int OptNumber(std::uintptr_t) {
  if (CBF_ValueArg(" <record> ") == 0x8000) {
    g_options.bucketCount = kStatDefaultBuckets;
    return 1;
  }
  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(CBF_ArgResult().value));
  if (n <= 0) CBF_ErrValueTooSmall();
  if (n > kStatMaxBuckets) CBF_ErrValueTooLarge();
  g_options.bucketCount = n;
  return 1;
}

// The items of a filter and the text they came from.  The parse has room
// for every item a command line can hold (and the parser's two slots beyond
// it), so that a list too long for a filter is refused as an overflow.
void ParseFilter(StatFilter& f) {
  CBF_SkipBlanks();
  f.clear();
  // The parser keeps the array as the one of its last parse: it is the
  // filter's own, which keeps its place when cut to the slots used.
  constexpr int kRoom = static_cast<int>(kCbfLineMax);
  f.items.assign(kRoom + 2, ListItem{});
  const std::size_t start = CBF_ParseCursor();
  const int used = ANA_ParseListItems(kItemArgsNone, kUseCondition, f.items.data(), kRoom);
  if (used > kStatFilterItems) CBF_Error("#ana_overflow");
  f.items.resize(static_cast<std::size_t>(used) + 1);
  const char* text = CBF_ParseText();
  std::size_t end = CBF_ParseCursor();
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  f.textStart = start;
  f.textLength = end - start;
  f.text.assign(text + start, f.textLength);
}

int OptFilter(std::uintptr_t) {
  ParseFilter(g_options.filter);
  return 1;
}

int OptFilterB(std::uintptr_t) {
  ParseFilter(g_options.filterB);
  return 1;
}

// "/List <columns>": the columns of the symbol statistics, up to the next
// option.
int OptList(std::uintptr_t) {
  STAT_ParseColumns(StatColumnTable::Item);
  return 1;
}

// "/Sort [Window|Global] [<mode>]": the window's own sort settings.
int OptSort(std::uintptr_t) {
  STAT_ReadSortKeywords(true);
  const StatSortArgs& a = STAT_SortArgs();
  if (a.sortModeArg >= 0) g_options.sortMode = a.sortModeArg;
  if (a.windowArg >= 0) g_options.groupInView = a.windowArg;
  return 1;
}

constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
// FILE, HT, FT and BT select the trace (the options of every trace command).
const CommandEntry kTraceSelect{kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr,
                                nullptr};

constexpr CommandEntry Option(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                              CommandHandler handler) {
  return CommandEntry{kCmdOption, shortName, longName, label, value, handler, nullptr};
}

constexpr CommandEntry kAccumulate = Option("A", "ACCUMULATE", "Accumulate", 0, &OptAccumulate);
constexpr CommandEntry kIncremental = Option("INC", "INCREMENTAL", "INCremental", 1, &OptIncremental);
constexpr CommandEntry kFull = Option("FULL", nullptr, "  FULL   ", 0, &OptIncremental);
constexpr CommandEntry kTrack = Option("T", "TRACK", "  Track  ", 0, &OptTrack);
constexpr CommandEntry kFilter = Option("F", "FILTER", " Filter  ", 0, &OptFilter);
constexpr CommandEntry kList = Option("L", "LIST", "  List   ", 0, &OptList);
constexpr CommandEntry kSort = Option("S", "SORT", "  Sort   ", 0, &OptSort);

}  // namespace

void StatFilter::clear() {
  items.assign(1, ListItem{});
  textStart = 0;
  textLength = 0;
  text.clear();
}

StatOptions& STAT_Options() { return g_options; }

void STAT_ResetOptions() {
  const std::int32_t source = g_options.source;
  g_options = StatOptions{};
  g_options.source = source;
  g_options.filter.clear();
  g_options.filterB.clear();
}

// ---- Tables -------------------------------------------------------------------------------------
// Every table begins with the trace selection rows.

CommandEntry STAT_CycleOptions[] = {
    kOk, kTraceSelect, kAccumulate, kIncremental, kFull, kEnd,
};

CommandEntry STAT_DurationOptions[] = {
    kOk,
    kTraceSelect,
    Option("ATOA", nullptr, "  ATOA   ", 0x00, &OptEdges),
    Option("ATOB", nullptr, "  ATOB   ", 0x10, &OptEdges),
    Option("ATOC", nullptr, "  ATOC   ", 0x20, &OptEdges),
    Option("ATOD", nullptr, "  ATOD   ", 0x30, &OptEdges),
    Option("BTOA", nullptr, "  BTOA   ", 0x01, &OptEdges),
    Option("BTOB", nullptr, "  BTOB   ", 0x11, &OptEdges),
    Option("BTOC", nullptr, "  BTOC   ", 0x21, &OptEdges),
    Option("BTOD", nullptr, "  BTOD   ", 0x31, &OptEdges),
    Option("CTOA", nullptr, "  CTOA   ", 0x02, &OptEdges),
    Option("CTOB", nullptr, "  CTOB   ", 0x12, &OptEdges),
    Option("CTOC", nullptr, "  CTOC   ", 0x22, &OptEdges),
    Option("CTOD", nullptr, "  CTOD   ", 0x32, &OptEdges),
    Option("DTOA", nullptr, "  DTOA   ", 0x03, &OptEdges),
    Option("DTOB", nullptr, "  DTOB   ", 0x13, &OptEdges),
    Option("DTOC", nullptr, "  DTOC   ", 0x23, &OptEdges),
    Option("DTOD", nullptr, "  DTOD   ", 0x33, &OptEdges),
    kFilter,
    Option("FA", "FILTERA", " FilterA ", 0, &OptFilter),
    Option("FB", "FILTERB", " FilterB ", 0, &OptFilterB),
    kAccumulate,
    kIncremental, kFull,
    Option("N", "NUMBER", " Number  ", 0, &OptNumber),
    Option("LOG", nullptr, "   LOG   ", 1, &OptScale),
    Option("LIN", "LINEAR", " LINear  ", 0, &OptScale),
    kEnd,
};

CommandEntry STAT_ItemOptions[] = {
    kOk,
    kTraceSelect,
    Option("BEFORE", nullptr, " BEFORE  ", kStatSideBefore, &OptRecordSide),
    Option("AFTER", nullptr, "  AFTER  ", 0, &OptRecordSide),
    Option("ALL", nullptr, "   ALL   ", kStatSideAll, &OptRecordSide),
    Option("MCORE", "MERGECORE", "MergeCORE", 0, &OptCores),
    Option("SCORE", "SPLITCORE", "SplitCORE", 1, &OptCores),
    kList,
    kFilter,
    kAccumulate,
    kIncremental, kFull,
    kSort,
    kTrack,
    kEnd,
};

CommandEntry STAT_TaskStateOptions[] = {
    kOk, kTraceSelect, kAccumulate, kIncremental, kFull, kSort, kTrack, kEnd,
};

CommandEntry STAT_FunctionOptions[] = {
    kOk,
    kTraceSelect,
    Option("IOWN", "INCLUDEOWN", "IncludeOwn", kIncludeOwn, &OptInterrupts),
    Option("ITASK", "INCLUDETASK", "IncludeTASK", kIncludeTask, &OptInterrupts),
    Option("IINTR", "INCLUDEINTR", "IncludeINTR", kIncludeInterrupts, &OptInterrupts),
    Option("INTR", nullptr, nullptr, kIncludeInterrupts, &OptInterrupts),
    Option("INTRROOT", nullptr, "INTRROOT ", kInterruptRoot, &OptInterrupts),
    Option("INTRTASK", nullptr, "INTRTASK ", kInterruptTask, &OptInterrupts),
    kAccumulate,
    kIncremental, kFull,
    Option("CLOCKS", nullptr, " CLOCKS  ", 0, &OptClocks),
    Option("NM", "NOMERGE", " NoMerge ", 0, &OptNoMerge),
    kSort,
    kTrack,
    Option("CTS", nullptr, nullptr, 0, &OptCts),
    kEnd,
};


CommandEntry* STAT_OptionTable(StatCommand command) {
  switch (command) {
    case StatCommand::Cycle:
    case StatCommand::Measure: return STAT_CycleOptions;
    case StatCommand::Duration:
    case StatCommand::AddressDuration:
    case StatCommand::Distance:
    case StatCommand::AddressDistance: return STAT_DurationOptions;
    case StatCommand::Item: return STAT_ItemOptions;
    case StatCommand::TaskState: return STAT_TaskStateOptions;
    case StatCommand::Function:
    case StatCommand::Linkage:
    case StatCommand::Task: return STAT_FunctionOptions;
  }
  return STAT_CycleOptions;
}

namespace {

void Show(CommandEntry* table, const char* name, bool on) { CBF_DisableKeyword(table, name, on ? 0 : 1); }

constexpr const char* kEdgeRows[] = {"ATOA", "ATOB", "ATOC", "ATOD", "BTOA", "BTOB", "BTOC", "BTOD",
                                     "CTOA", "CTOB", "CTOC", "CTOD", "DTOA", "DTOB", "DTOC", "DTOD"};
constexpr const char* kInterruptRows[] = {"IOWN", "ITASK", "IINTR", "INTR", "INTRROOT", "INTRTASK"};

}  // namespace

void STAT_BeginOptions(StatCommand command) {
  STAT_ResetOptions();
  CommandEntry* table = STAT_OptionTable(command);
  ANA_UpdateCommandFlags(TRACE_SelectOptions, 1);
  if (table == STAT_DurationOptions) {
    const bool edges = command == StatCommand::Duration;
    for (const char* name : kEdgeRows) Show(table, name, edges);
    Show(table, "FA", edges);
    Show(table, "FB", edges);
    Show(table, "F", command == StatCommand::Distance);
  } else if (table == STAT_FunctionOptions) {
    const bool interrupts = command == StatCommand::Function;
    for (const char* name : kInterruptRows) Show(table, name, interrupts);
  } else if (table == STAT_ItemOptions) {
    // The item command narrows these rows by its kind and the cores it
    // finds; the next command starts from them shown and open again.
    for (const char* name : {"L", "MCORE", "SCORE"}) Show(table, name, true);
    CBF_LockKeyword(table, "MCORE", 0);
    CBF_LockKeyword(table, "SCORE", 0);
  }
}

void STAT_ParseOptions(StatCommand command) { CBF_Options(STAT_OptionTable(command)); }
