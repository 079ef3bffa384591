// Values the target cannot give: shown on their own, an unreadable object
// shows its error text in place; used as an operand of an operator, it ends
// the evaluation with its read's error instead of computing with bytes that
// were never read.  Over tests/hll/fixtures/cn.elf in the simulator, with a
// range of memory the memory map forbids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/address.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tools/map.h"
#include "views/varformat.h"

namespace {

class VarUnreadTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    saved_ = VAR_CurrentFormat;
    ASSERT_EQ(Run("Data.LOAD.Elf " + std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf"), "") << Message();
    const AddressValue from{0x1001FF00, 0};
    const AddressValue to{0x1001FFFF, 0};
    ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  }
  void TearDown() override {
    VAR_CurrentFormat = saved_;
    SYM_Init();
    LoadTest::TearDown();
  }
  VarFormat saved_;
};

TEST_F(VarUnreadTest, AnUnreadableOperandEndsTheEvaluation) {
  ASSERT_EQ(Cmd("OPEN #1 " + Path("out.txt") + " /Create"), "");
  // On its own: the error text in place.
  EXPECT_EQ(Cmd("Var.WRITE #1 *(int*)0x1001FF00"), "");
  // As operands: no value, nothing written, the variable keeps its value.
  for (const char* e : {"*(int*)0x1001FF00+1", "c_array[2]*2+*(int*)0x1001FF04", "-*(short*)0x1001FF08",
                               "*(int*)0x1001FF00==0"})
    EXPECT_NE(Cmd(std::string("Var.WRITE #1 ") + e), "") << e;
  EXPECT_NE(Cmd("Var.Assign c_int=*(int*)0x1001FF00+1"), "");
  EXPECT_EQ(Cmd("Var.WRITE #1 c_int \" \" c_array[2]*2"), "");
  ASSERT_EQ(Cmd("CLOSE #1"), "");
  EXPECT_EQ(Read("out.txt"), "ERROR:INVALID\n-100000 6\n");
}

}  // namespace
