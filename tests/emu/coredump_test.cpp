// The core dump of the debug controller against the fake controller of the
// tests' support (tests/support/fake_controller.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/host/file.h"
#include "emu/emucoredump.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fake_controller.h"

namespace {

// The length of a dump without high memory: the header, the low controller memory and then the
// image of the queue slots, in this order. High memory blocks are appended behind it.
constexpr std::size_t kFirstPart = kCoreDumpHeaderSize + kCoreDumpLowEnd + kEmuQueueSlots * kEmuSlotSize;

// A test saves a dump into its own directory, reads the file back and compares it with the memory
// of controller_. It also looks at the codes the fake received, since after a dump messages must
// be answered without it.
class CoreDumpTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    FILE_Init();
    // The dump goes to the current directory, so this keeps the file inside the test's own one.
    FILE_SetCurrentDir(dir_.path());
    FakeController::current = &controller_;
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &FakeController::Execute);
    EMU_AllocateQueue(true);
    EMU_SelectMessageEntry(0x20);
    // Controller memory the dump must carry: a word at the start, one in the
    // middle and the last byte.
    for (std::uint32_t a : {0x0u, 0x1u, 0x2u, 0x3u, 0x10000u, 0x1FFFFu})
      controller_.memory[a] = static_cast<std::uint8_t>(a * 3 + 7);
  }
  void TearDown() override {
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
    FakeController::current = nullptr;
    CoreTest::TearDown();
  }
  std::string DumpPath() const { return dir_ / kCoreDumpFile; }
  std::vector<std::uint8_t> Dump() const {
    std::ifstream in(DumpPath(), std::ios::binary);
    // A dump that does not exist reads as an empty vector, so a test sees it as a wrong size.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  int Count(std::uint8_t code) const {
    return static_cast<int>(std::count(controller_.codes.begin(), controller_.codes.end(), code));
  }

  FakeController controller_;
};

TEST_F(CoreDumpTest, AControllerThatNeverShowsCoreGivesTheFirstPartOnly) {
  EMU_SaveCoreDump(kCoreDumpNoAnswer);
  const std::vector<std::uint8_t> dump = Dump();
  ASSERT_EQ(dump.size(), kFirstPart);
  // The text has 12 characters; with the three zeros written out it fills bytes 0 to 14, and the
  // reason follows in byte 15.
  EXPECT_EQ(std::memcmp(dump.data(), "fcc coredump\0\0\0", 15), 0);
  EXPECT_EQ(dump[15], kCoreDumpNoAnswer);
  EXPECT_STREQ(reinterpret_cast<const char*>(&dump[16]), "kvn");
  EXPECT_STREQ(reinterpret_cast<const char*>(&dump[80]), "Apr 23 2009   Debugger ");
  EXPECT_EQ(dump[115], 0);  // mode bit 0x40
  EXPECT_EQ(dump[116], 1);  // queue mode 0x20 without mapper modules
  for (std::size_t i = 117; i < 256; ++i) ASSERT_EQ(dump[i], 0) << i;
  // Controller address a is at header size + a in the file. The value is cut to a byte: 0x1FFFF *
  // 3 + 7 = 0x60004 gives 0x04.
  for (std::uint32_t a : {0x0u, 0x3u, 0x10000u, 0x1FFFFu})
    EXPECT_EQ(dump[kCoreDumpHeaderSize + a], static_cast<std::uint8_t>(a * 3 + 7)) << a;
  // Asked once to show "CORE"; without the box flag no 219; no high memory.
  EXPECT_EQ(Count(215), 1);
  EXPECT_EQ(Count(219), 0);
  EXPECT_EQ(Count(3), 0);
  EXPECT_TRUE(EMU_CoreDumpDone());

  // The second call does nothing: no file again, no controller traffic.
  std::filesystem::remove(DumpPath());
  const std::size_t codes = controller_.codes.size();
  EMU_SaveCoreDump(kCoreDumpSlotInFlight);
  EXPECT_FALSE(std::filesystem::exists(DumpPath()));
  EXPECT_EQ(controller_.codes.size(), codes);
}

TEST_F(CoreDumpTest, AfterwardsTheMemoryImageAnswersEveryMessage) {
  DEV_InitAll();  // the debugger device with its commands
  ASSERT_EQ(CBF_Execute("B::CORESCC"), 1);
  ASSERT_EQ(Dump().size(), kFirstPart);
  EXPECT_EQ(Dump()[15], 16);  // CORESCC's own reason
  // The dump leaves the slots with code 0 and status 255 and the index at 0, so new messages start
  // from the first slot.
  for (int i = 0; i < EMU_QueueSlotCount(); ++i) {
    EXPECT_EQ(EMU_QueueSlot(i).message.Code(), 0);
    EXPECT_EQ(EMU_QueueSlot(i).message.Status(), 255);
  }
  EXPECT_EQ(EMU_QueueIndex(), 0);
  const std::size_t codes = controller_.codes.size();
  for (int i = 0; i < 8; ++i) {  // more than the slots: nothing waits for the hardware
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(2);
    EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 28), 1);
  }
  // The fake has seen no further code, so the eight answers came from the memory image.
  EXPECT_EQ(controller_.codes.size(), codes);
}

TEST_F(CoreDumpTest, TheHighMemoryFollowsWhenTheControllerAgrees) {
  struct Case {
    const char* name;
    bool boxFlag;
    bool clearsCore;
    std::uint32_t blocks;     // high-memory blocks the controller answers
    std::size_t highBlocks;   // in the file
    int commands219;
  };
  const Case cases[] = {
      {"goes on, stops at the first failing block", false, true, 3, 3, 0},
      {"with the box flag, 219 too", true, true, 2, 2, 1},
      {"never clears the marker", false, false, 5, 0, 0},
  };
  for (const Case& c : cases) {
    // A finished dump makes further calls do nothing, so each case needs a full reset first. The
    // directory, back end, queue and entry are then set up again as in SetUp.
    KVN_ResetAll();
    FILE_SetCurrentDir(dir_.path());
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &FakeController::Execute);
    EMU_AllocateQueue(true);
    EMU_SelectMessageEntry(0x20);
    // Also empties the list of codes, so that Count() covers this case alone.
    controller_ = FakeController{};
    controller_.showsCore = true;
    controller_.clearsCore = c.clearsCore;
    controller_.coreBlocks = c.blocks;
    EMU_System().boxFlag = c.boxFlag;
    EMU_SaveCoreDump(kCoreDumpSelfTest);
    const std::vector<std::uint8_t> dump = Dump();
    // In the last case the fake would answer five blocks, but the marker was never cleared, so the
    // file ends after the first part.
    ASSERT_EQ(dump.size(), kFirstPart + c.highBlocks * kCoreDumpBlock) << c.name;
    EXPECT_EQ(dump[113], c.boxFlag ? 1 : 0) << c.name;
    EXPECT_EQ(Count(219), c.commands219) << c.name;
    EXPECT_EQ(EMU_CoreDumpBytesSaved(), c.highBlocks * kCoreDumpBlock) << c.name;
    // The odd step makes the samples fall on different offsets from block to block. With no high
    // blocks the loop does not run.
    for (std::size_t i = 0; i < c.highBlocks * kCoreDumpBlock; i += 1021)
      ASSERT_EQ(dump[kFirstPart + i], FakeController::TargetPattern(kCoreDumpHighStart + static_cast<std::uint32_t>(i)))
          << c.name << " " << i;
    EXPECT_FALSE(EMU_System().controllerBooted) << c.name;
    // Whatever ended it, the memory image answers now.
    const std::size_t codes = controller_.codes.size();
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(2);
    EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 28), 1) << c.name;
    EXPECT_EQ(controller_.codes.size(), codes) << c.name;
  }
}

TEST_F(CoreDumpTest, AShortReplyEndsTheDumpWithoutReadingPastIt) {
  // The reply for this address is shorter than asked for. The file then ends with the byte before
  // it, and nothing of the short reply is written.
  controller_.shortReadAt = 0x3000;
  EMU_SaveCoreDump(kCoreDumpNoAnswer);
  EXPECT_EQ(Dump().size(), kCoreDumpHeaderSize + 0x3000);
}

TEST_F(CoreDumpTest, AFileThatCannotBeCreatedStillSwitchesToTheMemoryImage) {
  // This directory is never created, so opening the dump file fails.
  FILE_SetCurrentDir(dir_ / "missing");
  EMU_SaveCoreDump(kCoreDumpNoAnswer);
  EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string("missing/") + kCoreDumpFile)));
  const std::size_t codes = controller_.codes.size();
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(2);
  // The message succeeds and the fake gets no new code, so the switch does not depend on the file.
  EXPECT_EQ(EMU_ExecuteMessage(m, EMU_LengthWord(16, 160), 28), 1);
  EXPECT_EQ(controller_.codes.size(), codes);
}

}  // namespace
