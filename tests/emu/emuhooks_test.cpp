// Run control and memory access without the layers above them, and the rows
// of the debugger's tables that those layers fill at start-up.
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "tests/emu/emu_fixture.h"
#include "tests/support/kvn_test.h"
#include "tools/toolsdevice.h"
#include "trace/tracedevice.h"
#include "views/viewsdevice.h"

namespace {

constexpr AccessWord kD = 0x21100000;

int Handler(std::uintptr_t) { return 1; }

const CommandEntry* FindRow(const CommandEntry* table, const char* name) {
  for (const CommandEntry* row = table; row->flags != 0; ++row) {
    const char* rowName = row->shortName ? row->shortName : row->label;
    if (rowName && std::strcmp(rowName, name) == 0) return row;
  }
  return nullptr;
}

class EmuFilledRowsTest : public KvnTest {};

// The program's start-up (as KvnTest does it) fills every row that stands
// for a group above run control: each is enabled, shown and leads to its
// table or handler.
TEST_F(EmuFilledRowsTest, StartUpFillsEveryRowOfTheLayersAbove) {
  struct Case {
    const CommandEntry* table;
    const char* name;
    bool nested;  // the row leads to a table, not to a handler
  };
  const Case cases[] = {
      {EMU_DebuggerTable, "D", false},     {EMU_DebuggerTable, "PER", false},
      {EMU_DebuggerTable, "  store  ", true}, {EMU_DebuggerTable, "T", false},
      {EMU_DebuggerTable, "FLASH", false}, {EMU_SetupTable, "DUMP", false},
      {EMU_SetupTable, "DIS", false},      {EMU_SetupTable, "ST", false},
      {EMU_SetupTable, "ALIST", false},    {EMU_RunControlRows, "register ", true},
  };
  for (const Case& c : cases) {
    const CommandEntry* row = FindRow(c.table, c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->flags & (kCmdDisabled | kCmdHidden), 0u) << c.name;
    EXPECT_NE(row->value, CBF_TableValue(EMU_UnfilledRows)) << c.name;
    if (c.nested) {
      EXPECT_NE(CBF_ValueTable(row->value)[0].flags, 0u) << c.name;
    } else {
      EXPECT_NE(row->handler, nullptr) << c.name;
    }
  }
}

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
  void TearDown() override {
    TRACE_RegisterDevice();
    VIEWS_RegisterDevice();
    TOOLS_RegisterDevice();
    FLASH_RegisterDevice();
    EmuTest::TearDown();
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
