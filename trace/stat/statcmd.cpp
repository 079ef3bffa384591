// The item statistic commands, STATistic.Sort and STATistic.PreFetch, and
// the STOre lines of their settings.
#include "trace/stat/statcmd.h"

#include <memory>
#include <string>
#include <utility>

#include "core/cbf.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emusystem.h"
#include "trace/core/analyzer.h"
#include "trace/eta.h"
#include "trace/stat/statctx.h"
#include "views/bmc.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statservice.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"

namespace {

// At most this many addresses follow Address, and items DistriB.
constexpr int kStatAddressArgs = 9;
constexpr int kStatDistributionItems = 16;

// The update bits that the settings commands raise.
constexpr std::uint32_t kStatRefreshSort = 0x1000;
constexpr std::uint32_t kStatRefreshTrace = 0x10000;

StatPrefetch g_prefetch;

// ---- The Sort keywords -----------------------------------------------------------------------------

StatSortArgs g_sort;

// The rest of the line after the mode: the name patterns.
void TakePatterns() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  std::size_t end = start;
  while (text[end] && text[end] != '\n') ++end;
  std::size_t last = end;
  while (last > start && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  g_sort.patternArg.assign(text + start, last - start);
  CBF_SetParseCursor(end);
}

int SortMode(std::uintptr_t value) {
  g_sort.sortModeArg = static_cast<std::int32_t>(value);
  if (!g_sort.noPatterns) TakePatterns();
  return 1;
}

int SortGrouping(std::uintptr_t value) {
  g_sort.windowArg = static_cast<std::int32_t>(value);
  // Window and Global each stand once: after one of them neither again.
  CBF_LockKeyword(STAT_SortKeywords, "W", 1);
  CBF_LockKeyword(STAT_SortKeywords, "G", 1);
  return 1;
}

constexpr CommandEntry SortRow(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                               CommandHandler handler) {
  return CommandEntry{kCmdKeyword, shortName, longName, label, value, handler, nullptr};
}

}  // namespace

CommandEntry STAT_SortKeywords[] = {
    SortRow("OFF", nullptr, "   OFF   ", kStatSortOff, &SortMode),
    SortRow("N", "NESTING", " Nesting ", kStatSortNesting, &SortMode),
    SortRow("A", "ADDRESS", " Address ", kStatSortAddress, &SortMode),
    SortRow("Y", "SYMBOL", " sYmbol  ", kStatSortSymbol, &SortMode),
    SortRow("IR", "INTERNALRATIO", "InternalRatio", kStatSortInternal, &SortMode),
    SortRow("TR", "TOTALRATIO", "TotalRatio", kStatSortTotal, &SortMode),
    SortRow("R", "RATIO", "  Ratio  ", kStatSortRatio, &SortMode),
    SortRow("C", "COUNT", "  Count  ", kStatSortCount, &SortMode),
    SortRow("W", "WINDOW", " Window  ", 1, &SortGrouping),
    SortRow("G", "GLOBAL", " Global  ", 0, &SortGrouping),
    SortRow("TIMERATIO", nullptr, nullptr, kStatSortTotal, &SortMode),
    CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const char* STAT_SortModeKeyword(std::int32_t mode) {
  for (const CommandEntry* row = STAT_SortKeywords; row->flags != 0; ++row)
    if (row->handler == &SortMode && static_cast<std::int32_t>(row->value) == mode)
      return row->longName ? row->longName : row->shortName;
  return nullptr;
}

StatPrefetch& STAT_Prefetch() { return g_prefetch; }

// ---- STATistic.Sort ---------------------------------------------------------------------------------

StatSortArgs& STAT_SortArgs() { return g_sort; }

void STAT_ReadSortKeywords(bool noPatterns) {
  g_sort = StatSortArgs{};
  g_sort.noPatterns = noPatterns;
  CBF_LockKeyword(STAT_SortKeywords, "W", 0);
  CBF_LockKeyword(STAT_SortKeywords, "G", 0);
  // Window or Global may come before the mode; the mode ends the keywords
  // (with the patterns, the rest of the line).
  while (g_sort.sortModeArg < 0 && CBF_TryKeyword(STAT_SortKeywords)) {
  }
}

int STAT_CmdSort(std::uintptr_t) {
  STAT_ReadSortKeywords(false);
  CBF_EndOfArgs();
  if (g_sort.sortModeArg < 0 && g_sort.windowArg < 0) return 1;
  StatSortDefaults& d = STAT_SortDefaults();
  if (g_sort.sortModeArg >= 0) d.mode = g_sort.sortModeArg;
  if (g_sort.windowArg >= 0) d.groupInView = g_sort.windowArg;
  d.patterns = g_sort.patternArg;
  EMU_SetPendingUpdateFlags(kStatRefreshSort);
  return 1;
}

// ---- STATistic.PreFetch -----------------------------------------------------------------------------

namespace {

// The optional cycle count, 0 to 10; -1 when none is given.
int CycleArg() {
  if (CBF_ValueArg(" <cycles> ") == 0x8000) return -1;
  const auto n = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (n < 0) CBF_ErrValueTooSmall();
  if (n > kStatPrefetchMaxCycles) CBF_ErrValueTooLarge();
  return static_cast<int>(n);
}

bool NumberFollows() {
  CBF_SkipBlanks();
  const char c = CBF_ParseText()[CBF_ParseCursor()];
  return (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

int STAT_CmdPreFetch(std::uintptr_t) {
  std::uint8_t flag = g_prefetch.on;
  int cycles = -1;
  if (NumberFollows()) {
    // A count without ON or OFF: the count is checked first, then the
    // flag toggles as it does without any argument.
    cycles = CycleArg();
    CBF_OnOffToggleArg(&flag);
  } else {
    CBF_OnOffToggleArg(&flag);
    cycles = CycleArg();
  }
  CBF_EndOfArgs();
  g_prefetch.on = flag;
  g_prefetch.cycles = static_cast<std::uint8_t>(cycles < 0 ? 0 : cycles);
  // The record marks of the analyzer's traces were made with the old setting.
  TRACE_ClearMarks(&ANA_Source());
  TRACE_ClearMarks(&ANA_FileObject());
  TRACE_ClearMarks(&ANA_FlowView());
  EMU_SetPendingUpdateFlags(kStatRefreshTrace);
  return 1;
}

// ---- STOre ---------------------------------------------------------------------------------------------

void STAT_StoreSettings() {
  const StatSortDefaults& d = STAT_SortDefaults();
  if (const char* keyword = STAT_SortModeKeyword(d.mode)) {
    std::string line = "ANALYZER.STATISTIC.SORT ";
    // The grouping goes before the mode: a mode ends the line.
    if (d.groupInView == 1) line += "WINDOW ";
    line += keyword;
    if (!d.patterns.empty()) line += " " + d.patterns;
    COM_StoreLine(line.c_str());
  }
  std::string prefetch = "ANALYZER.STATISTIC.PREFETCH ";
  prefetch += g_prefetch.on ? "ON" : "OFF";
  if (g_prefetch.cycles != 0) prefetch += " " + std::to_string(g_prefetch.cycles) + ".";
  COM_StoreLine(prefetch.c_str());
}

void STAT_ResetSettings() {
  STAT_SortDefaults() = StatSortDefaults{};
  g_prefetch = StatPrefetch{};
}

void STAT_RegisterSettings() {
  ANA_SetStatisticsStoreHook(&STAT_StoreSettings);
  ANA_SetStatisticsResetHook(&STAT_ResetSettings);
}

// ---- Time conversions ------------------------------------------------------------------------------

namespace {
int NoValue(StatContext& c, std::int64_t* time) {
  *time = kTraceTimeUnset;
  c.state = -1;
  return -1;
}
}  // namespace

int STAT_EnergyTime(StatContext& c, std::int64_t, std::int64_t* time) {
  std::int64_t energy = 0;
  if (ETA_GetAnalogValues(*time, &energy, nullptr) != 0) return NoValue(c, time);
  *time = energy;
  return 0;
}

int STAT_CounterTime(StatContext& c, std::int64_t, std::int64_t* time) {
  // This processor has no benchmark counters.
  if (BMC_NoCounter() < 0) return NoValue(c, time);
  return 0;
}

// ---- The item statistics ------------------------------------------------------------------------------

int STAT_CmdItemStatistic(std::uintptr_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  StatItemRequest request;
  request.valueWord = v;
  STAT_BeginOptions(StatCommand::Item);
  CommandEntry* options = STAT_OptionTable(StatCommand::Item);
  const char* text = CBF_ParseText();
  CBF_SkipBlanks();
  const std::size_t itemStart = CBF_ParseCursor();
  bool listOption = false;
  STAT_BeginColumns();
  // The time-base bits of the energy and counter groups stand beside the kind.
  const std::uint32_t kind = v & ~0xC00u;
  if (kind & 0x20) {
    // Address: up to nine addresses, the first required and a range allowed.
    for (int k = 0; k < kStatAddressArgs; ++k) {
      std::uint32_t flags = 0x100 | kAdrOption;
      if (k == 0) flags |= 0x200;
      else flags |= kAdrEmpty;
      if (CBF_GetAddressArgument(flags) == 0x8000) break;
      request.addresses.push_back(EMU_ResultAddress(0));
    }
    listOption = true;
  } else if (kind == 0) {
    // DistriB: up to sixteen items; none: source lines named by address.
    request.items.assign(kStatDistributionItems + 2, ListItem{});
    request.itemCount = ANA_ParseListItems(kItemArgsNone, kUseValue, request.items.data(), kStatDistributionItems);
    if (request.itemCount > kStatDistributionItems) CBF_Error("#ana_overflow");
    request.items.resize(static_cast<std::size_t>(request.itemCount) + 1);
    if (request.itemCount == 0) {
      request.valueWord = (v & 0xC00u) | 0x1;
      request.items.clear();
    }
    listOption = true;
  } else {
    // The other kinds: an optional column list.
    STAT_ParseColumns(StatColumnTable::Item);
  }
  std::size_t itemEnd = CBF_ParseCursor();
  while (itemEnd > itemStart && (text[itemEnd - 1] == ' ' || text[itemEnd - 1] == '\t')) --itemEnd;
  request.itemText.assign(text + itemStart, itemEnd > itemStart ? itemEnd - itemStart : 0);
  CBF_DisableKeyword(options, "L", listOption ? 0 : 1);
  // Cores: only the code statistics split them, and only with several cores.
  // A distribution without items has become a code statistic by now.
  const bool code = (request.valueWord & 0x1) != 0;
  CBF_DisableKeyword(options, "MCORE", code ? 0 : 1);
  CBF_DisableKeyword(options, "SCORE", code ? 0 : 1);
  const bool oneCore = EMU_ConfiguredCoreCount() <= 1;
  CBF_LockKeyword(options, "MCORE", oneCore ? 1 : 0);
  CBF_LockKeyword(options, "SCORE", oneCore ? 1 : 0);
  STAT_ParseOptions(StatCommand::Item);
  CBF_EndOfArgs();
  // Without columns on the line or in /List: the default set.
  if (STAT_BuiltColumns().count == 0) STAT_AddDefaultColumns(StatColumnTable::Item);
  request.options = STAT_Options();
  request.slot = TRACE_CurrentSlot;
  STAT_OpenItemWindow(request);
  return 1;
}

int STAT_CmdNamedStatistic(std::shared_ptr<StatNamedEvents> named) {
  StatItemRequest request;
  request.named = std::move(named);
  STAT_BeginOptions(StatCommand::Item);
  CommandEntry* options = STAT_OptionTable(StatCommand::Item);
  STAT_BeginColumns();
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  const std::size_t itemStart = CBF_ParseCursor();
  STAT_ParseColumns(StatColumnTable::Item);
  std::size_t itemEnd = CBF_ParseCursor();
  while (itemEnd > itemStart && (text[itemEnd - 1] == ' ' || text[itemEnd - 1] == '\t')) --itemEnd;
  request.itemText.assign(text + itemStart, itemEnd > itemStart ? itemEnd - itemStart : 0);
  // The names are one stream of events: no address list and no cores.
  CBF_DisableKeyword(options, "L", 1);
  CBF_DisableKeyword(options, "MCORE", 1);
  CBF_DisableKeyword(options, "SCORE", 1);
  STAT_ParseOptions(StatCommand::Item);
  CBF_EndOfArgs();
  if (STAT_BuiltColumns().count == 0) STAT_AddDefaultColumns(StatColumnTable::Item);
  request.options = STAT_Options();
  request.slot = TRACE_CurrentSlot;
  STAT_OpenItemWindow(request);
  return 1;
}
