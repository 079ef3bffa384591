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
#include <optional>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "symbols/symlife.h"
#include "tests/trace/simrec_array.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracemethod.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statdump.h"
#include "trace/stat/statgroup.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statoptions.h"

namespace {

using simrec::Cycle;

// What an item statistic command takes from its line: the distribution
// items (DistriB, value word 0), then the options.  A stand-in hung on the
// STATistic rows reads them as the command does and keeps them.
struct Typed {
  std::uint32_t valueWord = 0;
  std::vector<ListItem> items;
  int itemCount = 0;
  StatOptions options;
};
Typed g_typed;
constexpr int kDistributionItems = 16;

int TakeLine(std::uintptr_t value) {
  g_typed = Typed{};
  g_typed.valueWord = static_cast<std::uint32_t>(value);
  if (value == 0) {
    g_typed.items.assign(kDistributionItems + 2, ListItem{});
    g_typed.itemCount = ANA_ParseListItems(kItemArgsNone, kUseValue, g_typed.items.data(), kDistributionItems);
  }
  STAT_BeginOptions(StatCommand::Item);
  STAT_ParseOptions(StatCommand::Item);
  CBF_EndOfArgs();
  g_typed.options = STAT_Options();
  return 1;
}

// Hangs the stand-in on the item rows for the life of a test.
class HungRows {
 public:
  HungRows() {
    for (const char *name : {"V", "DY", "DB"}) {
      CommandEntry *row = CBF_FindByName(TRACE_StatisticTable, name);
      EXPECT_NE(row, nullptr) << name;
      if (!row) continue;
      saved_.push_back({row, *row});
      row->handler = &TakeLine;
      row->flags &= ~kCmdLocked;
    }
  }
  ~HungRows() {
    for (const auto &[row, before] : saved_) *row = before;
  }
  HungRows(const HungRows &) = delete;
  HungRows &operator=(const HungRows &) = delete;

 private:
  std::vector<std::pair<CommandEntry *, CommandEntry>> saved_;
};

class StatBusTest : public simrec::SimRecTraceTest {
 protected:
  void SetUp() override {
    SimRecTraceTest::SetUp();
    TRACE_SelectMethod(kTraceMethodAnalyzer);
  }
  void TearDown() override {
    g_typed = Typed{};
    SYM_Init();
    SimRecTraceTest::TearDown();
  }

  // Records the array program and loads the symbols of its DWARF 3 build.
  void Record() {
    RunArray();
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("array.elf") + " /NoCODE"), "") << Message();
    Recorded();
  }
  // Records a program of the fixtures (the start code of the array
  // program: "done" at the same address) with its symbols.
  void Record(const std::string &elf) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(elf)), "") << Message();
    ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
    ASSERT_EQ(Run("Break.Set 0x1000000C"), "") << Message();
    ASSERT_EQ(Run("Analyzer.SIZE 4096."), "") << Message();
    ASSERT_EQ(Run("Analyzer.Init"), "") << Message();
    ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
    ASSERT_EQ(Run("Go"), "") << Message();
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], simrec::kDone);
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
    Recorded();
  }
  void Recorded() {
    source_ = &ANA_Source();
    ASSERT_EQ(source_->stateFn(source_, nullptr), 1);
    cycles_ = Records();
    ASSERT_FALSE(cycles_.empty());
  }

  // Runs the item statistic that the command line asks for over the
  // recording to its end; `kept`: the records the filter lets through
  // (-1: every record).
  void Analyse(StatContext &c, const std::string &line, std::int32_t kept = -1) {
    {
      HungRows hung;
      ASSERT_EQ(Run(line), "") << line << Message();
    }
    STAT_InitContext(c, &cell_, 1, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(c.state, kStatStateRunning);
    ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
    c.analysisFlags = g_typed.valueWord | static_cast<std::uint32_t>(g_typed.options.recordSide);
    c.nameLimit = 60;
    if (g_typed.itemCount > 0) {
      c.itemList = g_typed.items.data();
      c.itemCount = g_typed.itemCount;
    }
    c.filterItems = g_typed.options.filter.items;
    int rc = 0, slices = 0;
    do rc = STAT_AnalyseStep(source_, c, nullptr);
    while (rc == kStatSliceAgain && ++slices < 10000);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(c.state, kStatStateRunning);
    EXPECT_EQ(c.processedCount, kept < 0 ? static_cast<std::int32_t>(cycles_.size()) : kept);
  }

  // The writes of the recording, in order.
  std::vector<Cycle> Writes() const {
    std::vector<Cycle> writes;
    for (const Cycle &k : cycles_)
      if (k.flags & 0x1) writes.push_back(k);
    return writes;
  }

  TraceSource *source_ = nullptr;
  TraceObject *cell_ = &ANA_Source();
  std::vector<Cycle> cycles_;
};

const StatEntry *EntryAt(const StatContext &c, std::uint32_t address) {
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry *e = c.entries[static_cast<std::size_t>(i)];
    if (e->accessWord != 0 && e->address == address) return e;
  }
  return nullptr;
}

std::string Shown(const StatEntry &e) { return std::string(e.displayBuffer, e.nameLength); }

// The written values of the program: values[i] = i, one write a value.
std::vector<std::uint32_t> WrittenValues(const statrecording::Variable &v) {
  std::vector<std::uint32_t> values;
  for (std::int64_t i = 0; i < v.writes; ++i) values.push_back(static_cast<std::uint32_t>(i));
  return values;
}

TEST_F(StatBusTest, EachVariableCountsTheProgramsWrites) {
  Record();
  const std::vector<statrecording::Variable> vars = statrecording::Variables("array");
  ASSERT_EQ(vars.size(), 1u);
  const statrecording::Variable &v = vars[0];
  const std::vector<Cycle> writes = Writes();
  // The writes of the first ten elements, by the address of the write.
  constexpr std::int64_t kFirst = 10;
  char filter[80];
  std::snprintf(filter, sizeof filter, " /Filter Address 0x%X--0x%X", v.address,
                v.address + static_cast<std::uint32_t>(kFirst) * v.elementSize - 1);
  struct Case {
    std::string options;
    bool everyWrite;        // every write closes an interval
    std::int64_t elements;  // the elements whose writes are analysed, 0: all
  };
  const std::vector<Case> cases = {
      {"", false, 0}, {" /ALL", true, 0}, {std::string(" /ALL") + filter, true, kFirst}, {filter, false, kFirst}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.options);
    const std::int64_t n = k.elements ? k.elements : v.writes;
    std::vector<std::int64_t> times;
    for (const Cycle &w : writes)
      if (w.address >= v.address && w.address < v.address + n * v.elementSize) times.push_back(w.time);
    ASSERT_EQ(static_cast<std::int64_t>(times.size()), n);
    StatContext c;
    Analyse(c, "Analyzer.STATistic.Var" + k.options, k.elements ? static_cast<std::int32_t>(n) : -1);
    // The program writes nothing but its variable: "(other)" and the
    // variable's entry.
    ASSERT_EQ(c.entryCount, 2);
    EXPECT_EQ(c.entries[0]->count, 0u);
    EXPECT_EQ(c.entries[0]->sumTime, 0);
    const StatEntry *e = EntryAt(c, v.address);
    ASSERT_NE(e, nullptr);
    // The symbol path of the variable, its module first.
    const std::string shown = Shown(*e);
    EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), v.name) << shown;
    // The entry stands for the whole variable.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e->name), v.address);
    EXPECT_EQ(e->groupWord, v.address + v.size - 1);
    EXPECT_EQ(static_cast<std::int64_t>(e->count), k.everyWrite ? n : 1);
    EXPECT_EQ(e->openEndCount, 1);
    // It is current from its first write to the last record analysed.
    const std::int64_t end = k.elements ? times.back() : cycles_.back().time;
    EXPECT_EQ(e->sumTime, end - times.front());
    if (k.everyWrite) {
      // The intervals between writes, the cut one at the end leaving the
      // minimum alone.
      std::int64_t low = INT64_MAX;
      for (std::size_t i = 1; i < times.size(); ++i) low = std::min(low, times[i] - times[i - 1]);
      EXPECT_EQ(e->minTime, low);
    }
  }
}

// The intervals of each class in a sequence of classes, nullopt standing
// for a record of a class no written value has: a run of equal classes is
// one interval, or with ALL every record is.
using Class = std::vector<std::int64_t>;
std::map<Class, std::int64_t> Intervals(const std::vector<std::optional<Class>> &sequence, bool all) {
  std::map<Class, std::int64_t> counts;
  for (std::size_t i = 0; i < sequence.size(); ++i)
    if (sequence[i] && (all || i == 0 || sequence[i - 1] != sequence[i])) ++counts[*sequence[i]];
  return counts;
}

TEST_F(StatBusTest, DistributionClassesOfTheWrittenValuesCountTheirWrites) {
  Record();
  const std::vector<statrecording::Variable> vars = statrecording::Variables("array");
  ASSERT_EQ(vars.size(), 1u);
  const std::vector<std::uint32_t> written = WrittenValues(vars[0]);
  using ClassFn = Class (*)(std::uint32_t value);
  // Every value a class of its own.
  const ClassFn byValue = [](std::uint32_t v) { return Class{v}; };
  // Classes of sixteen values: bits 4 to 7 and the bytes above.
  const ClassFn bySixteen = [](std::uint32_t v) {
    return Class{v >> 4 & 1, v >> 5 & 1, v >> 6 & 1, v >> 7 & 1, v >> 8 & 0xFF, v >> 16 & 0xFF, v >> 24};
  };
  const std::string sixteen = "Data.4 Data.5 Data.6 Data.7 Data.B1 Data.B2 Data.B3";
  struct Case {
    std::string line;
    ClassFn classOf;
    bool writesOnly;  // the filter keeps the writes
    bool all;
  };
  const std::vector<Case> cases = {
      {"Data", byValue, false, false},
      {"Data /Filter CYcle Write", byValue, true, false},
      {sixteen, bySixteen, false, false},
      {sixteen + " /Filter CYcle Write", bySixteen, true, false},
      {sixteen + " /ALL /Filter CYcle Write", bySixteen, true, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.line);
    // The program's cycles: a fetch before each write (the opcodes are
    // values of 256 and more, with bits above the written values' set) and
    // fetches after the last.
    std::vector<std::optional<Class>> sequence;
    for (const std::uint32_t v : written) {
      if (!k.writesOnly) sequence.push_back(std::nullopt);
      sequence.push_back(k.classOf(v));
    }
    if (!k.writesOnly) sequence.push_back(std::nullopt);
    const std::map<Class, std::int64_t> want = Intervals(sequence, k.all);
    StatContext c;
    Analyse(c, "Analyzer.STATistic.DistriB " + k.line, k.writesOnly ? static_cast<std::int32_t>(written.size()) : -1);
    if (k.writesOnly) {
      // The classes of the written values and nothing else; "(other)"
      // comes first only when the value word has bits (here ALL).
      EXPECT_EQ(c.entryCount, static_cast<std::int32_t>(want.size()) + (k.all ? 1 : 0));
    }
    for (const auto &[values, count] : want) {
      const StatEntry *found = nullptr;
      for (std::int32_t i = 0; i < c.entryCount; ++i) {
        const StatEntry *e = c.entries[static_cast<std::size_t>(i)];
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
    const char *options;
    bool programSymbols;
  };
  const std::vector<Case> cases = {{"", true}, {" /ALL", true}, {"", false}, {" /ALL", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.programSymbols ? "program" : "tens alone") + k.options);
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
    Analyse(c, std::string("Analyzer.STATistic.DatasYmbol") + k.options);
    std::map<std::uint32_t, std::int64_t> want;
    for (const std::uint32_t v : written) ++want[v / kWidth * kWidth];
    for (const auto &[start, count] : want) {
      SCOPED_TRACE(start);
      const StatEntry *e = EntryAt(c, start);
      ASSERT_NE(e, nullptr);
      const std::string shown = Shown(*e);
      EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), "tens" + std::to_string(start / kWidth));
      // A fetch lies between two writes: each write is an interval of its
      // symbol.
      EXPECT_EQ(static_cast<std::int64_t>(e->count), count);
    }
  }
}

TEST_F(StatBusTest, NarrowWritesGiveTheValuesOfTheirByteLanes) {
  Record("narrow.elf");
  // bytes[i] = 0x21 + i, halves[i] = 0x31 + i (fixtures/narrow.c).
  const std::vector<statrecording::Variable> vars = statrecording::Variables("narrow");
  ASSERT_EQ(vars.size(), 2u);
  const std::map<std::string, std::uint32_t> firstValue = {{"bytes", 0x21}, {"halves", 0x31}};
  {
    SCOPED_TRACE("Var");
    StatContext c;
    Analyse(c, "Analyzer.STATistic.Var /ALL");
    for (const statrecording::Variable &v : vars) {
      SCOPED_TRACE(v.name);
      const StatEntry *e = EntryAt(c, v.address);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(static_cast<std::int64_t>(e->count), v.writes);
    }
  }
  {
    // The values of each variable point into a function of their own.
    SCOPED_TRACE("DatasYmbol");
    for (const statrecording::Variable &v : vars) {
      const std::uint32_t low = firstValue.at(v.name);
      char line[80];
      std::snprintf(line, sizeof line, "sYmbol.NEW.Function %s_values D:0x%X--0x%X", v.name.c_str(), low,
                    low + static_cast<std::uint32_t>(v.writes) - 1);
      ASSERT_EQ(Run(line), "") << line << Message();
    }
    StatContext c;
    Analyse(c, "Analyzer.STATistic.DatasYmbol");
    for (const statrecording::Variable &v : vars) {
      SCOPED_TRACE(v.name);
      const StatEntry *e = EntryAt(c, firstValue.at(v.name));
      ASSERT_NE(e, nullptr);
      const std::string shown = Shown(*e);
      EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), v.name + "_values");
      // A fetch lies between two writes.
      EXPECT_EQ(static_cast<std::int64_t>(e->count), v.writes);
    }
  }
  {
    SCOPED_TRACE("DistriB");
    std::int64_t writes = 0;
    for (const statrecording::Variable &v : vars) writes += v.writes;
    StatContext c;
    Analyse(c, "Analyzer.STATistic.DistriB Data /Filter CYcle Write", static_cast<std::int32_t>(writes));
    EXPECT_EQ(c.entryCount, writes);
    for (const statrecording::Variable &v : vars)
      for (std::int64_t i = 0; i < v.writes; ++i) {
        const std::int64_t value = firstValue.at(v.name) + i;
        SCOPED_TRACE(value);
        const StatEntry *found = nullptr;
        for (std::int32_t k = 0; k < c.entryCount; ++k)
          if (c.entries[static_cast<std::size_t>(k)]->itemValues[0] == value)
            found = c.entries[static_cast<std::size_t>(k)];
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->count, 1u);
      }
  }
}

}  // namespace
