// The host device's root table and its system commands.
//
// Further host commands join this table with their own work.
#include "tools/hostcmd.h"

#include "tools/setupcmd.h"

#include <string>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/diagcmd.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "tools/edit.h"
#include "core/filecmd.h"
#include "tools/fileview.h"
#include "tools/iconedit.h"
#include "tools/helpsearch.h"
#include "tools/helpwin.h"
#include "tools/hist.h"
#include "tools/hostsys.h"
#include "tools/hostwin.h"
#include "tools/ifconfig.h"
#include "tools/intercom.h"
#include "tools/log.h"
#include "tools/prt.h"
#include "tools/profile.h"
#include "tools/quit.h"
#include "tools/store.h"
#include "window/dlg.h"
#include "window/menu.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_radixTable[] = {
    {kCmdKeyword, "H", "HEX", "   Hex   ", 16, nullptr, ":radix.h"},
    {kCmdKeyword, "D", "DECIMAL", " Decimal ", 10, nullptr, ":radix.d"},
    {kCmdKeyword, "C", "CLASSIC", " Classic ", 0, nullptr, ":radix.c"},
    kEnd,
};

const char* RadixName(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return "Classic";
    case 10:
      return "Decimal";
    default:
      return "Hex";
  }
}

}  // namespace

CommandEntry COM_HostTable[] = {
    {kCmdNested, nullptr, nullptr, " devices ", CBF_TableValue(DEV_PrefixRows), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "zevorant ", CBF_TableValue(ZEV_CommandTable), nullptr, nullptr},
    {kCmdGroup, "AREA", nullptr, "  AREA   ", CBF_TableValue(AREA_CommandTable), &CBF_SubCommand, ":area"},
    {kCmdNested, nullptr, nullptr, "  store  ", CBF_TableValue(COM_StoreCommands), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "  files  ", CBF_TableValue(COM_FileCommands), nullptr, nullptr},
    {kCmdGroup, "HIST", "HISTORY", " HISTory ", CBF_TableValue(HIST_CommandTable), &HIST_CmdGroup, ":hist"},
    {kCmdGroup, nullptr, "LOG", "   LOG   ", CBF_TableValue(LOG_CommandTable), &LOG_CmdGroup, ":log"},
    {kCmdGroup, "PRT", "PRINTER", " PRinTer ", CBF_TableValue(PRT_CommandTable), &PRT_CmdGroup, ":prt"},
    {kCmdGroup, "EDIT", nullptr, "  EDIT   ", CBF_TableValue(EDIT_CommandTable), &EDIT_CmdGroup, ":edit"},
    {kCmdNested, nullptr, nullptr, " viewers ", CBF_TableValue(VIEW_FileCommands), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " icons   ", CBF_TableValue(ICONED_Commands), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, " windows ", CBF_TableValue(COM_WindowCommands), nullptr, nullptr},
    {kCmdNested, nullptr, nullptr, "  diag   ", CBF_TableValue(COM_DiagCommands), nullptr, nullptr},
    {kCmdGroup, "VERSION", nullptr, " VERSION ", CBF_TableValue(COM_VersionTable), &COM_VersionGroup, ":version"},
    {kCmdGroup, "OS", nullptr, "   OS    ", CBF_TableValue(COM_OsTable), &COM_OsGroup, ":os"},
    {kCmdCommand, "ZERO", nullptr, "  ZERO   ", 0, &COM_Zero, ":zero"},
    {kCmdCommand, "PRO", "PROFILE", " PROfile ", 0, &COM_Profile, ":pro"},
    {kCmdCommand, "CLOCK", nullptr, "  CLOCK  ", 0, &COM_Clock, ":clock"},
    {kCmdCommand, "E", "EVAL", "  Eval   ", 0, &COM_Eval, ":e"},
    {kCmdCommand, "RADIX", nullptr, "  RADIX  ", 0, &COM_Radix, ":radix"},
    {kCmdGroup, "SETUP", nullptr, "  SETUP  ", CBF_TableValue(SETUP_CommandTable), &SETUP_Command, ":setup"},
    {kCmdCommand, "TOOLBAR", nullptr, " TOOLBAR ", 0, &COM_Toolbar, ":toolbar"},
    {kCmdCommand, "STATUSBAR", nullptr, "STATUSBAR", 0, &COM_StatusBar, ":statusbar"},
    {kCmdCommand, "SOFTKEYS", nullptr, "SOFTKEYS", 0, &COM_Softkeys, ":softkeys"},
    {kCmdGroup, "HELP", nullptr, "  HELP   ", CBF_TableValue(HLP_CommandTable), &HLP_CmdGroup, ":help"},
    {kCmdGroup, "INTERCOM", nullptr, "INTERCOM ", CBF_TableValue(IC_CommandTable), &IC_CmdGroup, ":intercom"},
    {kCmdCommand, "QUIT", nullptr, "  QUIT   ", 0, &COM_Quit, ":quit"},
    {kCmdCommand, "ABORT", nullptr, "  ABORT  ", 0, &COM_Abort, ":abort"},
    {kCmdGroup, "MENU", nullptr, "  MENU   ", CBF_TableValue(MENU_CommandTable), &MENU_CmdGroup, ":menu"},
    {kCmdGroup, "DIALOG", nullptr, " DIALOG  ", CBF_TableValue(DLG_CommandTable), &DLG_CmdGroup, ":dialog"},
    {kCmdNested, nullptr, nullptr, "firmware ", CBF_TableValue(COM_FirmwareCommands), nullptr, nullptr},
    kEnd,
};

int COM_HostSwitch(std::uintptr_t) { return CBF_RunDeviceCommand(DEV_Host()); }

void COM_HostInit() {
  EDIT_ForgetAllSlots();
  SETUP_ReadConfiguredPalette();
  COM_ProfileInit();
  // The script functions that the host device serves.
  ZEV_ProvideCommonFunction("INTERCOM.PING", &IC_FnPing);
  ZEV_ProvideCommonFunction("INTERCOM.PORT", &IC_FnPort);
  COM_ProvideHostFunctions();
  COM_ProvideWindowFunctions();
  COM_RegisterFirmwareServices();
  // Every device's root table is a root of the help window's command tree.
  for (std::size_t i = 0; i < DEV_Count(); ++i) {
    const SystemDevice* d = DEV_At(i);
    if (d && d->rootTable) HLP_SetDeviceFilter(static_cast<int>(i), "", d->rootTable);
  }
}

int COM_Eval(std::uintptr_t) {
  constexpr std::uint32_t kAnyType = kParBoolean | kParBinary | kParHex | kParInteger | kParFloat | kParAscii |
                                     kParString | kParRange | kParAddress | kParAddressRange | kParTime |
                                     kParTimeRange | kParBitmask;
  const int type = CBF_TypedArg(kAnyType, " <expression> ");
  CBF_EndOfArgs();
  if (!CBF_Executing()) return 1;
  const std::uint32_t bit = static_cast<std::uint32_t>(type);
  if (bit == kParString) {
    ZEV_SetEvalText(PAR_Result().S(), bit);
  } else {
    const std::uint64_t value = CBF_ArgResult().value;
    ZEV_SetEvalResult(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32), bit);
  }
  return 1;
}

int COM_Radix(std::uintptr_t) {
  int given = CBF_TryKeyword(g_radixTable);
  const CommandEntry* row = given ? CBF_FoundEntry() : nullptr;
  CBF_EndOfArgs();
  if (row) CBF_SetRadixMode(static_cast<std::uint8_t>(row->value));
  std::string text = "radixmode: ";
  text += RadixName(CBF_RadixMode());
  WIN_StateMessage(text);
  return 1;
}
