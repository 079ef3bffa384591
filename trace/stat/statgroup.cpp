// The STATistic sub-group tables and their group handlers.
#include "trace/stat/statgroup.h"

#include "core/cbf.h"
#include "trace/display/tracesearch.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statconfig.h"
#include "trace/stat/statcyclewin.h"
#include "trace/stat/statdurationwin.h"
#include "trace/stat/statmeasurewin.h"
#include "trace/stat/statignore.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/stattaskstate.h"

namespace {

// Used by Bound alone: FIRST and LAST carry kCmdLocked as well, while the rows made by Handled,
// Item and Nest carry only kCmdSubCommand.
constexpr std::uint32_t kAnalysis = kCmdSubCommand | kCmdLocked;

// Opens each of the four tables. It is the only row with kCmdAccept, and it has no handler.
constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
// Has to stay the last row of a table: Dispatch passes on a bare pointer without a row count, so
// the end must be readable from the table itself.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// An item statistic, or a settings command of the group.
constexpr CommandEntry Handled(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                               CommandHandler handler, const char* help) {
  // The capitals of a label spell the short name: "DatasYmbol" goes with DY, "AddressDURation"
  // with ADUR. Where the short name is already the whole word, as in GROUP or TREE, longName is
  // null.
  return CommandEntry{kCmdSubCommand, shortName, longName, label, value, handler, help};
}
// The handler is the same for each row built here, so the value alone sets one item statistic
// apart from another.
constexpr CommandEntry Item(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                            const char* help) {
  return Handled(shortName, longName, label, value, &STAT_CmdItemStatistic, help);
}

// A function or task nesting statistic.
constexpr CommandEntry Nest(const char* shortName, const char* longName, const char* label, std::uintptr_t value,
                            const char* help) {
  // In the rows below, the tree forms are the flat forms plus 0x100: FUNC 0x0 and TREE 0x100,
  // TASKFUNC 0x2 and TASKTREE 0x102.
  return Handled(shortName, longName, label, value, &STAT_CmdNestingStatistic, help);
}

// FIRST and LAST set the bounds of the analysed range on the trace.
constexpr CommandEntry Bound(const char* shortName, const char* label, std::uintptr_t value, const char* help) {
  return CommandEntry{kAnalysis, shortName, nullptr, label, value, &TRACE_CmdStatBound, help};
}

// The source is stored before the sub-command is looked up. The nesting rows have the same
// handlers and values in all four tables, so a value such as 0x100 for TREE does not tell which
// group it came from; the source does. It is not put back afterwards and stays set until the next
// group command changes it.
int Dispatch(CommandEntry* table, std::int32_t source) {
  STAT_Options().source = source;
  return CBF_SubCommand(CBF_TableValue(table));
}

}  // namespace

// The full set, and the only table with the interval, sort, ignore and range commands. The four
// interval rows share one handler and combine two bits: bit 0 selects distance instead of
// duration, bit 1 the address form, so ADDRESSDISTANCE is 0x3. IGNORE and USE share a handler too
// and differ only in the value 1 or 0, as do FIRST and LAST with 0 and 1.
CommandEntry TRACE_StatisticTable[] = {
    kOk,
    Item("Y", "SYMBOL", " sYmbol  ", 0x7, "emu:a.stat.y"),
    Item("A", "ADDRESS", " Address ", 0x221, "emu:a.stat.a"),
    Item("L", "LINE", "  Line   ", 0x3, "emu:a.stat.l"),
    Item("GROUP", nullptr, "  GROUP  ", 0xb, "emu:a.stat.group"),
    Item("V", "VAR", "   Var   ", 0x80, "emu:a.stat.v"),
    Item("DY", "DATASYMBOL", "DatasYmbol", 0x46, "emu:a.stat.dy"),
    Nest("F", "FUNC", "  Func   ", 0x0, "emu:a.stat.f"),
    Nest("TREE", nullptr, "  TREE   ", 0x100, "emu:a.stat.tree"),
    Nest("LINK", "LINKAGE", "LINKage  ", 0x1, "emu:a.stat.link"),
    Nest("TASKF", "TASKFUNC", "TASKFunc ", 0x2, "emu:a.stat.taskf"),
    Nest("TASKTREE", nullptr, "TASKTREE ", 0x102, "emu:a.stat.tasktree"),
    Nest("TASK", nullptr, "  TASK   ", 0x4, "emu:a.stat.task"),
    Nest("TASKK", "TASKKERNEL", "TASKKernel", 0x8, "emu:a.stat.taskk"),
    Handled("TASKS", "TASKSTATE", "TASKState", 0x0, &STAT_CmdTaskState, "emu:a.stat.tasks"),
    Nest("TASKSRV", nullptr, " TASKSRV ", 0x6, "emu:a.stat.tasksrv"),
    Item("DB", "DISTRIB", " DistriB ", 0x0, "emu:a.stat.db"),
    Handled("DUR", "DURATION", "DURation ", 0x0, &STAT_CmdInterval, "emu:a.stat.dur"),
    Handled("ADUR", "ADDRESSDURATION", "AddressDURation", 0x2, &STAT_CmdInterval, "emu:a.stat.adur"),
    Handled("DIS", "DISTANCE", "DIStance ", 0x1, &STAT_CmdInterval, "emu:a.stat.dis"),
    Handled("ADIS", "ADDRESSDISTANCE", "AddressDIStance", 0x3, &STAT_CmdInterval, "emu:a.stat.adis"),
    Handled("M", "MEASURE", " Measure ", 0x0, &STAT_CmdMeasure, "emu:a.stat.m"),
    Handled("CY", "CYCLE", "  CYcle  ", 0x0, &STAT_CmdCycle, "emu:a.stat.cy"),
    Handled("S", "SORT", "  Sort   ", 0x0, &STAT_CmdSort, "emu:a.stat.s"),
    Handled("PF", "PREFETCH", "PreFetch ", 0x0, &STAT_CmdPreFetch, "emu:a.stat.pf"),
    Handled("I", "IGNORE", " Ignore  ", 0x1, &STAT_CmdIgnore, "emu:a.stat.i"),
    Handled("U", "USE", "   Use   ", 0x0, &STAT_CmdIgnore, "emu:a.stat.u"),
    Bound("FIRST", "  FIRST  ", 0x0, "emu:a.stat.first"),
    Bound("LAST", "  LAST   ", 0x1, "emu:a.stat.last"),
    Handled("LISTCONFIG", nullptr, "LISTCONFIG", 0x0, &STAT_CmdListConfig, "emu:a.stat.listconfig"),
    Handled("SORTCONFIG", nullptr, "SORTCONFIG", 0x0, &STAT_CmdSortConfig, "emu:a.stat.sortconfig"),
    kEnd,
};

// A subset of the trace table with identical rows, so a change to a value there has to be repeated
// here. SYMBOL is the only item statistic; the nesting rows and TASKSTATE are all present.
CommandEntry STAT_CtsTable[] = {
    kOk,
    Item("Y", "SYMBOL", " sYmbol  ", 0x7, "emu:a.stat.y"),
    Nest("F", "FUNC", "  Func   ", 0x0, "emu:a.stat.f"),
    Nest("TREE", nullptr, "  TREE   ", 0x100, "emu:a.stat.tree"),
    Nest("LINK", "LINKAGE", "LINKage  ", 0x1, "emu:a.stat.link"),
    Nest("TASKF", "TASKFUNC", "TASKFunc ", 0x2, "emu:a.stat.taskf"),
    Nest("TASKTREE", nullptr, "TASKTREE ", 0x102, "emu:a.stat.tasktree"),
    Nest("TASK", nullptr, "  TASK   ", 0x4, "emu:a.stat.task"),
    Nest("TASKK", "TASKKERNEL", "TASKKernel", 0x8, "emu:a.stat.taskk"),
    Handled("TASKS", "TASKSTATE", "TASKState", 0x0, &STAT_CmdTaskState, "emu:a.stat.tasks"),
    Nest("TASKSRV", nullptr, " TASKSRV ", 0x6, "emu:a.stat.tasksrv"),
    kEnd,
};

// The item rows add 0x400 to the values of the trace table: SYMBOL 0x7 becomes 0x407 and DISTRIB
// 0x0 becomes 0x400. The nesting rows keep their plain values and depend on the stored source.
// TASKSTATE is not offered.
CommandEntry STAT_EtaTable[] = {
    kOk,
    Item("Y", "SYMBOL", " sYmbol  ", 0x407, "emu:eta.stat.y"),
    Nest("F", "FUNC", "  Func   ", 0x0, "emu:eta.stat.f"),
    Nest("TREE", nullptr, "  TREE   ", 0x100, "emu:eta.stat.tree"),
    Nest("LINK", "LINKAGE", "LINKage  ", 0x1, "emu:eta.stat.link"),
    Nest("TASKF", "TASKFUNC", "TASKFunc ", 0x2, "emu:eta.stat.taskf"),
    Nest("TASKTREE", nullptr, "TASKTREE ", 0x102, "emu:eta.stat.tasktree"),
    Nest("TASK", nullptr, "  TASK   ", 0x4, "emu:eta.stat.task"),
    Nest("TASKK", "TASKKERNEL", "TASKKernel", 0x8, "emu:a.stat.taskk"),
    Nest("TASKSRV", nullptr, " TASKSRV ", 0x6, "emu:eta.stat.tasksrv"),
    Item("DB", "DISTRIB", " DistriB ", 0x400, "emu:eta.stat.db"),
    kEnd,
};

// The same commands as in the table above, but the item rows add 0x800 instead of 0x400, giving
// 0x807 for SYMBOL and 0x800 for DISTRIB.
CommandEntry STAT_BmcTable[] = {
    kOk,
    Item("Y", "SYMBOL", " sYmbol  ", 0x807, "emu:eta.stat.y"),
    Nest("F", "FUNC", "  Func   ", 0x0, "emu:eta.stat.f"),
    Nest("TREE", nullptr, "  TREE   ", 0x100, "emu:eta.stat.tree"),
    Nest("LINK", "LINKAGE", "LINKage  ", 0x1, "emu:eta.stat.link"),
    Nest("TASKF", "TASKFUNC", "TASKFunc ", 0x2, "emu:eta.stat.taskf"),
    Nest("TASKTREE", nullptr, "TASKTREE ", 0x102, "emu:eta.stat.tasktree"),
    Nest("TASK", nullptr, "  TASK   ", 0x4, "emu:eta.stat.task"),
    Nest("TASKK", "TASKKERNEL", "TASKKernel", 0x8, "emu:a.stat.taskk"),
    Nest("TASKSRV", nullptr, " TASKSRV ", 0x6, "emu:eta.stat.tasksrv"),
    Item("DB", "DISTRIB", " DistriB ", 0x800, "emu:eta.stat.db"),
    kEnd,
};

// The group handlers ignore their argument and return the result of the sub-command. Each must
// pair its table with its own source, since the item values of the last two tables already carry a
// bit of their group.
int STAT_TraceGroup(std::uintptr_t) { return Dispatch(TRACE_StatisticTable, kStatSourceTrace); }
int STAT_CtsGroup(std::uintptr_t) { return Dispatch(STAT_CtsTable, kStatSourceCts); }
int STAT_EtaGroup(std::uintptr_t) { return Dispatch(STAT_EtaTable, kStatSourceEta); }
int STAT_BmcGroup(std::uintptr_t) { return Dispatch(STAT_BmcTable, kStatSourceBmc); }
