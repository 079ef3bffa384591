#include "tools/toolsdevice.h"

#include "core/cbf.h"
#include "core/zev.h"
#include "emu/emucmd.h"
#include "emu/emuhooks.h"
#include "emu/emuvalue.h"
#include "tools/count.h"
#include "tools/hist.h"
#include "tools/hostwin.h"
#include "tools/jex.h"
#include "tools/pattern.h"
#include "tools/prt.h"
#include "tools/store.h"
#include "tools/zov.h"

static_assert(kEmuHistoryHll == kHistListHll && kEmuHistoryAddress == kHistListAddress &&
              kEmuHistoryRange == kHistListRange);

namespace {
void PrinterOutput(std::string_view text, bool continued) { PRT_EmitLineIfOpen(text, continued); }
}  // namespace

void TOOLS_RegisterDevice() {
  ZEV_SetPrinterOutput(&PrinterOutput);
  EmuToolHooks h;
  h.addHistory = &HIST_Add;
  h.historyText = &HIST_GetListText;
  h.counterReset = [] {
    COUNT_Reset(CounterInstance::Debugger);
    COUNT_SyncTimebase();
  };
  h.counterGo = &COUNT_OnGo;
  h.resetSettings = [] { PAT_Reset(PAT_ProbeGenerator()); };
  EMU_RegisterToolHooks(h);
  EMU_FillRow(EMU_DebuggerTable, "  store  ", CBF_TableValue(COM_StoreCommands), nullptr);
  EMU_SetStoreWriter(EmuStoreItem::Windows, &COM_StoreWindows);
  ZOV_RegisterDevice();
  JEX_RegisterDevice();
  COUNT_Register();
  PAT_RegisterCommands();
}
