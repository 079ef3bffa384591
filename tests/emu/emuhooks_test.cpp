// Run control and memory access without the layers above them, and how the
// rows of the debugger's tables wait for the layers that fill them.
#include <vector>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "tests/support/emu_fixture.h"
#include "tests/support/kvn_test.h"

namespace {

constexpr AccessWord kD = 0x21100000;

int Handler(std::uintptr_t) { return 1; }

class EmuFilledRowsTest : public KvnTest {};

// A row waits disabled and hidden for its owner; the first fill makes it
// usable, a later one (a second registration) keeps the state it took since.
TEST_F(EmuFilledRowsTest, AFillKeepsTheStateTheRowTookSince) {
  CommandEntry table[] = {
      {kCmdGroup | kCmdDisabled | kCmdHidden, "X", nullptr, "   X     ", CBF_TableValue(EMU_UnfilledRows), nullptr,
       nullptr},
      {},
  };
  CommandEntry rows[] = {{kCmdCommand, "Y", nullptr, "   Y     ", 0, &Handler, nullptr}, {}};
  EMU_FillRow(table, "X", CBF_TableValue(rows), &Handler);
  EXPECT_EQ(table[0].flags, kCmdGroup);
  EXPECT_EQ(table[0].value, CBF_TableValue(rows));
  EXPECT_EQ(table[0].handler, &Handler);
  table[0].flags |= kCmdLocked;
  EMU_FillRow(table, "X", CBF_TableValue(rows), &Handler);
  EXPECT_EQ(table[0].flags, kCmdGroup | kCmdLocked);
  // A name that no row has changes nothing.
  EMU_FillRow(table, "Z", 0, nullptr);
  EXPECT_EQ(table[0].handler, &Handler);
}

// With no services registered from above, memory access still reaches the
// target and gives its data back.
class RunControlAloneTest : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    EMU_RegisterViewHooks(EmuViewHooks{});
    EMU_RegisterTraceHooks(EmuTraceHooks{});
    EMU_RegisterFlashHooks(EmuFlashHooks{});
    EMU_RegisterToolHooks(EmuToolHooks{});
  }
};

TEST_F(RunControlAloneTest, MemoryAccessReachesTheTarget) {
  const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  const AddressValue a{0x2000, kD};
  ASSERT_EQ(EMU_WriteMemory(&a, static_cast<std::uint32_t>(data.size()), 0, data.data(), 0), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(target_.memory.begin() + 0x2000, target_.memory.begin() + 0x2008), data);
  std::vector<std::uint8_t> back(data.size());
  ASSERT_EQ(EMU_ReadMemory(&a, back.data(), static_cast<std::uint32_t>(back.size())), 1);
  EXPECT_EQ(back, data);
}

}  // namespace
