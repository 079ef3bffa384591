// The boot of the debug controller against the fake controller of the
// tests' support (tests/support/fake_controller.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "core/host/diag.h"
#include "emu/emuboot.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "tests/support/core_fixture.h"
#include "tests/support/fake_controller.h"
#include "tests/support/firmware_records.h"

namespace {

using fwtest::AppendRecord;
using fwtest::EndList;

// A test writes a firmware file, runs Boot(), and then checks the help key it returned and what
// controller_ recorded at the other end of the channel. The registered back end and the current
// pointer outlive a single test, so TearDown takes both back.
class BootTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The firmware files live in this test's own system directory.
    FILE_Init();
    // Execute is registered without an object, so the fake has to be reachable through this
    // pointer before a first message can go out.
    FakeController::current = &controller_;
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &FakeController::Execute);
    EMU_SelectMessageEntry(0x20);  // second controller, variant 0
  }
  void TearDown() override {
    // The back end goes first, so that no registered Execute is left while the pointer to the fake
    // is null.
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
    FakeController::current = nullptr;
    CoreTest::TearDown();
  }

  // Where the firmware files of the processor are looked for.
  static std::string FirmwarePath() {
    char path[1024];
    FILE_ExpandSystemPath(path, "fccnios.kvn");
    return path;
  }
  // Writes "fccnios.kvn" with a first-stage list and a firmware list.
  void WriteFirmware(const std::vector<std::uint32_t>& firstStage, const std::vector<std::uint32_t>& firmware,
                     std::uint32_t mapperImage = 0, int variant = 0) {
    // The header takes the first 256 bytes and the record lists start right behind it. The offsets
    // stored in the header are file.size() at the moment a part begins, so each must be stored
    // before that part is appended.
    std::vector<std::uint8_t> file(256, 0);
    std::memcpy(file.data(), "korvane", 7);
    StoreU32LE(file.data() + 48, 1);
    std::memcpy(file.data() + 64, "26?12?17", 8);
    StoreU32LE(file.data() + 80, static_cast<std::uint32_t>(file.size()));
    // Records lie end to end in controller memory: two first-stage records of 64 bytes go to
    // 0x5000 and 0x5040.
    std::uint32_t address = 0x5000;
    for (std::uint32_t n : firstStage) {
      AppendRecord(file, address, n, 0x5A);
      address += n;
    }
    EndList(file);
    StoreU32LE(file.data() + 96, static_cast<std::uint32_t>(file.size()));
    std::uint32_t total = 0;
    address = 0x100000;
    for (std::uint32_t n : firmware) {
      AppendRecord(file, address, n, 0xA5);
      address += n;
      // The stored total counts 12 bytes beyond the data of each record and leaves the end of the
      // list out: records of 15360 and 100 bytes give 15372 + 112 = 15484.
      total += n + 12;
    }
    EndList(file);
    StoreU32LE(file.data() + 100, total);
    if (mapperImage) {
      // The image of the variant: bytes counting up from 0.
      StoreU32LE(file.data() + 104 + 8 * variant, static_cast<std::uint32_t>(file.size()));
      // Offset and length form a pair of 8 bytes per variant, so variant 2 has them at 120 and
      // 124.
      StoreU32LE(file.data() + 108 + 8 * variant, mapperImage);
      for (std::uint32_t i = 0; i < mapperImage; ++i) file.push_back(static_cast<std::uint8_t>(i));
    }
    // The stream is a temporary: it is closed, and the file complete, at the end of this
    // statement, before a test can boot from it. An earlier file is replaced.
    std::ofstream(FirmwarePath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  // Runs the bring-up as RESet does; the key of the error it raised.
  std::string Boot() {
    // Cleared first, so that a key read in the handler comes from this run and not from an earlier
    // boot.
    WIN_ClearMessageLine();
    try {
      EMU_StartUp(0, 0);
    } catch (const TrapJump&) {
      // The key is copied into a string because the next Boot() clears the message line.
      return std::string(WIN_MessageHelpKey());
    }
    return "";
  }

  // A test that boots twice assigns a new FakeController to this member. The object stays at its
  // address, so FakeController::current remains valid.
  FakeController controller_;
};

TEST_F(BootTest, ARecordOfTheLongestLengthIsLoaded) {
  WriteFirmware({64}, {15360, 100});
  ASSERT_EQ(Boot(), "");
  EXPECT_TRUE(EMU_System().controllerBooted);
  // 15360 + 100: the 64 bytes of the first stage are not in this count.
  EXPECT_EQ(controller_.loaded, 15460u);
  EXPECT_EQ(controller_.wrongSums, 0u);
  EXPECT_EQ(EMU_ModeFlags(), 0x20u);  // the queue to the controller stays
}

TEST_F(BootTest, ALongerRecordIsRefused) {
  // One byte above the longest length. The check at the end shows that no part of the record was
  // loaded.
  WriteFirmware({64}, {15361});
  EXPECT_EQ(Boot(), "!!fcc file corrupted");
  EXPECT_FALSE(EMU_System().controllerBooted);
  EXPECT_EQ(EMU_ModeFlags(), static_cast<std::uint32_t>(kEmuModeNoController));
  EXPECT_EQ(controller_.loaded, 0u);
}

TEST_F(BootTest, RecordsAboveThePayloadLimitGoInPiecesWithTheirOwnSums) {
  WriteFirmware({64}, {10000});
  // The record of 10000 bytes no longer fits one message, so the loader has to split it and give
  // each piece a sum of its own.
  EMU_SetPayloadLimit(4096);
  ASSERT_EQ(Boot(), "");
  EXPECT_EQ(controller_.loaded, 10000u);
  EXPECT_EQ(controller_.largestPiece, kBootPiece);
  EXPECT_EQ(controller_.wrongSums, 0u);
}

TEST_F(BootTest, FiveFailedPassesAreARamError) {
  WriteFirmware({64, 64}, {100});
  // The loader table passes; every read-back of the file's records fails.
  controller_.corruptReads = 1000;
  EXPECT_EQ(Boot(), "#suco_ramerr");
  EXPECT_EQ(controller_.firstRecordReads, 5);
  EXPECT_EQ(EMU_ModeFlags(), static_cast<std::uint32_t>(kEmuModeNoController));
  EXPECT_FALSE(EMU_System().controllerBooted);
}

TEST_F(BootTest, FourFailedPassesStillBoot) {
  WriteFirmware({64}, {100});
  // With a single first-stage record a bad read-back costs one pass: four fail and the fifth, the
  // last one allowed, succeeds.
  controller_.corruptReads = 4;
  EXPECT_EQ(Boot(), "");
  EXPECT_TRUE(EMU_System().controllerBooted);
}

TEST_F(BootTest, StartAndSelfTestFailures) {
  WriteFirmware({64}, {100});
  controller_.startResult = 0x3C;
  EXPECT_EQ(Boot(), "#emu_errsuco1");
  // The result of the start is the message's first argument, in hexadecimal without a prefix.
  EXPECT_EQ(std::string(WIN_MessageArg(0)), "3C");
  EXPECT_EQ(EMU_ModeFlags(), static_cast<std::uint32_t>(kEmuModeNoController));

  // The failed boot left the mode at kEmuModeNoController, so the entry must be selected again
  // before another boot.
  EMU_SelectMessageEntry(0x20);
  controller_ = FakeController{};
  controller_.selfTestFails = true;
  EXPECT_EQ(Boot(), "#emu_errsuco");
  EXPECT_EQ(EMU_ModeFlags(), static_cast<std::uint32_t>(kEmuModeNoController));
}

TEST_F(BootTest, AFileThatFailsItsCheckKeepsTheProgramRunningAfterTheStart) {
  std::ofstream(FirmwarePath()) << "not a system file";
  // Only that some key was raised is checked, not which one.
  EXPECT_NE(Boot(), "");
  EXPECT_EQ(EMU_ModeFlags(), static_cast<std::uint32_t>(kEmuModeNoController));
}

TEST_F(BootTest, MapperModulesGetTheImageOfTheControllerVariant) {
  struct Case {
    std::uint32_t flags;
    int variant;
  };
  // Bit 0 stands for the mapper modules: 0x21 sends the image where 0x20 below does not. Bit
  // 0x8000 moves the choice to variant 2.
  for (const Case& c : {Case{0x21, 0}, Case{0x8021, 2}}) {
    controller_ = FakeController{};
    EMU_SelectMessageEntry(c.flags);
    WriteFirmware({64}, {100}, 9000, c.variant);
    ASSERT_EQ(Boot(), "") << c.flags;
    const auto& blocks = controller_.mapperBlocks;
    // 9000 bytes go out as 4096 + 4096 + 808, and a block of length 0 at offset 9000 closes the
    // image.
    ASSERT_EQ(blocks.size(), 4u) << c.flags;
    EXPECT_EQ(blocks[0].offset, 0u);
    EXPECT_EQ(blocks[0].length, 4096u);
    EXPECT_EQ(blocks[1].offset, 4096u);
    EXPECT_EQ(blocks[2].offset, 8192u);
    EXPECT_EQ(blocks[2].length, 9000u - 8192u);
    // The image bytes wrap at 256 and 8192 is a multiple of that, so the third block starts with 0
    // again.
    EXPECT_EQ(blocks[2].data[0], static_cast<std::uint8_t>(8192));
    EXPECT_EQ(blocks[3].offset, 9000u);  // the empty closing block
    EXPECT_EQ(blocks[3].length, 0u);
    EXPECT_EQ(controller_.loaded, 100u);
  }
  // Without mapper modules, or on the controller variant 1 (mode 0x40), no image goes out.
  controller_ = FakeController{};
  EMU_SelectMessageEntry(0x20);
  WriteFirmware({64}, {100}, 9000, 0);
  ASSERT_EQ(Boot(), "");
  EXPECT_TRUE(controller_.mapperBlocks.empty());
  EMU_SelectMessageEntry(0x41);
  WriteFirmware({64}, {100}, 9000, 1);
  // That variant boots a firmware file of its own.
  EXPECT_EQ(Boot(), "#FILE_ERRNFD");
  char own[1024];
  FILE_ExpandSystemPath(own, "undef.kvn");
  // Copies the file byte for byte under the name this variant asks for. Both streams are
  // temporaries and closed before the boot.
  std::ofstream(own, std::ios::binary) << std::ifstream(FirmwarePath(), std::ios::binary).rdbuf();
  // A fresh fake, so the empty block list below speaks for this boot alone.
  controller_ = FakeController{};
  ASSERT_EQ(Boot(), "");
  EXPECT_EQ(EMU_BootedFirmwareName(), "undef.kvn");
  EXPECT_TRUE(controller_.mapperBlocks.empty());
}

TEST_F(BootTest, ARefusedMapperBlockEndsTheImageButNotTheBoot) {
  EMU_SelectMessageEntry(0x21);
  // The first block is answered with this status, so one block is recorded in place of the four of
  // a complete image.
  controller_.mapperStatus = 40;
  WriteFirmware({64}, {100}, 9000, 0);
  EXPECT_EQ(Boot(), "");
  EXPECT_EQ(controller_.mapperBlocks.size(), 1u);
  EXPECT_TRUE(EMU_System().controllerBooted);
}

TEST_F(BootTest, ThePackageTreeVersionIsCheckedWithTheSharedResourceSide) {
  struct Case {
    std::vector<std::uint8_t> answer;
    std::uint8_t status;
    int result;
    const char* diagnostic;
  };
  // The second byte of an entry is its whole length, with type and length included. In the third
  // row {7, 2} is therefore an entry without data that must be stepped over to reach type 19 with
  // the version 2; the last 0 ends the list.
  for (const Case& c : {Case{{19, 6, 1, 0, 0, 0, 0}, 1, 1, nullptr},
                        Case{{}, 1, 1, nullptr},  // no version entry: nothing to object to
                        Case{{7, 2, 19, 6, 2, 0, 0, 0, 0}, 1, 102, "EMU_VerifyPackageTreeVersion EXE 1 DRIVER 2 => FAILED!"},
                        Case{{}, 10, 102, "EMU_VerifyPackageTreeVersion: DRIVER too old => FAILED."},
                        Case{{}, 40, 40, nullptr}}) {
    controller_.packageAnswer = c.answer;
    controller_.packageStatus = c.status;
    // The diagnostic lines pile up over the cases, so the search starts behind those already
    // there.
    const std::size_t before = DIAG_OutputLines().size();
    EXPECT_EQ(EMU_VerifyPackageTreeVersion(), c.result);
    // The version request: entry type 3, the version 1, then the end marker.
    EXPECT_EQ(controller_.packageRequest, (std::vector<std::uint8_t>{3, 6, 1, 0, 0, 0, 0}));
    bool printed = false;
    for (std::size_t i = before; i < DIAG_OutputLines().size(); ++i)
      if (c.diagnostic && DIAG_OutputLines()[i].find(c.diagnostic) != std::string::npos) printed = true;
    EXPECT_EQ(printed, c.diagnostic != nullptr) << c.result;
  }
  // The bring-up checks it and goes on when it fails.
  WriteFirmware({64}, {100});
  controller_.packageAnswer = {19, 6, 3, 0, 0, 0, 0};
  EXPECT_EQ(Boot(), "");
  EXPECT_TRUE(EMU_System().controllerBooted);
  EXPECT_FALSE(controller_.packageRequest.empty());
}

TEST_F(BootTest, UnreadableControllerMemoryReadsAsDead) {
  EMU_RegisterBackEnd(EmuBackEnd::SecondController, nullptr);
  std::uint8_t bytes[3] = {};
  EXPECT_NE(EMU_ReadControllerMemory(0x1001, bytes, 3), 1);
  // The fill starts with 0xAD at the first byte of the buffer although the address is odd, and an
  // odd length ends in the middle of the pair.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 3), (std::vector<std::uint8_t>{0xAD, 0xDE, 0xAD}));
}

TEST_F(BootTest, FirmwareDates) {
  // Year, month and day have two digits each, with either separator: 26 becomes 2026 and 98
  // becomes 1998. The day loses its leading zero, as in "Feb 3".
  const std::uint8_t a[16] = {'2', '6', '?', '1', '2', '?', '1', '7'};
  const std::uint8_t b[16] = {'9', '8', '/', '0', '2', '/', '0', '3'};
  EXPECT_EQ(EMU_FormatFirmwareDate(a), "Dec 17 2026");
  EXPECT_EQ(EMU_FormatFirmwareDate(b), "Feb 3 1998");
}

}  // namespace
