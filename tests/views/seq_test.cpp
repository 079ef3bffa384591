// The target access sequences: parsing their steps and conditions, and
// their runs around the target's starts and stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "core/host/bytes.h"
#include "cpu/mmu.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "tests/support/run_fixture.h"
#include "tests/support/element_layout.h"
#include "views/dataseq.h"
#include "views/datawin.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winelem.h"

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

// Only the PROLOG's RESet, SEQuence and CONDition forget the saved values.
TEST_F(SequenceTest, OnlyThePrologCommandsEmptyTheSavedValues) {
  struct Case {
    const char* line;
    bool empties;
  };
  const Case cases[] = {
      {"Data.PROLOG.RESet", true},
      {"Data.PROLOG.SEQuence SET D:0x100 %Byte 1", true},
      {"Data.PROLOG.CONDition (D.B(D:0x20)&0x3)==0x2", true},
      {"Data.EPILOG.RESet", false},
      {"Data.EPILOG.SEQuence SET D:0x100 %Byte 1", false},
      {"Data.EPILOG.CONDition (D.B(D:0x20)&0x3)==0x2", false},
      {"Data.SOFTPROLOG.RESet", false},
      {"Data.STARTUP.SEQuence SET D:0x100 %Byte 1", false},
      {"Data.SOFTEPILOG.CONDition (D.B(D:0x20)&0x3)==0x2", false},
  };
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Data.EPILOG.RESet"), "");
    ASSERT_EQ(Run("Data.EPILOG.SEQ GETS D:0x80 %Long"), "");
    ASSERT_EQ(Run("Data.EPILOG.ON"), "");
    GoAndStop();
    ASSERT_EQ(DATA_SavedValues().size(), 1u) << c.line;
    ASSERT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(DATA_SavedValues().empty(), c.empties) << c.line;
    // Emptied, the old entry is no longer found by the writes it follows.
    const AddressValue at{0x80, 0};
    DATA_UpdateSavedValues(&at, 4, bytes);
  }
  // The step keywords: no long form, no help key, the kind as value.
  const char* names[] = {"SET", "SETI", "SETS", "GETS"};
  for (int i = 0; i < 4; ++i) {
    const CommandEntry& row = DATA_StepKeywordTable[i];
    EXPECT_STREQ(row.shortName, names[i]);
    EXPECT_EQ(row.longName, nullptr);
    EXPECT_EQ(row.helpKey, nullptr);
    EXPECT_EQ(row.value, static_cast<std::uintptr_t>(i + 1));
    EXPECT_EQ(DATA_SetStepKind(row.value), i + 1);
  }
  EXPECT_EQ(DATA_StepKeywordTable[4].flags, 0u);
}

TEST_F(SequenceTest, TheTimerPeriodLiesBetweenOneMillisecondAndTenSeconds) {
  EXPECT_EQ(Run("Data.TIMER.Time 500.us"), "##cbf_valtoosmall");
  EXPECT_EQ(Run("Data.TIMER.Time 10.s"), "");
  EXPECT_EQ(Run("Data.TIMER.Time 10.001s"), "##cbf_valtoolarge");
}


// ---- Download to debug hardware that runs sequences itself ----------------------------------

// The debug hardware behind the queue to the second controller runs the
// sequences it is sent; every message 59 is kept as it went out.
class SequenceDownloadTest : public SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    directLink_ = EMU_ModeFlags();
    Hardware(0x20);
  }
  void Hardware(std::uint32_t flags) {
    EMU_SelectMessageEntry(flags);
    target_.onMessage = [this](EmuMessage& m) {
      if (m.Code() == 58) pollSpeed_ = m.bytes[31];
      if (m.Code() != 59) return;
      if (m.Sub() & 0x80) {
        StoreU32LE(m.Payload(), stateCount_);
        m.Payload()[4] = stateStatus_;
        m.SetReplyLength(stateReplyLength_);
        return;
      }
      const std::size_t length = m.Sub() <= 1 && simpleTimer_ ? 44 : 176 + 40u * m.bytes[16];
      sent_.emplace_back(m.bytes, m.bytes + length);
    };
  }
  // The last download message (empty when none went out).
  const std::vector<std::uint8_t>& Last() const {
    static const std::vector<std::uint8_t> none;
    return sent_.empty() ? none : sent_.back();
  }
  static std::uint32_t U32(const std::vector<std::uint8_t>& m, std::size_t at) { return LoadU32LE(m.data() + at); }

  std::vector<std::vector<std::uint8_t>> sent_;
  int pollSpeed_ = -1;  // the run-time polling byte last sent
  std::uint32_t directLink_ = 0;  // the mode of the plain debug link
  bool simpleTimer_ = false;
  std::uint32_t stateCount_ = 0;
  std::uint8_t stateStatus_ = 0;
  std::uint16_t stateReplyLength_ = 5;
};

// Each RunTime window asks for the run-time polling; the request lives while
// any of them is open.
TEST_F(SequenceDownloadTest, RunTimeWindowsKeepThePollingWhileAnyIsOpen) {
  const int before = WIN_Count();
  ASSERT_EQ(Run("RunTime"), "");
  EXPECT_EQ(RT_WindowCount(), 1);
  EXPECT_EQ(pollSpeed_, 1);
  ASSERT_EQ(Run("RunTime.state"), "");
  EXPECT_EQ(RT_WindowCount(), 2);
  // The same command again brings its window to the front: no new window.
  ASSERT_EQ(Run("RunTime"), "");
  EXPECT_EQ(RT_WindowCount(), 2);
  EXPECT_EQ(WIN_Count(), before + 2);
  EXPECT_EQ(Run("RunTime.state 1"), "##cbf_nomorearg");
  EXPECT_EQ(RT_WindowCount(), 2);
  std::vector<WindowRecord*> windows;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WIN_At(i)->close == &RT_WindowClosed) windows.push_back(WIN_At(i));
  ASSERT_EQ(windows.size(), 2u);
  pollSpeed_ = -1;
  WIN_Close(*windows[0]);
  EXPECT_EQ(RT_WindowCount(), 1);
  EXPECT_EQ(pollSpeed_, 1);
  WIN_Close(*windows[1]);
  EXPECT_EQ(RT_WindowCount(), 0);
  EXPECT_EQ(pollSpeed_, 0);
  ASSERT_EQ(Run("RunTime.VIEW"), "");
  EXPECT_EQ(RT_WindowCount(), 1);
  EXPECT_EQ(pollSpeed_, 1);
}

TEST_F(SequenceDownloadTest, AChangedSequenceIsDownloadedWithItsConditionAndSteps) {
  ASSERT_EQ(Run("Data.PROLOG.SEQ SET D:0x100 %Byte 0x12 SETI D:0x104 %Word 0x1234 0x2 GETS D:0x200"), "");
  ASSERT_EQ(Run("Data.PROLOG.COND (D.W(D:0x10)&0xFF00)<>0x1200"), "");
  const std::size_t before = sent_.size();
  ASSERT_EQ(Run("Data.PROLOG.ON"), "");
  ASSERT_EQ(sent_.size(), before + 1);
  const std::vector<std::uint8_t>& m = Last();
  ASSERT_EQ(m.size(), 176u + 3 * 40);
  EXPECT_EQ(m[8], 59);
  EXPECT_EQ(m[9], 2);    // PROLOG
  EXPECT_EQ(m[16], 3);   // steps
  EXPECT_EQ(m[17], 1);   // error stop
  EXPECT_EQ(LoadU64LE(m.data() + 24), 1000ull * 12800000ull);  // the TIMER period rides along
  EXPECT_EQ(m[144], 2);  // condition width
  EXPECT_EQ(m[145], 0);  // run when different
  const SequenceRecord& r = Seq(SequenceKind::Prolog);
  EXPECT_EQ(U32(m, 148), r.conditionAddress.access);
  EXPECT_EQ(U32(m, 152), 0x10u);
  EXPECT_EQ(U32(m, 160), 0xFF00u);
  EXPECT_EQ(U32(m, 168), 0x1200u);
  // step 1: SETI of a halfword with its increment, in target byte order
  const std::uint8_t* step = m.data() + 176 + 40;
  EXPECT_EQ(step[0], 2);
  EXPECT_EQ(step[1], 2);
  EXPECT_EQ(step[2], 0);
  EXPECT_EQ(LoadU32LE(step + 4), r.steps[1].address.access);
  EXPECT_EQ(LoadU32LE(step + 8), 0x104u);
  EXPECT_EQ(LoadU16LE(step + 16), 0x1234);
  EXPECT_EQ(LoadU16LE(step + 32), 2);
  EXPECT_EQ(m[176 + 80], 4);  // GETS
  EXPECT_EQ(r.inHardware, 1u);
  // The hardware runs it now: the host does not.
  EXPECT_EQ(DATA_RunPrologSequence(), 0);
  EXPECT_EQ(target_.memory[0x100], 0);
  EXPECT_EQ(Seq(SequenceKind::Prolog).runCount, 0u);

  // OFF sends the sequence with zero steps and no condition.
  ASSERT_EQ(Run("Data.PROLOG.OFF"), "");
  ASSERT_EQ(Last().size(), 176u);
  EXPECT_EQ(Last()[16], 0);
  EXPECT_EQ(Last()[144], 0);
}

TEST_F(SequenceDownloadTest, AnAddressThatDoesNotTranslateAbandonsTheDownload) {
  ASSERT_EQ(Run("Data.STARTUP.SEQ SET D:0x40 %Byte 1"), "");
  MMU_State().translationOn = true;
  ASSERT_EQ(Run("Data.STARTUP.ON"), "");  // translation on, the address maps to itself
  EXPECT_EQ(U32(Last(), 176 + 8), 0x40u);
  MMU_State().protection = true;  // ... and now it maps to nothing
  sent_.clear();
  EXPECT_EQ(Run("Data.STARTUP.SEQ SET D:0x44 %Byte 1"), "#emu_errnotrans");
  EXPECT_TRUE(sent_.empty());
}

TEST_F(SequenceDownloadTest, TheEpilogReachesTheHardwareWithThePollingSettings) {
  ASSERT_EQ(Run("Data.EPILOG.SEQ SET D:0x40 %Byte 1"), "");
  ASSERT_EQ(Run("Data.EPILOG.COND (D.B(D:0x20)&0x3)==0x2"), "");
  EXPECT_EQ(pollSpeed_, 0);
  target_.sent.clear();
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  const std::vector<std::uint8_t> codes = target_.Codes();
  const auto at59 = std::find(codes.begin(), codes.end(), 59);
  ASSERT_NE(at59, codes.end());
  EXPECT_NE(std::find(at59, codes.end(), 58), codes.end());  // polling settings after the download
  EXPECT_EQ(DATA_EpilogRunsInHardware(), 1);
  EXPECT_EQ(pollSpeed_, 1);  // the hardware watches the stop for the EPILOG
  EXPECT_EQ(Last()[9], 3);
  // RESet sends an empty EPILOG: zero steps, no condition, no error stop.
  ASSERT_EQ(Run("Data.EPILOG.RESet"), "");
  EXPECT_EQ(Last()[9], 3);
  EXPECT_EQ(Last()[16], 0);
  EXPECT_EQ(Last()[17], 0);
  EXPECT_EQ(Last()[144], 0);
  EXPECT_EQ(DATA_EpilogRunsInHardware(), 0);
  EXPECT_EQ(pollSpeed_, 0);
}

TEST_F(SequenceDownloadTest, TheHostKeepsSequencesTheHardwareMustNotRun) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::uint32_t hostOnly;
    bool targetCode;
  };
  const Case cases[] = {
      {"hardware without sequences", 0, 0, false},
      {"sequences kept on the host", 0x20, 1, false},
      {"target code to run", 0x20, 0, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Data.STARTUP.RESet"), "");
    Hardware(c.flags ? c.flags : directLink_);
    EMU_SetSequenceHostOnly(c.hostOnly);
    sent_.clear();
    ASSERT_EQ(Run("Data.STARTUP.SEQ SET D:0x40 %Byte 0x5A"), "") << c.what;
    if (c.targetCode) {
      ASSERT_EQ(Run("Data.STARTUP.RESet"), "");
      ASSERT_EQ(Run("Data.PROLOG.SEQ SET D:0x40 %Byte 0x5A"), "");
      ASSERT_EQ(Run("Data.PROLOG.TARGET 0x1000--0x13FF"), "") << c.what;
      EXPECT_EQ(Seq(SequenceKind::Prolog).inHardware, 0u) << c.what;
      sent_.clear();
      ASSERT_EQ(Run("Data.PROLOG.ON"), "");
      EXPECT_TRUE(sent_.empty()) << c.what;
      EXPECT_EQ(Seq(SequenceKind::Prolog).inHardware, 0u) << c.what;
      ASSERT_EQ(Run("Data.PROLOG.RESet"), "");
      continue;
    }
    ASSERT_EQ(Run("Data.STARTUP.ON"), "");
    EXPECT_TRUE(sent_.empty()) << c.what;
    EXPECT_EQ(Seq(SequenceKind::Startup).inHardware, 0u) << c.what;
    target_.memory[0x40] = 0;
    DATA_RunStartupSequence();
    EXPECT_EQ(target_.memory[0x40], 0x5A) << c.what;
  }
  // On a JTAG chain shared with other debuggers.
  Hardware(0x20);
  EMU_SetSequenceHostOnly(0);
  EMU_SystemConfig().sharedPort = true;
  sent_.clear();
  ASSERT_EQ(Run("Data.STARTUP.OFF"), "");
  EXPECT_TRUE(sent_.empty());
  EMU_SystemConfig().sharedPort = false;
}

TEST_F(SequenceDownloadTest, ATimerOfOneByteGoesInTheSimpleFormWhereTheHardwareOffersIt) {
  Hardware(0x420);
  simpleTimer_ = true;
  ASSERT_EQ(Run("Data.TIMER.SEQ SETI D:0x40 %Byte 0x7 0x3"), "");
  ASSERT_EQ(Run("Data.TIMER.Time 250.ms"), "");
  ASSERT_EQ(Run("Data.TIMER.ON"), "");
  const std::vector<std::uint8_t>& m = Last();
  ASSERT_EQ(m.size(), 44u);
  EXPECT_EQ(m[9], 1);  // ON
  EXPECT_EQ(U32(m, 16), 0x40u);
  EXPECT_EQ(U32(m, 20), Seq(SequenceKind::Timer).steps[0].address.access);
  EXPECT_EQ(U32(m, 32), 3u);
  EXPECT_EQ(U32(m, 36), 250u);
  EXPECT_EQ(U32(m, 40), 7u);
  EXPECT_EQ(Seq(SequenceKind::Timer).inHardware, 2u);
  ASSERT_EQ(Run("Data.TIMER.OFF"), "");
  EXPECT_EQ(Last()[9], 0);
  // A condition needs the general form.
  simpleTimer_ = false;
  ASSERT_EQ(Run("Data.TIMER.ON"), "");
  ASSERT_EQ(Run("Data.TIMER.COND (D.B(D:0x20)&0x3)==0x2"), "");
  EXPECT_EQ(Last().size(), 176u + 40);
  EXPECT_EQ(Last()[9], 1);
  EXPECT_EQ(Last()[144], 1);
  EXPECT_EQ(Seq(SequenceKind::Timer).inHardware, 1u);
}

TEST_F(SequenceDownloadTest, TheStateQueryReadsCountAndErrorOfADownloadedSequence) {
  ASSERT_EQ(Run("Data.TIMER.SEQ SET D:0x40 %Word 0x1"), "");
  ASSERT_EQ(Run("Data.TIMER.ON"), "");
  SequenceRecord* r = DATA_Sequence(SequenceKind::Timer);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->inHardware, 1u);
  struct Case {
    std::uint32_t count;
    std::uint8_t status;
    std::uint16_t replyLength;
    int state;
    std::uint32_t errorCode;
    const char* shown;
  };
  const Case cases[] = {
      {12, 1, 5, 1, 0, "12."},    // running without an error
      {13, 0, 4, 1, 0, "13."},    // a short reply carries no status
      {14, 7, 5, 2, 7, "14.!"},   // the hardware stopped it
  };
  for (const Case& c : cases) {
    stateCount_ = c.count;
    stateStatus_ = c.status;
    stateReplyLength_ = c.replyLength;
    EXPECT_EQ(DATA_QuerySequenceState(r, 1), c.state) << c.count;
    EXPECT_EQ(r->runCount, c.count);
    EXPECT_EQ(r->errorCode, c.errorCode) << c.count;
    EXPECT_EQ(DATA_FormatSequenceStatus(SequenceKind::Timer), c.shown);
  }
  const std::vector<RunSent> queries = target_.Sent(59);
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.back().sub, 0x81);
  EXPECT_EQ(queries.back().lengthWord & 0xFFFF, 16u);
  // Without error stop the error shows as such; ON sends it again.
  ASSERT_EQ(Run("Data.TIMER.ERRORSTOP OFF"), "");
  r->errorCode = 7;
  EXPECT_EQ(DATA_FormatSequenceStatus(SequenceKind::Timer), "stopped error");
  EXPECT_EQ(Last()[17], 0);
}

TEST_F(SequenceDownloadTest, TheStateWindowAsksTheHardwareBeforeEveryRedraw) {
  ASSERT_EQ(Run("Data.PROLOG.SEQ SET D:0x40 %Byte 1"), "");
  ASSERT_EQ(Run("Data.PROLOG.ON"), "");
  ASSERT_NE(DATA_OpenSequenceWindow(SequenceKind::Prolog), nullptr);
  stateCount_ = 5;
  stateStatus_ = 9;
  target_.sent.clear();
  WIN_DrawPass();
  const std::vector<RunSent> queries = target_.Sent(59);
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.back().sub, 0x82);
  EXPECT_EQ(DATA_SequenceMirror(SequenceKind::Prolog), 2);  // stopped by the hardware
  EXPECT_EQ(DATA_FormatSequenceStatus(SequenceKind::Prolog), "5.!");
  // ON sends it again and the window shows it switched on.
  ASSERT_EQ(Run("Data.PROLOG.ON"), "");
  stateStatus_ = 0;
  WIN_DrawPass();
  EXPECT_EQ(DATA_SequenceMirror(SequenceKind::Prolog), 1);
}

// ---- The state windows ----------------------------------------------------------------------------

class SequenceWindowTest : public SequenceTest {
 protected:
  // The nth element of the window whose label is the text, or whose number
  // is the field (text null).
  static const ElementEntry* Element(SequenceKind kind, const char* label, int kindOfElement = -1, int nth = 0) {
    for (const ElementEntry* e = DATA_SequenceWindowElements(kind); e->enable; ++e) {
      if (kindOfElement >= 0 && e->kind != static_cast<std::uint32_t>(kindOfElement)) continue;
      if (label && std::string(WIN_ElementLabel(*e)) != label) continue;
      if (nth-- == 0) return e;
    }
    return nullptr;
  }
  // The editable fields, top to bottom.
  static const ElementEntry* Field(SequenceKind kind, int nth) { return Element(kind, nullptr, 5, nth); }
  static std::string Shown(const ElementEntry* e) {
    EXPECT_NE(e, nullptr);
    return e ? WIN_ElementValueText(*e, 4200, nullptr, false) : std::string();
  }
  static std::string CommandOf(const ElementEntry* e, const char* text = "") {
    EXPECT_NE(e, nullptr);
    bool run = false;
    return e ? WIN_BuildElementCommand(*e, text, &run) : std::string();
  }
};

TEST_F(SequenceWindowTest, TheGroupNameAloneOpensTheStateWindow) {
  const int before = WIN_Count();
  ASSERT_EQ(Run("Data.PROLOG"), "");
  EXPECT_EQ(WIN_Count(), before + 1);
  ASSERT_EQ(Run("Data.SOFTEPILOG.state"), "");
  EXPECT_EQ(WIN_Count(), before + 2);
  EXPECT_EQ(Run("Data.TIMER.state 1"), "##cbf_nomorearg");
}

TEST_F(SequenceWindowTest, TheFieldsShowTheSequenceAndTurnEditsIntoItsCommands) {
  ASSERT_EQ(Run("Data.PROLOG.SEQ SET D:0x100 %Byte 0x12 GETS D:0x200 %Long"), "");
  ASSERT_EQ(Run("Data.PROLOG.COND (D.L(D:0x4000)&0x1)==0x1"), "");
  ASSERT_EQ(Run("Data.PROLOG.TARGET 0x1000--0x13FF"), "");
  const SequenceKind k = SequenceKind::Prolog;
  // Switch: the radio buttons follow the state and run ON and OFF.
  const ElementEntry* off = Element(k, "OFF");
  const ElementEntry* on = Element(k, "ON");
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(WIN_ElementState(*off) & 1, 1);
  EXPECT_EQ(CommandOf(on), "D.PROLOG.ON");
  ASSERT_EQ(Run(CommandOf(on)), "");
  EXPECT_EQ(WIN_ElementState(*on) & 1, 1);
  EXPECT_EQ(WIN_ElementState(*off) & 1, 0);
  // Count, condition, steps (one per line) and target code.
  EXPECT_EQ(Shown(Element(k, nullptr, 11)), "0.");
  EXPECT_EQ(Shown(Field(k, 0)), "(D.L(D:0x4000)&0x1)==0x1");
  EXPECT_EQ(Shown(Field(k, 1)), "SET D:0x100 %Byte 0x12\nGETS D:0x200 %Long");
  EXPECT_NE(Shown(Field(k, 2)).find("--"), std::string::npos);
  EXPECT_NE(Shown(Field(k, 2)).find(' '), std::string::npos);
  EXPECT_NE(Element(k, "  prolog"), nullptr);
  EXPECT_NE(Element(k, "  count"), nullptr);
  EXPECT_NE(Element(k, "   CONDition"), nullptr);
  // Edits become commands; the steps' lines are joined with blanks.
  EXPECT_EQ(CommandOf(Field(k, 0), "(D.B(D:0x20)&0x3)==0x2"), "D.PROLOG.COND (D.B(D:0x20)&0x3)==0x2");
  const std::string seq = CommandOf(Field(k, 1), "SET D:0x10 %Byte 1\nGETS D:0x20");
  EXPECT_EQ(seq, "D.PROLOG.SEQ SET D:0x10 %Byte 1 GETS D:0x20");
  ASSERT_EQ(Run(seq), "");
  EXPECT_EQ(Seq(k).steps.size(), 2u);
  EXPECT_EQ(CommandOf(Field(k, 2), ""), "D.PROLOG.TARGET ");
  // Only PROLOG, EPILOG and TIMER have target code; only TIMER a period.
  EXPECT_EQ(Field(SequenceKind::Startup, 2), nullptr);
  const ElementEntry* period = Field(SequenceKind::Timer, 0);
  EXPECT_EQ(CommandOf(period, "250.ms"), "D.TIMER.T 250.ms");
  ASSERT_EQ(Run(CommandOf(period, "250.ms")), "");
  EXPECT_NE(Shown(period).find("250"), std::string::npos);
}

TEST_F(SequenceWindowTest, AfterAFailingStepTheCountShowsTheError) {
  ASSERT_EQ(Run("Data.EPILOG.SEQ SET D:0x40 %Byte 1"), "");
  ASSERT_EQ(Run("Data.EPILOG.ON"), "");
  target_.status[11] = 16;
  GoAndStop();
  target_.status.erase(11);
  EXPECT_EQ(Shown(Element(SequenceKind::Epilog, nullptr, 11)), "1.!");
  // A sequence that was never defined shows nothing.
  EXPECT_EQ(Shown(Element(SequenceKind::Startup, nullptr, 11)), "");
}

TEST_F(SequenceTest, HostOnlySequencesRunByTheirSwitch) {
  ASSERT_EQ(Run("Data.SOFTPROLOG.SEQ SET D:0x40 %Byte 0x11"), "");
  EXPECT_EQ(DATA_SequenceMirror(SequenceKind::SoftProlog), 0);
  DATA_RunSoftPrologSequence();
  EXPECT_EQ(target_.memory[0x40], 0);
  ASSERT_EQ(Run("Data.SOFTPROLOG.ON"), "");
  EXPECT_EQ(DATA_SequenceMirror(SequenceKind::SoftProlog), 1);
  DATA_RunSoftPrologSequence();
  EXPECT_EQ(target_.memory[0x40], 0x11);
  ASSERT_EQ(Run("Data.SOFTPROLOG.RESet"), "");
  EXPECT_EQ(DATA_SequenceMirror(SequenceKind::SoftProlog), 0);
}

}  // namespace

namespace {

TEST(SequenceWindowLayout, ControlsLieApartInEveryStateWindow) {
  for (int k = 0; k < static_cast<int>(SequenceKind::Count); ++k)
    ExpectControlsApart(DATA_SequenceWindowElements(static_cast<SequenceKind>(k)), 0xFFFFFFFFu, 61,
                        "sequence window " + std::to_string(k));
}

}  // namespace
