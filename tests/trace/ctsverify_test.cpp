// The verification of context tracking: the warnings of the replay (counted
// always, shown and stopping only during Go.TillWarning), the texts of the
// bus data mismatches in both byte orders, the page fill from each memory
// source with its failure warning, and the read hooks over filled pages.
// The violation texts of the read check and the data watch entries are
// tested with the write check in ctscheck_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "cpu/niossim.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "emu/map.h"
#include "tests/support/run_fixture.h"
#include "tests/trace/cts_fixture.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"

namespace {

// Both ranges lie in the same page of the model, so a single fill meets plain bytes and constant
// bytes. Offset 4 stands for the plain ones in the tests and offset 0x14 for the constant ones.
constexpr std::uint32_t kPage = 0x2000;   // plain bytes 0x2000..0x200F
constexpr std::uint32_t kConst = 0x2010;  // constant bytes 0x2010..0x201F

// Each test starts with an open analysis, a fresh engine state and an empty read cache. The tests
// choose the memory sources with Sources, run a report or a read, and then compare the message
// line, the warning count and the number of target reads.
class CtsVerifyTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    CtsMapTestRange(kConst, kConst + 0xF, kMapConst);
    CtsOpenTestAnalysis(object_, 4096);
    CTS_ContextNumber = -1;
    CTS_Engine() = CtsEngine{};
    // A page remembered from an earlier test would answer reads without going through the page
    // state that these tests set up.
    CTS_FreeReadCache();
    EMU_CoreState().targetLittleEndian = 1;
    WIN_ClearMessageLine();
    // Each byte tells its own offset: 0xA4 comes from offset 4 and 0xB4 from offset 0x14, so a
    // byte taken from the wrong place shows in the value.
    for (std::uint32_t i = 0; i < kCtsPageBytes; ++i) target_.memory[kPage + i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  void TearDown() override {
    // The analysis was opened on object_, so it is closed here, while that member still exists.
    // The byte order is set back below because one test switches it.
    CtsCloseTestAnalysis();
    CTS_Engine() = CtsEngine{};
    CTS_FreeReadCache();
    EMU_CoreState().targetLittleEndian = 1;
    RunTest::TearDown();
  }
  static std::string Line() {
    // One byte more than the line has cells, for the terminating zero.
    char text[kMessageCells + 1];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  static std::uint32_t Warnings() { return CTS_CurrentContext().counters.warnings; }
  // Valid only while the analysis is open, as the cell is dereferenced without a check.
  static CtsAnalysis& Analysis() { return *CTS_AnalysisCell(); }
  static void Sources(bool vm, bool memory, bool constant) {
    Analysis().useVm = vm;
    Analysis().useMemory = memory;
    Analysis().useConst = constant;
  }
  static CtsPage* Page(std::uint32_t address) { return CTS_GetPage(address, address, true); }
  // Counts the requests of type 10 sent to the target, the type whose status the failed read test
  // sets. Tests compare it before and after a step to show that a page was not read again.
  std::size_t TargetReads() const { return target_.Sent(10).size(); }

  TraceSource object_;
};

// ---- Warnings -------------------------------------------------------------------------------------

TEST_F(CtsVerifyTest, WarningsAlwaysCountButOnlyGoTillWarningShowsThemAndStops) {
  struct Case {
    const char* name;
    std::int32_t activeStopCount;
    std::int32_t context;
    bool shown;
  } const cases[] = {
      {"no search", 0, -1, false},
      {"Go.TillViolation", kCtsCheckViolation, -1, false},
      {"a Go with ranges", 3, -1, false},
      {"Go.TillWarning", kCtsCheckWarning, -1, true},
      {"Go.TillWarning while a checkpoint is built", kCtsCheckWarning, 2, true},
      {"Go.TillWarning in a temporary context", kCtsCheckWarning, -2, false},
  };
  for (const Case& c : cases) {
    CTS_CurrentContext().counters.warnings = 0;
    CTS_Engine().activeStopCount = c.activeStopCount;
    // The record number stands above the low 16 bits. The message shows 42, and the 5 below it
    // must not appear.
    CTS_Engine().lastProcessedPosition = std::int64_t{42} << 16 | 5;
    CTS_ContextNumber = c.context;
    WIN_ClearMessageLine();
    CTS_Engine().stopFlag = 0;
    CTS_ReportMismatch("wrong register value", 0x1234, 0xABCDEF01);
    EXPECT_EQ(Warnings(), 1u) << c.name;
    EXPECT_EQ(Line(), c.shown ? "at 42: wrong register value 0x00001234 (expected:0xabcdef01)" : "") << c.name;
    EXPECT_EQ(CTS_Engine().stopFlag, c.shown ? 1 : 0) << c.name;
    // The line and the stop flag are cleared between the two reports, so that the second is judged
    // on its own. The counter is left alone and has to reach 2.
    WIN_ClearMessageLine();
    CTS_Engine().stopFlag = 0;
    CTS_ReportWarning("unknown opcode", 0x1000);
    EXPECT_EQ(Warnings(), 2u) << c.name;
    EXPECT_EQ(Line(), c.shown ? "at 42: unknown opcode 0x00001000" : "") << c.name;
    EXPECT_EQ(CTS_Engine().stopFlag, c.shown ? 1 : 0) << c.name;
  }
}

TEST_F(CtsVerifyTest, WithoutAnAnalysisAWarningIsNeitherCountedNorShown) {
  // TearDown closes the analysis once more, so closing has to work when none is open.
  CtsCloseTestAnalysis();
  CTS_Engine().activeStopCount = kCtsCheckWarning;
  CTS_ReportMismatch("wrong register value", 1, 2);
  CTS_ReportWarning("unknown opcode", 3);
  EXPECT_EQ(Warnings(), 0u);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(CTS_Engine().stopFlag, 0);
}

TEST_F(CtsVerifyTest, ABusMismatchNamesDirectionAndSizeAndComposesBothValuesInTargetOrder) {
  struct Case {
    // -1 stands for a read and -2 for a write.
    int direction;
    std::vector<std::uint8_t> recorded;
    std::vector<std::uint8_t> previous;
    bool little;
    const char* line;
  } const cases[] = {
      {-1, {0x12}, {0x34}, true, "at 7: bus read byte not as expected 0x00000012 (expected:0x00000034)"},
      {-1, {0x12, 0x34}, {0x56, 0x78}, true, "at 7: bus read word not as expected 0x00003412 (expected:0x00007856)"},
      {-1, {0x12, 0x34}, {0x56, 0x78}, false, "at 7: bus read word not as expected 0x00001234 (expected:0x00005678)"},
      {-2, {1, 2, 3, 4}, {5, 6, 7, 8}, true, "at 7: bus write long not as expected 0x04030201 (expected:0x08070605)"},
      {-2, {1, 2, 3, 4}, {5, 6, 7, 8}, false, "at 7: bus write long not as expected 0x01020304 (expected:0x05060708)"},
      // Three bytes have no size word: two blanks stand between the words.
      {-1, {1, 2, 3}, {4, 5, 6}, true, "at 7: bus read  not as expected 0x00030201 (expected:0x00060504)"},
      {-2, {1, 2, 3}, {4, 5, 6}, false, "at 7: bus write  not as expected 0x00010203 (expected:0x00040506)"},
  };
  CTS_Engine().activeStopCount = kCtsCheckWarning;
  CTS_Engine().lastProcessedPosition = std::int64_t{7} << 16;
  for (const Case& c : cases) {
    // The byte order decides which recorded byte comes lowest: 1, 2, 3, 4 give 0x04030201 on a
    // little endian target and 0x01020304 on a big endian one. Shorter data is padded with zeros
    // at the top.
    EMU_CoreState().targetLittleEndian = c.little ? 1 : 0;
    WIN_ClearMessageLine();
    // The counter runs on through the cases, so each one is checked against its own start value.
    const std::uint32_t before = Warnings();
    CTS_ReportBusMismatch(c.direction, c.recorded.data(), c.previous.data(),
                          static_cast<std::uint32_t>(c.recorded.size()));
    EXPECT_EQ(Line(), c.line);
    EXPECT_EQ(Warnings(), before + 1) << c.line;
  }
  EXPECT_STREQ(CTS_BusMismatchText(-1, 8), "bus read  not as expected");
}

TEST_F(CtsVerifyTest, TheSimulatorsAddressChecksReportTheTracesAddressAgainstTheModels) {
  // The simulator reaches the report only through this pointer, so the test calls it the same way.
  // The trace's address comes first and the model's is printed as the expected one.
  const auto report = NIOSSIM_Globals().hooks.reportMismatch;
  ASSERT_NE(report, nullptr);
  CTS_Engine().activeStopCount = kCtsCheckWarning;
  CTS_Engine().lastProcessedPosition = std::int64_t{3} << 16;
  report("unexpected load address", 0x1000, 0x1004);
  EXPECT_EQ(Warnings(), 1u);
  EXPECT_EQ(Line(), "at 3: unexpected load address 0x00001000 (expected:0x00001004)");
}

// ---- Page fill ------------------------------------------------------------------------------------

TEST_F(CtsVerifyTest, APageIsFilledFromItsSourceAndTheBytesTheModelKnowsKeepTheirValues) {
  constexpr std::uint8_t kVmByte = 0x5A;
  constexpr CtsByteState kKnown = kCtsValid | kCtsWritten;
  struct Case {
    const char* name;
    bool vm, memory, constant;
    bool vmPage;
    // The results of a plain and of a constant byte: state and data (-1: not
    // set by the fill).
    CtsByteState plainState;
    // An int, so that -1 lies outside the values a byte can have.
    int plainData;
    CtsByteState constState;
    int constData;
  } const cases[] = {
      {"no source", false, false, false, false, kCtsUndefined, -1, kCtsConst | kCtsUndefined, -1},
      {"UseVM without a VM page", true, false, false, false, kCtsUndefined, -1, kCtsConst | kCtsUndefined, -1},
      {"UseVM", true, false, false, true, kCtsValid, kVmByte, kCtsConst | kCtsValid, kVmByte},
      {"UseMemory", false, true, false, false, kCtsValid, 0xA4, kCtsConst | kCtsValid, 0xB4},
      {"UseMemory over a VM page", true, true, false, true, kCtsValid, kVmByte, kCtsConst | kCtsValid, kVmByte},
      {"UseConst", false, false, true, false, kCtsUndefined, -1, kCtsConst | kCtsValid, 0xB4},
      {"UseMemory and UseConst", false, true, true, false, kCtsValid, 0xA4, kCtsConst | kCtsValid, 0xB4},
  };
  for (const Case& c : cases) {
    // The context, the read cache and the VM all have to be emptied, or bytes filled in one case
    // would count as known in the next.
    CTS_ClearCurrentContext();
    CTS_FreeReadCache();
    VM_Free();
    if (c.vmPage) {
      std::uint8_t* vm = VM_GetPageBuffer(kPage, 0, kCtsPageBytes, nullptr, true);
      ASSERT_NE(vm, nullptr);
      std::fill(vm, vm + kCtsPageBytes, kVmByte);
    }
    Sources(c.vm, c.memory, c.constant);
    CtsPage* page = Page(kPage);
    page->state[0] = kKnown;  // written by the replay
    // 0xEE and 0x11 occur in none of the sources, so a fill that overwrote these two bytes would
    // show.
    page->data[0] = 0xEE;
    page->state[1] = kCtsReadOnly;  // volatile
    page->data[1] = 0x11;
    // The address lies inside the page, but the whole page is filled: the constant byte at 0x14 is
    // checked as well.
    CTS_FillPage(page, kPage + 4);
    EXPECT_EQ(page->state[0], kKnown) << c.name;
    EXPECT_EQ(page->data[0], 0xEE) << c.name;
    EXPECT_EQ(page->state[1], kCtsReadOnly) << c.name;
    EXPECT_EQ(page->data[1], 0x11) << c.name;
    EXPECT_EQ(page->state[4], c.plainState) << c.name;
    if (c.plainData >= 0) {
      EXPECT_EQ(page->data[4], c.plainData) << c.name;
    }
    EXPECT_EQ(page->state[0x14], c.constState) << c.name;
    if (c.constData >= 0) {
      EXPECT_EQ(page->data[0x14], c.constData) << c.name;
    }
    // A source that is switched off or has no page is no failure and gives no warning.
    EXPECT_EQ(Warnings(), 0u) << c.name;
  }
  VM_Free();
}

TEST_F(CtsVerifyTest, UseConstReadsTheTargetOnlyForAPageWithConstantBytesNotKnown) {
  Sources(false, false, true);
  CtsPage* page = Page(kPage);
  // The constant bytes are made valid beforehand, so UseConst has nothing left to fetch. The plain
  // bytes still become undefined, although no read took place.
  for (int i = 0x10; i < kCtsPageBytes; ++i) page->state[i] |= kCtsValid;
  CTS_FillPage(page, kPage);
  EXPECT_EQ(TargetReads(), 0u);
  EXPECT_EQ(page->state[4], kCtsUndefined);
}

TEST_F(CtsVerifyTest, AFailedTargetReadIsAWarningAndLeavesTheBytesUndefinedSoThatTheyAreNotReadAgain) {
  Sources(false, true, false);
  target_.status[10] = 2;  // target running
  CTS_Engine().activeStopCount = kCtsCheckWarning;
  CTS_Engine().lastProcessedPosition = std::int64_t{9} << 16;
  std::uint32_t value = 0, known = 0;
  CTS_ReadCheck(kPage + 4, 4, &value, -1, &known);
  EXPECT_EQ(known, 0u);
  EXPECT_EQ(Warnings(), 1u);
  // The warning names the start of the page, 0x2000, and not the address 0x2004 that was read,
  // because the fill works on whole pages.
  EXPECT_EQ(Line(), "at 9: " + std::string(EMU_StatusText(2)) + " 0x00002000");
  EXPECT_EQ(CTS_Engine().stopFlag, 1);
  for (int i = 0; i < kCtsPageBytes; ++i) EXPECT_TRUE(Page(kPage)->state[i] & kCtsUndefined) << i;
  const std::size_t reads = TargetReads();
  EXPECT_GE(reads, 1u);
  // Without this the second read could be answered from the cache. Now it meets the page itself,
  // and the undefined state of its bytes is what prevents another target read and another warning.
  CTS_FreeReadCache();
  CTS_ReadCheck(kPage + 8, 4, &value, -1, &known);
  EXPECT_EQ(TargetReads(), reads);
  EXPECT_EQ(Warnings(), 1u);
}

// Filling a byte makes its value known but does not count as a write by the program, so the first
// read of it is still a violation.
TEST_F(CtsVerifyTest, AReadFilledFromTargetMemoryIsKnownAndStillAReadBeforeWrite) {
  Sources(false, true, false);
  CTS_Engine().activeStopCount = kCtsCheckViolation;
  std::uint32_t value = 0, known = 0;
  CTS_ReadCheck(kPage + 4, 4, &value, -1, &known);
  EXPECT_EQ(value, 0xA7A6A5A4u);
  EXPECT_EQ(known, 0xFFFFFFFFu);
  EXPECT_STREQ(CTS_Engine().violationMessage, kCtsStopReadBeforeWrite);
  EXPECT_EQ(CTS_Engine().violationAddress.offset, kPage + 4);
  // Read once, the bytes are read and the next read is no violation; the
  // page is not read from the target again.
  const std::size_t reads = TargetReads();
  // How many requests a fill takes is left open; only that there was one, and that the next read
  // adds none.
  EXPECT_GE(reads, 1u);
  // Both are cleared by hand, so that a violation of the second read could not be mistaken for the
  // first one.
  CTS_Engine().violationMessage = nullptr;
  CTS_Engine().stopFlag = 0;
  CTS_ReadCheck(kPage + 4, 2, &value, -1, &known);
  EXPECT_EQ(value, 0xA5A4u);
  EXPECT_EQ(CTS_Engine().violationMessage, nullptr);
  EXPECT_EQ(TargetReads(), reads);
}

TEST_F(CtsVerifyTest, TheCachedReadHookReadsAsThePlainOneAndAnswersBySize) {
  Sources(false, true, false);
  std::uint32_t value = 0, known = 0;
  EXPECT_EQ(CTS_ReadCheckCached(kPage, 4, &value, -1, &known), 0);
  EXPECT_EQ(value, 0xA3A2A1A0u);
  EXPECT_EQ(known, 0xFFFFFFFFu);
  EXPECT_EQ(CTS_ReadCheckCached(kPage, 8, &value, -1, &known), 0);
  // A size of 16 is not answered: the hook returns 15 instead of 0 and marks nothing as known. The
  // known mask was all ones after the first read, so the zero has to come from this call or the
  // one before it.
  EXPECT_EQ(CTS_ReadCheckCached(kPage, 16, &value, -1, &known), 15);
  EXPECT_EQ(known, 0u);
}

}  // namespace
