#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zevfunc.h"
#include "tests/support/core_fixture.h"

namespace {

class DevTest : public CoreTest {};

TEST_F(DevTest, TableHoldsHostDebuggerZovAndJex) {
  ASSERT_EQ(DEV_Count(), 4u);
  const char* prompts[] = {"::", "B::", "ZOV::", "S::"};
  const char* helps[] = {":", "emu:", "zov:", "jex:"};
  const int kinds[] = {0, 0, 3, 4};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(DEV_At(i)->prompt, prompts[i]);
    EXPECT_STREQ(DEV_At(i)->helpPrefix, helps[i]);
    EXPECT_EQ(DEV_At(i)->toolKind, kinds[i]);
    EXPECT_NE(DEV_At(i)->rootTable, nullptr);
  }
  EXPECT_EQ(DEV_At(4), nullptr);
  EXPECT_EQ(DEV_Current(), DEV_Host());
}

TEST_F(DevTest, CommandLineStartsWithTheDebugger) {
  EXPECT_EQ(DEV_SelectDefault(), DEV_Debugger());
  DEV_InitAll();
  EXPECT_EQ(DEV_Current(), DEV_Debugger());
  EXPECT_EQ(DEV_CommandLineDevice(), DEV_Debugger());
  EXPECT_EQ(CBF_PromptText(), "B::");
}

TEST_F(DevTest, DefaultPrefersAnEDeviceThenBThenZov) {
  std::strcpy(DEV_Jex()->shortName, "EX");
  EXPECT_EQ(DEV_SelectDefault(), DEV_Jex());
  std::strcpy(DEV_Jex()->shortName, "JEX");
  std::strcpy(DEV_Debugger()->shortName, "X");
  EXPECT_EQ(DEV_SelectDefault(), DEV_Zov());
}

std::vector<int> g_calls;

TEST_F(DevTest, HooksRunInTableOrder) {
  g_calls.clear();
  DEV_Host()->init = [] { g_calls.push_back(1); };
  DEV_Debugger()->init = [] { g_calls.push_back(2); };
  DEV_Jex()->init = [] { g_calls.push_back(4); };
  DEV_Host()->beforeUpdate = [] { g_calls.push_back(3); };
  DEV_Debugger()->afterUpdate = [](int flag) { g_calls.push_back(40 + flag); };
  DEV_Zov()->exit = [](int code) { g_calls.push_back(50 + code); };
  DEV_InitAll();
  DEV_BeforeUpdateAll();
  DEV_AfterUpdateAll(1);
  DEV_AfterUpdateAll(0);
  DEV_ExitAll(-1);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2, 4, 3, 41, 40, 49}));
}

TEST_F(DevTest, InterComIndexComesFromTheDeviceNumber) {
  SystemDevice d;
  for (auto [number, index] : std::vector<std::pair<int, int>>{{0, 0}, {-1, 0}, {-2, 1}, {-16, 15}, {-17, 0}, {5, 0}}) {
    d.number = number;
    EXPECT_EQ(DEV_InterComIndex(&d), index) << number;
  }
  EXPECT_EQ(DEV_InterComIndex(nullptr), 0);
}

// The names of the device-prefix rows, in order.
std::vector<std::string> PrefixNames() {
  std::vector<std::string> names;
  for (const CommandEntry* row = DEV_PrefixRows; row->flags; ++row) {
    EXPECT_EQ(CBF_Kind(*row), kCmdDevice);
    names.emplace_back(row->shortName);
  }
  return names;
}

TEST_F(DevTest, PrefixRowsFollowTheTwoHostRows) {
  DEV_RenumberDevices();
  EXPECT_EQ(PrefixNames(), (std::vector<std::string>{"", "", "B", "ZOV", "S"}));
  // The stimuli generator's long prompt and name.
  EXPECT_STREQ(DEV_Jex()->longPrompt, "JEX::");
  EXPECT_STREQ(DEV_PrefixRows[4].longName, "JEX");
  EXPECT_STREQ(DEV_PrefixRows[0].label, "   ::    ");
  EXPECT_STREQ(DEV_PrefixRows[1].label, "");
  EXPECT_STREQ(DEV_PrefixRows[2].helpKey, "emu:");
  EXPECT_STREQ(DEV_Debugger()->prompt, "B::");
}

TEST_F(DevTest, EqualNamesAreNumbered) {
  // Two further devices named B: the second and third get digits 2 and 3.
  for (SystemDevice* d : {DEV_Zov(), DEV_Jex()}) {
    std::strcpy(d->shortName, "B");
    std::strcpy(d->longName, "B");
    std::strcpy(d->prompt, "B::");
    std::strcpy(d->longPrompt, "B::");
    std::strcpy(d->label, "    B    ");
  }
  DEV_RenumberDevices();
  EXPECT_STREQ(DEV_Zov()->prompt, "B2::");
  EXPECT_STREQ(DEV_Zov()->shortName, "B2");
  EXPECT_STREQ(DEV_Zov()->label, "    B2   ");
  EXPECT_STREQ(DEV_Jex()->prompt, "B3::");
  EXPECT_EQ(PrefixNames(), (std::vector<std::string>{"", "", "B", "B2", "B3"}));
  // The numbered prompt selects its device.
  DEV_InitAll();
  EXPECT_EQ(CBF_Execute("B2::"), 1);
  EXPECT_EQ(DEV_CommandLineDevice(), DEV_Zov());
}

TEST_F(DevTest, DeviceWithoutSelectHandlerHasNoPrefixRow) {
  DEV_Jex()->select = nullptr;
  DEV_RenumberDevices();
  EXPECT_EQ(PrefixNames(), (std::vector<std::string>{"", "", "B", "ZOV"}));
  EXPECT_EQ(CBF_Execute("JEX::"), 0);
  EXPECT_EQ(WIN_MessageHelpKey(), "##cbf_invcomm");
}

TEST_F(DevTest, VersionsAreListedInTableOrder) {
  const char* texts[4] = {};
  DEV_Zov()->version = "";
  ASSERT_EQ(DEV_ListVersions(texts, 4), 3);
  EXPECT_STREQ(texts[0], "Operation System");
  EXPECT_STREQ(texts[1], "Apr 23 2009   Debugger ");
  EXPECT_STREQ(texts[2], "Stimuli Generator");
  EXPECT_EQ(DEV_ListVersions(texts, 1), 1);
}

TEST_F(DevTest, ChangeMarkersAgeWithEachUpdate) {
  DEV_ChangeMarker(2) = 1;
  EXPECT_GT(DEV_ChangeMarker(2), 0);
  DEV_AfterUpdateAll(1);
  EXPECT_EQ(DEV_ChangeMarker(2), 0);
  DEV_AfterUpdateAll(1);
  EXPECT_EQ(DEV_ChangeMarker(2), 0);
}

std::vector<std::uintptr_t> g_hookA, g_hookB;

TEST_F(DevTest, TorvixHookIsToldZeroWhenReplaced) {
  g_hookA.clear();
  g_hookB.clear();
  EXPECT_STREQ(DEV_TorvixLabel(), " TORVIX  ");
  DEV_CallTorvixHook(5);  // none installed: nothing happens
  DEV_SetTorvixHook([](std::uintptr_t v) { g_hookA.push_back(v); }, 16, "  CH1    ");
  EXPECT_STREQ(DEV_TorvixLabel(), "  CH1    ");
  DEV_CallTorvixHook(2);
  DEV_SetTorvixHook([](std::uintptr_t v) { g_hookB.push_back(v); }, 1, "  CH2    ");
  DEV_CallTorvixHook(1);
  DEV_ClearTorvixHook();
  EXPECT_EQ(g_hookA, (std::vector<std::uintptr_t>{2, 0}));
  EXPECT_EQ(g_hookB, (std::vector<std::uintptr_t>{1, 0}));
  EXPECT_STREQ(DEV_TorvixLabel(), " TORVIX  ");
}

CommandEntry g_ownerRoot[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
const ScriptFunctionEntry g_ownerFunctions[] = {
    ZEV_FunctionRow("_SYMBOL", &DEV_FnNoSymbols, 0),
    ZEV_AccessRow(&PAR_Type32Descriptor),
    ZEV_FunctionRow("_SEGMENT", &DEV_FnNoSymbols, 0),
    ScriptFunctionEntry{},
};
void OwnerInit() {}

TEST_F(DevTest, AnOwnerReplacesOnlyWhatItRegisters) {
  DEV_SetCurrent(DEV_Zov());
  DEV_SelectServices();
  EXPECT_EQ(PAR_AddressDescriptor(), nullptr);
  SystemDeviceOwner owner;
  owner.rootTable = g_ownerRoot;
  owner.serviceTable = g_ownerFunctions;
  owner.init = &OwnerInit;
  DEV_RegisterOwner(DEV_Zov(), owner);
  // The current device's new functions are selected at once.
  EXPECT_EQ(DEV_ServiceTable(), g_ownerFunctions);
  EXPECT_EQ(PAR_AddressDescriptor(), &PAR_Type32Descriptor);
  DEV_Zov()->rootTable = nullptr;
  KVN_ResetAll();
  EXPECT_EQ(DEV_Zov()->rootTable, g_ownerRoot);
  EXPECT_EQ(DEV_Zov()->serviceTable, g_ownerFunctions);
  EXPECT_EQ(DEV_Zov()->init, &OwnerInit);
  EXPECT_EQ(DEV_Zov()->exit, nullptr);
  EXPECT_EQ(DEV_Zov()->select, &DEV_RunPrefix);
  EXPECT_STREQ(DEV_Zov()->prompt, "ZOV::");
  // An empty registration leaves the device its own rows from the next reset on.
  DEV_RegisterOwner(DEV_Zov(), SystemDeviceOwner{});
  KVN_ResetAll();
  EXPECT_NE(DEV_Zov()->rootTable, g_ownerRoot);
  EXPECT_EQ(DEV_Zov()->serviceTable, DEV_ZovFunctions);
  EXPECT_EQ(DEV_Zov()->init, nullptr);
}

}  // namespace
