// The module inventory of the debug box, the second channel to the analyzer
// controller with its boot, and the writes into the box's non-volatile
// memory, against the fake controller of the tests' support.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/message.h"
#include "emu/emuaux.h"
#include "emu/emuboot.h"
#include "emu/emubox.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/emu_fixture.h"
#include "tests/support/fake_controller.h"
#include "tests/support/firmware_records.h"

namespace {

// Derives roles, selectors and mode flags from lists of module types, then drives the second
// channel and the controller's boot against FakeController. EMU_AssignModuleRoles leaves its
// result in shared state that the inventory, variant and mode-flag queries read, so it has to run
// before them. The channel fixture installs the fake as the SecondController back-end and builds
// the message queue. The boot fixture adds an inventory with a type 48 module, and its tests write
// a firmware file before they boot.
constexpr std::uint64_t kAllPositions = 0xFFFFFFFFu;

TEST(ModuleInventoryTest, SelectorsClearTheBitOfTheirPosition) {
  // Position n clears bit 15 - n: 0 clears 0x8000, 1 clears 0x4000 and 7 clears 0x0100.
  EXPECT_EQ(static_cast<std::uint32_t>(EMU_ModuleSelector(0)), 0xFFFF7FFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(EMU_ModuleSelector(1)), 0xFFFFBFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(EMU_ModuleSelector(7)) & 0xFFFF, 0xFEFFu);
}

TEST(ModuleInventoryTest, TypesOfTheRangesWithOneValidMember) {
  struct Case {
    std::uint8_t type;
    bool valid;
  };
  // Valid types have refused neighbours, such as 28 beside 27, so a check of the range's bounds
  // alone would not pass.
  const Case cases[] = {{1, true},    {5, false},   {12, true},  {9, false},  {16, true},  {28, true},
                        {27, false},  {48, true},   {41, false}, {61, false}, {81, false}, {84, false},
                        {136, true},  {100, false}, {254, true}, {173, false}, {32, true}, {170, true}};
  for (const Case& c : cases) EXPECT_EQ(EMU_ValidModuleType(c.type), c.valid) << static_cast<int>(c.type);
}

TEST(ModuleInventoryTest, RolesOfTheModules) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> types;
    // Bit n admits the module at position n. Mask 0x2 leaves out position 0, so the type 1 there
    // gets no debug role. The doubled mask is 0x1FFFFFFFE, which needs more than 32 bits and has
    // bit 0 clear, with the same effect.
    std::uint64_t mask;
    int debug, trace, analyzer, second, further;  // positions, -1 none
    int interfaceKind, secondKind, generation;
    bool attached;
    // In these rows the type of the first second controller, or the analyzer's type where there is
    // no such controller, or kModuleNone with neither.
    std::uint8_t remembered;
  };
  const Case cases[] = {
      {"debug, analyzer, controller", {1, 32, 48}, kAllPositions, 0, -1, 1, 2, -1, 0, 0, 1, false, 48},
      {"only the first of 34 and 35", {34, 35}, kAllPositions, -1, -1, -1, 0, -1, 0, 0, 0, true, 34},
      {"a type 16 has no role", {16, 1}, kAllPositions, 1, -1, -1, -1, -1, 0, 0, 0, false, kModuleNone},
      {"39 is analyzer and controller", {1, 33, 39}, kAllPositions, 0, -1, 2, 2, -1, 2, 4, 2, false, 39},
      {"37 after a second controller", {48, 37}, kAllPositions, -1, -1, -1, 0, -1, 0, 0, 1, false, 48},
      {"trace and the further module", {136, 8, 12}, kAllPositions, -1, 2, -1, -1, 0, 0, 0, 0, false, kModuleNone},
      // The position factor 2 of a box whose record begins with '<' moves the mask.
      {"position factor 2", {1, 32}, kAllPositions * 2, -1, -1, 1, -1, -1, 0, 0, 0, false, 32},
      {"use mask 10", {1, 33}, 0x2, -1, -1, 1, -1, -1, 1, 0, 0, false, 33},
  };
  // The table holds positions but the inventory holds selector words; -1 stands for the value of a
  // role that no module took.
  const auto selector = [](int position) { return position < 0 ? kNoModuleSelector : EMU_ModuleSelector(position); };
  // Nothing is reset between the rows, so an assignment must also drop old roles: the second row
  // expects no debug module although the first put one at position 0.
  for (const Case& c : cases) {
    EMU_AssignModuleRoles(c.types, c.mask);
    const EmuModuleInventory& v = EMU_ModuleInventory();
    EXPECT_EQ(v.debugModule, selector(c.debug)) << c.name;
    EXPECT_EQ(v.traceModule, selector(c.trace)) << c.name;
    EXPECT_EQ(v.analyzer, selector(c.analyzer)) << c.name;
    EXPECT_EQ(v.secondController, selector(c.second)) << c.name;
    EXPECT_EQ(v.furtherModule, selector(c.further)) << c.name;
    EXPECT_EQ(v.interfaceKind, c.interfaceKind) << c.name;
    EXPECT_EQ(v.secondControllerKind, c.secondKind) << c.name;
    EXPECT_EQ(v.generation, c.generation) << c.name;
    EXPECT_EQ(v.attached, c.attached) << c.name;
    EXPECT_EQ(v.rememberedType, c.remembered) << c.name;
  }
}

// Without a configured connection kind the second controller found gives
// the system mode: its variant's queue mode, the mapper bit kept; a box
// without one keeps the mode it has.
TEST(ModuleInventoryTest, TheSecondControllerGivesTheModeFlags) {
  struct Case {
    std::vector<std::uint8_t> types;
    std::uint32_t current;
    int variant;
    std::uint32_t flags;
  };
  // Variant 0 gives 0x20, variant 1 gives 0x40 and variant 2 gives 0x8020. {1, 38} starts with bit
  // 0 set and so ends at 0x8021; {1, 32} has no second controller and keeps its 0x10. In {35, 34}
  // the first one found decides.
  const Case cases[] = {
      {{1, 48}, 0, 0, 0x20},      {{34, 1}, 0, 0, 0x20},     {{35, 1}, 0, 1, 0x40},
      {{37, 1}, 0, 2, 0x8020},    {{1, 38}, 1, 2, 0x8021},   {{39}, 0x8020, 2, 0x8020},
      {{35, 34}, 0, 1, 0x40},     {{1, 21}, 0, -1, 0},       {{1, 32}, 0x10, -1, 0x10},
  };
  for (const Case& c : cases) {
    EMU_AssignModuleRoles(c.types, 0xFF);
    EXPECT_EQ(EMU_SecondControllerVariant(), c.variant) << int(c.types[0]);
    EXPECT_EQ(EMU_DetectedModeFlags(c.current), c.flags) << int(c.types[0]);
  }
}

// ---- The second channel ------------------------------------------------------------------------

class AuxChannelTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    FILE_Init();
    // Execute is registered as a plain function without an object, so the instance is handed over
    // through this static pointer.
    FakeController::current = &controller_;
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &FakeController::Execute);
    EMU_AllocateQueue(true);
    EMU_SelectMessageEntry(0x20);
  }
  // Undone before the base class tears down: controller_ dies with the fixture, and neither the
  // back-end entry nor the pointer may lead to it afterwards.
  void TearDown() override {
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
    FakeController::current = nullptr;
    EmuTest::TearDown();
  }
  // Sends one message with code 2 over the second channel and returns the channel's result. It is
  // static so that the captureless lambdas given to Raised can call it, and the tests allocate the
  // second channel's queue before they use it.
  static int Poll() {
    EmuMessage* m = EMU_NewAuxMessage();
    m->SetCode(2);
    return EMU_ExecuteAuxMessage(m, EMU_LengthWord(16, 160), 16);
  }
  FakeController controller_;
};

// Answers at once with status 154, which the channel must turn into the same result 1 as a real
// answer.
int ChannelGone(EmuMessage& m, std::uint32_t, std::int32_t) {
  m.SetStatus(154);
  return 16;
}

TEST_F(AuxChannelTest, TheAnswerIsPolledForAndTheRingAdvances) {
  EMU_AllocateAuxQueue(6);
  controller_.auxStatusReply = {0, 0, 0, 0};
  controller_.auxPollsBeforeAnswer = 3;
  const std::uint32_t sent = EMU_QueueSentCount();
  EXPECT_EQ(Poll(), 1);
  EXPECT_EQ(controller_.auxPolls, 3);
  // The three polls belong to one message, so the sent count rises by one and not by three.
  EXPECT_EQ(EMU_QueueSentCount(), sent + 1);

  // An answer that never comes times out after 40 s.
  controller_.auxPolls = 0;
  // Far more polls than fit into the timeout, so the error has to come before the fake would
  // answer.
  controller_.auxPollsBeforeAnswer = 1 << 30;
  EXPECT_EQ(Raised([] { Poll(); }), "#suco_timeout");

  // A channel that is gone counts as done.
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, &ChannelGone);
  EXPECT_EQ(Poll(), 1);
}

TEST_F(AuxChannelTest, TheStatusPollShowsItsTextsWithinTheReply) {
  EMU_AllocateAuxQueue(6);
  // Byte 145 the analyzer state, 147 the flags: error list (2) and
  // diagnostic text (0x10) from byte 148.
  std::vector<std::uint8_t> reply = {0, 0x42, 0, 0x12};
  // Element i of the reply is byte 144 + i of the message: 0x42 lands in byte 145, 0x12 in byte
  // 147 and this zero in byte 148, so the text starts at byte 149.
  reply.push_back(0);  // the empty error list
  const char text[] = "line one\nline two";
  // sizeof counts the terminating zero, so the text reaches the reply with its end mark.
  reply.insert(reply.end(), text, text + sizeof text);
  controller_.auxStatusReply = reply;
  std::uint8_t state = 0;
  const std::size_t before = DIAG_OutputLines().size();
  EXPECT_EQ(EMU_PollAuxStatus(&state), 1);
  EXPECT_EQ(state, 0x42);
  const auto& lines = DIAG_OutputLines();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], "line one");
  EXPECT_EQ(lines[before + 1], "line two");

  // A reply that ends where its text would begin: nothing is read past it.
  controller_.auxStatusReply = {0, 0x43, 0, 0x10};
  EXPECT_EQ(EMU_PollAuxStatus(&state), 1);
  EXPECT_EQ(DIAG_OutputLines().size(), before + 2);
  // The state is delivered even though the flagged text is missing.
  EXPECT_EQ(state, 0x43);
}

int g_probeWrites = 0;
// Only counts its calls and reports success, since the test is about the route a write takes.
int ProbeFlash(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  ++g_probeWrites;
  return 1;
}

TEST_F(AuxChannelTest, BoxFlashWritesGoToTheirModule) {
  g_probeWrites = 0;
  EMU_RegisterModuleFlashWriters(&ProbeFlash, nullptr);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  // The address picks the target: 0x02000000 goes to the first registered writer, while 0x100
  // further down goes to the controller's own flash.
  EXPECT_EQ(EMU_WriteBoxFlash(0x02000000, data, 4), 1);
  EXPECT_EQ(g_probeWrites, 1);
  EXPECT_EQ(EMU_WriteBoxFlash(0x01000000, data, 4), 1);  // integrator: none registered
  // Checked before the write to 0x100, so that it proves that neither module write reached the
  // controller.
  EXPECT_TRUE(controller_.boxFlash.empty());
  EXPECT_EQ(EMU_WriteBoxFlash(0x100, data, 4), 1);
  ASSERT_EQ(controller_.boxFlash.size(), 4u);
  EXPECT_EQ(controller_.boxFlash[0x103], 4);
  // The registration outlasts the test, so the writer is taken out again.
  EMU_RegisterModuleFlashWriters(nullptr, nullptr);
}

// ---- The analyzer controller's boot --------------------------------------------------------------

using fwtest::AppendRecord;
using fwtest::EndList;

class AuxBootTest : public AuxChannelTest {
 protected:
  void SetUp() override {
    AuxChannelTest::SetUp();
    // Type 48 gives position 1 the role of second controller, without which the boot does nothing.
    EMU_AssignModuleRoles({1, 48}, kAllPositions);
  }
  // The controller's firmware: a RAM-test section and a code section.
  void WriteFirmware(const std::vector<std::uint32_t>& code) {
    // A zeroed header of 256 bytes; the section offsets and the code size are stored into it as
    // the sections are appended, each offset being the file's size at that moment.
    std::vector<std::uint8_t> file(256, 0);
    StoreU32LE(&file[kAuxRamTestOffset], static_cast<std::uint32_t>(file.size()));
    AppendRecord(file, 0x5000, 64, 0x3C);
    EndList(file);
    StoreU32LE(&file[kAuxCodeOffset], static_cast<std::uint32_t>(file.size()));
    std::uint32_t address = 0x200000, total = 0;
    for (std::uint32_t n : code) {
      AppendRecord(file, address, n, 0xC3);
      address += n;
      // A record counts with 12 bytes beyond its data: {15360, 100} gives 15372 + 112 = 15484.
      total += n + 12;
    }
    EndList(file);
    // The header is indexed through the vector anew, because the appended records may have moved
    // its storage.
    StoreU32LE(&file[kAuxCodeSize], total);
    char path[1024];
    FILE_ExpandSystemPath(path, "fccana.kvn");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  // Gives the key of the error that the boot raised, or an empty text if it raised none.
  static std::string Boot() {
    return Raised([] { EMU_BootAuxController(3, "fccana.kvn"); });
  }
};

TEST_F(AuxBootTest, TheCodeIsLoadedVerifiedAndStarted) {
  WriteFirmware({15360, 100});
  ASSERT_EQ(Boot(), "");
  EXPECT_TRUE(EMU_AuxQueueAllocated());
  // 15360 + 100 bytes of data; the 12 extra bytes of each record are not part of it.
  EXPECT_EQ(controller_.loaded, 15460u);
  EXPECT_EQ(controller_.wrongSums, 0u);
  EXPECT_EQ(controller_.memory[0x4006], 3);  // the start byte of the start parameters
  EXPECT_EQ(controller_.memory[0x4014], 0xFF);
  EXPECT_NE(std::find(controller_.codes.begin(), controller_.codes.end(), 5), controller_.codes.end());
}

TEST_F(AuxBootTest, FailuresOfTheBoot) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> code;
    int corruptReads;
    std::uint8_t startResult;
    bool selfTestFails;
    const char* key;
  };
  // 15361 is one byte more than the largest block, which the test above loads. Five corrupt reads
  // use up the RAM-test passes; with four, the fifth pass succeeds and the boot ends without an
  // error.
  const Case cases[] = {
      {"a block above 15360 bytes", {15361}, 0, 0, false, "!!fcc file corrupted"},
      {"five failed RAM-test passes", {100}, 5, 0, false, "#suco_ramerr"},
      {"four failed passes", {100}, 4, 0, false, ""},
      {"the RAM program's result", {100}, 0, 0x21, false, "#emu_errsuco1"},
      {"the self test", {100}, 0, 0, true, "#emu_errsuco"},
  };
  for (const Case& c : cases) {
    // Replaces the contents and not the object, so FakeController::current stays valid.
    controller_ = FakeController{};
    controller_.corruptReads = c.corruptReads;
    controller_.startResult = c.startResult;
    controller_.selfTestFails = c.selfTestFails;
    EMU_SelectMessageEntry(0x20);
    WriteFirmware(c.code);
    EXPECT_EQ(Boot(), c.key) << c.name;
  }
}

TEST_F(AuxBootTest, WithoutASecondControllerNothingIsBooted) {
  // Replaces the inventory from SetUp by one with an analyzer only. The firmware file is there, so
  // only the missing role can keep the boot from running.
  EMU_AssignModuleRoles({1, 32}, kAllPositions);
  WriteFirmware({100});
  EXPECT_EQ(Boot(), "");
  EXPECT_TRUE(controller_.codes.empty());
  EXPECT_FALSE(EMU_AuxQueueAllocated());
}

}  // namespace
