// Trace lists and call statistics of records that do not carry the code
// they ran, from a script as a user runs it: the real program headless on
// the built-in simulator loads the calls program (fixtures/calls, made by
// make.sh: a loop over a few calls and a recursion, run in QEMU from _start
// to done) and either a file of address-only records written from QEMU's
// program counters, or its own recording of the run.  The code the rows
// show is objdump's (calls.dis), the symbols nm's (calls.syms), the call
// counts those of QEMU's run (calls.counts).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "tests/cpu/nios_listing.h"
#include "tests/program/run_kvnview.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace_display/list_rows.h"

namespace {

using listrows::Kind;
using listrows::Row;

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/calls/" + name;
}

std::vector<std::string> FixtureLines(const std::string& name) { return progtest::Lines(progtest::ReadFile(Fixture(name))); }

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// The cells of a printed line: the text between the column separators.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find('*', start)) != std::string::npos; start = at + 1)
    cells.push_back(line.substr(start, at - start));
  cells.push_back(line.substr(start));
  return cells;
}

// The leading count of a count cell ("   12.", "1.(0/1)"); -1 for "-".
int Count(const std::string& cell) {
  const std::string t = listrows::Trim(cell);
  return t.empty() || t[0] == '-' ? -1 : std::atoi(t.c_str());
}

class TraceCodeProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("p.elf", progtest::ReadFile(Fixture("calls.elf")));
    for (const std::string& line : FixtureLines("calls.pcs"))
      if (!line.empty()) pcs_.push_back(Hex(line));
    for (const nioslst::RefLine& r : nioslst::ReadListing(Fixture("calls.dis"))) dis_[r.address] = r;
    for (const std::string& line : FixtureLines("calls.syms")) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos) syms_[Hex(line.substr(0, blank))] = line.substr(blank + 1);
    }
    ASSERT_GT(pcs_.size(), 500u);
    ASSERT_GT(dis_.size(), 50u);
    ASSERT_EQ(SymbolAt(pcs_.back()), "done") << "the run ends at done";
  }

  // The address-only trace file of QEMU's run: format-0 records of 12
  // bytes, a time stamp and an address, one per executed instruction.
  void WriteAddressOnlyFile() const {
    tracewriter::Spec spec;
    spec.recordSize = 12;
    spec.header.timestamps = 1;
    spec.header.recordFormat = 0;
    spec.header.last = -1;
    spec.records.resize(pcs_.size() * 12);
    for (std::size_t i = 0; i < pcs_.size(); ++i) {
      StoreU64LE(&spec.records[i * 12], 128 * (i + 1));
      StoreU32LE(&spec.records[i * 12 + 8], pcs_[i]);
    }
    tracewriter::WriteFile(dir_ + "/calls.ad", tracewriter::Build(spec));
  }

  // The name of the symbol nm gives at or below an address.
  std::string SymbolAt(std::uint32_t address) const {
    auto it = syms_.upper_bound(address);
    return it == syms_.begin() ? std::string() : std::prev(it)->second;
  }

  // The lines printed into kvn.lst by the script lines after the program is
  // loaded.
  std::vector<std::string> Printed(const std::string& lines) {
    RunLoaded(lines, {});
    return progtest::Lines(Read("kvn.lst"));
  }

  std::vector<std::uint32_t> pcs_;
  std::map<std::uint32_t, nioslst::RefLine> dis_;
  std::map<std::uint32_t, std::string> syms_;
};

TEST_F(TraceCodeProgram, AddressOnlyRecordsListTheProgramsCode) {
  WriteAddressOnlyFile();
  const std::vector<std::string> lines = Printed("Trace.LOAD calls.ad\nWinPrint.Trace.List List.Asm List.sYmbol DEFault\n");
  std::vector<std::string> first;
  for (const std::string& l : lines) {
    if (!first.empty() && l.find("record*") != std::string::npos) break;  // a second pass of further columns
    first.push_back(l);
  }
  const std::vector<Row> rows = listrows::ParseAll(first);
  // Every record once, in order, with the address, objdump's word and nm's
  // symbol; below it its instruction with objdump's mnemonic and operands.
  std::size_t n = 0;
  bool instruction = true;
  for (const Row& row : rows) {
    if (row.kind == Kind::Record) {
      ASSERT_TRUE(instruction) << "record " << row.number << " follows a record without its instruction";
      ASSERT_LT(n, pcs_.size());
      ASSERT_EQ(row.number, static_cast<int>(n) - static_cast<int>(pcs_.size()));
      const std::uint32_t pc = pcs_[n];
      char cycle[40];
      std::snprintf(cycle, sizeof cycle, "P:%08X fetch   %08X", pc, dis_.at(pc).word);
      EXPECT_NE(row.text.find(cycle), std::string::npos) << row.text;
      const std::string symbol = SymbolAt(pc);
      const std::size_t at = row.text.find("\\" + symbol);
      ASSERT_NE(at, std::string::npos) << row.text << " (" << symbol << ")";
      const std::string after = row.text.substr(at + 1 + symbol.size());
      EXPECT_TRUE(after.empty() || after[0] == '+' || after[0] == ' ') << row.text;
      instruction = false;
    } else if (row.kind == Kind::Instruction) {
      ASSERT_FALSE(instruction) << "two instructions for record " << n;
      const std::string d = listrows::CompareInstruction(dis_.at(pcs_[n]), row.text);
      EXPECT_TRUE(d.empty()) << "record " << n << " at " << std::hex << pcs_[n] << ": " << row.text << " (" << d << ")";
      instruction = true;
      ++n;
    }
  }
  EXPECT_EQ(n, pcs_.size());
}

TEST_F(TraceCodeProgram, AddressOnlyRecordsGiveQemusCallsPerFunction) {
  WriteAddressOnlyFile();
  std::map<std::string, int> entries, calls;
  std::map<std::pair<std::string, std::string>, int> pairs;
  for (const std::string& line : FixtureLines("calls.counts")) {
    std::vector<std::string> w;
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t blank = std::min(line.find(' ', at), line.size());
      w.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    // _start and done are assembler labels without a size, no functions:
    // what _start calls the root calls.
    const auto function = [](const std::string& name) { return name == "_start" ? std::string("(root)") : name; };
    if (w.size() == 3 && w[0] == "entry") entries[w[1]] = std::stoi(w[2]);
    if (w.size() == 3 && w[0] == "calls") calls[w[1]] = std::stoi(w[2]);
    if (w.size() == 4 && w[0] == "pair") pairs[{function(w[1]), w[2]}] = std::stoi(w[3]);
  }
  ASSERT_EQ(calls.size(), 4u);

  // STATistic.Func: one row per function with its calls.
  {
    std::map<std::string, int> shown;
    for (const std::string& line : Printed("Trace.LOAD calls.ad\nWinPrint.Trace.STATistic.Func\n")) {
      const std::vector<std::string> cells = Cells(line);
      const std::string name = listrows::Trim(line.substr(0, std::min<std::size_t>(31, line.size())));
      // The first pass of the columns holds the counts.
      if (cells.size() > 5 && name.rfind("\\calls\\", 0) == 0) shown.emplace(name.substr(7), Count(cells[4]));
    }
    EXPECT_EQ(shown, calls) << Read("kvn.lst");
  }
  // STATistic.TREE: the calls of each caller-callee pair, from the rows of
  // each call path (its depth is where the name stands in the tree column).
  {
    std::map<std::pair<std::string, std::string>, int> shown;
    std::vector<std::string> path;
    std::size_t tree = 0, count = 0, rootName = 0;
    for (const std::string& line : Printed("Trace.LOAD calls.ad\nWinPrint.Trace.STATistic.TREE TREE Count\n")) {
      if (tree == 0) {
        // The header line places the columns.
        tree = line.find("tree");
        count = line.find("*count");
        if (count == std::string::npos) tree = 0;
        continue;
      }
      if (line.size() <= count || line[count] != '*') break;
      const std::string cell = line.substr(tree, count - tree);
      const std::size_t end = cell.find_last_not_of(' ');
      const std::size_t name = cell.find_last_of(' ', end) + 1;
      if (rootName == 0) rootName = name;
      const std::size_t depth = (name - rootName) / 2;
      ASSERT_LE(depth, path.size()) << line;
      path.resize(depth);
      path.push_back(cell.substr(name, end + 1 - name));
      if (depth > 0) shown[{path[depth - 1], path[depth]}] += Count(line.substr(count + 1));
    }
    EXPECT_EQ(shown, pairs) << Read("kvn.lst");
  }
  // Trace.FindAll of each entry: a row per execution of its first instruction.
  for (const auto& entryCount : entries) {
    const std::string& name = entryCount.first;
    const int count = entryCount.second;
    SCOPED_TRACE(name);
    const std::uint32_t entry = [&] {
      for (const auto& [address, symbol] : syms_)
        if (symbol == name) return address;
      return 0u;
    }();
    char address[16];
    std::snprintf(address, sizeof address, "P:%08X", entry);
    int rows = 0;
    for (const std::string& line :
         Printed("Trace.LOAD calls.ad\nWinPrint.Trace.FindAll Address " + name + " /List Address CYcle Data\n"))
      rows += listrows::Parse(line, listrows::ColumnWidth({line})).kind == Kind::Record &&
              line.find(address) != std::string::npos;
    EXPECT_EQ(rows, count) << Read("kvn.lst");
  }
}

TEST_F(TraceCodeProgram, RowAtTheBreakpointShowsTheProgramsInstruction) {
  // The simulator records the run up to the breakpoint that Go plants at
  // done; the last fetch is the one of the breakpoint.
  const std::vector<std::string> lines =
      Printed("Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n"
              "WinPrint.Trace.List List.Mix List.sYmbol DEFault\n");
  std::vector<std::string> first;
  for (const std::string& l : lines) {
    if (!first.empty() && l.find("record*") != std::string::npos) break;
    first.push_back(l);
  }
  const std::vector<Row> rows = listrows::ParseAll(first);
  ASSERT_GT(rows.size(), 20u) << Read("kvn.lst").substr(0, 2000);
  // The line table's line of done.
  int line = 0;
  for (const std::string& l : FixtureLines("calls.lines"))
    if (l.rfind("start.s", 0) == 0 && l.find("0x10000014") != std::string::npos) line = std::atoi(l.c_str() + 7);
  ASSERT_GT(line, 0);
  const std::uint32_t done = pcs_.back();
  ASSERT_EQ(SymbolAt(done), "done");
  // The rows of the last record: the record, the label, the source rows
  // and the instruction.
  std::size_t last = rows.size();
  while (last > 0 && rows[last - 1].kind != Kind::Record) --last;
  ASSERT_GT(last, 0u);
  char cycle[40];
  std::snprintf(cycle, sizeof cycle, "P:%08X fetch", done);
  EXPECT_NE(rows[last - 1].text.find(cycle), std::string::npos) << rows[last - 1].text;
  std::vector<int> sources;
  std::string label, instruction;
  for (std::size_t i = last; i < rows.size(); ++i) {
    if (rows[i].kind == Kind::Label) label = rows[i].text;
    if (rows[i].kind == Kind::Source) sources.push_back(rows[i].number);
    if (rows[i].kind == Kind::Instruction) instruction = rows[i].text;
  }
  EXPECT_EQ(label, "done");
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.back(), line);
  EXPECT_EQ(listrows::CompareInstruction(dis_.at(done), instruction), "") << instruction;
}

TEST_F(TraceCodeProgram, RecordingStartedInsideACallListsEveryFunctionSeen) {
  // The shipped example, recorded from inside mean (after its first
  // instructions) to main behind the call: mean returns without its entry
  // in the trace, after a call of __divsi3.
  Write("p.elf", progtest::ReadFile(std::string(KVN_SOURCE_DIR) + "/sys/example/demo.elf"));
  const std::vector<std::string> lines =
      Printed("Analyzer.Init\nGo mean+0x0C\nWAIT !STATE.RUN() 10.s\nAnalyzer.Arm\n"
              "Go main+0xC0\nWAIT !STATE.RUN() 10.s\nWinPrint.Trace.STATistic.Func\n");
  std::map<std::string, std::string> shown;
  for (const std::string& line : lines) {
    const std::string name = listrows::Trim(line.substr(0, std::min<std::size_t>(31, line.size())));
    if (!name.empty() && name[0] == '\\') shown.emplace(name.substr(name.rfind('\\') + 1), line);
  }
  EXPECT_EQ(shown.size(), 2u) << Read("kvn.lst");
  EXPECT_TRUE(shown.count("mean")) << Read("kvn.lst");
  ASSERT_TRUE(shown.count("__divsi3")) << Read("kvn.lst");
  EXPECT_EQ(Count(Cells(shown["__divsi3"])[4]), 1);
}

// The first time in microseconds after the name on a line of a statistic
// ("  14.400us"), keyed by the name: the name is the text after "**"
// (ISTAT's tree) or after the last backslash of the line's first cell.
std::map<std::string, double> TimesByName(const std::vector<std::string>& lines) {
  static const std::regex tree(R"(\*\*(\w+)\s.*?([0-9]+\.[0-9]+)us)");
  static const std::regex path(R"(^\s*\\\w+\\(\w+)\s+([0-9]+\.[0-9]+)us)");
  std::map<std::string, double> times;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, path) || std::regex_search(line, m, tree))
      times.emplace(m[1], std::strtod(m[2].str().c_str(), nullptr));
  }
  return times;
}

TEST_F(TraceCodeProgram, SimulatorRecordingTimesFollowQemusInstructions) {
  // The simulator takes 0.1 us an instruction.  ISTAT counts each
  // instruction for the function holding it; STATistic.Func a call from its
  // entry to its return instruction, whose time is the caller's, and a
  // recursion once, from its outermost entry.
  std::map<std::string, int> self;
  std::map<std::string, int> total;
  std::map<std::string, int> active;
  std::vector<std::pair<std::string, std::size_t>> stack;
  for (std::size_t i = 0; i < pcs_.size(); ++i) {
    const std::uint32_t pc = pcs_[i];
    const std::string function = SymbolAt(pc);
    ++self[function];
    const bool called = i > 0 && dis_.at(pcs_[i - 1]).mnemonic.rfind("call", 0) == 0;
    if (called && syms_.count(pc)) {
      stack.emplace_back(function, i);
      ++active[function];
    }
    if (dis_.at(pc).mnemonic == "ret" && !stack.empty()) {
      const auto [entered, at] = stack.back();
      stack.pop_back();
      if (--active[entered] == 0) total[entered] += static_cast<int>(i - at);
    }
  }
  ASSERT_EQ(total.size(), 4u);
  const std::map<std::string, double> istat =
      TimesByName(Printed("Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n"
                          "Analyzer.ISTAT.RESet\nAnalyzer.ISTAT.ADD\nWinPrint.Analyzer.ISTAT.ListFunc\n"));
  const std::map<std::string, double> stat =
      TimesByName(Printed("Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n"
                          "WinPrint.Trace.STATistic.Func\n"));
  for (const std::string name : {"add", "twice", "fact", "main"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(istat.count(name));
    EXPECT_NEAR(istat.at(name), 0.1 * self[name], 0.0005);
    ASSERT_TRUE(stat.count(name));
    EXPECT_NEAR(stat.at(name), 0.1 * total[name], 0.0005);
  }
}

}  // namespace
