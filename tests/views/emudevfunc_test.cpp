// The debugger's script-function table: its service rows come first, where
// the parser and the help system reach them by position.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/zevfunc.h"
#include "emu/emualtsys.h"
#include "views/viewsdevice.h"

namespace {

TEST(ZevFuncTest, TablesAreWellFormed) {
  const char* service[] = {"_SYMBOL", "_ACCESS", "_SEGMENT", "CPUHELP", "CPUDERIVATE"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_STREQ(EMU_DebuggerFunctions[i].name, service[i]);
  std::size_t rows = 0;
  while (EMU_DebuggerFunctions[rows].name[0] != '\0') ++rows;
  EXPECT_EQ(rows, 326u);
}

TEST(ZevFuncTest, RamSizeAsksTheEmulator) {
  const ScriptFunctionEntry* row = EMU_DebuggerFunctions;
  while (row->name[0] != '\0' && std::strcmp(row->name, "MAP.RAMSIZE") != 0) ++row;
  ASSERT_STREQ(row->name, "MAP.RAMSIZE");
  EXPECT_EQ(row->flags, 0);
  EXPECT_EQ(row->handler, &EMU_FnRamSize);
}

}  // namespace
