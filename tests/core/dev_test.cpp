#include <cstring>
#include <vector>

#include "core/dev.h"
#include "tests/support/kvn_test.h"

namespace {

class DevTest : public KvnTest {};

TEST_F(DevTest, TableHoldsHostThenDebugger) {
  ASSERT_EQ(DEV_Count(), 2u);
  EXPECT_STREQ(DEV_At(0)->prompt, "::");
  EXPECT_STREQ(DEV_At(1)->prompt, "B::");
  EXPECT_EQ(DEV_At(2), nullptr);
  EXPECT_EQ(DEV_Current(), DEV_Host());
}

TEST_F(DevTest, CommandLineStartsWithTheDebugger) {
  EXPECT_EQ(DEV_SelectDefault(), DEV_Debugger());
  DEV_InitAll();
  EXPECT_EQ(DEV_Current(), DEV_Debugger());
  EXPECT_EQ(DEV_CommandLineDevice(), DEV_Debugger());
}

std::vector<int> g_calls;

TEST_F(DevTest, HooksRunInTableOrder) {
  g_calls.clear();
  DEV_Host()->init = [] { g_calls.push_back(1); };
  DEV_Debugger()->init = [] { g_calls.push_back(2); };
  DEV_Host()->beforeUpdate = [] { g_calls.push_back(3); };
  DEV_Debugger()->afterUpdate = [](int flag) { g_calls.push_back(40 + flag); };
  DEV_InitAll();
  DEV_BeforeUpdateAll();
  DEV_AfterUpdateAll(1);
  DEV_AfterUpdateAll(0);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 3, 41, 40}));
}

TEST_F(DevTest, QueryAnyStopsAtTheFirstThatAccepts) {
  g_calls.clear();
  EXPECT_EQ(DEV_QueryAny(1), 0);
  DEV_Host()->query = [](int v) {
    g_calls.push_back(v);
    return 0;
  };
  DEV_Debugger()->query = [](int v) { return v == 1 ? 1 : 0; };
  EXPECT_EQ(DEV_QueryAny(1), 1);
  EXPECT_EQ(DEV_QueryAny(2), 0);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
}

TEST_F(DevTest, InterComIndexComesFromTheDeviceNumber) {
  SystemDevice d;
  for (auto [number, index] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 0}, {-2, 1}, {-16, 15}, {-17, 0}, {5, 0}}) {
    d.number = number;
    EXPECT_EQ(DEV_InterComIndex(&d), index) << number;
  }
  EXPECT_EQ(DEV_InterComIndex(nullptr), 0);
}

TEST_F(DevTest, RenumberingLeavesDistinctNamesAlone) {
  DEV_Debugger()->select = [](std::uintptr_t) {};
  DEV_RenumberDevices();
  EXPECT_STREQ(DEV_Debugger()->prompt, "B::");
  EXPECT_STREQ(DEV_Debugger()->shortName, "B");
}

}  // namespace
