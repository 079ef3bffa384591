// The entries of location lists kept as one record (symbols/symentry.h),
// over the -O2 program of tests/symbols/fixtures/gcc12 against gdb's "info
// scope" of it (opt.scope): to the lookups by name and place, the local
// list, the symbol search and the relocation every entry is a record of
// its own, the same record whenever it is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "symbols/load.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"

namespace {

// A range of a multi-location symbol of gdb's "info scope", with the
// register that holds it there (-1 for any other place).
struct GdbRange {
  std::string function, name;
  std::uint32_t from = 0, to = 0;  // to: the first address past it
  int reg = -1;
};

std::vector<GdbRange> GdbRanges() {
  std::ifstream in(LoadTest::Fixture("gcc12/opt.scope"));
  const std::regex scope("^Scope for ([A-Za-z_0-9.]+):$"), multi("^Symbol ([A-Za-z_0-9]+) is multi-location:$"),
      range("^  Range 0x([0-9a-f]+)-0x([0-9a-f]+): (.*)$"), reg("^a variable in \\$r([0-9]+)$");
  std::vector<GdbRange> out;
  std::string function, name;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, scope)) {
      function = m[1];
      name.clear();
    } else if (std::regex_search(line, m, multi)) {
      name = m[1];
    } else if (line.rfind("Symbol ", 0) == 0) {
      name.clear();
    } else if (!name.empty() && std::regex_search(line, m, range)) {
      GdbRange r{function, name, static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                 static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))};
      const std::string what = m[3];
      if (std::regex_search(what, m, reg)) r.reg = std::stoi(m[1]);
      out.push_back(r);
    }
  }
  return out;
}

const SymbolRecord* FunctionOf(const SymbolRecord* r) {
  for (const SymbolRecord* p = r->parent; p; p = p->parent)
    if (p->kind == kSymKindFunction) return p;
  return nullptr;
}

// The record of the local list of a variable of the function.
const SymbolRecord* Variable(const std::string& function, const std::string& name) {
  for (const SymbolRecord* r : SYM_Indexes().local) {
    if (r->kind != kSymKindVariable || std::string(r->name, r->nameLength) != name) continue;
    const SymbolRecord* f = FunctionOf(r);
    if (f && std::string(f->name, f->nameLength) == function) return r;
  }
  return nullptr;
}

struct Range {
  std::uint32_t from, to;
  bool operator==(const Range&) const = default;
};

std::vector<Range> EntryRanges(const SymbolRecord* variable) {
  std::vector<Range> out;
  for (std::uint32_t i = 0; i < SYM_LocalEntryCount(variable); ++i) {
    const auto* e = static_cast<const LocalRecord*>(SYM_LocalEntry(variable, i));
    if (e) out.push_back({e->codeStart, e->codeEnd});
  }
  return out;
}

class SymEntryTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + Fixture("gcc12/opt.elf")), "") << Message();
    ranges_ = GdbRanges();
    ASSERT_GE(ranges_.size(), 20u);
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
  static AddressValue Code(std::uint32_t offset) { return AddressValue{offset, LOAD_Settings().programAccess}; }

  std::vector<GdbRange> ranges_;
};

// A name looked up at an address of a range gives the entry over that
// range, in gdb's register where gdb names one, and the same record each
// time.
TEST_F(SymEntryTest, ANameInScopeIsTheEntryOfThePlace) {
  int kept = 0;
  for (const GdbRange& g : ranges_) {
    const std::string what = g.function + "\\" + g.name + " at " + std::to_string(g.from);
    const SymbolRecord* variable = Variable(g.function, g.name);
    ASSERT_NE(variable, nullptr) << what;
    if (SYM_HasLocalEntries(variable)) ++kept;
    const SymbolRecord* found = nullptr;
    ASSERT_GE(SYM_ResolveInScope(g.name.c_str(), false, Code(g.from), &found), 0) << what;
    ASSERT_NE(found, nullptr) << what;
    const auto* entry = static_cast<const LocalRecord*>(found);
    EXPECT_EQ(entry->codeStart, g.from) << what;
    EXPECT_EQ(entry->codeEnd, g.to - 1) << what;  // its last address
    if (g.reg >= 0) {
      EXPECT_EQ(entry->flags & 0x70, kSymFlagRegister) << what;
      EXPECT_EQ(entry->start, static_cast<std::uint32_t>(g.reg)) << what;
    }
    const SymbolRecord* again = nullptr;
    SYM_ResolveInScope(g.name.c_str(), false, Code(g.to - 1), &again);
    EXPECT_EQ(again, found) << what;
    EXPECT_EQ(SYM_LocalEntryAt(variable, g.from), found) << what;
  }
  // The program's location lists are kept as one record each.
  EXPECT_GE(kept, 5);
}

// The local list shows a row for every entry, in the list's order, and a
// search by name finds every entry.
TEST_F(SymEntryTest, TheLocalListAndTheSearchHaveARowForEveryEntry) {
  const SymbolRecord* r = Variable("main", "r");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(SYM_HasLocalEntries(r));
  std::vector<Range> gdb;
  for (const GdbRange& g : ranges_)
    if (g.function == "main" && g.name == "r") gdb.push_back({g.from, g.to - 1});
  ASSERT_EQ(gdb.size(), 4u);
  // gdb's ranges are the entries of the list; the entries beyond them give
  // the rest of main's body without a place.
  const std::vector<Range> entries = EntryRanges(r);
  ASSERT_GE(entries.size(), gdb.size());
  EXPECT_EQ(std::vector<Range>(entries.begin(), entries.begin() + 4), gdb);

  std::uint32_t rows = 0;
  for (const SymbolRecord* l : SYM_Indexes().local) rows += SYM_LocalEntryCount(l);
  EXPECT_EQ(SYM_LocalRowCount(), rows);
  EXPECT_GT(rows, SYM_Indexes().local.size());
  std::vector<Range> listed;
  for (std::uint32_t i = 0; i < SYM_LocalRowCount(); ++i) {
    const SymbolRecord* row = SYM_LocalRow(i);
    ASSERT_NE(row, nullptr) << i;
    if (std::string(row->name, row->nameLength) == "r" && FunctionOf(row) == FunctionOf(r)) {
      const auto* l = static_cast<const LocalRecord*>(row);
      listed.push_back({l->codeStart, l->codeEnd});
    }
  }
  EXPECT_EQ(listed, entries);
  EXPECT_EQ(SYM_LocalRow(SYM_LocalRowCount()), nullptr);

  std::string parts[kSymPathComponents];
  const int n = SYM_SplitSymbolPath("r", parts);
  ASSERT_GT(n, 0);
  std::vector<const SymbolRecord*> found(SYM_SearchListRowCount());
  found.resize(SYM_FindMatchingSymbols(parts, n, found.data(), nullptr, 0, found.size()));
  std::vector<Range> matched;
  std::uint32_t previous = 0;
  for (const SymbolRecord* s : found) {
    ASSERT_EQ(std::string(s->name, s->nameLength), "r");
    EXPECT_GE(s->start, previous);  // the records of one name by place
    previous = s->start;
    if (FunctionOf(s) == FunctionOf(r)) matched.push_back({static_cast<const LocalRecord*>(s)->codeStart,
                                                            static_cast<const LocalRecord*>(s)->codeEnd});
  }
  std::sort(matched.begin(), matched.end(), [](Range a, Range b) { return a.from < b.from; });
  std::vector<Range> sorted = entries;
  std::sort(sorted.begin(), sorted.end(), [](Range a, Range b) { return a.from < b.from; });
  EXPECT_EQ(matched, sorted);
}

// A code shift moves every entry's range, also that of a record made of an
// entry before, which stays the record of that entry; the opposite shift
// brings them back.
TEST_F(SymEntryTest, RelocationMovesEveryEntry) {
  const SymbolRecord* r = Variable("main", "r");
  ASSERT_NE(r, nullptr);
  const std::vector<Range> before = EntryRanges(r);
  ASSERT_GE(before.size(), 4u);
  const auto* made = static_cast<const LocalRecord*>(SYM_LocalEntry(r, 2));
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(Run("sYmbol.RELOCate 0x1000"), "") << Message();
  const std::vector<Range> after = EntryRanges(r);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].from, before[i].from + 0x1000) << i;
    EXPECT_EQ(after[i].to, before[i].to + 0x1000) << i;
  }
  EXPECT_EQ(SYM_LocalEntry(r, 2), made);
  EXPECT_EQ(made->codeStart, before[2].from + 0x1000);
  EXPECT_EQ(SYM_LocalEntryAt(r, before[3].from + 0x1000), SYM_LocalEntry(r, 3));
  EXPECT_EQ(SYM_LocalEntryAt(r, before[3].from), nullptr);
  ASSERT_EQ(Run("sYmbol.RELOCate -0x1000"), "") << Message();
  EXPECT_EQ(EntryRanges(r), before);
}

}  // namespace
