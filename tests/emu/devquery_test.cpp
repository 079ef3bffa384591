// The debugger answers the device query of the remote-control interface
// itself; the core asks the devices in table order.
#include <vector>

#include "core/dev.h"
#include "core/sys.h"
#include "drivers/rapi.h"
#include "tests/support/core_fixture.h"

namespace {

class DevTest : public CoreTest {};

std::vector<int> g_calls;

TEST_F(DevTest, QueryAnyStopsAtTheFirstThatAccepts) {
  g_calls.clear();
  // The debugger accepts the remote-control device query (kind 1) itself
  // and takes the debug-API requests from then on.
  SYS_SetRemoteHandler(nullptr);
  EXPECT_EQ(DEV_QueryAny(1), 1);
  EXPECT_EQ(SYS_GetRemoteHandler(), &RAPI_Server);
  EXPECT_EQ(DEV_QueryAny(2), 0);
  DEV_Host()->query = [](int v) {
    g_calls.push_back(v);
    return 0;
  };
  DEV_Debugger()->query = [](int v) { return v == 1 ? 1 : 0; };
  EXPECT_EQ(DEV_QueryAny(1), 1);
  EXPECT_EQ(DEV_QueryAny(2), 0);
  DEV_CallHookAll(-1);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2, -1}));
}

}  // namespace
