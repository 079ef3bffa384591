// The target access sequences: parsing their steps and conditions, and
// their runs around the target's starts and stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/emu/run_fixture.h"
#include "views/dataseq.h"

namespace {

class SequenceTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    target_.regs[64] = 0x1000;
    Fetch();
  }
  std::uint32_t Long(std::uint32_t at) const {
    return static_cast<std::uint32_t>(target_.memory[at]) | (target_.memory[at + 1] << 8) |
           (target_.memory[at + 2] << 16) | (static_cast<std::uint32_t>(target_.memory[at + 3]) << 24);
  }
  void SetLong(std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) target_.memory[at + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // A go of the target and its stop seen by the status poll.
  void GoAndStop() {
    EMU_UpdateBreakpointsInTarget(0);
    target_.running = false;
    ASSERT_EQ(EMU_WaitForStop(100), 0);
  }
  static SequenceRecord& Seq(SequenceKind kind) {
    SequenceRecord* r = DATA_Sequence(kind);
    EXPECT_NE(r, nullptr);
    static SequenceRecord none;
    return r ? *r : none;
  }
};

TEST_F(SequenceTest, StepsAreStoredWithTheirWidthsOneStepPerDisplayLine) {
  ASSERT_EQ(Run("Data.PROLOG.SEQ SET D:0x100 %Byte 0x12 GETS D:0x200 %Long"), "");
  const SequenceRecord& r = Seq(SequenceKind::Prolog);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].operation, 1u);
  EXPECT_EQ(r.steps[0].width, 1u);
  EXPECT_EQ(r.steps[0].data[0], 0x12);
  EXPECT_EQ(r.steps[0].address.offset, 0x100u);
  EXPECT_EQ(r.steps[1].operation, 4u);
  EXPECT_EQ(r.steps[1].width, 4u);
  EXPECT_EQ(r.stepText, "SET D:0x100 %Byte 0x12 GETS D:0x200 %Long");
  EXPECT_EQ(r.displayText, "SET D:0x100 %Byte 0x12\nGETS D:0x200 %Long");
  EXPECT_EQ(r.state, 0);  // defined, still OFF
  // Without a switch a value is 4 bytes; a SETI without its increment at the
  // end is dropped without an error.
  ASSERT_EQ(Run("Data.EPILOG.SEQ SET D:0x10 0x12345678 SETI D:0x20 %Word 0x10"), "");
  const SequenceRecord& e = Seq(SequenceKind::Epilog);
  ASSERT_EQ(e.steps.size(), 1u);
  EXPECT_EQ(e.steps[0].width, 4u);
  EXPECT_EQ(e.steps[0].data[0], 0x78);
  EXPECT_EQ(e.steps[0].data[3], 0x12);
  // A value that does not fit its width is refused and the record kept.
  EXPECT_EQ(Run("Data.EPILOG.SEQ SET D:0x10 %Byte \"ab\""), "##cbf_serror");
  EXPECT_EQ(Seq(SequenceKind::Epilog).steps.size(), 1u);
  // ON on a sequence that was never defined opens no record.
  ASSERT_EQ(Run("Data.STARTUP.ON"), "");
  EXPECT_EQ(DATA_Sequence(SequenceKind::Startup), nullptr);
}

TEST_F(SequenceTest, ConditionsAreReadFromTheirFixedForm) {
  struct Case {
    const char* text;
    const char* key;
    std::uint32_t width, offset, mask, value, equal;
  };
  const Case cases[] = {
      {"(D.L(D:0x4000)&0x1)==0x1", "", 4, 0x4000, 1, 1, 1},
      {"(D.W(D:0x10)&0xFF00)<>0x1200", "", 2, 0x10, 0xFF00, 0x1200, 0},
      {"(d.b(D:0x20)&0x3)!=0x2  ", "", 1, 0x20, 3, 2, 0},
      {"(D.B(0x10)&1)==1", "##cbf_serror", 0, 0, 0, 0, 0},
      {"(D.Q(D:0x10)&1)==1", "##cbf_serror", 0, 0, 0, 0, 0},
      {"(D.L(D:0x10)&1)=1", "##cbf_serror", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Data.PROLOG.RESet"), "");
    EXPECT_EQ(Run(std::string("Data.PROLOG.COND ") + c.text), c.key) << c.text;
    if (*c.key) continue;
    const SequenceRecord& r = Seq(SequenceKind::Prolog);
    EXPECT_EQ(r.conditionWidth, c.width) << c.text;
    EXPECT_EQ(r.conditionAddress.offset, c.offset) << c.text;
    EXPECT_EQ(r.conditionMask, c.mask) << c.text;
    EXPECT_EQ(r.conditionValue, c.value) << c.text;
    EXPECT_EQ(r.conditionEqual, c.equal) << c.text;
  }
  // Without an argument the condition stays; RESet removes the sequence.
  ASSERT_EQ(Run("Data.PROLOG.COND (D.B(D:0x20)&0x3)==0x2"), "");
  ASSERT_EQ(Run("Data.PROLOG.COND"), "");
  EXPECT_EQ(Seq(SequenceKind::Prolog).conditionWidth, 1u);
  ASSERT_EQ(Run("Data.PROLOG.RESet"), "");
  EXPECT_EQ(DATA_Sequence(SequenceKind::Prolog), nullptr);
}

// The typical use: the EPILOG stops a watchdog while the target is halted
// and saves its setting, the PROLOG puts it back before the target runs.
TEST_F(SequenceTest, PrologAndEpilogRunAroundEveryRun) {
  SetLong(0x200, 0xAB);
  ASSERT_EQ(Run("Data.EPILOG.SEQ GETS D:0x200 SET D:0x200 0 SETI D:0x300 %Byte 1 1"), "");
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  ASSERT_EQ(Run("Data.PROLOG.SEQ SETS D:0x200"), "");
  ASSERT_EQ(Run("Data.PROLOG.ON"), "");
  std::uint32_t atGo = 0;
  target_.onMessage = [&](EmuMessage& m) {
    if (m.Code() == 44) atGo = Long(0x200);
  };
  GoAndStop();
  EXPECT_EQ(Long(0x200), 0u);            // stopped: the watchdog is off
  EXPECT_EQ(target_.memory[0x300], 1);   // SETI: data + increment x 0
  ASSERT_EQ(DATA_SavedValues().size(), 1u);
  GoAndStop();
  EXPECT_EQ(atGo, 0xABu);                // restored before the start
  EXPECT_EQ(target_.memory[0x300], 2);   // the second run adds the increment
  EXPECT_EQ(Seq(SequenceKind::Epilog).runCount, 2u);
}

TEST_F(SequenceTest, TheConditionDecidesWhetherTheStepsRun) {
  SetLong(0x10, 0x1234);
  ASSERT_EQ(Run("Data.EPILOG.SEQ SET D:0x40 %Byte 0x55"), "");
  ASSERT_EQ(Run("Data.EPILOG.COND (D.W(D:0x10)&0xFF00)<>0x1200"), "");
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  GoAndStop();
  EXPECT_EQ(target_.memory[0x40], 0);  // the masked halfword is 0x1200
  SetLong(0x10, 0x1334);
  GoAndStop();
  EXPECT_EQ(target_.memory[0x40], 0x55);
}

TEST_F(SequenceTest, AFailingStepStopsTheSequenceUntilItIsSwitchedOnAgain) {
  ASSERT_EQ(Run("Data.EPILOG.SEQ SET D:0x40 %Byte 1"), "");
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  target_.status[11] = 16;
  GoAndStop();
  const SequenceRecord& r = Seq(SequenceKind::Epilog);
  EXPECT_EQ(r.state, 2);
  EXPECT_EQ(r.errorCode, 16u);
  target_.status.erase(11);
  target_.memory[0x40] = 0;
  GoAndStop();
  EXPECT_EQ(target_.memory[0x40], 0);  // no longer runs
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  GoAndStop();
  EXPECT_EQ(target_.memory[0x40], 1);
  // System up switches stopped sequences on again.
  target_.status[11] = 16;
  GoAndStop();
  target_.status.erase(11);
  EXPECT_EQ(Seq(SequenceKind::Epilog).state, 2);
  DATA_ReenableSequences();
  EXPECT_EQ(Seq(SequenceKind::Epilog).state, 1);
  EXPECT_EQ(Seq(SequenceKind::Epilog).runCount, 0u);
}

TEST_F(SequenceTest, GetsKeepsOneEntryPerAddressAndWidth) {
  SetLong(0x80, 0x11223344);
  ASSERT_EQ(Run("Data.EPILOG.SEQ GETS D:0x80 %Byte GETS D:0x80 %Long GETS D:0x80 %Byte"), "");
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  GoAndStop();
  ASSERT_EQ(DATA_SavedValues().size(), 2u);
  // A write of the debugger keeps the saved values coherent.
  const std::uint8_t bytes[4] = {0x99, 0x88, 0x77, 0x66};
  const AddressValue at = DATA_SavedValues()[1].address;
  DATA_UpdateSavedValues(&at, 4, bytes);
  EXPECT_EQ(DATA_SavedValues()[1].data[0], 0x99);
  EXPECT_EQ(DATA_SavedValues()[0].data[0], 0x99);
}

TEST_F(SequenceTest, TheTimerPeriodLiesBetweenOneMillisecondAndTenSeconds) {
  EXPECT_EQ(Run("Data.TIMER.Time 500.us"), "##cbf_valtoosmall");
  EXPECT_EQ(Run("Data.TIMER.Time 10.s"), "");
  EXPECT_EQ(Run("Data.TIMER.Time 10.001s"), "##cbf_valtoolarge");
}

}  // namespace
