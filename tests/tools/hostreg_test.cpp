// The host tools' registration: the host device gets its commands and hooks
// from the tools and keeps them through resets; without them its table is
// empty.
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/state.h"
#include "tests/support/kvn_test.h"
#include "tools/hostcmd.h"
#include "tools/hostreg.h"
#include "tools/hostsys.h"

namespace {

class HostRegistrationTest : public KvnTest {
 protected:
  void TearDown() override {
    COM_RegisterHost();
    KvnTest::TearDown();
  }
};

TEST_F(HostRegistrationTest, TheHostDeviceHasTheToolsTableAndHooksThroughResets) {
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "registered" : "after a reset");
    const SystemDevice* host = DEV_Host();
    EXPECT_EQ(host->rootTable, COM_HostTable);
    EXPECT_EQ(host->init, &COM_HostInit);
    EXPECT_EQ(host->exit, &COM_HostExit);
    EXPECT_EQ(host->query, &COM_HostNotify);
    EXPECT_EQ(host->serviceTable, DEV_HostFunctions);
    KVN_ResetAll();
  }
}

TEST_F(HostRegistrationTest, WithoutTheToolsTheHostTableIsEmpty) {
  DEV_RegisterOwner(DEV_Host(), SystemDeviceOwner{});
  KVN_ResetAll();
  const SystemDevice* host = DEV_Host();
  ASSERT_NE(host->rootTable, nullptr);
  EXPECT_EQ(host->rootTable[0].flags, 0u);
  EXPECT_EQ(host->init, nullptr);
  EXPECT_EQ(host->exit, nullptr);
  EXPECT_EQ(host->query, nullptr);
}

}  // namespace
