// The pager's table of software breakpoints kept by an RTOS extension: the
// extension of tests/rtos/memmod (memmod.c, built by make_memmod.sh with the
// PowerPC cross compiler) registers its memory modification request when it
// is loaded and keeps the table where its kernel's table pointer says.  The
// target is the recording target of the run-control tests, which also
// answers the batches of software breakpoints.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "tests/support/run_fixture.h"

namespace {

constexpr AccessWord kP = 0x11000000;  // SP:
constexpr AccessWord kD = 0x21000000;  // SD:

// The kernel of the extension keeps the address of its table at this word.
constexpr std::uint32_t kKernelTablePointer = 0x6000;
constexpr std::uint32_t kKernelTable = 0x7000;
// A pager header in target memory, which the extension takes the place of.
constexpr std::uint32_t kHeader = 0x3000, kHeaderTable = 0x4000;
constexpr std::uint32_t kRecord = 20;

// The routines of the extension that fail when told so (its parameter 1).
constexpr std::uint32_t kStatusFails = 1, kReadFails = 2, kWriteFails = 4;

class ExtMemModTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // The batches of software breakpoints as the debug hardware answers
    // them: fetch (1), fetch and write the code (2), restore (3).
    target_.onMessage = [this](EmuMessage& m) {
      if (m.Code() != 64) return;
      for (int i = 0; i < m.bytes[16]; ++i) {
        std::uint8_t* e = m.Payload() + 28 * i;
        const std::uint32_t at = LoadU32LE(e + 4) % RunTarget::kMemorySize;
        const std::size_t length = e[0];
        e[1] = 1;
        if (m.Sub() == 1 || m.Sub() == 2) std::memcpy(e + 24, &target_.memory[at], length);
        if (m.Sub() == 2) std::memcpy(&target_.memory[at], e + 20, length);
        if (m.Sub() == 3) std::memcpy(&target_.memory[at], e + 24, length);
      }
    };
    target_.regs[64] = 0x8000;  // the PC lies away from the breakpoints
    Fetch();
    EMU_FixBreakpointHooks(BreakpointHooks{});
    EMU_PagerHeader().address = AddressValue{kHeader, kD};
    EMU_SetPagerMode(true);
    StoreU32LE(&target_.memory[kKernelTablePointer], kKernelTable);
    // Whatever an earlier test left: the program's own services and time-out.
    PPCSIM_SetServiceHandler(&EXT_ServiceTrap);
    OS_SetClockHooks(nullptr);
    PPCSIM_SetTimeoutMs(kExtDefaultTimeOut);
    std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/rtos/memmod/memmod.kvn", std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(file.empty());
    std::ofstream(dir_ / "memmod.kvn", std::ios::binary) << file;
  }
  void TearDown() override {
    EXT_Reset();
    EMU_SetPagerMode(false);
    RunTest::TearDown();
  }

  // Loads the extension with its slot count (0: its own) and the routines
  // that fail.
  void Load(std::uint32_t slots, std::uint32_t failing = 0) {
    std::array<std::uint32_t, kExtParameters> parameters{};
    parameters[0] = slots;
    parameters[1] = failing;
    EXPECT_EQ(Raised([&] { EXT_LoadFile((dir_ / "memmod.kvn").c_str(), parameters); }), "");
    ASSERT_TRUE(EXT_IsLoaded());
    ASSERT_TRUE(TASK_ExtHasMemModRequest());
  }
  static void Set(std::uint32_t address) {
    BreakpointSetArgs a;
    a.start = AddressValue{address, kP};
    a.end = a.start;
    a.types = kBpProgram;
    EMU_SetBreakpoint(a);
  }
  void Go() {
    EMU_UpdateBreakpointsInTarget(0);
    target_.running = false;
    EMU_System().runState = 0;
  }
  void Stop() {
    target_.running = false;
    EMU_System().runState = 0;
    EMU_RemoveSoftwareBreakpoints(0);
  }
  std::uint32_t Word(std::uint32_t address) const { return LoadU32LE(&target_.memory[address]); }
  // The slot states and addresses of a table in target memory.
  std::vector<std::pair<int, std::uint32_t>> Table(std::uint32_t at) const {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (; target_.memory[at] != 0; at += kRecord) out.emplace_back(target_.memory[at], Word(at + 8));
    return out;
  }
  // The kernel moves its table (the pager's own copy of it) to another place.
  void MoveKernelTable(std::uint32_t to) {
    std::memcpy(&target_.memory[to], &target_.memory[Word(kKernelTablePointer)], 16 * kRecord);
    StoreU32LE(&target_.memory[kKernelTablePointer], to);
  }
};

TEST_F(ExtMemModTest, TheTableGoesToTheExtensionInsteadOfTheHeadersTable) {
  // A valid header in target memory, which the extension overrides.
  const std::uint32_t words[5] = {kHeaderTable, 8, 0, 1, 0x50323054u};
  for (int i = 0; i < 5; ++i) StoreU32LE(&target_.memory[kHeader + 4 * static_cast<std::uint32_t>(i)], words[i]);
  Load(0);
  Set(0x100);
  Set(0x104);
  Go();
  EXPECT_EQ(Table(kKernelTable), (std::vector<std::pair<int, std::uint32_t>>{{3, 0x100}, {3, 0x104}}));
  EXPECT_EQ(Word(kKernelTable + 12), kNiosBreakInstruction);
  EXPECT_EQ(Word(kKernelTable + 2 * kRecord), 0u);  // the end
  EXPECT_TRUE(Table(kHeaderTable).empty());
  EXPECT_EQ(EMU_PagerHeader().slots, 4u);
  EXPECT_EQ(Word(0x100), kNiosBreakInstruction);
  Stop();
  // Every table is handed over, also one that did not change.
  std::memset(&target_.memory[kKernelTable], 0, 3 * kRecord);
  Go();
  EXPECT_EQ(Table(kKernelTable), (std::vector<std::pair<int, std::uint32_t>>{{2, 0x100}, {2, 0x104}}));
}

TEST_F(ExtMemModTest, TheSlotCountComesFromTheExtension) {
  struct Case {
    std::uint32_t registered;
    std::uint32_t slots;
  };
  for (const Case c : {Case{2, 2}, Case{7, 7}, Case{256, 256}, Case{300, 256}}) {
    SCOPED_TRACE(c.registered);
    EMU_PagerHeader().valid = false;
    Load(c.registered);
    int changed = 0;
    EXPECT_EQ(EMU_ReadPagerHeader(&changed), 1);
    EXPECT_TRUE(EMU_PagerHeader().valid);
    EXPECT_EQ(EMU_PagerHeader().slots, c.slots);
  }
  // Two slots leave room for one breakpoint (the last slot is the end).
  EMU_PagerHeader().valid = false;
  Load(2);
  Set(0x100);
  Set(0x104);
  EXPECT_NE(Raised([this] { Go(); }), "");
  EXPECT_EQ(EMU_RunState(), 0);
}

TEST_F(ExtMemModTest, AMovedKernelTableIsReadBackBeforeTheRemoval) {
  StoreU32LE(&target_.memory[0x100], 0x11111111u);
  Load(0);
  Set(0x100);
  Go();
  ASSERT_EQ(Word(0x100), kNiosBreakInstruction);
  ASSERT_EQ(Word(kKernelTable + 16), 0x11111111u);
  // The kernel moves its table and pages in other code at 0x100, which its
  // pager records as the code under the breakpoint.
  MoveKernelTable(0x7800);
  StoreU32LE(&target_.memory[0x7800 + 16], 0x22222222u);
  Stop();
  EXPECT_EQ(Word(0x100), 0x22222222u);
  // An unchanged table pointer leaves the saved code as it is.
  Go();
  EXPECT_EQ(Table(0x7800), (std::vector<std::pair<int, std::uint32_t>>{{2, 0x100}}));
  StoreU32LE(&target_.memory[0x7800 + 16], 0x33333333u);
  Stop();
  EXPECT_EQ(Word(0x100), 0x22222222u);
}

TEST_F(ExtMemModTest, AFailingRoutineIsEmulatorError22) {
  const std::string error22 = EMU_StatusKey(22);
  // The status and the write routine fail the go: the target does not start.
  Set(0x100);
  for (const std::uint32_t failing : {kStatusFails, kWriteFails}) {
    SCOPED_TRACE(failing);
    EMU_PagerHeader().valid = false;
    Load(0, failing);
    target_.sent.clear();
    EXPECT_EQ(Raised([this] { Go(); }), error22);
    EXPECT_TRUE(target_.Sent(34).empty() && target_.Sent(44).empty());
    EXPECT_FALSE(EMU_PagerTableWritten());
    EXPECT_TRUE(Table(kKernelTable).empty());
    Stop();
  }
  // A failing read after the kernel moved its table is shown at the stop,
  // and the breakpoint is still taken out.
  EMU_PagerHeader().valid = false;
  StoreU32LE(&target_.memory[0x100], 0x11111111u);
  Load(0, kReadFails);
  Go();
  ASSERT_TRUE(EMU_PagerTableWritten());
  MoveKernelTable(0x7800);
  WIN_ClearMessageLine();
  Stop();
  EXPECT_EQ(Key(), error22);
  EXPECT_EQ(Word(0x100), 0x11111111u);
  EXPECT_EQ(EMU_ReadBackPagerTable(), 22);
}

}  // namespace
