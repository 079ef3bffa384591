// The ETA command group.
#include "trace/stat/etacmd.h"

#include <vector>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/eta.h"
#include "trace/items/itemparse.h"
#include "trace/stat/statgroup.h"

namespace {

constexpr CommandEntry kOk{kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"};
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The trace list and nesting list measured in energy.
constexpr std::uintptr_t kEnergyList = static_cast<std::uintptr_t>(TraceListKind::Energy);

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  return 1;
}

// The analog trace that an analog channel item belongs to (null when its
// back-end has not registered one).
TraceObject* SourceOfItem(const ListItem& item) {
  const TraceKind kind = (item.flags & kItemIntegrator) ? TraceKind::Integrator : TraceKind::Jaxtel;
  return ETA_AnalogSource(kind).object;
}

bool IsAnalogChannel(const ListItem& item) {
  return item.byteIndex == kItemAnalog && (item.flags & (kItemJaxtel | kItemIntegrator)) != 0;
}

CommandEntry g_rootRows[] = {
    {kCmdGroup, "ETA", nullptr, "   ETA   ", 0, &ETA_CmdGroup, "emu:eta"},
    kEnd,
};

}  // namespace

CommandEntry ETA_CommandTable[] = {
    kOk,
    {kCmdCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "emu:eta."},
    {kCmdSubCommand, "L", "LIST", "  List   ", kEnergyList, &TRACE_List, "emu:eta.l"},
    {kCmdSubCommand, "LN", "LISTNESTING", "ListNesting", kEnergyList, &TRACE_ListNesting, "emu:eta.ln"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &STAT_EtaGroup, "emu:eta.stat"},
    {kCmdSubCommand, "DRAW", nullptr, "  DRAW   ", 0, &CHART_PowerDraw, "emu:eta.draw"},
    {kCmdCommand, "SEL", "SELECT", " SELect  ", 0, &ETA_CmdSelect, "emu:eta.sel"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &ETA_CmdReset, "emu:eta.res"},
    kEnd,
};

int ETA_CmdGroup(std::uintptr_t table) {
  TRACE_SelectDefaultObjects();
  return CBF_SubCommand(table);
}

int ETA_CmdSelect(std::uintptr_t) {
  // Two slots beyond the capacity, as the parser wants them.  The items are
  // those of every trace present (the analog channels are no items of the
  // program trace that the group points at).
  std::vector<ListItem> items(kEtaMaxChannels + 2);
  const int count = ANA_ParseListItems(kItemArgsNone, kUseValue | kUseAllItems, items.data(), kEtaMaxChannels);
  TraceObject* source = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!IsAnalogChannel(items[static_cast<std::size_t>(i)])) CBF_ErrSyntax();
    source = SourceOfItem(items[static_cast<std::size_t>(i)]);
  }
  CBF_EndOfArgs();
  ETA_SelectChannels(items.data(), count, source);
  return 1;
}

int ETA_CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  ETA_Reset();
  return 1;
}

void ETA_RegisterCommands() {
  g_rootRows[0].value = CBF_TableValue(ETA_CommandTable);
  EMU_RegisterRootRows(g_rootRows);
}
