// Breakpoints by symbol over tests/hll/fixtures/cn.elf in the simulator's
// memory, against the lists that the NIOS II binutils give for the same file
// (tests/emu/fixtures/make_symbreak_refs.sh): Break.SetFunc puts Alpha on
// every function start and Beta on every return, Break.SetLine one Alpha per
// statement address of cn.c; each command plans once.  Break.SetSec follows
// the rights of the sections, and the options move and mark the addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emubreaklist.h"
#include "emu/emucore.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "simul/simul.h"
#include "tests/support/load_fixture.h"

namespace {

std::string Source(const std::string& path) { return std::string(KVN_SOURCE_DIR) + "/" + path; }

std::set<std::uint32_t> ReadList(const std::string& name) {
  std::ifstream in(Source("tests/emu/fixtures/" + name));
  std::set<std::uint32_t> out;
  std::string word;
  while (in >> word) out.insert(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
  return out;
}

// Address -> types of the single-address breakpoints of the main table.
std::map<std::uint32_t, std::uint32_t> Breakpoints() {
  std::map<std::uint32_t, std::uint32_t> out;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0) out[e.start.offset] |= e.types;
  return out;
}

std::set<std::uint32_t> WithType(const std::map<std::uint32_t, std::uint32_t>& bps, std::uint32_t type) {
  std::set<std::uint32_t> out;
  for (const auto& [address, types] : bps)
    if (types & type) out.insert(address);
  return out;
}

class BreakSymTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Source("tests/hll/fixtures/cn.elf")), "") << Message();
    ASSERT_EQ(Run("Break.RESet"), "");
  }
  void TearDown() override {
    Run("Break.RESet");
    SYM_Init();
    LoadTest::TearDown();
  }
  // Runs the command and answers how often the breakpoints were planned.
  static std::uint32_t Plans(const std::string& command, std::string* error = nullptr) {
    const std::uint32_t before = EMU_PlanningGeneration();
    const std::string e = Run(command);
    if (error) *error = e;
    else EXPECT_EQ(e, "") << command << ": " << Message();
    return EMU_PlanningGeneration() - before;
  }
};

// libgcc is linked without debugging information: its routines are labels,
// not functions, and get no breakpoints; the functions are those of cn.c.
std::set<std::uint32_t> InModule(const std::set<std::uint32_t>& list) {
  const SymbolRecord* m = SYM_ResolveSymbolPath("\\cn");
  std::set<std::uint32_t> out;
  if (!m) return out;
  for (std::uint32_t a : list)
    if (a >= m->start && a <= m->end) out.insert(a);
  return out;
}

TEST_F(BreakSymTest, SetFuncAllRetMatchesTheObjdumpListing) {
  EXPECT_EQ(Plans("Break.SetFunc /ALLRET"), 2u);  // the entries first, then all of it
  const auto bps = Breakpoints();
  const std::set<std::uint32_t> funcs = InModule(ReadList("cn_funcs.txt"));
  EXPECT_EQ(funcs.size(), 3u);
  EXPECT_EQ(WithType(bps, kBpAlpha), funcs);
  EXPECT_EQ(WithType(bps, kBpBeta), InModule(ReadList("cn_rets.txt")));
  // Every function and return of the file gets its mark once the routines
  // of libgcc are known as functions.
  for (const std::uint32_t start : ReadList("cn_funcs.txt")) {
    if (funcs.count(start)) continue;
    const SymbolRecord* label = SYM_FindSymbolStartingAt(AddressValue{start, 0});
    ASSERT_NE(label, nullptr) << std::hex << start;
    ASSERT_NE(SYM_NewFunction(AddressValue{start, 0}, label->end, (std::string(label->name, label->nameLength) + "_f").c_str()),
              nullptr);
  }
  ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  ASSERT_EQ(Run("Break.RESet"), "");
  EXPECT_EQ(Plans("Break.SetFunc /ALLRET"), 2u);
  EXPECT_EQ(WithType(Breakpoints(), kBpAlpha), ReadList("cn_funcs.txt"));
  EXPECT_EQ(WithType(Breakpoints(), kBpBeta), ReadList("cn_rets.txt"));
}

TEST_F(BreakSymTest, SetFuncReturnPointsOverTheModulePlansOnce) {
  EXPECT_EQ(Plans("Break.SetFunc \\cn"), 1u);
  const auto bps = Breakpoints();
  // The functions of cn.c, each with its single return at the end.
  const std::set<std::uint32_t> starts{0x1000001c, 0x10000044, 0x100001ac};
  const std::set<std::uint32_t> rets{0x10000040, 0x100001a8, 0x100002c0};
  EXPECT_EQ(WithType(bps, kBpAlpha), starts);
  EXPECT_EQ(WithType(bps, kBpBeta), rets);
  for (std::uint32_t r : rets) EXPECT_TRUE(ReadList("cn_rets.txt").count(r)) << std::hex << r;
  // The types stay apart from Program breakpoints.
  for (const auto& [address, types] : bps) EXPECT_EQ(types & kBpProgram, 0u) << std::hex << address;
}

TEST_F(BreakSymTest, SetFuncOptionsChooseKinds) {
  struct Case {
    const char* options;
    std::uint32_t entry;
    std::uint32_t exit;
  } cases[] = {
      {"", kBpAlpha, kBpBeta},
      {" /INTR", kBpAlpha | kBpCharly, kBpBeta},
      {" /INTR /ONLYAB", kBpAlpha | kBpBeta, kBpBeta},
      {" /SIMPLE", kBpAlpha, kBpBeta},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Break.RESet"), "");
    EXPECT_EQ(Plans(std::string("Break.SetFunc add_one") + c.options), 1u) << c.options;
    const auto bps = Breakpoints();
    EXPECT_EQ(bps.size(), 2u) << c.options;
    EXPECT_EQ(bps.count(0x1000001c) ? bps.at(0x1000001c) : 0, c.entry) << c.options;
    // The last instruction of add_one is its return (0x10000040..43).
    const std::uint32_t exit = std::string(c.options) == " /SIMPLE" ? 0x10000043 : 0x10000040;
    EXPECT_EQ(bps.count(exit) ? bps.at(exit) : 0, c.exit) << c.options;
  }
  // /PreFetch moves the entry: offset 4 behind the start rounded up to 4.
  ASSERT_EQ(Run("Break.RESet"), "");
  EXPECT_EQ(Plans("Break.SetFunc add_one /PreFetch 4 4"), 1u);
  EXPECT_TRUE(Breakpoints().count(0x10000020));
}

TEST_F(BreakSymTest, SetFuncTagsTakesPrefixedStatics) {
  ASSERT_NE(SYM_NewLabel(AddressValue{0x10010000, 0}, 0x10010000 - 1, "_r_one"), nullptr);
  ASSERT_NE(SYM_NewLabel(AddressValue{0x10010010, 0}, 0x10010010 - 1, "r_two"), nullptr);
  ASSERT_NE(SYM_NewLabel(AddressValue{0x10010020, 0}, 0x10010020 - 1, "_x_three"), nullptr);
  ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  // Without a prefix character no symbol qualifies.
  EXPECT_EQ(Plans("Break.SetFunc /TAGS"), 1u);
  EXPECT_TRUE(Breakpoints().empty());
  ASSERT_EQ(Run("sYmbol.PREFIX _"), "");
  EXPECT_EQ(Plans("Break.SetFunc /TAGS"), 1u);
  const auto bps = Breakpoints();
  EXPECT_EQ(WithType(bps, kBpAlpha), std::set<std::uint32_t>{0x10010000});
  EXPECT_EQ(WithType(bps, kBpBeta), std::set<std::uint32_t>{0x10010002});
  ASSERT_EQ(Run("sYmbol.POSTFIX"), "");
}

TEST_F(BreakSymTest, SetFuncOddRepeatsTheKindsHigher) {
  ASSERT_NE(SYM_NewFunction(AddressValue{0x10010001, 0}, 0x10010010, "odd_one"), nullptr);
  ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  EXPECT_EQ(Plans("Break.SetFunc odd_one /SIMPLE /ODD"), 1u);
  const auto bps = Breakpoints();
  ASSERT_TRUE(bps.count(0x10010001));
  EXPECT_EQ(bps.at(0x10010001), kBpAlpha | kBpDelta);
  // The exit at the even last address keeps its kind.
  ASSERT_TRUE(bps.count(0x10010010));
  EXPECT_EQ(bps.at(0x10010010), kBpBeta);
}

TEST_F(BreakSymTest, SetLineSetsOneBreakpointPerStatementAddress) {
  EXPECT_EQ(Plans("Break.SetLine \\cn"), 1u);
  const auto bps = Breakpoints();
  EXPECT_EQ(WithType(bps, kBpAlpha), ReadList("cn_c_lines.txt"));
  EXPECT_EQ(WithType(bps, ~kBpAlpha), std::set<std::uint32_t>{});
  // The kind option and the list window.
  ASSERT_EQ(Run("Break.RESet"), "");
  EXPECT_EQ(Plans("Break.SetLine \\cn\\add_one /Echo"), 1u);
  EXPECT_EQ(WithType(Breakpoints(), kBpEcho), (std::set<std::uint32_t>{0x1000001c, 0x1000002c, 0x10000034}));
  EXPECT_EQ(Run("Break.List"), "");
}

TEST_F(BreakSymTest, SetLinePrefetchMovesAndDropsLines) {
  // Offset 8, alignment 16: a line whose moved address lies at or behind its
  // end gets nothing.
  EXPECT_EQ(Plans("Break.SetLine \\cn\\add_one /PreFetch 8. 16."), 1u);
  // 0x1000001c -> 0x10000028 (line 74 ends at 0x1000002b); 0x1000002c ->
  // 0x10000038 (line 75 ends at 0x10000033: none); 0x10000034 -> 0x10000048
  // (line 76 ends at 0x10000043: none).
  EXPECT_EQ(WithType(Breakpoints(), kBpAlpha), std::set<std::uint32_t>{0x10000028});
}

TEST_F(BreakSymTest, SetHllSetsTypeTwoAtLineStarts) {
  EXPECT_EQ(Plans("Break.SetHll add_one"), 1u);
  EXPECT_EQ(WithType(Breakpoints(), kBpH), (std::set<std::uint32_t>{0x1000001c, 0x1000002c, 0x10000034}));
}

TEST_F(BreakSymTest, SetSecCoversWhatTheSectionsDoNotPermit) {
  EXPECT_EQ(Plans("Break.SetSec"), 1u);
  std::vector<const BreakpointEntry*> entries;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0) entries.push_back(&e);
  ASSERT_FALSE(entries.empty());
  // The gap below the first section and the rest of the space above the last
  // get Program, Read and Write; the text section (read, execute) gets Write.
  bool low = false, high = false, text = false;
  for (const BreakpointEntry* e : entries) {
    if (e->start.offset == 0 && e->types == 25) low = true;
    if (e->end.offset == 0xFFFFFFFEu && e->types == 25) high = true;
    if (e->start.offset == 0x10000000 && e->types == kBpWrite) text = true;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
  EXPECT_TRUE(text);
}

TEST_F(BreakSymTest, SetSecOnOneReadableExecutableSection) {
  SYM_Init();
  ProgramRecord* p = SYMLOAD_NewProgram();
  RangeRecord t;
  t.start = 0x1000;
  t.end = 0x1FFF;
  t.kind = kSymKindRange;
  t.flags = 65;
  t.parent = p;
  t.loaderWords[0] = 5;  // read and execute
  ASSERT_NE(SYMLOAD_AddRangeRecord(t, "text", 4), nullptr);
  SYMLOAD_MergeNewProgram();
  EXPECT_EQ(Plans("Break.SetSec"), 1u);
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> got;
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (e.state != 0) got.emplace_back(e.start.offset, e.end.offset, e.types);
  std::sort(got.begin(), got.end());
  const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> want{
      {0, 0xFFF, 25}, {0x1000, 0x1FFF, kBpWrite}, {0x2000, 0xFFFFFFFE, 25}};
  EXPECT_EQ(got, want);
}

// A range of the bus where every access fails.
struct FailingDevice : SimulBusDevice {
  int Read(std::uint32_t, int, std::uint32_t*) override { return -1; }
  int Write(std::uint32_t, int, std::uint32_t) override { return -1; }
};

TEST_F(BreakSymTest, ReadErrorOfTheScanAbortsAndKeepsTheBreakpoints) {
  // A function whose code cannot be read, behind those of cn.c.
  FailingDevice device;
  SIMUL_AttachDevice(0x7FFF0000, 0x7FFFFFFF, &device);
  ASSERT_NE(SYM_NewFunction(AddressValue{0x7FFF0000, 0}, 0x7FFF00FF, "far_away"), nullptr);
  ASSERT_NE(SYMLOAD_CommitChanges(), nullptr);
  std::string error;
  Plans("Break.SetFunc /ALLRET", &error);
  SIMUL_DetachDevice(&device);
  EXPECT_EQ(error.rfind("#emu_", 0), 0u) << error;
  // The entries were set and planned before the scan; the returns of the
  // functions scanned before the failure stay.
  const auto bps = Breakpoints();
  EXPECT_EQ(WithType(bps, kBpAlpha).size(), 4u);
  EXPECT_TRUE(WithType(bps, kBpAlpha).count(0x7FFF0000));
  EXPECT_EQ(WithType(bps, kBpBeta), InModule(ReadList("cn_rets.txt")));
}

}  // namespace
