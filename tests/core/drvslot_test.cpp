// The slot table's registered part: the default assignment and the drivers
// selected by name that the driver layer registers, the extra channels
// serviced around a dispatch, and what the table does while nothing is
// registered.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/drvslot.h"
#include "core/host/state.h"
#include "tests/support/kvn_test.h"

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

void DriverA(DrvRecord, DrvRecord reply, std::uint32_t&) {
  Log().push_back("A");
  DrvReplyEmpty(reply);
}
void DriverB(DrvRecord, DrvRecord reply, std::uint32_t&) {
  Log().push_back("B");
  DrvReplyEmpty(reply);
}

void BeforeDispatch(int channel, DrvRecord) { Log().push_back("before " + std::to_string(channel)); }
int AfterDispatch(int channel, DrvRecord, std::uint32_t) {
  Log().push_back("after " + std::to_string(channel));
  return 40 + channel;
}
int PollOnce() { return 7; }

const DrvDefaultSlot kTwoSlots[] = {{kSlotHost, &DriverA, "first"}, {kSlotFile, &DriverB, nullptr}};
const DrvSelection kSelectionsA[] = {{8, "ALPHA", &DriverA}};
const DrvSelection kSelectionsB[] = {{8, "BETA", &DriverB}, {2, "GAMMA", &DriverB}};

class DrvSlotTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    Log().clear();
  }
  void TearDown() override {
    // The program's own registrations again, for the tests that follow: none
    // of this test's rows, then those of the program's layers.
    DRV_RegisterChannelServices({});
    DRV_RegisterDefaultSlots({});
    KvnTest_RegisterLayers();
    KvnTest::TearDown();
  }

  static void Dispatch(int slot) {
    std::array<std::uint8_t, 4> request{};
    StoreU16LE(request.data(), 2);
    request[2] = static_cast<std::uint8_t>(slot);
    request[3] = 0x40;
    std::array<std::uint8_t, 16> reply{};
    DRV_Dispatch(request, reply);
  }
};

TEST_F(DrvSlotTest, RegisteredDefaultsFillTheTableNowAndAfterEveryReset) {
  DRV_SetSlot(kSlotScreen, &DriverB, "kept");
  DRV_RegisterDefaultSlots(kTwoSlots);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "registered" : "after a reset");
    EXPECT_EQ(DRV_SlotEntry(kSlotHost), &DriverA);
    EXPECT_STREQ(DRV_SlotName(kSlotHost), "first");
    EXPECT_EQ(DRV_SlotEntry(kSlotFile), &DriverB);
    EXPECT_EQ(DRV_SlotName(kSlotFile), nullptr);
    // A slot that the rows do not name keeps what it has until a reset,
    // which leaves it as the rows have it: empty.
    EXPECT_EQ(DRV_SlotEntry(kSlotScreen), pass == 0 ? &DriverB : nullptr);
    DRV_SetSlot(kSlotHost, &DriverB, "changed");
    KVN_ResetAll();
  }
}

TEST_F(DrvSlotTest, WithoutRegisteredDefaultsTheSlotsStayEmptyAndAnswerEmpty) {
  DRV_RegisterDefaultSlots({});
  KVN_ResetAll();
  for (int slot = 0; slot < kDrvSlots; ++slot) EXPECT_EQ(DRV_SlotEntry(slot), nullptr) << slot;
  std::array<std::uint8_t, 3> request{};
  StoreU16LE(request.data(), 1);
  std::array<std::uint8_t, 8> reply{0xFF, 0xFF};
  DRV_CallSlot(kSlotHost, request, reply);
  EXPECT_EQ(DrvReplyLength(reply), 0u);
}

TEST_F(DrvSlotTest, SelectionsOfSeveralRegistrantsAreFoundAfterRepeatedRegistrations) {
  DRV_RegisterSelections(kSelectionsA);
  DRV_RegisterSelections(kSelectionsB);
  DRV_RegisterSelections(kSelectionsA);
  struct Case {
    const char* name;
    int slot;
    DriverEntry expected;
  };
  const Case cases[] = {
      {"ALPHA", 9, &DriverA},
      {"BETA", 12, &DriverB},
      {"GAMMA", kSlotTransport, &DriverB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRV_SetSlot(c.slot, nullptr, nullptr);
    DRV_SelectByName(c.name, c.slot);
    EXPECT_EQ(DRV_SlotEntry(c.slot), c.expected);
  }
}

TEST_F(DrvSlotTest, ChannelServicesRunAroundADispatchOfTheConfiguredChannels) {
  DrvChannelServices services;
  services.beforeDispatch = &BeforeDispatch;
  services.afterDispatch = &AfterDispatch;
  services.poll = &PollOnce;
  DRV_RegisterChannelServices(services);
  DRV_SetSlot(kSlotHost, &DriverA, nullptr);
  ASSERT_EQ(DRV_AddRclChannel(), 0);
  DRV_SetChannelSlot(kChannelAssist, 10);
  Dispatch(kSlotHost);
  EXPECT_EQ(Log(), (std::vector<std::string>{"before 0", "before 9", "A", "after 0", "after 9"}));
  EXPECT_EQ(DRV_PollChannels(), 7);
}

TEST_F(DrvSlotTest, WithoutChannelServicesADispatchReachesOnlyTheDriver) {
  DRV_RegisterChannelServices({});
  DRV_SetSlot(kSlotHost, &DriverA, nullptr);
  ASSERT_EQ(DRV_AddRclChannel(), 0);
  DRV_SetChannelSlot(kChannelGdb, 11);
  Dispatch(kSlotHost);
  EXPECT_EQ(Log(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(DRV_PollChannels(), 0);
}

}  // namespace
