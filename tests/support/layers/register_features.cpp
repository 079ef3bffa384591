// The feature layer's tests and those above: every owner, in the order of the
// program's start-up (a later registration sees the earlier ones).
#include "tests/support/kvn_test.h"
#include "tests/support/load_fixture.h"

#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "tools/toolsdevice.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/names.h"
#include "trace/display/protofront.h"
#include "trace/display/tracesearch.h"
#include "trace/bookmark.h"
#include "trace/group.h"
#include "trace/rapitrace.h"
#include "trace/tracedevice.h"
#include "views/emurange.h"
#include "views/loadrows.h"
#include "views/viewsdevice.h"

// KvnTest::SetUp calls this for each test, after KVN_ResetAll and before the fake clock is
// installed. A new owner belongs at its place in the start-up order, not simply at the end. Unlike
// the lower layers, this one does not call KvnTest_RegisterHostRows. Each layer's source defines
// this same function, so a test program can link only one of them.
void KvnTest_RegisterLayers() {
  EMU_RegisterDevice();
  TRACE_RegisterDevice();
  TRACE_RegisterListCommands();
  TRACE_RegisterSearchCommands();
  TRACE_RegisterProtocolCommands();
  CHART_RegisterCommands();
  GROUP_Register();
  BOOKMARK_Register();
  NAME_Register();
  VIEWS_RegisterDevice();
  TOOLS_RegisterDevice();
  FLASH_RegisterDevice();
  TASK_RegisterDevice();
  TASKDEF_Register();
  ORTI_Register();
  DRV_RegisterDrivers();
  COM_RegisterHost();
  SYM_RegisterTargetHooks();
  TRACE_RegisterRemoteApi();
  EMU_RegisterRangeWindows();
}

// Kept apart from the owners because LoadTest::SetUp calls it after its base fixture's set-up.
void LoadTest_RegisterCommands() { LOAD_RegisterCommands(); }
