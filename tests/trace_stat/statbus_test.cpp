// The item statistics over the built-in simulator's bus-cycle recording: the
// array program (tests/trace/fixtures/simrec/, values[i] = i for i = 0..99)
// runs with the analyzer armed, the symbols of its build with DWARF 3
// (fixtures/array.elf, the same code) are loaded, and the variable, data
// value and distribution statistics over the analyzer's trace object give
// the program's writes: per variable as fixtures/array.vars counts them,
// per class of written values as the program writes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/trace/simrec_array.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracemethod.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statdump.h"
#include "trace/stat/statitem.h"

namespace {

using simrec::Cycle;

// "ITEMS <items>": the distribution items of the text, parsed as a
// statistic parses them.
constexpr int kItemRoom = 16;
std::vector<ListItem> g_items;
int g_itemCount = 0;

int ItemsCommand(std::uintptr_t) {
  g_items.assign(kItemRoom + 2, ListItem{});
  g_itemCount = ANA_ParseListItems(kItemArgsNone, kUseValue, g_items.data(), kItemRoom);
  CBF_EndOfArgs();
  return 1;
}

CommandEntry kItemsTable[] = {
    {kCmdCommand, "ITEMS", nullptr, "  ITEMS  ", 0, &ItemsCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

class StatBusTest : public simrec::SimRecTraceTest {
 protected:
  void SetUp() override {
    SimRecTraceTest::SetUp();
    TRACE_SelectMethod(kTraceMethodAnalyzer);
  }
  void TearDown() override {
    g_items.clear();
    g_itemCount = 0;
    SimRecTraceTest::TearDown();
  }

  // Records the program and loads the symbols of its DWARF 3 build.
  void Record() {
    RunArray();
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("array.elf") + " /NoCODE"), "") << Message();
    source_ = &ANA_Source();
    ASSERT_EQ(source_->stateFn(source_, nullptr), 1);
    cycles_ = Records();
    ASSERT_FALSE(cycles_.empty());
  }

  // Parses the items with the trace's item table in place of the root.
  void ParseItems(const std::string& items) {
    CommandEntry* root = DEV_Debugger()->rootTable;
    DEV_Debugger()->rootTable = kItemsTable;
    const std::string error = Run("ITEMS " + items);
    DEV_Debugger()->rootTable = root;
    ASSERT_EQ(error, "") << items;
    ASSERT_GT(g_itemCount, 0) << items;
  }

  // Runs an item statistic (analysisFlags) over the recording to its end.
  void Analyse(StatContext& c, std::uint32_t flags, bool withItems = false) {
    STAT_InitContext(c, &cell_, 1, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(c.state, kStatStateRunning);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    c.analysisFlags = flags;
    c.nameLimit = 60;
    if (withItems) {
      c.itemList = g_items.data();
      c.itemCount = g_itemCount;
    }
    int rc = 0, slices = 0;
    do rc = STAT_AnalyseStep(source_, c, nullptr);
    while (rc == kStatSliceAgain && ++slices < 10000);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(c.state, kStatStateRunning);
    EXPECT_EQ(c.processedCount, static_cast<std::int32_t>(cycles_.size()));
  }

  // The writes of the recording, in order.
  std::vector<Cycle> Writes() const {
    std::vector<Cycle> writes;
    for (const Cycle& k : cycles_)
      if (k.flags & 0x1) writes.push_back(k);
    return writes;
  }

  TraceSource* source_ = nullptr;
  TraceObject* cell_ = &ANA_Source();
  std::vector<Cycle> cycles_;
};

const StatEntry* EntryAt(const StatContext& c, std::uint32_t address) {
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
    if (e->accessWord != 0 && e->address == address) return e;
  }
  return nullptr;
}

std::string Shown(const StatEntry& e) { return std::string(e.displayName, e.nameLength); }

// The written values of the program: values[i] = i, one write a value.
std::vector<std::uint32_t> WrittenValues(const statrecording::Variable& v) {
  std::vector<std::uint32_t> values;
  for (std::int64_t i = 0; i < v.writes; ++i) values.push_back(static_cast<std::uint32_t>(i));
  return values;
}

TEST_F(StatBusTest, EachVariableCountsTheProgramsWrites) {
  Record();
  const std::vector<statrecording::Variable> vars = statrecording::Variables("array");
  ASSERT_FALSE(vars.empty());
  const std::vector<Cycle> writes = Writes();
  struct Case {
    const char* name;
    std::uint32_t side;
    bool everyWrite;  // every write closes an interval
  };
  const std::vector<Case> cases = {{"plain", 0, false}, {"ALL", kStatBookAll, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StatContext c;
    Analyse(c, kStatItemVariables | k.side);
    // The program writes nothing but its variables: "(other)" and one entry
    // a variable.
    ASSERT_EQ(c.entryCount, static_cast<std::int32_t>(vars.size()) + 1);
    EXPECT_EQ(c.entries[0]->count, 0u);
    EXPECT_EQ(c.entries[0]->sumTime, 0);
    std::int64_t writesSeen = 0;
    for (const statrecording::Variable& v : vars) {
      SCOPED_TRACE(v.name);
      const StatEntry* e = EntryAt(c, v.address);
      ASSERT_NE(e, nullptr);
      // The symbol path of the variable, its module first.
      const std::string shown = Shown(*e);
      EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), v.name) << shown;
      // The entry stands for the whole variable.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e->name), v.address);
      EXPECT_EQ(e->groupWord, v.address + v.size - 1);
      EXPECT_EQ(static_cast<std::int64_t>(e->count), k.everyWrite ? v.writes : 1);
      EXPECT_EQ(e->openEndCount, 1);
      // It is current from its first write to the end of the recording.
      std::vector<std::int64_t> times;
      for (const Cycle& w : writes)
        if (w.address >= v.address && w.address < v.address + v.size) times.push_back(w.time);
      writesSeen += static_cast<std::int64_t>(times.size());
      ASSERT_EQ(static_cast<std::int64_t>(times.size()), v.writes);
      EXPECT_EQ(e->sumTime, cycles_.back().time - times.front());
      if (k.everyWrite) {
        // The intervals between writes, the cut one at the end leaving the
        // minimum alone.
        std::int64_t low = INT64_MAX;
        for (std::size_t i = 1; i < times.size(); ++i) low = std::min(low, times[i] - times[i - 1]);
        EXPECT_EQ(e->minTime, low);
      }
    }
    EXPECT_EQ(writesSeen, static_cast<std::int64_t>(writes.size()));
  }
}

}  // namespace
