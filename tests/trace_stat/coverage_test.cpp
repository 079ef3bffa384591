// Coverage: the flag rules of the collection, Set and Delete, the ranges of
// equal class, the summaries and counts of the lists, and COVerage.add over
// the flow traces of the QEMU reference recordings (fixtures/stat_O0 and
// stat_O2), checked against fixtures/coverage.py's classification of the
// same executed addresses (fixtures/*.coverage, make_coverage.sh).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu/dis.h"
#include "cpu/discache.h"
#include "emu/emubpmap.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/marks.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowclient.h"
#include "trace/stat/coverage.h"
#include "trace/stat/covlist.h"
#include "views/dislist.h"
#include "core/cbf.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// Checks the coverage table from single flag bytes up to list windows. The first tests feed
// hand-made instructions to a CoverageCollector, which sets flags in 256-byte pages, and then
// build ranges, summary texts and counts from such flags. The command tests share the one global
// table behind COV_Table, so they reset, create or release it before relying on its content. The
// recording tests turn a list of executed addresses into trace records, run COV_AddFromTrace or
// TRACE_WalkFlow over them and compare the result with the expected addresses. The window tests
// open lists by command, draw them and then inspect their state.
constexpr std::uint8_t kCode[8] = {0x3a, 0x88, 0x00, 0x00, 0x3a, 0x88, 0x00, 0x00};

// Builds an instruction whose class comes from the cls argument alone; kCode only supplies a
// non-null code pointer. The jumpedTo argument says that this instruction was reached by a jump,
// which is how the collector learns that the branch before it was taken.
FlowInstruction Insn(std::uint32_t address, std::uint32_t cls = 0, bool jumpedTo = false, std::uint32_t length = 4) {
  FlowInstruction i;
  i.address = AddressValue{address, kAccessProgram};
  i.length = length;
  i.code = kCode;
  i.cls = cls;
  i.discontinuity = jumpedTo ? 0x2000 : 0;
  return i;
}

// A missing page reads as 0, just like a page whose byte is clear, so a test that must tell the
// two apart has to use FindPage or PageCount. The low eight address bits index the page: 0x10FE is
// flag 0xFE of page 0x1000.
std::uint8_t FlagsAt(const CoverageTable& t, std::uint32_t address) {
  const CoveragePage* p = t.FindPage(address, kAccessProgram);
  return p ? p->flags[address & 0xFF] : 0;
}

// ---- Collection rules ------------------------------------------------------------------------

TEST(CoverageCollector, ABranchTakenOnceStaysOnlyTakenAndIsCoveredWhenAlsoNotTaken) {
  CoverageTable t;
  CoverageCollector c(t);
  // beq at 0x100, taken to 0x200.
  ASSERT_TRUE(c.Add(Insn(0x100, kDisFlagBranch)));
  // The direction of a branch is known only when the next instruction arrives. This one was jumped
  // to, so the branch at 0x100 counts as taken and only its not-taken side stays open.
  ASSERT_TRUE(c.Add(Insn(0x200, 0, true)));
  EXPECT_EQ(FlagsAt(t, 0x100), kCovExecuted | kCovFirstByte | kCovCondBranch | kCovNotYetNotTaken);
  EXPECT_EQ(FlagsAt(t, 0x101), kCovExecuted);
  // Again, not taken: nothing pending is left.
  ASSERT_TRUE(c.Add(Insn(0x100, kDisFlagBranch, true)));
  // 0x104 follows without a jump, so the second pass over the branch was not taken. That clears
  // the last pending bit, and the earlier taken result must not be set back to pending by running
  // the branch again.
  ASSERT_TRUE(c.Add(Insn(0x104)));
  EXPECT_EQ(FlagsAt(t, 0x100), kCovExecuted | kCovFirstByte | kCovCondBranch);
  EXPECT_EQ(FlagsAt(t, 0x104), kCovExecuted | kCovFirstByte);
}

// The four bytes run from 0x10FE to 0x1101, two in page 0x1000 and two in page 0x1100. Only the
// first carries kCovFirstByte, so the start of an instruction can be found from the flags even
// when its tail lies in the next page.
TEST(CoverageCollector, AnInstructionAcrossAPageBorderMarksBothPages) {
  CoverageTable t;
  CoverageCollector c(t);
  ASSERT_TRUE(c.Add(Insn(0x10FE)));
  EXPECT_EQ(FlagsAt(t, 0x10FE), kCovExecuted | kCovFirstByte);
  for (std::uint32_t a : {0x10FFu, 0x1100u, 0x1101u}) EXPECT_EQ(FlagsAt(t, a), kCovExecuted) << a;
  EXPECT_EQ(FlagsAt(t, 0x1102), 0);
  EXPECT_EQ(t.PageCount(), 2u);
}

TEST(CoverageCollector, UndefinedCodeBreakpointsAndPseudoInstructionsChangeNothingButResolveTheBranch) {
  // 0xFFFFFFFF is not passed on as a class here. It selects the third case, an instruction with
  // class 0 and a null code pointer.
  for (const std::uint32_t cls : {kDisFlagUndefined, kDisFlagBreak, 0xFFFFFFFFu}) {
    SCOPED_TRACE(cls);
    CoverageTable t;
    CoverageCollector c(t);
    ASSERT_TRUE(c.Add(Insn(0x100, kDisFlagBranch)));
    FlowInstruction next = Insn(0x300, cls == 0xFFFFFFFFu ? 0 : cls, true);
    if (cls == 0xFFFFFFFFu) next.code = nullptr;
    ASSERT_TRUE(c.Add(next));
    EXPECT_EQ(FlagsAt(t, 0x300), 0);
    // The next instruction leaves no flags of its own at 0x300, but its jump still settles the
    // branch before it. If such instructions were skipped entirely, both pending bits would
    // remain.
    EXPECT_EQ(FlagsAt(t, 0x100) & kCovPending, kCovNotYetNotTaken);
  }
}

// A slot with kFlowData alone counts as a read, and kFlowWrite added makes it a write. Data pages
// live in the same table as code pages, and a byte that is only accessed as data gets neither
// kCovExecuted nor kCovFirstByte.
TEST(CoverageCollector, DataAccessesMarkTheBytesReadAndWritten) {
  CoverageTable t;
  CoverageCollector c(t);
  FlowSlot data[3];
  data[0].flags = kFlowData;
  data[0].address = AddressValue{0x2000, kAccessData};
  data[1].flags = kFlowData;
  data[1].address = AddressValue{0x2001, kAccessData};
  data[2].flags = kFlowData | kFlowWrite;
  data[2].address = AddressValue{0x2100, kAccessData};
  FlowInstruction i = Insn(0x100);
  i.data = data;
  i.dataCount = 3;
  ASSERT_TRUE(c.Add(i));
  EXPECT_EQ(FlagsAt(t, 0x2000), kCovRead);
  EXPECT_EQ(FlagsAt(t, 0x2001), kCovRead);
  EXPECT_EQ(FlagsAt(t, 0x2100), kCovWritten);
}

// After a gap the next instruction need not be the successor of the branch. Without the call to
// Gap, the jump to 0x500 would be taken as proof that the branch was taken; with it, both pending
// bits stay set.
TEST(CoverageCollector, AGapForgetsThePendingBranch) {
  CoverageTable t;
  CoverageCollector c(t);
  ASSERT_TRUE(c.Add(Insn(0x100, kDisFlagBranch)));
  c.Gap();
  ASSERT_TRUE(c.Add(Insn(0x500, 0, true)));
  EXPECT_EQ(FlagsAt(t, 0x100) & kCovPending, kCovPending);
}

TEST(CoverageTable, SpacesKeepEqualAddressesApartAndWalkInSpaceOrder) {
  CoverageTable t;
  ASSERT_TRUE(t.Create(true));
  // The higher space is created first on purpose: the walk must still deliver space 1 before
  // 0x102. The different flag values, 1 and 2, show which page came from which space, as both have
  // the same address.
  t.GetPage(0x1200, kCovProgramAccess | 0x0102)->flags[0] = 1;
  t.GetPage(0x1200, kCovProgramAccess | 0x0001)->flags[0] = 2;
  EXPECT_EQ(t.FindPage(0x1200, kCovProgramAccess | 0x0003), nullptr);
  std::vector<std::pair<std::uint32_t, int>> seen;
  t.ForEachPage([&](std::uint32_t space, std::uint32_t address, const CoveragePage& p) {
    EXPECT_EQ(address, 0x1200u);
    seen.emplace_back(space, p.flags[0]);
    return true;
  });
  // The callback gets the bare space number, without the kCovProgramAccess bits that were passed
  // to GetPage.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, int>>{{1, 2}, {0x102, 1}}));
}

// ---- Ranges, summaries and counts ---------------------------------------------------------------

TEST(CoverageRanges, OneExecutedByteGivesThreeRangesAndAnEmptyTableNone) {
  CoverageTable t;
  ASSERT_TRUE(t.Create(false));
  std::vector<CoverageRange> r;
  // A table that exists but holds no page gives no range at all, not one "never executed" range
  // over the whole space.
  ASSERT_TRUE(COV_BuildRanges(t, kCovProgramAccess, r));
  EXPECT_TRUE(r.empty());
  t.GetPage(0x100, 0)->flags[0] = kCovExecuted;
  ASSERT_TRUE(COV_BuildRanges(t, kCovProgramAccess, r));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Start(), 0u);
  EXPECT_EQ(r[0].end, 0x100u);
  EXPECT_STREQ(COV_RangeClassText(r[0].cls), "never executed  ");
  EXPECT_EQ(r[1].Start(), 0x100u);
  EXPECT_EQ(r[1].length, 1u);
  EXPECT_STREQ(COV_RangeClassText(r[1].cls), "ok              ");
  EXPECT_EQ(r[2].Start(), 0x101u);
  // The end is exclusive, so a range that reaches the top of the 32-bit space would end at
  // 0x100000000, which wraps to 0. Code that compares addresses with end has to allow for this.
  EXPECT_EQ(r[2].end, 0u);  // the end of the space
  EXPECT_STREQ(COV_RangeClassText(r[2].cls), "never executed  ");
}

// Only the first byte of the branch at 0x1004 carries the pending bit; 0x1005 to 0x1007 are plain
// executed bytes. The range builder must keep them with their branch, or they would split off as a
// separate "ok" range.
TEST(CoverageRanges, APendingBranchKeepsTheRestOfItsInstructionAndMissingPagesCloseIt) {
  CoverageTable t;
  CoverageCollector c(t);
  ASSERT_TRUE(c.Add(Insn(0x1000)));
  ASSERT_TRUE(c.Add(Insn(0x1004, kDisFlagBranch)));
  ASSERT_TRUE(c.Add(Insn(0x1008)));  // not taken
  // This instruction ends exactly at the page border. The page at 0x1100 does not exist, so the
  // "ok" range has to be closed at 0x10FF and a never executed range opened, although there are no
  // flags to read there.
  ASSERT_TRUE(c.Add(Insn(0x10FC)));  // the last word of the page
  std::vector<CoverageRange> r;
  ASSERT_TRUE(COV_BuildRanges(t, kCovProgramAccess, r));
  std::vector<std::string> got;
  for (const CoverageRange& x : r) {
    std::ostringstream s;
    // Subtracting 1 gives the inclusive end, and for the last range the unsigned 0 - 1 gives
    // ffffffff as wanted.
    s << std::hex << x.Start() << "-" << x.end - 1 << " " << COV_RangeClassText(x.cls);
    got.push_back(s.str());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0-fff never executed  ", "1000-1003 ok              ",
                                           "1004-1007 branch not taken", "1008-100b ok              ",
                                           "100c-10fb never executed  ", "10fc-10ff ok              ",
                                           "1100-ffffffff never executed  "}));
}

// Bit 0x20 changes the wording for the same pending bits: 0x08 alone reads "branch taken", with
// 0x20 it reads "only executed". Executed wins over data access, so 0x01 | 0x40 is "ok" and not
// "read only". The texts are padded to 16 characters, and the comparison includes the blanks.
TEST(CoverageRanges, TheClassTexts) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0x01 | 0x08 | 0x20, "only executed   "}, {0x01 | 0x08, "branch taken    "},
      {0x01 | 0x10 | 0x20, "not executed    "}, {0x01 | 0x10, "branch not taken"},
      {0x01 | 0x40, "ok              "},      {0xC0, "read and write  "},
      {0x40, "read only       "},           {0x80, "write only      "},
      {0x00, "never executed  "},
  };
  for (const auto& [cls, text] : cases) EXPECT_STREQ(COV_RangeClassText(cls), text) << int(cls);
}

// Each case is the flags of one stretch of bytes, folded into one summary. For executed code,
// missing bytes or pending bits decide the text: 0x1F has both pending bits and gives "branches",
// 0x0F only 0x08 and gives "taken". For data, "p-" stands before an access that not all bytes had:
// in {0xC0, 0x40} both bytes were read but only one written, hence "p-wr read".
TEST(CoverageSummary, TheSummaryTextsAndMarks) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
    bool marked;
  };
  const Case cases[] = {
      {{0x03, 0x01, 0x00, 0x00}, "   partial", true},
      {{0x1F, 0x01, 0x01, 0x01}, "  branches", true},
      {{0x17, 0x01, 0x01, 0x01}, " not taken", true},
      {{0x37, 0x01}, "  not exec", true},
      {{0x0F, 0x01, 0x01, 0x01}, "     taken", true},
      {{0x2B, 0x01}, " only exec", true},
      {{0x07, 0x01, 0x03, 0x01}, "        ok", false},
      {{0x43, 0x01}, "   read ok", false},
      {{0x83, 0x01}, "  write ok", false},
      {{0x00, 0x00}, "     never", true},
      {{0xC0, 0xC0}, " readwrite", false},
      {{0x40, 0x40}, "      read", false},
      {{0x80, 0x80}, "     write", false},
      {{0xC0, 0x40}, " p-wr read", false},
      {{0xC0, 0x80}, "p-rd write", false},
      {{0xC0, 0x00}, " p-rd p-wr", false},
      {{0x40, 0x40, 0x00, 0x00}, "    p-read", false},
      {{0x80, 0x00}, "   p-write", false},
  };
  for (const Case& c : cases) {
    CoverageCounts counts;
    counts.Add(c.bytes.data(), c.bytes.size());
    bool marked = false;
    EXPECT_STREQ(COV_SummaryText(counts.summary, &marked), c.text);
    // The mark is set for code that is not fully covered and for bytes never touched. Bytes used
    // only as data are not marked, even when just some of them were accessed.
    EXPECT_EQ(marked, c.marked) << c.text;
  }
}

// Of the 16 bytes, the first and third instruction are ok, 4 + 4 = 8. The four bytes of the
// pending branch and the four never run do not count, though the branch's last three bytes look
// like ordinary executed ones.
TEST(CoverageSummary, OkCountsSkipTheInstructionOfAPendingBranch) {
  // ok instruction, a branch only taken, an ok instruction, 4 bytes never run.
  const std::uint8_t bytes[] = {0x03, 1, 1, 1, 0x0F, 1, 1, 1, 0x03, 1, 1, 1, 0, 0, 0, 0};
  CoverageCounts c;
  // The split after 7 bytes falls inside the branch, which occupies bytes 4 to 7. The counts must
  // remember across calls that they are within a pending instruction; otherwise byte 7 would be
  // counted and ok would be 9.
  c.Add(bytes, 7);
  c.Add(bytes + 7, sizeof bytes - 7);
  EXPECT_EQ(c.bytes, 16u);
  EXPECT_EQ(c.ok, 8u);
  EXPECT_EQ(c.taken, 1u);
  EXPECT_EQ(c.notTaken, 0u);
  EXPECT_STREQ(COV_SummaryText(c.summary), "   partial");
  // The share is in thousandths of a percent: 8 of 16 is 50 percent, or 50000. One in a million
  // would be 0.1 of such a unit, so -1 reports a share that is not zero but too small to show. An
  // empty total gives 0 instead of a division by zero.
  EXPECT_EQ(COV_Share(c.ok, c.bytes), 50000);
  EXPECT_EQ(COV_Share(1, 1000000), -1);
  EXPECT_EQ(COV_Share(0, 0), 0);
}

// ---- Commands ------------------------------------------------------------------------------------

class CoverageCommandTest : public flowref::CacheTest {};

TEST_F(CoverageCommandTest, SetReplacesEveryBitDeleteClearsAndResetWithoutATableCountsNoChange) {
  ASSERT_EQ(Run("Analyzer.COVerage.RESet"), "") << Message();
  const std::uint32_t before = COV_ChangeCount();
  // The first RESet may have released a table left by an earlier test. The second one surely finds
  // none, and must not raise the change count.
  ASSERT_EQ(Run("Analyzer.COVerage.RESet"), "") << Message();
  EXPECT_EQ(COV_ChangeCount(), before);
  EXPECT_FALSE(COV_Table().Exists());
  // Without an argument nothing happens.
  ASSERT_EQ(Run("Analyzer.COVerage.Set"), "") << Message();
  EXPECT_FALSE(COV_Table().Exists());
  COV_Create();
  // Address 0x1010 starts with data flags and lies inside the range set below, which shows that
  // Set overwrites the flags and does not add to them.
  COV_GetPage(0x1000, kCovProgramAccess)->flags[0x10] = kCovRead | kCovWritten;
  // Both ends are included and the range crosses a page border: 0x1008 to 0x1107 is 256 bytes over
  // two pages. The checks look at the last byte inside and the first byte outside on each side.
  ASSERT_EQ(Run("Analyzer.COVerage.Set P:0x1008--0x1107"), "") << Message();
  EXPECT_EQ(COV_Flags(0x1007, kCovProgramAccess), 0);
  EXPECT_EQ(COV_Flags(0x1010, kCovProgramAccess), kCovExecuted);
  EXPECT_EQ(COV_Flags(0x1107, kCovProgramAccess), kCovExecuted);
  EXPECT_EQ(COV_Flags(0x1108, kCovProgramAccess), 0);
  ASSERT_EQ(Run("Analyzer.COVerage.Delete P:0x1100"), "") << Message();
  EXPECT_EQ(COV_Flags(0x1100, kCovProgramAccess), 0);
  EXPECT_EQ(COV_Flags(0x1101, kCovProgramAccess), kCovExecuted);
  ASSERT_EQ(Run("Analyzer.COVerage.Init"), "") << Message();
  EXPECT_FALSE(COV_Table().Exists());
}

TEST_F(CoverageCommandTest, TheCodeListAndTheDumpTakeTheCoverageColumn) {
  COV_Create();
  COV_GetPage(0x10000000, kCovProgramAccess)->flags[0] = kCovExecuted | kCovFirstByte;
  EXPECT_EQ(Run("Data.List 0x10000000 /COVerage"), "") << Message();
  EXPECT_EQ(Run("Data.dump 0x10000000 /COV"), "") << Message();
  WIN_DrawAll(1);
  // The column prints the summary of the bytes it is given.
  const MarksColumn* column = COV_CoverageColumn();
  ASSERT_NE(column, nullptr);
  EXPECT_STREQ(column->title, "  coverage");
  std::uint32_t flags[4] = {};
  // The fetch gives one 32-bit word per byte of memory, holding that byte's flags, and returns 1
  // on success.
  ASSERT_EQ(column->fetch(AddressValue{0x10000000, kCovProgramAccess}, 4, flags, 0), 1);
  EXPECT_EQ(flags[0], static_cast<std::uint32_t>(kCovExecuted | kCovFirstByte));
  EXPECT_EQ(flags[1], 0u);
}

TEST_F(CoverageCommandTest, AddWithoutALoadedTraceIsRefused) {
  EXPECT_EQ(Run("Analyzer.COVerage.add /FILE"), "#ana_notload");
  EXPECT_EQ(Run("Analyzer.COVerage.CHECK /FILE"), "#ana_notload");
  EXPECT_EQ(Run("Analyzer.COVerage.add /FILE /Alpha /DIAG"), "#ana_notload");
  // No trace is loaded here either, yet the unknown option is what gets reported, so the options
  // are judged before the trace is looked for.
  EXPECT_EQ(Run("Analyzer.COVerage.add /FILE /Nothing"), "##cbf_invcomm");
}

// ---- COVerage.add over the QEMU reference recordings ------------------------------------------

struct Expected {
  // Holds the start address of each executed instruction word; the four bytes from there count as
  // executed.
  std::set<std::uint32_t> executed;
  std::map<std::uint32_t, std::string> branches;
};
// Reads lines of a kind, a hexadecimal address and, for a branch, its class. A file that cannot be
// opened gives two empty sets and no error, so callers have to check the sizes.
Expected ReadCoverage(const std::string& recording) {
  Expected e;
  std::ifstream in(statrecording::Path(recording + ".coverage"));
  std::string kind, address, cls;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    words >> kind >> address;
    // Other kinds are skipped before the address is converted, because std::stoul throws on text
    // that is not a number.
    if (kind != "executed" && kind != "branch") continue;
    const auto a = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    if (kind == "executed") e.executed.insert(a);
    if (kind == "branch") words >> cls, e.branches[a] = cls;
  }
  return e;
}

class CoverageRecordingTest : public flowref::CacheTest {
 protected:
  // The code line and disassembly caches are reset after each load, since a test may load two
  // programs one after the other in the same process.
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
};

TEST_F(CoverageRecordingTest, AddGivesTheExecutedBytesInstructionStartsAndBranchClassesOfTheLog) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
    for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
    records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * statrecording::kTick));
    heldtrace::FlowTrace trace(records);
    // The table is global and add accumulates into it, so without this release the second
    // recording would be checked against the flags of both.
    COV_Release();
    ASSERT_EQ(COV_AddFromTrace(trace.cell, {}), 1);
    const Expected want = ReadCoverage(recording);
    // Stops the test if the expected data is missing or nearly empty, before the comparison below
    // is made against nothing.
    ASSERT_GT(want.executed.size(), 100u);
    ASSERT_GT(want.branches.size(), 3u);
    // Every byte of every page the table holds, and the pages hold every
    // executed byte.
    std::size_t executedBytes = 0;
    COV_Table().ForEachPage([&](std::uint32_t, std::uint32_t base, const CoveragePage& page) {
      for (std::uint32_t i = 0; i < kCovPageBytes; ++i) {
        const std::uint32_t a = base + i;
        const std::uint8_t f = page.flags[i];
        // Clearing the low two bits maps a byte to its instruction word: 0x10000006 belongs to the
        // instruction at 0x10000004.
        const bool executed = want.executed.count(a & ~3u) != 0;
        EXPECT_EQ((f & kCovExecuted) != 0, executed) << std::hex << a;
        EXPECT_EQ((f & kCovFirstByte) != 0, executed && (a & 3) == 0) << std::hex << a;
        if (executed) ++executedBytes;
        if ((a & 3) != 0 || !executed) continue;
        const auto b = want.branches.find(a);
        if (b == want.branches.end()) {
          // An executed instruction that is not listed as a branch must not carry the branch flag
          // or a pending bit.
          EXPECT_EQ(f & (kCovCondBranch | kCovPending), 0) << std::hex << a;
          continue;
        }
        EXPECT_NE(f & kCovCondBranch, 0) << std::hex << a;
        const std::uint8_t pending = f & kCovPending;
        // The pending bits name what is still missing, so the mapping is crosswise: a branch only
        // "taken" waits for not taken, and the reverse. Any other class text expects both bits, a
        // branch whose direction was never seen.
        const std::uint8_t expected = b->second == "both"       ? 0
                                      : b->second == "taken"    ? kCovNotYetNotTaken
                                      : b->second == "nottaken" ? kCovNotYetTaken
                                                                : kCovPending;
        EXPECT_EQ(pending, expected) << std::hex << a << " " << b->second;
      }
      return true;
    });
    // The walk visits only pages that exist, so an executed address whose page was never created
    // would go unnoticed there. The total closes that hole: 100 instructions must yield 400
    // executed bytes.
    EXPECT_EQ(executedBytes, want.executed.size() * 4);
  }
}

}  // namespace

namespace {

// A client that raises a command error at its first instruction.
struct Raising final : FlowClient {
  bool Instruction(const FlowInstruction&) override { throw std::runtime_error("raised"); }
};
struct Counting final : FlowClient {
  std::size_t n = 0;
  // Returning true lets the walk go on to the next instruction.
  bool Instruction(const FlowInstruction&) override {
    ++n;
    return true;
  }
};

TEST_F(CoverageRecordingTest, AClientThatRaisesLeavesTheFlowEngineFreeForTheNextWalk) {
  Load("stat_O2");
  const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O2");
  std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
  for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
  heldtrace::FlowTrace trace(records);
  Raising raising;
  // The exception passes out through TRACE_WalkFlow at the first instruction, so whatever the walk
  // holds has to be given back during unwinding.
  EXPECT_THROW(TRACE_WalkFlow(trace.cell, trace.cell->First(), trace.cell->Last(), kFlowModeCoverage, 0x2001, raising),
               std::runtime_error);
  Counting counting;
  EXPECT_EQ(TRACE_WalkFlow(trace.cell, trace.cell->First(), trace.cell->Last(), kFlowModeCoverage, 0x2001, counting), 0);
  // The second walk must deliver one instruction for each recorded address, starting at the
  // beginning and not where the first walk broke off.
  EXPECT_EQ(counting.n, pcs.size());
}

}  // namespace

namespace {

// The windows whose own buttons begin with the Setup button, the top one
// first.
std::vector<WindowRecord*> CoverageWindows() {
  std::vector<WindowRecord*> out;
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    // The table pointer and the first label are tested before the std::string is built, as
    // constructing one from a null pointer is undefined.
    if (w->buttonTable && w->buttonTable[0].label && std::string(w->buttonTable[0].label) == " Setup   ")
      out.push_back(w);
  }
  return out;
}

TEST_F(CoverageCommandTest, TheAddressListShowsTheRangesAndItsButtonsRunTheCommands) {
  ASSERT_EQ(Run("Analyzer.COVerage.RESet"), "") << Message();
  ASSERT_EQ(Run("Analyzer.COVerage.Set P:0x100"), "") << Message();
  ASSERT_EQ(Run("Analyzer.COVerage.List"), "") << Message();
  WIN_DrawAll(1);
  std::vector<WindowRecord*> windows = CoverageWindows();
  ASSERT_EQ(windows.size(), 1u);
  WindowRecord* list = windows[0];
  const std::vector<CoverageRange>* ranges = COV_ListRanges(list->number);
  ASSERT_NE(ranges, nullptr);
  // One set byte splits the space in three: 0 to 0xFF, 0x100 itself, and 0x101 to the end. The
  // content height below follows from it, one line for each range.
  ASSERT_EQ(ranges->size(), 3u);
  EXPECT_EQ((*ranges)[1].Start(), 0x100u);
  EXPECT_EQ(list->contentHeight, 3);
  std::vector<std::string> labels;
  for (int i = 0; i < MENU_CountOwnButtons(*list); ++i) labels.emplace_back(list->buttonTable[i].label);
  EXPECT_EQ(labels, (std::vector<std::string>{" Setup   ", "[:jumpto]Goto...", "[:coverage]Modules",
                                              "[:coverage]Functions", "[:coverage]Lines", "[:coverage]Variables",
                                              "[:plus]Add", "[:load]Load...", "[:save]Save...", "[:init]Init"}));
  // Functions opens the function list with the symbol lists' buttons.
  ASSERT_EQ(MENU_PressWindowButton(*list, 3), 1);
  windows = CoverageWindows();
  // The new function list is now on top, which pushes the address list to index 1.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[1], list);
  EXPECT_EQ(MENU_CountOwnButtons(*windows[0]), 7);
  EXPECT_STREQ(windows[0]->buttonTable[2].label, "[:coverage]List");
  // A change of the table rebuilds the ranges; Init releases it.
  ASSERT_EQ(Run("Analyzer.COVerage.Delete P:0x100"), "") << Message();
  // The ranges are looked at after a draw, as the window refreshes them when it is drawn. With the
  // only executed byte deleted the list is empty, not one long "never executed" range.
  WIN_DrawAll(1);
  EXPECT_TRUE(COV_ListRanges(list->number)->empty());
  ASSERT_EQ(MENU_PressWindowButton(*list, 9), 1);
  EXPECT_FALSE(COV_Table().Exists());
}

TEST_F(CoverageCommandTest, TheAddressListStartsAtTheRangeOfTheAddressGiven) {
  ASSERT_EQ(Run("Analyzer.COVerage.RESet"), "") << Message();
  ASSERT_EQ(Run("Analyzer.COVerage.Set P:0x100--0x1FF"), "") << Message();
  ASSERT_EQ(Run("Analyzer.COVerage.Set P:0x400--0x4FF"), "") << Message();
  ASSERT_EQ(Run("Analyzer.COVerage.List P:0x420"), "") << Message();
  WIN_DrawAll(1);
  const std::vector<WindowRecord*> windows = CoverageWindows();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(COV_ListRanges(windows[0]->number)->size(), 5u);
  EXPECT_EQ(windows[0]->geometry.scrollLine, 3);
}

}  // namespace

namespace {

// With Alpha, the code that add covers carries the Alpha breakpoint.
TEST_F(CoverageRecordingTest, AlphaMarksTheCoveredCode) {
  Load("stat_O2");
  const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O2");
  std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
  for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
  heldtrace::FlowTrace trace(records);
  COV_Release();
  CoverageOptions options;
  options.alphaMark = true;
  ASSERT_EQ(COV_AddFromTrace(trace.cell, options), 1);
  // The recorded addresses repeat wherever the program loops; the set leaves each one to be
  // checked once.
  const std::set<std::uint32_t> executed(pcs.begin(), pcs.end());
  for (const std::uint32_t pc : executed) {
    const AddressValue a{pc, EMU_CoreState().programAccessDefault};
    EXPECT_NE(EMU_GetBreakpointFlags(a, 4) & kBpAlpha, 0u) << std::hex << pc;
  }
  // A word the run did not execute (before main's code: the end of _start's
  // range holds words that never ran) has none.
  for (std::uint32_t pc = 0x10000000; pc < 0x10000018; pc += 4) {
    // Some of these six words may have been executed, so they are skipped and only the others must
    // be free of the mark.
    if (executed.count(pc)) continue;
    const AddressValue a{pc, EMU_CoreState().programAccessDefault};
    EXPECT_EQ(EMU_GetBreakpointFlags(a, 4) & kBpAlpha, 0u) << std::hex << pc;
  }
}

}  // namespace

namespace {

// A double click on a function of ListFunc lists its code with the coverage
// column.
TEST_F(CoverageRecordingTest, ADoubleClickInTheFunctionListListsTheCodeWithTheColumn) {
  Load("stat_O2");
  COV_Release();
  ASSERT_EQ(Run("Analyzer.COVerage.ListFunc"), "") << Message();
  WIN_DrawAll(1);
  std::vector<WindowRecord*> windows = CoverageWindows();
  ASSERT_EQ(windows.size(), 1u);
  WindowRecord& list = *windows[0];
  // The pointer state is shared by all windows and the commands below take no position, so the
  // line and cell of the click must be stored here first.
  WinPointer& p = WIN_Pointer();
  p.outside = false;
  p.inside = true;
  p.line = p.contentLine = 1;
  p.cell = 0;
  ASSERT_EQ(list.elementCommand(list, 2), 1);
  ASSERT_EQ(list.elementCommand(list, 4), 1);
  WIN_DrawAll(1);
  int lists = 0;
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    // The draw function is compared first, because the list state is only meaningful for a window
    // that really is a code list.
    if (w->draw == &DIS_DrawListWindow && DIS_ListState(*w).provider == COV_CoverageColumn()) ++lists;
  }
  EXPECT_EQ(lists, 1);
}

}  // namespace
