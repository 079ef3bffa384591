// Driver slots, dispatch, start-up and shutdown, capability query, poll
// chain, status and fatal messages.
#include <algorithm>
#include <array>
#include <string>

#include "drivers/drv.h"
#include "drivers/drvfile.h"
#include "drivers/drvhost.h"
#include "drivers/drvnetlink.h"
#include "core/host/os.h"
#include "drivers/rem.h"
#include "tests/drivers/drv_helpers.h"

namespace {

using namespace drvtest;

class DispatchTest : public DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    RegisterPrinters();
  }
  // Slots 0..n-1 get the recording driver, the rest is emptied.
  static void RecordingSlots(int n) {
    for (int s = 0; s < kDrvSlots; ++s) DRV_SetSlot(s, s < n ? &RecordingDriver : nullptr, nullptr);
  }
  static std::vector<std::pair<int, int>> SlotOps() {
    std::vector<std::pair<int, int>> out;
    for (const drvtest::Call& c : Calls()) out.emplace_back(c.slot, c.op);
    return out;
  }
};

TEST_F(DispatchTest, RequestReachesDriverInDriverFormAndCallerSeesNewLength) {
  RecordingSlots(10);
  DRV_SlotState(7) = 41;
  Bytes request = DispatcherForm(7, 0x40, {1, 2, 3});  // L = 5
  Answer(7, 0x40) = {9, 8};
  Bytes reply(64, 0);
  DRV_Dispatch(request, reply);

  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].slot, 7);
  EXPECT_EQ(Calls()[0].request, (Bytes{4, 0, 0x40, 1, 2, 3}));  // length L-1 = 4
  EXPECT_EQ(LoadU16LE(request.data() + 1), 4);                  // the caller's bytes 1 and 2
  EXPECT_EQ(ReplyData(reply), (Bytes{9, 8}));
  EXPECT_EQ(DRV_SlotState(7), 42u);  // the state word is the slot's own
  EXPECT_EQ(DRV_CurrentSlot(), 7);
}

TEST_F(DispatchTest, MalformedRequestsNeverReachADriver) {
  RecordingSlots(4);
  struct Case {
    const char* what;
    Bytes request;
  };
  const Case cases[] = {
      {"length beyond the record", {0x20, 0x00, 1, 5}},
      {"length below slot and operation", {1, 0, 1, 5}},
      {"record too short", {2, 0, 1}},
      {"slot number beyond the table", {2, 0, 16, 5}},
      {"empty slot", {2, 0, 9, 5}},
  };
  for (const Case& c : cases) {
    Bytes request = c.request;
    Bytes reply = {0xAA, 0xAA, 0xAA};
    DRV_Dispatch(request, reply);
    EXPECT_EQ(ReplyLength(reply), 0u) << c.what;
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(DispatchTest, DispatchClearsTheActivityFlag) {
  RecordingSlots(1);
  DRV_SetDispatchActivity(true);
  Bytes request = DispatcherForm(0, 7);
  Bytes reply(16);
  DRV_Dispatch(request, reply);
  EXPECT_FALSE(DRV_DispatchActivity());
}

TEST_F(DispatchTest, StartsInSlotOrderUpToTheFirstGapAndStopsInReverseOnce) {
  RecordingSlots(6);
  DRV_SetSlot(7, &RecordingDriver, nullptr);  // after the gap at 6: never started
  DRV_SetScreenOff(true);
  DRV_StartAll();

  EXPECT_EQ(DRV_StartedCount(), 6);
  auto ops = SlotOps();
  std::vector<std::pair<int, int>> starts(ops.begin(), ops.begin() + 6);
  EXPECT_EQ(starts, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  // Then the capability query of the same slots.
  std::vector<std::pair<int, int>> queries(ops.begin() + 6, ops.end());
  EXPECT_EQ(queries, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}));
  EXPECT_EQ(Console(), (std::vector<std::string>{"Starting up host...", "Starting up link..."}));

  Calls().clear();
  DRV_ShutdownAll(0);
  DRV_ShutdownAll(0);
  EXPECT_EQ(SlotOps(), (std::vector<std::pair<int, int>>{{5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1}}));
  EXPECT_EQ(DRV_StartedCount(), -1);
  // The stop carries its reason byte behind the counted bytes.
  for (const drvtest::Call& c : Calls()) EXPECT_EQ(c.request, (Bytes{1, 0, 1}));
}

TEST_F(DispatchTest, StopReasonIsPassedToEveryDriver) {
  RecordingSlots(2);
  DRV_SetScreenOff(true);
  DRV_StartAll();
  DRV_SetSlot(1, [](DrvRecord request, DrvRecord reply, std::uint32_t&) {
    if (request[2] == kDrvOpStop) Answer(15, 0) = {request[3]};
    DrvReplyEmpty(reply);
  }, nullptr);
  DRV_ShutdownAll(2);
  EXPECT_EQ(Answer(15, 0), (Bytes{2}));
}

TEST_F(DispatchTest, WithADisplayTheStatusTextsGoToTheScreenDriver) {
  RecordingSlots(5);
  DRV_StartAll();
  std::vector<std::string> texts;
  for (const drvtest::Call& c : Calls())
    if (c.slot == kSlotScreen && c.op == 254) texts.emplace_back(reinterpret_cast<const char*>(c.request.data() + 3));
  EXPECT_EQ(texts, (std::vector<std::string>{"Starting up host...", "Starting up link..."}));
  EXPECT_TRUE(Console().empty());
}

TEST_F(DispatchTest, StatusTextIsCutToItsRecord) {
  RecordingSlots(5);
  std::string longText(300, 'x');
  DRV_ShowStatus(longText.c_str());
  ASSERT_EQ(Calls().size(), 1u);
  const Bytes& r = Calls()[0].request;
  EXPECT_EQ(r.size(), 120u);  // 3 header bytes, 116 characters and the zero
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 3)), std::string(116, 'x'));
}

TEST_F(DispatchTest, FailingStartStopsTheStartedSlotsAndExitsWithTwo) {
  RecordingSlots(6);
  Answer(3, 0) = Text("disk on fire");
  int code = ExitCodeOf([] { DRV_StartAll(); });
  EXPECT_EQ(code, 2);
  ASSERT_GE(Console().size(), 2u);
  EXPECT_EQ(Console()[Console().size() - 2], "FATAL ERROR from device-driver: disk on fire");
  EXPECT_EQ(Console().back().rfind("CONFIG: ", 0), 0u);
  auto ops = SlotOps();
  std::vector<std::pair<int, int>> stops;
  std::copy_if(ops.begin(), ops.end(), std::back_inserter(stops), [](auto p) { return p.second == 1; });
  EXPECT_EQ(stops, (std::vector<std::pair<int, int>>{{2, 1}, {1, 1}, {0, 1}}));
}

TEST_F(DispatchTest, FailingStartNamesTheSlot) {
  RecordingSlots(6);
  DRV_SetSlot(1, &RecordingDriver, "boot and line-test");
  Answer(1, 0) = {'n', 'o', ' ', 'b', 'o', 'x'};  // not zero-terminated: cut at the length
  EXPECT_EQ(ExitCodeOf([] { DRV_StartAll(); }), 2);
  EXPECT_EQ(Console()[Console().size() - 2], "FATAL ERROR from boot and line-test-driver: no box");
}

TEST_F(DispatchTest, CapabilityQueryBuildsThePollChain) {
  RecordingSlots(6);
  Answer(1, 3) = {'1', 0x10};
  Answer(2, 3) = {'!'};
  Answer(3, 3) = {' '};
  // slot 0 answers no data: 0xFF; slots 4 and 5 likewise
  DRV_SetScreenOff(true);
  DRV_StartAll();
  EXPECT_EQ(DRV_SlotCapability(0), 0xFF);
  EXPECT_EQ(DRV_SlotCapability(1), '1');
  EXPECT_EQ(DRV_SlotCapability(2), '!');
  EXPECT_EQ(DRV_SlotCapability(3), ' ');
  EXPECT_EQ(DRV_SlotCapability(6), 0);  // ends the capability string
  EXPECT_EQ(DRV_PollChainLength(), 2);

  Calls().clear();
  EXPECT_EQ(DRV_PollChain(), 0);
  // Only the chain is polled, with the fixed record of length 1, operation 0x21.
  ASSERT_EQ(Calls().size(), 2u);
  for (const drvtest::Call& c : Calls()) EXPECT_EQ(c.request, (Bytes{1, 0, 0x21}));

  Answer(2, 0x21) = {1};
  DRV_SetCurrentSlot(2);  // the poll carries no slot: the recorder answers by current slot
  EXPECT_EQ(DRV_PollChain(), 1);
}

TEST_F(DispatchTest, DefaultDriversStartAndAnswerTheirCapabilities) {
  DRV_SetScreenOff(true);
  // Without a link key or a "KEZ=" line the module-bus driver does not
  // know how to reach the debug box and ends the program.
  EXPECT_EQ(ExitCodeOf([] { DRV_StartAll(); }), 2);
  EXPECT_NE(std::find(Console().begin(), Console().end(), "TORVIX INTERFACE type not configured."), Console().end());
  DRV_ShutdownAll(0);
  Console().clear();
  DRV_SetSlotEntry(kSlotTorvix, &DRV_NullDriver);  // as "KEZ=SIM" configures it
  DRV_StartAll();
  EXPECT_EQ(DRV_StartedCount(), 10);
  EXPECT_EQ(DRV_SlotCapability(kSlotHost), 0x01);
  EXPECT_EQ(DRV_SlotCapability(kSlotFile), 0x03);
  EXPECT_EQ(DRV_SlotCapability(kSlotMouse), 0xFF);
  EXPECT_EQ(DRV_SlotCapability(kSlotKeyboard), '!');
  EXPECT_EQ(DRV_SlotCapability(kSlotSound), ' ');
  EXPECT_EQ(DRV_PollChainLength(), 1);  // the keyboard, which never has input
  EXPECT_EQ(DRV_PollChain(), 0);
  DRV_ShutdownAll(0);
}

TEST_F(DispatchTest, SelectByNameFollowsTheSlotClasses) {
  struct Case {
    const char* name;
    int slot;
    DriverEntry expected;  // null: fatal
  };
  const Case cases[] = {
      {"RAW", 10, &PrinterRaw},        {"PS", 12, &PrinterPs},
      {"NETASSIST", 11, &DRV_NetAssistDriver}, {"NETLINK", 9, &DRV_NetLinkDriver},
      {"RS232", 2, &DRV_Rs232Driver},      {"RS232", 10, nullptr},
      {"raw", 10, nullptr},                {"PS", 3, nullptr},
      {"NOPE", 8, nullptr},
  };
  for (const Case& c : cases) {
    Console().clear();
    DRV_SetSlot(c.slot, nullptr, nullptr);
    int code = ExitCodeOf([&] { DRV_SelectByName(c.name, c.slot); });
    if (c.expected) {
      EXPECT_EQ(code, -1) << c.name;
      EXPECT_EQ(DRV_SlotEntry(c.slot), c.expected) << c.name;
    } else {
      EXPECT_EQ(code, 2) << c.name << " in slot " << c.slot;
      ASSERT_EQ(Console().size(), 2u);
      EXPECT_EQ(Console()[0], std::string("FATAL ERROR selecting device-driver ") + c.name);
    }
  }
}

TEST_F(DispatchTest, KeyboardSlotIgnoresDriverNames) {
  DriverEntry before = DRV_SlotEntry(kSlotKeyboard);
  DRV_SelectByName("NOT A DRIVER", kSlotKeyboard);
  EXPECT_EQ(DRV_SlotEntry(kSlotKeyboard), before);
}

TEST_F(DispatchTest, FatalMessagesGoToTheConsoleUntilTheScreenDriverRuns) {
  RecordingSlots(8);
  DRV_StartAll();
  Calls().clear();
  // Eight slots started: the screen driver shows a message box.
  std::string text(300, 'y');
  DRV_ShowFatal(text.c_str());
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].op, 255);
  EXPECT_EQ(Calls()[0].request.size(), 256u);  // 3 header bytes and a 253-byte field
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Calls()[0].request.data() + 3)), std::string(252, 'y'));
  EXPECT_TRUE(Console().empty());

  // After the shutdown the console takes them again.
  int code = ExitCodeOf([] { DRV_FatalExit("the end"); });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(Console(), (std::vector<std::string>{"the end"}));
}

TEST_F(DispatchTest, LinkErrorAsksTheKeyboardAndReturnsWhenItSaysNo) {
  RecordingSlots(8);
  DRV_SetScreenOff(true);
  DRV_StartAll();
  Calls().clear();
  Console().clear();
  DRV_LinkError("cable");
  EXPECT_TRUE(DRV_LinkErrorFlag());
  EXPECT_EQ(Console(), (std::vector<std::string>{"LINK ERROR: cable"}));
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].slot, kSlotKeyboard);
  EXPECT_EQ(Calls()[0].op, 255);

  // A keyboard that reports "terminate" ends the program with code 1.
  Answer(kSlotKeyboard, 255) = {1};
  Calls().clear();
  EXPECT_EQ(ExitCodeOf([] { DRV_LinkError("again"); }), 1);
  EXPECT_EQ(Console().back(), "terminated by user");
  EXPECT_EQ(DRV_StartedCount(), -1);
}

TEST_F(DispatchTest, LinkErrorWithoutTextOnlyClearsTheStatus) {
  RecordingSlots(8);
  DRV_LinkError("");
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].op, 254);
  EXPECT_FALSE(DRV_LinkErrorFlag());
}

TEST_F(DispatchTest, ForwardingDriversKeepStartAndSettingsLocal) {
  Bytes reply = Invoke(&DRV_RemoteForward, DriverForm(2, Text("X=1")));
  EXPECT_EQ(ReplyLength(reply), 0u);
  // Without a remote transport a forwarded request gets an empty reply.
  reply = Invoke(&DRV_RemoteForward, DriverForm(0x40, {1, 2}));
  EXPECT_EQ(ReplyLength(reply), 0u);

  // The file driver's own settings stay local ("syntax error" for unknown).
  reply = Invoke(&DRV_RemoteFileDriver, DriverForm(2, Text("BAD")));
  EXPECT_EQ(ReplyLength(reply), 32u);
  reply = Invoke(&DRV_RemoteFileDriver, DriverForm(48));
  EXPECT_EQ(ReplyLength(reply), 0u);  // forwarded

  // Exit requests mark the remote exit and go to the remote end.
  reply = Invoke(&DRV_RemoteHostDriver, DriverForm(4, U32(3)));
  EXPECT_TRUE(HOST_RemoteExitFlag());
  EXPECT_EQ(ReplyLength(reply), 0u);
}

TEST_F(DispatchTest, RemoteHostRunsBangCommandsLocally) {
  TempDir dir;
  std::string marker = dir / "ran";
  Bytes reply = Invoke(&DRV_RemoteHostDriver, DriverForm(5, Cat({1}, Text("!touch " + marker))));
  EXPECT_EQ(ReplyLength(reply), 8u);
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Without "!" the command is for the remote end and nothing runs here.
  std::string other = dir / "other";
  Invoke(&DRV_RemoteHostDriver, DriverForm(5, Cat({1}, Text("touch " + other))));
  EXPECT_FALSE(std::filesystem::exists(other));
}

// A REMOTE section whose front-end does not connect at start: with a
// display the start says so once and goes on; without one it ends.
TEST_F(DispatchTest, AStartWithoutItsRemoteFrontEndSaysSoOnce) {
  for (bool screenOff : {false, true}) {
    SCOPED_TRACE(screenOff ? "no display" : "display");
    DRV_ShutdownAll(0);
    Console().clear();
    RecordingSlots(10);
    DRV_SetScreenOff(screenOff);
    int remote = DRV_FirstFreeSlot();
    DRV_SetSlot(remote, &DRV_NetAssistDriver, "REMOTE");
    DRV_SlotState(remote) = static_cast<std::uint32_t>(kChannelRemote);
    DRV_SetChannelSlot(kChannelRemote, remote);
    Bytes reply(64, 0);
    // A free port: "PORT=0" would mean the default port, which another
    // program may hold.
    Bytes port = DriverForm(2, Text("PORT=" + std::to_string(peers::FreePort(SOCK_DGRAM))));
    DRV_CallSlot(remote, port, reply);
    ASSERT_EQ(ReplyLength(reply), 0u);
    int code = ExitCodeOf([] { DRV_StartAll(); });
    int said = 0;
    for (const std::string& line : Console()) said += line.find("no REMOTE connection") != std::string::npos;
    EXPECT_EQ(said, 1);
    EXPECT_EQ(code, screenOff ? 2 : -1);
    if (!screenOff) {
      EXPECT_EQ(DRV_StartedCount(), remote + 1);
    }
  }
}

TEST_F(DispatchTest, ExtraChannelsStartWithTheirModes) {
  RecordingSlots(10);
  DRV_SetScreenOff(true);
  for (int i = 0; i < 2; ++i) {
    int slot = DRV_FirstFreeSlot();
    DRV_SetSlot(slot, &RecordingDriver, "RCL");
    DRV_SlotState(slot) = static_cast<std::uint32_t>(DRV_AddRclChannel());
  }
  int assist = DRV_FirstFreeSlot();
  DRV_SetSlot(assist, &RecordingDriver, "ASSIST");
  DRV_SetChannelSlot(kChannelAssist, assist);
  DRV_StartAll();
  EXPECT_EQ(DRV_StartedCount(), 13);
  EXPECT_EQ(REM_ChannelMode(0), 2);
  EXPECT_EQ(REM_ChannelMode(1), 2);
  EXPECT_EQ(REM_ChannelMode(kChannelAssist), 1);
  EXPECT_EQ(REM_ChannelMode(kChannelInterCom), 0);  // not configured
  EXPECT_TRUE(REM_ClientMerging());
}

TEST_F(DispatchTest, FreeSlotsAreTakenFromEightOnAndRunOut) {
  std::vector<int> taken;
  for (int slot; (slot = DRV_FirstFreeSlot()) >= 0;) {
    taken.push_back(slot);
    DRV_SetSlot(slot, &DRV_NullDriver, nullptr);
  }
  EXPECT_EQ(taken, (std::vector<int>{10, 11, 12, 13, 14, 15}));
  for (int i = 0; i < kMaxRclChannels; ++i) EXPECT_EQ(DRV_AddRclChannel(), i);
  EXPECT_EQ(DRV_AddRclChannel(), -1);
}

}  // namespace
