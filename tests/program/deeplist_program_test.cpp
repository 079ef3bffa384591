// A whole run recorded on the simulator and listed, from a script as a user
// runs it: the real program headless records the deep-recording program
// (tests/trace/fixtures/deeprec, made by make_deep.sh: a loop over a few
// calls and a recursion, a million records from _start to done) in a trace
// deep enough for all of it.  The list's rows of the first and last
// thousand instructions are QEMU's program counters with objdump's words and
// mnemonics, nm's symbols and labels and the line table's source rows, up to
// the row at done; the whole list printed holds every record once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/cpu/nios_listing.h"
#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_rows.h"

namespace {

using listrows::Kind;
using listrows::Row;

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/deeprec/" + name;
}

std::vector<std::string> FixtureLines(const std::string& name) { return progtest::Lines(progtest::ReadFile(Fixture(name))); }

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

class DeepListProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runTimeout_ = std::chrono::minutes(5);  // a million records listed and printed whole
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("p.elf", progtest::ReadFile(Fixture("deep.elf")));
    std::vector<std::uint32_t>* part = nullptr;
    for (const std::string& line : FixtureLines("deep_ref.txt")) {
      if (line.rfind("instructions ", 0) == 0) instructions_ = std::stol(line.substr(13));
      if (line.rfind("data ", 0) == 0) data_ = std::stol(line.substr(5));
      if (line == "first" || line == "last") {
        part = line == "first" ? &first_ : &last_;
      } else if (part && !line.empty()) {
        part->push_back(Hex(line));
      }
    }
    for (const nioslst::RefLine& r : nioslst::ReadListing(Fixture("deep.dis"))) dis_[r.address] = r;
    for (const std::string& line : FixtureLines("deep.syms")) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos) syms_[Hex(line.substr(0, blank))] = line.substr(blank + 1);
    }
    // The line of the last statement row at an address is the one listed
    // last before its instruction.
    for (const std::string& line : FixtureLines("deep.lines")) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos) lines_[Hex(line.substr(0, blank))] = std::stoi(line.substr(blank + 1));
    }
    ASSERT_EQ(first_.size(), 1000u);
    ASSERT_EQ(last_.size(), 1000u);
    ASSERT_GT(dis_.size(), 50u);
    done_ = 0;
    for (const auto& [address, name] : syms_)
      if (name == "done") done_ = address;
    ASSERT_NE(done_, 0u);
  }

  // The symbol nm gives at or below an address, with the offset as the
  // list writes it.
  std::string SymbolAt(std::uint32_t address) const {
    auto it = syms_.upper_bound(address);
    if (it == syms_.begin()) return {};
    --it;
    return it->second;
  }

  // The fetches of a printed list part in order, each row checked: the
  // fetch's word is objdump's and its symbol nm's; below it its label where
  // a symbol starts, the line table's source row where a statement starts,
  // and objdump's instruction.
  std::vector<std::uint32_t> CheckedFetches(const std::vector<std::string>& printed) {
    std::vector<std::string> part;
    for (const std::string& l : printed) {
      if (!part.empty() && l.find("record*") != std::string::npos) break;
      part.push_back(l);
    }
    std::vector<std::uint32_t> fetches;
    std::uint32_t pc = 0;
    std::string label;
    int source = 0;
    bool fetch = false;
    for (const Row& row : listrows::ParseAll(part)) {
      if (row.kind == Kind::Record) {
        const std::size_t at = row.text.find("P:");
        fetch = at != std::string::npos && row.text.find(" fetch ", at) != std::string::npos;
        if (!fetch) continue;  // a data cycle
        pc = Hex(row.text.substr(at + 2, 8));
        EXPECT_TRUE(dis_.count(pc)) << row.text;
        if (!dis_.count(pc)) return fetches;
        char cycle[40];
        std::snprintf(cycle, sizeof cycle, "P:%08X fetch   %08X", pc, dis_.at(pc).word);
        EXPECT_NE(row.text.find(cycle), std::string::npos) << row.text;
        const std::string symbol = SymbolAt(pc);
        const std::size_t name = row.text.find("\\" + symbol);
        EXPECT_NE(name, std::string::npos) << row.text << " (" << symbol << ")";
        if (name != std::string::npos) {
          const std::string after = row.text.substr(name + 1 + symbol.size());
          EXPECT_TRUE(after.empty() || after[0] == '+' || after[0] == ' ') << row.text;
        }
        label.clear();
        source = 0;
      } else if (fetch && row.kind == Kind::Label) {
        label = row.text;
      } else if (fetch && row.kind == Kind::Source) {
        source = row.number;
      } else if (fetch && row.kind == Kind::Instruction) {
        const std::string d = listrows::CompareInstruction(dis_.at(pc), row.text);
        EXPECT_TRUE(d.empty()) << std::hex << pc << ": " << row.text << " (" << d << ")";
        EXPECT_EQ(label, syms_.count(pc) ? syms_.at(pc) : std::string()) << std::hex << pc;
        EXPECT_EQ(source, lines_.count(pc) ? lines_.at(pc) : 0) << std::hex << pc;
        fetches.push_back(pc);
        fetch = false;
      }
    }
    return fetches;
  }

  long instructions_ = 0;
  long data_ = 0;
  std::vector<std::uint32_t> first_, last_;
  std::map<std::uint32_t, nioslst::RefLine> dis_;
  std::map<std::uint32_t, std::string> syms_;
  std::map<std::uint32_t, int> lines_;
  std::uint32_t done_ = 0;
};

TEST_F(DeepListProgram, AWholeRunIsRecordedAndListedAsQemuRanIt) {
  // Every instruction's fetch, a data cycle for each load and store, and
  // the fetch at done where the run stopped.
  const long records = instructions_ + data_ + 1;
  ASSERT_GT(records, 1000000);
  // The first thousand instructions lie within the first 1,700 records, the
  // last thousand within the last 1,700 (fewer than seven tenths of the
  // records are fetches).
  const std::string oldest = std::to_string(-records) + ".";
  const std::string list = " List.Mix List.sYmbol DEFault\n";
  const progtest::RunResult r = RunLoaded(
      "Analyzer.SIZE 16777216.\nAnalyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 60.s\n"
      "OPEN #1 records.txt /Create\nWRITE #1 A.RECORDS()\nCLOSE #1\n"
      "PRinTer.FILE first.lst\nWinPrint.Trace.List (" + oldest + ")--(" + std::to_string(-(records - 1700)) + ".)" +
          list + "PRinTer.FILE last.lst\nWinPrint.Trace.List (-1700.)--(-1.)" + list +
          "PRinTer.FILE all.lst\nWinPrint.Trace.List\n",
      {"records.txt", "first.lst", "last.lst", "all.lst"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(std::stol(Read("records.txt")), records) << Read("records.txt");

  // The first thousand fetches, and the last thousand up to done.
  const std::vector<std::uint32_t> first = CheckedFetches(progtest::Lines(Read("first.lst")));
  ASSERT_GE(first.size(), first_.size());
  EXPECT_EQ(std::vector<std::uint32_t>(first.begin(), first.begin() + 1000), first_);
  std::vector<std::uint32_t> last = CheckedFetches(progtest::Lines(Read("last.lst")));
  ASSERT_GE(last.size(), last_.size() + 1);
  EXPECT_EQ(last.back(), done_);
  last.pop_back();
  EXPECT_EQ(std::vector<std::uint32_t>(last.end() - 1000, last.end()), last_);

  // The whole list: each record once, oldest first, the newest -1.
  const std::vector<std::string> all = progtest::Lines(Read("all.lst"));
  std::vector<Row> rows = listrows::ParseAll(all);
  long n = 0;
  bool ordered = true;
  for (const Row& row : rows) {
    if (row.kind != Kind::Record) continue;
    ordered = ordered && row.number == -records + n;
    ++n;
  }
  EXPECT_EQ(n, records);
  EXPECT_TRUE(ordered);
}

}  // namespace
