// The registrations that both programs make at start-up, before the
// configuration is read and the devices start: the owners of the system
// devices and of commands above the core register their tables and hooks.
#pragma once

#include "core/host/platform.h"
#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "flash/flashdiff.h"
#include "jtag/jtagcmd.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "symbols/symautoload.h"
#include "symbols/symlife.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "tools/toolsdevice.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/names.h"
#include "trace/display/protofront.h"
#include "trace/display/tracesearch.h"
#include "trace/bookmark.h"
#include "trace/flow/flowexpand.h"
#include "trace/group.h"
#include "trace/rapitrace.h"
#include "trace/tracedevice.h"
#include "views/emurange.h"
#include "views/loadrows.h"
#include "views/maintitle.h"
#include "views/viewsdevice.h"
#include "rtos/taskdef.h"


inline void KVN_RegisterComponents() {
  OS_RegisterDisplay();
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  TRACE_RegisterListCommands();
  TRACE_RegisterSearchCommands();
  TRACE_RegisterProtocolCommands();
  CHART_RegisterCommands();
  GROUP_Register();
  BOOKMARK_Register();
  NAME_Register();
  FLOW_RegisterCacheServices();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  FLASH_RegisterDiffAgent();
  TASK_RegisterDevice();
  TASKDEF_Register();
  ORTI_Register();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  LOAD_RegisterCommands();
  SYM_RegisterTargetHooks();
  SYM_SetProcessListReader(&TASK_ExtReadProcessList);
  // The symbol database starts empty and lists its diagnostic switches.
  SYM_Init();
  // The main window's title follows the program loaded.
  VIEWS_RegisterMainTitle();
  TRACE_RegisterRemoteApi();
  EMU_RegisterRangeWindows();
  JTAG_RegisterCommands();
}
