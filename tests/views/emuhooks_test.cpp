// The rows of the debugger's tables that the layers above run control fill
// at start-up.
#include <cstring>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "views/datacmd.h"
#include "emu/emudev.h"
#include "emu/emuhooks.h"
#include "tests/support/kvn_test.h"

namespace {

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
      {EMU_DebuggerTable, "FLASHFILE", false}, {DATA_CommandTable, "MSYS", false},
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

}  // namespace
