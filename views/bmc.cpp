/*
 * Supplies the command group, state window and counter queries for a counter unit that has no
 * counters. BMC_Register links the command table into the root row and then resets, which restores
 * the one shared state object and locks the row. Commands enter through CmdBmc, which selects the
 * default trace objects before it dispatches into the table.
 */
#include "views/bmc.h"

#include <array>

#include "core/cbf.h"
#include "core/zevfunc.h"
#include "emu/emucmd.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/statgroup.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

BmcState g_bmc;

// The element list of the state window: the system never fills it.
std::array<ElementEntry, 4> g_elements{};

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefElements, 0, 0, 0, 0, 0);
  if (!w) return 1;
  w->draw = &WIN_RefreshContent;
  // The window record keeps a bare pointer to g_elements, so the array has to outlive the window
  // and is a global.
  w->geometry.elements = g_elements.data();
  w->geometry.elementMask = 1;
  w->requestedWidth = 40;
  w->requestedHeight = g_bmc.elements;
  WIN_Open();
  return 1;
}

int CmdSelect(std::uintptr_t) {
  // No counter has events to select: every keyword is refused.
  static CommandEntry none[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
  return CBF_Keyword(none);
}

int CmdReset(std::uintptr_t) {
  CBF_EndOfArgs();
  BMC_Reset();
  return 1;
}

int CmdBmc(std::uintptr_t value) {
  TRACE_SelectDefaultObjects();
  return CBF_SubCommand(value);
}

constexpr std::uint32_t kOther = kCmdSubCommand | kCmdLocked;  // the trace lists handle these

CommandEntry g_rootRows[] = {
    {kCmdGroup | kCmdLocked, "BMC", nullptr, "   BMC   ", 0, &CmdBmc, "emu:bmc"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

CommandEntry BMC_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdCommand, "STATE", nullptr, "  state  ", 0, &CmdState, "+BMC_STATE"},
    {kOther, "L", "LIST", "  List   ", 5, nullptr, "+BMC_L"},
    {kOther, "LN", "LISTNESTING", "ListNesting", 5, nullptr, "+BMC_LN"},
    {kCmdSubCommand, "STAT", "STATISTIC", "STATistic", 0, &STAT_BmcGroup, "+BMC_STAT"},
    {kCmdCommand, "SEL", "SELECT", " SELect  ", 0, &CmdSelect, "+BMC_SEL"},
    {kCmdCommand, "RES", "RESET", "  RESet   ", 0, &CmdReset, "+BMC_PMN0"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const BmcState& BMC_State() { return g_bmc; }

void BMC_Reset() {
  // Assigning a fresh object brings back the default member values, so elements becomes 3 again,
  // not 0, and the next state window gets its normal height.
  g_bmc = BmcState{};
  EMU_LockRootRow("BMC", 1);
}

int BMC_NoCounter() { return -1; }

void BMC_FnCounter(void*, const void* const*) { PAR_FunctionError("#emu_tonoscounter"); }

void BMC_Register() {
  // CmdBmc hands its argument straight to CBF_SubCommand as a table value, so the row needs this
  // link before it is registered.
  g_rootRows[0].value = CBF_TableValue(BMC_CommandTable);
  EMU_RegisterRootRows(g_rootRows);
  BMC_Reset();
}
