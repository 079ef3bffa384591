// The FLASH.CFI dialog without a display: the line its fields compose and
// the checks of the fields, through the dialog's own commands.
#include <gtest/gtest.h>

#include <string>

#include "core/message.h"
#include "flash/flash.h"
#include "flash/flashcfi.h"
#include "simul/simflashcfi.h"
#include "window/dlg.h"
#include "tests/support/sim_debugger.h"

namespace {

class FlashCfiDialogTest : public SimDebuggerTest {
 protected:
  // FLASH.CFI without arguments opens the dialog. The system is not brought up here, because
  // composing the line needs no target; the test that runs a detection does that itself.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("FLASH.CFI"), "");
  }
  // A failed ASSERT can leave a case early with the radix still Hex or Decimal, and this runs even
  // then. The result is ignored so that the base class is torn down in any event.
  void TearDown() override {
    Run("RADIX Classic");
    SimDebuggerTest::TearDown();
  }
};

TEST_F(FlashCfiDialogTest, FieldsComposeTheLineOrNameTheirFault) {
  struct Case {
    const char* name;
    const char* radix;
    std::vector<std::string> sets;  // DIALOG.Set lines
    const char* line;               // composed, or empty
    const char* message;            // the key or text shown
  };
  // Under hex, "5" means the same in both bases and is composed as "5.", but "12" could be 12 or
  // 0x12 = 18 and is refused. Fields that are not set show their defaults, such as Byte for the
  // width.
  const Case cases[] = {
      {"unit, start and width", "Classic", {"UNIT \"2.\"", "START \"0x0\"", "WIDTH \"Word\""}, "FLASH.CFI 2. 0x0 Word", ""},
      {"a unit without point under hex", "Hex", {"UNIT \"5\"", "START \"0x0\""}, "FLASH.CFI 5. 0x0 Byte", ""},
      {"unit 12 under hex", "Hex", {"UNIT \"12\"", "START \"0x0\""}, "",
       "!!Value without '.' interpreted as hexadecimal number"},
      {"no start", "Classic", {"UNIT \"1.\""}, "", "!!Empty or invalid flash start address or range!"},
      {"a negative unit", "Decimal", {"UNIT \"-3\"", "START \"0x0\""}, "", "!!Unit number must be positive!"},
      {"not a unit", "Classic", {"UNIT \"x\"", "START \"0x0\""}, "", "!!Invalid unit number!"},
      {"target with ranges", "Classic",
       {"START \"0x0++0xFFFF\"", "WIDTH \"Long\"", "TARGET \"\"", "CODE \"0x1000++0xFFF\"", "DATA \"0x2000++0xFFF\""},
       "FLASH.CFI 0x0++0xFFFF Long /TARGET 0x1000++0xFFF 0x2000++0xFFF", ""},
      {"target with addresses", "Classic",
       {"START \"0x0\"", "TARGET \"\"", "CODE \"0x1000\"", "DATA \"0x2000\""},
       "FLASH.CFI 0x0 Byte /TARGET 0x1000 0x2000 0x1000", ""},
      {"a code range with a data address", "Classic",
       {"START \"0x0\"", "TARGET \"\"", "CODE \"0x1000++0xFFF\"", "DATA \"0x2000\""}, "",
       "!!Only code-range and data-range OR code-address and data-address possible!"},
      {"no data", "Classic", {"START \"0x0\"", "TARGET \"\"", "CODE \"0x1000\""}, "",
       "!!Empty or invalid data address or range !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opens the dialog anew, so that no field value from the case before gets into this line.
    ASSERT_EQ(Run("FLASH.CFI"), "");
    ASSERT_EQ(Run(std::string("RADIX ") + c.radix), "");
    for (const std::string& set : c.sets) ASSERT_EQ(Run("DIALOG.Set " + set), "") << set;
    ASSERT_EQ(Run("FLASH.CFIDIALOG STATE"), "");
    std::string line;
    std::string shown;
    // Clears the old message, so the text read below can only come from this case.
    WIN_ClearMessageLine();
    try {
      // A faulty field makes this throw after its message is set. The line then stays empty, which
      // is what those cases expect.
      line = FLASH_CfiDialogLine();
    } catch (...) {
    }
    char text[256] = {};
    WIN_CopyMessageText(text, sizeof text);
    shown = WIN_MessageHelpKey().empty() ? std::string() : std::string(WIN_MessageHelpKey());
    EXPECT_EQ(line, c.line);
    if (*c.message) {
      // The expected string starts with "!!" as the help key does; the displayed text lacks these
      // two characters, so the comparison skips them.
      EXPECT_TRUE(shown == c.message || std::string(text) == c.message + 2) << shown << " / " << text;
    }
    Run("DIALOG.END");
  }
}

TEST_F(FlashCfiDialogTest, TargetFieldsFollowTheCheckBox) {
  ASSERT_EQ(Run("DIALOG.Set START \"0x0\""), "");
  // Off: the areas are disabled (and the line has none).
  EXPECT_EQ(Run("DIALOG.Set CODE \"0x1000\""), "");
  EXPECT_EQ(FLASH_CfiDialogLine(), "FLASH.CFI 0x0 Byte");
  ASSERT_EQ(Run("DIALOG.Set TARGET \"\""), "");
  ASSERT_EQ(Run("FLASH.CFIDIALOG STATE"), "");
  ASSERT_EQ(Run("DIALOG.Set DATA \"0x2000\""), "");
  // CODE was not set again: the 0x1000 entered while the box was off was kept and now appears in
  // the line.
  EXPECT_EQ(FLASH_CfiDialogLine(), "FLASH.CFI 0x0 Byte /TARGET 0x1000 0x2000 0x1000");
}

TEST_F(FlashCfiDialogTest, OkRunsTheLineAndClosesOnlyWhenTheDetectionSucceeded) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  CfiChipModel chip(SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative);
  chip.Attach(0x18000000, 0x2000000);
  ASSERT_EQ(Run("DIALOG.Set START \"0x10800000\""), "");
  ASSERT_EQ(Run("DIALOG.Set WIDTH \"Word\""), "");
  // The result is not checked, since no device answers at 0x10800000 and the detection has to
  // fail.
  Run("FLASH.CFIDIALOG OK");
  EXPECT_TRUE(FLASH_CfiFailed());
  // ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(DLG_Current(), nullptr);  // still open
  EXPECT_NE(DLG_Current()->window, nullptr);
  ASSERT_EQ(Run("DIALOG.Set START \"0x18000000\""), "");
  // The dialog stayed open, so the width is still Word and only the start address had to be
  // corrected.
  ASSERT_EQ(Run("FLASH.CFIDIALOG OK"), "");
  EXPECT_FALSE(FLASH_CfiFailed());
  // 0x2000000 bytes in blocks of 0x10000 give 512 sectors.
  EXPECT_EQ(FLASH_Sectors().size(), 512u);
  EXPECT_EQ(DLG_Current(), nullptr);  // closed
}

}  // namespace
