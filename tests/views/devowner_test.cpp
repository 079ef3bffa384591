// The debugger's owner registers its command table, script functions and
// hooks with the core's device table, and they outlive a reset.
#include "core/dev.h"
#include "core/host/state.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "tests/support/core_fixture.h"
#include "views/viewsdevice.h"

namespace {

class DevTest : public CoreTest {};

TEST_F(DevTest, TheDebuggersTablesAndHooksAreRegisteredByItsOwnerAndOutliveAReset) {
  KVN_ResetAll();
  const SystemDevice* d = DEV_Debugger();
  EXPECT_EQ(d->rootTable, EMU_DebuggerTable);
  EXPECT_EQ(d->serviceTable, EMU_DebuggerFunctions);
  EXPECT_EQ(d->init, &EMU_DeviceInit);
  EXPECT_EQ(d->exit, &EMU_DeviceExit);
  EXPECT_EQ(d->query, &EMU_HardwareListHook);
  EXPECT_EQ(d->statusPainter, &EMU_StateLinePcField);
  EXPECT_EQ(d->beforeUpdate, &EMU_PreRedrawHook);
  EXPECT_EQ(d->afterUpdate, &EMU_IdleHook);
  EXPECT_STREQ(d->statusHelpKey, "_emu_stateline");
  EXPECT_EQ(d->select, &DEV_RunPrefix);
}

}  // namespace
