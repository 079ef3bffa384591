// The item statistics over the built-in simulator's bus-cycle recording: the
// array program (tests/trace/fixtures/simrec/, values[i] = i for i = 0..99)
// runs with the analyzer armed, the symbols of its build with DWARF 3
// (fixtures/array.elf, the same code) are loaded, and the variable, data
// value and distribution statistics over the analyzer's trace object give
// the program's writes: per variable as fixtures/array.vars counts them,
// per class of written values as the program writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "symbols/symlife.h"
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
    SYM_Init();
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


TEST_F(StatBusTest, DistributionClassesOfTheWrittenValuesCountTheirWrites) {
  Record();
  const std::vector<statrecording::Variable> vars = statrecording::Variables("array");
  ASSERT_EQ(vars.size(), 1u);
  const std::vector<std::uint32_t> written = WrittenValues(vars[0]);
  struct Case {
    const char* items;
    // The item values of the class of a written value.
    std::vector<std::int64_t> (*classOf)(std::uint32_t value);
  };
  const std::vector<Case> cases = {
      // Every value a class of its own.
      {"Data", [](std::uint32_t v) { return std::vector<std::int64_t>{v}; }},
      // Classes of sixteen values: bits 4 to 7 and the bytes above.
      {"Data.4 Data.5 Data.6 Data.7 Data.B1 Data.B2 Data.B3",
       [](std::uint32_t v) {
         return std::vector<std::int64_t>{v >> 4 & 1,         v >> 5 & 1,          v >> 6 & 1, v >> 7 & 1,
                                          v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24};
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.items);
    ParseItems(k.items);
    StatContext c;
    Analyse(c, 0, true);
    // The program's count per class; a fetch lies between two writes, so
    // each write is an interval of its class.
    std::map<std::vector<std::int64_t>, std::int64_t> want;
    for (const std::uint32_t v : written) ++want[k.classOf(v)];
    for (const auto& [values, count] : want) {
      const StatEntry* found = nullptr;
      for (std::int32_t i = 0; i < c.entryCount; ++i) {
        const StatEntry* e = c.entries[static_cast<std::size_t>(i)];
        if (e->valueEntry == 1 && std::equal(values.begin(), values.end(), e->itemValues)) found = e;
      }
      ASSERT_NE(found, nullptr) << values[0];
      EXPECT_EQ(static_cast<std::int64_t>(found->count), count) << Shown(*found);
      if (values.size() == 1 && values[0] == 95) {
        EXPECT_EQ(Shown(*found), "data=0x5F");
      }
    }
  }
}

TEST_F(StatBusTest, DataValuesAreBookedToTheSymbolsTheyPointInto) {
  Record();
  const std::vector<statrecording::Variable> vars = statrecording::Variables("array");
  ASSERT_EQ(vars.size(), 1u);
  const std::vector<std::uint32_t> written = WrittenValues(vars[0]);
  // Ten functions of ten data addresses each: a written value points into
  // the one of its tens.  The fetches between the writes carry their
  // opcodes as data, which point near the program's symbols, or nowhere
  // when only the ten functions are known.
  constexpr std::uint32_t kWidth = 10;
  struct Case {
    const char* name;
    bool programSymbols;
    std::uint32_t side;
  };
  const std::vector<Case> cases = {{"program", true, 0},
                                   {"program ALL", true, kStatBookAll},
                                   {"tens alone", false, 0},
                                   {"tens alone ALL", false, kStatBookAll}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SYM_Init();
    if (k.programSymbols) {
      ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("array.elf") + " /NoCODE"), "") << Message();
    }
    for (std::uint32_t t = 0; t * kWidth < written.size(); ++t) {
      char line[80];
      std::snprintf(line, sizeof line, "sYmbol.NEW.Function tens%u D:0x%X--0x%X", t, t * kWidth,
                    t * kWidth + kWidth - 1);
      ASSERT_EQ(Run(line), "") << line << Message();
    }
    StatContext c;
    Analyse(c, 0x46 | k.side);
    std::map<std::uint32_t, std::int64_t> want;
    for (const std::uint32_t v : written) ++want[v / kWidth * kWidth];
    for (const auto& [start, count] : want) {
      SCOPED_TRACE(start);
      const StatEntry* e = EntryAt(c, start);
      ASSERT_NE(e, nullptr);
      const std::string shown = Shown(*e);
      EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), "tens" + std::to_string(start / kWidth));
      // A fetch lies between two writes: each write is an interval of its
      // symbol.
      EXPECT_EQ(static_cast<std::int64_t>(e->count), count);
    }
  }
}
}  // namespace
