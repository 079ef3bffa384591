// The chart commands of the trace methods: the Chart and PROfileChart groups,
// DRAW and Timing, their option table and option handlers, and the rows of
// the methods' command groups that lead to them.
//
// Every command resets the chart options to its defaults, parses its items
// or its range and scale, sets which options it accepts, parses them and
// hands what it found to CHART_OpenWindow.
#include <cstdint>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "hll/hllexpr.h"
#include "rtos/task.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anagroup.h"
#include "trace/tracecore.h"
#include "window/win.h"

namespace {

ChartOptions g_options;
ChartStatisticOptions g_statistic;
// The trace of the cache chart being opened (null: the selected one).
TraceSlot g_cacheSlot = nullptr;

// The kinds the command handlers treat apart.
constexpr ChartKind kKindDraw = 0x1000000;
constexpr ChartKind kKindDuration = 0x6000000;
constexpr ChartKind kKindRate = 0x4000000;
constexpr ChartKind kKindDistance = 0x5000000;
constexpr ChartKind kKindProtocolChart = 0x10000008;
constexpr ChartKind kKindProtocolDraw = 0x17000000;
constexpr ChartKind kKindCache = 0x8000000;
constexpr ChartKind kKindProfileDistrib = 0x900000a;

// The range argument of the plain chart commands and the scale value.
constexpr std::uint32_t kRangeForm = 0x4b08c;
constexpr std::uint32_t kScaleForm = 0x9400;

// A filter list holds as many conditions as an item list has items; two
// slots stay beyond the capacity for the parser.
void EmptyList(std::vector<ListItem>& list) { list.assign(1, ListItem{}); }

void ResetStatisticOptions() {
  EmptyList(g_statistic.filterA);
  EmptyList(g_statistic.filterB);
  g_statistic.sort[0] = g_statistic.sort[1] = -1;
  g_statistic.variables.clear();
}

// The variables of a VarState chart up to the options: each an HLL
// expression or an address range, blank separated.
void ParseVariables() {
  for (;;) {
    CBF_SkipBlanks();
    if (CBF_AtEnd() || CBF_ParseText()[CBF_ParseCursor()] == '/') return;
    char* start = nullptr;
    const std::int32_t length = HLL_ScanExpressionArg(&start);
    if (!start || length <= 0) CBF_ErrSyntaxHere();
    g_statistic.variables.emplace_back(start, static_cast<std::size_t>(length));
  }
}

void EmptyDecodeValues() { g_options.decodeCycles.fill(kChartDecodeEmpty); }

// The defaults of the Chart, PROfileChart and DRAW commands; the CTS flag
// (set by the group) and the cache kind (set by the cache analysis) stay.
void ResetChartOptions(ChartKind kind) {
  const std::int32_t cts = g_options.ctsFlag;
  const std::int32_t cache = g_options.cacheKind;
  g_options = ChartOptions{};
  g_options.ctsFlag = cts;
  g_options.cacheKind = cache;
  g_options.edgeMode = kind == kKindDuration ? 1 : -1;
  EmptyDecodeValues();
}

// The defaults of the Timing command: core mode, cache kind and DECODE
// values stay as they were.
void ResetTimingOptions() {
  const ChartOptions kept = g_options;
  g_options = ChartOptions{};
  g_options.incremental = 0;
  g_options.drawStyle = kChartStylePoints;
  g_options.coreMode = kept.coreMode;
  g_options.cacheKind = kept.cacheKind;
  g_options.decodeCycles = kept.decodeCycles;
}

SoftFloat NotGiven() {
  SoftFloat f;
  f.cls = kFloatNaN;
  return f;
}

// What an item parse left: range, scale, vertical scale and offset.
struct ParsedArguments {
  std::int32_t first = TRACE_UNSET;
  std::int32_t last = TRACE_UNSET;
  std::uint64_t forcedScale = 0;
  SoftFloat valueScale = NotGiven();
  SoftFloat valueOffset = MATH_Int64ToFloat(0);
};

void TakeRangeAndScale(ParsedArguments& a) {
  const ItemParseOutputs& out = ANA_ItemParseOutputs();
  a.first = out.rangeFirst;
  a.last = out.rangeLast;
  a.forcedScale = static_cast<std::uint64_t>(out.scale);
}

// The items of a command: the parser's array (capacity plus its two spare
// slots) cut to the slots used and ended by an empty row.
std::vector<ListItem> ItemArray() { return std::vector<ListItem>(kChartMaxItems + 2); }
void CutItems(std::vector<ListItem>& items, int count) {
  items.resize(static_cast<std::size_t>(count));
  items.push_back(ListItem{});
}

CommandEntry* OptionRow(const char* name) { return CBF_FindByName(CHART_OptionTable, name); }

void Accept(const char* name) { CBF_DisableKeyword(CHART_OptionTable, name, 0); }
void AcceptAll(std::initializer_list<const char*> names) {
  for (const char* name : names) Accept(name);
}

// Every row's state is set before the options are parsed: the trace
// selection rows, "CTS", then every row from "FILL" on refused.
void PrepareOptions(bool cts) {
  ANA_UpdateCommandFlags(TRACE_SelectOptions, 1);
  CBF_DisableKeyword(CHART_OptionTable, "CTS", cts ? 0 : 1);
  CBF_DisableTable(OptionRow("FILL"));
  CBF_LockKeyword(CHART_OptionTable, "MCORE", 0);
  CBF_LockKeyword(CHART_OptionTable, "SCORE", 0);
}

void PrepareChartOptions(ChartKind kind) {
  PrepareOptions(kind != kKindProtocolDraw);
  AcceptAll({"SORT", "TRACK", "ZOOMTRACK"});
  const std::uint32_t stat = ChartStatKind(kind);
  if (kind == kChartStatVarState) AcceptAll({"FILL", "FILLFIRST", "DECODE", "FILTER"});
  if (kind == kKindDraw)
    AcceptAll({"POINTS", "VECTOR", "STEPS", "IMPULSES", "MINMAX", "COLOR", "LOG", "FIRST", "FILTER"});
  if (stat == kChartStatDistrib || stat == kChartStatProfile || kind == kKindRate || kind == kKindDistance)
    Accept("FILTER");
  if (kind == kKindDuration) AcceptAll({"ATOA", "ATOB", "BTOA", "BTOB", "FILTERA", "FILTERB"});
  if (kind == kKindProtocolDraw) AcceptAll({"VECTOR", "STEPS", "LOG"});
  if ((kind & kChartGraphicMask) == 0) AcceptAll({"INCREMENTAL", "FULL"});
  if (stat == kChartStatDistrib) {
    AcceptAll({"MCORE", "SCORE"});
    const bool singleCore = EMU_CoreSelection().coreCount < 2;
    CBF_LockKeyword(CHART_OptionTable, "MCORE", singleCore ? 1 : 0);
    CBF_LockKeyword(CHART_OptionTable, "SCORE", singleCore ? 1 : 0);
  }
}

// The trace the command charts, its state refreshed; "#ana_notload"
// without one.
TraceObject* CurrentTrace() {
  TraceObject* object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  if (object->stateFn) object->stateFn(object, nullptr);
  return object;
}

// Parses a filter item list into a list of the running command.
void ParseFilter(std::vector<ListItem>& list) {
  list.assign(kChartMaxItems + 2, ListItem{});
  const int used = ANA_ParseListItems(kItemArgsNone, kUseCondition, list.data(), kChartMaxItems);
  CutItems(list, used);
}

// /Sort: a sort mode, or Window or Global (the grouping by window), which
// may be followed by one more keyword.  The modes are kept with the chart's
// statistic set-up; sorting itself comes with the statistics.
constexpr std::uintptr_t kSortWindow = 0x100;
constexpr std::uintptr_t kSortGlobal = 0x101;

int TakeSortKeyword(std::uintptr_t value) {
  if (value == kSortWindow || value == kSortGlobal)
    g_statistic.sort[1] = value == kSortWindow ? 1 : 0;
  else
    g_statistic.sort[0] = static_cast<std::int32_t>(value);
  return 1;
}

CommandEntry g_sortKeywords[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "N", "NESTING", " Nesting ", 1, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "A", "ADDRESS", " Address ", 2, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "Y", "SYMBOL", " sYmbol  ", 3, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "IR", "INTERNALRATIO", "InternalRatio", 5, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "TR", "TOTALRATIO", "TotalRatio", 4, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "R", "RATIO", "  Ratio  ", 6, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "C", "COUNT", "  Count  ", 7, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "W", "WINDOW", " Window  ", kSortWindow, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "G", "GLOBAL", " Global  ", kSortGlobal, &TakeSortKeyword, nullptr},
    {kCmdKeyword, "TIMERATIO", nullptr, "TIMERATIO", 4, &TakeSortKeyword, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int OptSort(std::uintptr_t) {
  g_statistic.sort[0] = g_statistic.sort[1] = -1;
  if (CBF_OptionalKeyword(g_sortKeywords) && g_statistic.sort[1] != -1 && g_statistic.sort[0] == -1)
    CBF_OptionalKeyword(g_sortKeywords);
  return 1;
}

int OptFilter(std::uintptr_t) {
  ParseFilter(g_statistic.filterA);
  return 1;
}

int OptFilterB(std::uintptr_t) {
  ParseFilter(g_statistic.filterB);
  return 1;
}

int GroupWith(CommandEntry* table, std::int32_t cts) {
  g_options.ctsFlag = cts;
  return CBF_SubCommand(CBF_TableValue(table));
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};

constexpr CommandEntry Chart(const char* shortName, const char* longName, const char* label, ChartKind kind,
                             const char* help) {
  return CommandEntry{kCmdCommand, shortName, longName, label, kind, &CHART_Command, help};
}

// Sets the row's handler and value and unlocks it.
void HangOn(CommandEntry* table, const char* name, CommandHandler handler, std::uintptr_t value) {
  if (CommandEntry* row = CBF_FindByName(table, name)) {
    row->handler = handler;
    row->value = value;
    row->flags &= ~kCmdLocked;
  }
}

}  // namespace

ChartOptions& CHART_Options() { return g_options; }
ChartStatisticOptions& CHART_StatisticOptions() { return g_statistic; }

// ---- Tables ---------------------------------------------------------------------------------------

CommandEntry CHART_OptionTable[] = {
    kOk,
    // FILE, HT, FT and BT select the trace (the options of every trace command).
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "CTS", nullptr, nullptr, 0, &CHART_OptCts, nullptr},
    {kCmdOption, "RS", "RECSCALE", "RecScale ", 0, &CHART_OptScale, nullptr},
    {kCmdOption, "TS", "TIMESCALE", "TimeScale", 1, &CHART_OptScale, nullptr},
    {kCmdOption, "TZ", "TIMEZERO", "TimeZero ", 2, &CHART_OptScale, nullptr},
    {kCmdOption, "TREF", "TIMEREF", " TimeREF ", 3, &CHART_OptScale, nullptr},
    {kCmdOption, "FILL", nullptr, "  FILL   ", kChartFill, &CHART_OptFill, nullptr},
    {kCmdOption, "FF", "FILLFIRST", "FillFirst", kChartFillFirst, &CHART_OptFill, nullptr},
    {kCmdOption, "DECODE", nullptr, " DECODE  ", kChartDecode, &CHART_OptDecode, nullptr},
    {kCmdOption, "P", "POINTS", " Points  ", kChartStylePoints, &CHART_OptDrawStyle, nullptr},
    {kCmdOption, "V", "VECTOR", " Vector  ", kChartStyleVector, &CHART_OptDrawStyle, nullptr},
    {kCmdOption, "S", "STEPS", "  Steps  ", kChartStyleSteps, &CHART_OptDrawStyle, nullptr},
    {kCmdOption, "I", "IMPULSES", "Impulses", kChartStyleImpulses, &CHART_OptDrawStyle, nullptr},
    {kCmdOption, "MM", "MINMAX", " MinMax  ", kChartStyleMinMax, &CHART_OptDrawStyle, nullptr},
    {kCmdOption, "C", "COLOR", "  Color  ", kChartStyleColor, &CHART_OptDrawStyle, nullptr},
    {kCmdOption, "LOG", nullptr, "   LOG   ", 0, &CHART_OptLog, nullptr},
    {kCmdOption, "FIRST", nullptr, "  FIRST  ", 0, &CHART_OptFirst, nullptr},
    {kCmdOption, "ATOA", nullptr, "  ATOA   ", 0, &CHART_OptEdges, nullptr},
    {kCmdOption, "ATOB", nullptr, "  ATOB   ", 1, &CHART_OptEdges, nullptr},
    {kCmdOption, "BTOA", nullptr, "  BTOA   ", 2, &CHART_OptEdges, nullptr},
    {kCmdOption, "BTOB", nullptr, "  BTOB   ", 3, &CHART_OptEdges, nullptr},
    {kCmdOption, "F", "FILTER", " Filter  ", 0, &OptFilter, nullptr},
    {kCmdOption, "FA", "FILTERA", " FilterA ", 0, &OptFilter, nullptr},
    {kCmdOption, "FB", "FILTERB", " FilterB ", 0, &OptFilterB, nullptr},
    {kCmdOption, "INC", "INCREMENTAL", "INCremental", 1, &CHART_OptIncremental, nullptr},
    {kCmdOption, "FULL", nullptr, "  FULL   ", 0, &CHART_OptIncremental, nullptr},
    {kCmdOption, "S", "SORT", "  Sort   ", 0, &OptSort, nullptr},
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &CHART_OptTrack, nullptr},
    {kCmdOption, "ZT", "ZOOMTRACK", "ZoomTrack", 0, &CHART_OptZoomTrack, nullptr},
    {kCmdOption, "MCORE", "MERGECORE", "MergeCORE", 0, &CHART_OptCores, nullptr},
    {kCmdOption, "SCORE", "SPLITCORE", "SplitCORE", 1, &CHART_OptCores, nullptr},
    kEnd,
};

CommandEntry CHART_ScaleArgTable[] = {
    {kCmdValueItem, nullptr, nullptr, " <scale> ", 0, nullptr, nullptr},
    {kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, "_cbf_options"},
    kEnd,
};

CommandEntry CHART_ChartTable[] = {
    kOk,
    Chart("Y", "SYMBOL", " sYmbol  ", 0x7008, "emu:a.c.y"),
    Chart("L", "LINE", "  Line   ", 0x3008, "emu:a.c.l"),
    Chart("GROUP", nullptr, "  GROUP  ", 0xb008, "emu:a.c.group"),
    Chart("V", "VAR", "   Var   ", 0x80008, "emu:a.c.v"),
    Chart("DY", "DATASYMBOL", "DatasYmbol", 0x46008, "emu:a.c.dy"),
    Chart("F", "FUNC", "  Func   ", 0x4, "emu:a.c.f"),
    Chart("TASKF", "TASKFUNC", "TASKFunc ", 0x104, "emu:a.c.taskf"),
    Chart("TASK", "TASK", "  TASK   ", 0x204, "emu:a.c.task"),
    Chart("TASKK", "TASKKERNEL", "TASKKernel", 0x404, "emu:a.c.taskk"),
    Chart("TASKS", "TASKSTATE", "TASKState", 0x206, "emu:a.c.tasks"),
    Chart("TASKSRV", nullptr, " TASKSRV ", 0x304, "emu:a.c.tasksrv"),
    Chart("DB", "DISTRIB", " DistriB ", 0x8, "emu:a.c.db"),
    Chart("VS", "VARSTATE", "VarState ", 0x9, "emu:a.c.vs"),
    // Accepted, not offered on the softkeys.
    Chart("R", "RATE", nullptr, kKindRate, "emu:a.proc.r"),
    Chart("DIS", "DISTANCE", nullptr, kKindDistance, "emu:a.proc.dis"),
    Chart("DUR", "DURATION", nullptr, kKindDuration, "emu:a.proc.dur"),
    Chart("D", "DRAW", nullptr, kKindDraw, "emu:a.draw"),
    kEnd,
};

CommandEntry CHART_ProfileChartTable[] = {
    kOk,
    Chart("Y", "SYMBOL", " sYmbol  ", 0x900700a, "emu:a.proc.y"),
    Chart("L", "LINE", "  Line   ", 0x900300a, "emu:a.proc.l"),
    Chart("GROUP", nullptr, "  GROUP  ", 0x900b00a, "emu:a.proc.group"),
    Chart("V", "VAR", "   Var   ", 0x908000a, "emu:a.proc.v"),
    Chart("DY", "DATASYMBOL", "DatasYmbol", 0x904600a, "emu:a.proc.dy"),
    Chart("TASK", "TASK", "  TASK   ", 0x900020b, "emu:a.proc.task"),
    Chart("TASKK", "TASKKERNEL", "TASKKernel", 0x900040b, "emu:a.proc.taskk"),
    Chart("TASKSRV", nullptr, " TASKSRV ", 0x900030b, "emu:a.proc.tasksrv"),
    Chart("DB", "DISTRIB", " DistriB ", kKindProfileDistrib, "emu:a.proc.db"),
    Chart("R", "RATE", "  Rate   ", kKindRate, "emu:a.proc.r"),
    Chart("DIS", "DISTANCE", "DIStance ", kKindDistance, "emu:a.proc.dis"),
    Chart("DUR", "DURATION", "DURation ", kKindDuration, "emu:a.proc.dur"),
    kEnd,
};

CommandEntry CHART_CtsChartTable[] = {
    kOk,
    Chart("Y", "SYMBOL", " sYmbol  ", 0x7008, "emu:cts.c.y"),
    Chart("F", "FUNC", "  Func   ", 0x4, "emu:cts.c.f"),
    Chart("TASKF", "TASKFUNC", "TASKFunc ", 0x104, "emu:cts.c.taskf"),
    Chart("TASK", "TASK", "  TASK   ", 0x204, "emu:cts.c.task"),
    Chart("TASKK", "TASKKERNEL", "TASKKernel", 0x404, "emu:cts.c.taskk"),
    Chart("TASKS", "TASKSTATE", "TASKState", 0x206, "emu:cts.c.tasks"),
    Chart("TASKSRV", nullptr, " TASKSRV ", 0x304, "emu:cts.c.tasksrv"),
    kEnd,
};

// "CACHE" belongs to the cache analysis of the context tracking, which
// hangs its handler on the row.
CommandEntry CHART_CtsProfileTable[] = {
    kOk,
    Chart("Y", "SYMBOL", " sYmbol  ", 0x900700a, "emu:cts.proc.y"),
    Chart("TASK", "TASK", "  TASK   ", 0x900020b, "emu:cts.proc.task"),
    Chart("TASKK", "TASKKERNEL", "TASKKernel", 0x900040b, "emu:cts.proc.taskk"),
    Chart("TASKSRV", nullptr, " TASKSRV ", 0x900030b, "emu:cts.proc.tasksrv"),
    {kCmdCommand | kCmdLocked, "CACHE", nullptr, "  CACHE  ", 0, nullptr, "emu:cts.proc.cache"},
    kEnd,
};

// ---- Group and command handlers ------------------------------------------------------------------

int CHART_GroupChart(std::uintptr_t) { return GroupWith(CHART_ChartTable, 0); }
int CHART_GroupProfileChart(std::uintptr_t) { return GroupWith(CHART_ProfileChartTable, 0); }
int CHART_GroupCtsChart(std::uintptr_t) { return GroupWith(CHART_CtsChartTable, 1); }
int CHART_GroupCtsProfileChart(std::uintptr_t) { return GroupWith(CHART_CtsProfileTable, 1); }

int CHART_Draw(std::uintptr_t) {
  g_options.ctsFlag = 0;
  return CHART_Command(kKindDraw);
}

int CHART_PowerDraw(std::uintptr_t) {
  g_options.ctsFlag = 0;
  return CHART_Command(kChartPower | kKindDraw);
}

int CHART_ProtocolChart(std::uintptr_t) {
  g_options.ctsFlag = 0;
  return CHART_Command(kKindProtocolChart);
}

int CHART_ProtocolDraw(std::uintptr_t) {
  g_options.ctsFlag = 0;
  return CHART_Command(kKindProtocolDraw);
}

int CHART_CacheChart(std::int32_t cacheKind, TraceSlot slot) {
  g_options.ctsFlag = 1;
  g_options.cacheKind = cacheKind;
  g_cacheSlot = slot;
  const int result = CHART_Command(kKindCache);
  g_cacheSlot = nullptr;
  return result;
}

int CHART_Command(std::uintptr_t value) {
  ChartKind kind = static_cast<ChartKind>(value);
  // 1. Defaults: no option outlives its command.
  ResetChartOptions(kind);
  ResetStatisticOptions();
  EMU_CoreState().dataFormatWord = 0;
  ParsedArguments a;
  std::vector<ListItem> items = ItemArray();
  int count = 0;

  // 2. Items, range and scales.
  if (kind & kChartPower || kind == kKindDraw) {
    count = ANA_ParseListItems(kItemArgsChart, kUseChart, items.data(), kChartMaxItems);
    if (count == 0) {
      if (kind & kChartPower) {
        if (const ListItem* power = ANA_FindMasterItem("POWER")) ANA_AddListItem(*power);
        count = ANA_ItemCount();
        if (count == 0) CBF_ErrSyntaxHere();
      } else {
        count = ANA_DefaultItemCount();
      }
    }
    if (count > 1) g_options.drawStyle |= kChartStyleColor;
    TakeRangeAndScale(a);
    a.valueScale = ANA_ItemParseOutputs().extra1;
    a.valueOffset = ANA_ItemParseOutputs().extra2;
    kind = kKindDraw;
  } else if (kind == kChartStatDistrib || kind == kKindProfileDistrib) {
    count = ANA_ParseListItems(kItemArgsRangeScale, kUseValue, items.data(), kChartMaxItems);
    if (count == 0) kind += kChartNoItems;
    TakeRangeAndScale(a);
  } else if (kind == kChartStatVarState) {
    ParseVariables();
  } else {
    // Without a trace there are no records to range over; the message waits
    // until the line is run.
    if (!TRACE_Current()) {
      if (CBF_ExecutionMode() == kCbfPreview) CBF_Abort();
      WIN_Error("#ana_notload");
    }
    ANA_GetRangeArg(TRACE_Current(), kRangeForm, &a.first, &a.last);
    CBF_SkipBlanks();
    CBF_Push(CHART_ScaleArgTable);
    if (static_cast<std::uint32_t>(CBF_RangeArg(kScaleForm)) == kParTime) a.forcedScale = CBF_ArgResult().value;
  }
  CutItems(items, count);

  // 3, 4. The options the kind accepts.
  PrepareChartOptions(kind);
  CBF_Options(CHART_OptionTable);
  CBF_EndOfArgs();

  // 5. A task awareness turns function nesting into its task-aware form.
  if (TASK_IsAwarenessActive() && kind == kChartStatFunc) kind = kChartStatTaskFunc;

  // 6, 7.  The cache chart charts the trace it was given, whatever the
  // options selected.
  if (kind == kKindCache && g_cacheSlot) TRACE_CurrentSlot = g_cacheSlot;
  TraceObject* object = CurrentTrace();
  ANA_DefaultRange(object, &a.first, &a.last);
  return CHART_OpenWindow(a.first, a.last, a.valueScale, a.valueOffset, items, kind, a.forcedScale,
                          EMU_CoreState().dataFormatWord);
}

int CHART_TimingCommand(std::uintptr_t) {
  // 1. The timing diagram's defaults.
  ResetTimingOptions();
  ResetStatisticOptions();

  // 2. Items, range and scale.
  std::vector<ListItem> items = ItemArray();
  int count = ANA_ParseListItems(kItemArgsRangeScale, kUseValue, items.data(), kChartMaxItems);
  ParsedArguments a;
  TakeRangeAndScale(a);

  // 3. Only the trace selection and tracking.
  PrepareOptions(false);
  AcceptAll({"TRACK", "ZOOMTRACK"});
  CBF_Options(CHART_OptionTable);
  CBF_EndOfArgs();

  // 4. The trace; without items its default set.
  TraceObject* object = CurrentTrace();
  ANA_DefaultRange(object, &a.first, &a.last);
  if (count == 0) count = ANA_DefaultItemCount();
  CutItems(items, count);

  // 5.
  const SoftFloat zero = MATH_Int64ToFloat(0);
  return CHART_OpenWindow(a.first, a.last, zero, zero, items, 0, a.forcedScale, 0);
}

// ---- Option handlers -------------------------------------------------------------------------------

int CHART_OptCts(std::uintptr_t) {
  g_options.ctsFlag = 1;
  return 1;
}

int CHART_OptScale(std::uintptr_t value) {
  g_options.scaleMode = static_cast<std::int32_t>(value);
  return 1;
}

int CHART_OptFill(std::uintptr_t value) {
  g_options.fillFlags |= static_cast<std::int32_t>(value);
  return 1;
}

int CHART_OptDecode(std::uintptr_t) {
  for (int i = 0; i < kChartDecodeValues; ++i) {
    if (static_cast<std::uint32_t>(CBF_ValueArg("<cycles> ")) == kParEmpty) break;
    g_options.decodeCycles[static_cast<std::size_t>(i)] = CBF_ArgResult().value;
  }
  g_options.fillFlags |= kChartDecode;
  return 1;
}

int CHART_OptDrawStyle(std::uintptr_t value) {
  const auto style = static_cast<std::int32_t>(value);
  if (style == kChartStyleColor)
    g_options.drawStyle |= kChartStyleColor;
  else
    g_options.drawStyle = style | (g_options.drawStyle & kChartStyleColor);
  return 1;
}

int CHART_OptLog(std::uintptr_t) {
  g_options.log = 1;
  return 1;
}

int CHART_OptFirst(std::uintptr_t) {
  if (static_cast<std::uint32_t>(CBF_ValueArg(" <value> ")) != kParEmpty)
    g_options.first = static_cast<std::uint32_t>(CBF_ArgResult().value);
  return 1;
}

int CHART_OptEdges(std::uintptr_t value) {
  g_options.edgeMode = static_cast<std::int32_t>(value);
  return 1;
}

int CHART_OptIncremental(std::uintptr_t value) {
  g_options.incremental = static_cast<std::int32_t>(value);
  return 1;
}

int CHART_OptTrack(std::uintptr_t) {
  g_options.trackMode = 1;
  return 1;
}

int CHART_OptZoomTrack(std::uintptr_t) {
  g_options.trackMode = 5;
  return 1;
}

int CHART_OptCores(std::uintptr_t value) {
  g_options.coreMode = static_cast<std::int32_t>(value);
  return 1;
}

// ---- Registration ----------------------------------------------------------------------------------

void CHART_RegisterCommands() {
  // The method groups without chart rows of their own nest the generic rows.
  for (CommandEntry* table : {TRACE_GenericCommands, ANA_CommandTable}) {
    HangOn(table, "TIMING", &CHART_TimingCommand, 0);
    HangOn(table, "CHART", &CHART_GroupChart, CBF_TableValue(CHART_ChartTable));
    HangOn(table, "PROFILECHART", &CHART_GroupProfileChart, CBF_TableValue(CHART_ProfileChartTable));
    HangOn(table, "DRAW", &CHART_Draw, 0);
  }
  CBF_NoteTableChange();
}
