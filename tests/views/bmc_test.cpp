// The benchmark counter group: locked from start-up and after every reset,
// its script functions, and the counter query.
#include <string>

#include "core/cbf.h"
#include "emu/emucmd.h"
#include "tests/views/views_fixture.h"
#include "views/bmc.h"

namespace {

class BmcTest : public ViewsTest {};

TEST_F(BmcTest, EveryCommandIsRefusedWhileTheRowIsLocked) {
  for (const char* command : {"BMC.state", "BMC.RESet", "BMC.SELect X", "BMC.List"}) {
    EXPECT_FALSE(Run(command)) << command;
    EXPECT_EQ(Key(), "##cbf_lockcomm") << command;
  }
}

TEST_F(BmcTest, ResetLocksTheGroupAgain) {
  EMU_LockRootRow("BMC", 0);
  ASSERT_TRUE(Run("BMC.state")) << Key();
  EXPECT_EQ(BMC_State().elements, 3);
  // No counter has events to select.
  EXPECT_FALSE(Run("BMC.SELect X"));
  ASSERT_TRUE(Run("BMC.RESet")) << Key();
  EXPECT_FALSE(Run("BMC.state"));
  EXPECT_EQ(Key(), "##cbf_lockcomm");
  // A reset of all components locks it too.
  EMU_LockRootRow("BMC", 0);
  ASSERT_TRUE(Run("BMC.state")) << Key();
  ASSERT_TRUE(Run("RESet")) << Key();
  EXPECT_FALSE(Run("BMC.state"));
}

TEST_F(BmcTest, CounterFunctionsFailAndTheQueryAnswersNoCounter) {
  for (const char* expression : {"BMC.COUNTER(0)", "TO.COUNTER(1)"}) {
    EXPECT_FALSE(Run(std::string("PRINT ") + expression)) << expression;
    EXPECT_EQ(Key(), "#emu_tonoscounter") << expression;
  }
  EXPECT_EQ(BMC_NoCounter(), -1);
  EMU_LockRootRow("BMC", 0);
  EXPECT_EQ(BMC_NoCounter(), -1);
  BMC_Reset();
}

}  // namespace
