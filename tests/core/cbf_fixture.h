// A small command set for the tests of the command processor.
//
// The debugger device "B::" gets a root table of test commands whose
// handlers read their arguments, end them, and then record what they did.
// The host table keeps its real commands (RADIX, QUIT, RePeaT).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"

namespace cbftest {

// What the test handlers did, in order ("UP", "DUMP 16" ...).
std::vector<std::string>& Calls();
// The root table given to the debugger device, and its sub-tables.
extern CommandEntry kRoot[];
extern CommandEntry kSysTable[];
extern CommandEntry kDataTable[];
extern CommandEntry kOptions[];
// Flag bytes of the ON/OFF commands.
extern std::uint8_t g_toggle;
extern std::uint8_t g_last;
// The pass of BRK that sets the break flag (0: none).
extern int g_breakOnPass;

}  // namespace cbftest

class CbfTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::vector<std::string>& Calls() { return cbftest::Calls(); }
  static std::string Key() { return std::string(WIN_MessageHelpKey()); }
  static std::string Line() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // Previews the typed text with the cursor at the column (-1: behind it),
  // as the command line does at every keystroke.
  static int Preview(const std::string& typed, int cursor = -1);
  // Runs the typed text as the command line does when the user ends it.
  static int Type(const std::string& typed);
  static std::size_t LogLines() { return AREA_LineCount(0); }

 private:
  std::vector<std::uint32_t> savedFlags_;
};
