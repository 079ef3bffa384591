// The trace list end to end, from a script as a user runs it: the real
// program headless on the built-in simulator loads the -O2 trace program
// (tests/trace_core/fixtures/flow2.elf) and either a trace file of its run
// in QEMU (one fetch record per executed instruction from _start on,
// written by the test from flow2.pcs) or its own recording of the program
// run to the final break (the last 4096 bus cycles), and prints
// "Trace.List" with the disassembly, and with source lines and labels,
// into kvn.lst.  The printed instruction rows follow QEMU's order with the
// reference disassembler's mnemonics and operands, the label rows name the
// symbols of the reference symbol lister, and the source rows show the
// lines the reference line lister gives for those addresses
// (tests/trace_display/fixtures/flow2_ref.txt, made by make_listref.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_reference.h"
#include "tests/trace_display/list_rows.h"

namespace {

using listrows::Kind;
using listrows::Row;

class TraceListProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    pcs_ = listref::Pcs();
    reference_ = listref::Reference();
    ASSERT_GT(pcs_.size(), 10000u);
    ASSERT_GT(reference_.size(), 100u);
    source_ = listref::Lines(listref::ReadFile(listref::ProgramFixtures() + "flow2.c"));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    // The program and its source beside it.
    Write("flow2.elf", listref::ReadFile(listref::ProgramFixtures() + "flow2.elf"));
    Write("flow2.c", listref::ReadFile(listref::ProgramFixtures() + "flow2.c"));
  }

  // Runs the script and returns the rows of kvn.lst; columns beyond the
  // print width follow in a second pass over the rows (from the next header
  // line on), whose rows go to `more`.
  std::vector<Row> Print(const std::string& trace, const std::string& items, std::vector<Row>* more) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf flow2.elf\n" + trace + "WinPrint.Trace.List " +
                         items + "\nQUIT 0\nfailed:\nQUIT 4\n");
    std::remove((dir_ + "/kvn.lst").c_str());
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines = listref::Lines(Read("kvn.lst"));
    for (std::size_t i = 1; i < lines.size(); ++i)
      if (lines[i].find("record*") != std::string::npos) {
        *more = listrows::ParseAll(std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.end()));
        lines.resize(i);
        break;
      }
    return listrows::ParseAll(lines);
  }

  // The instruction rows, in order, are QEMU's run with the reference
  // disassembly.  With source rows: they stand above exactly the
  // instructions at which a row of the reference line table starts, show
  // the text of their lines and end with the line the reference gives for
  // the address.  With labels: a label row names the reference symbol of
  // the instruction below it and stands above every symbol entered by a
  // change of flow.  The record rows are every record once, in order,
  // with nothing in the flow-text column.
  //
  // The instructions expected are QEMU's from `begin` to `end`; with begin
  // past end, its last ones, as many as the rows show (a recording that kept
  // only its last cycles).  The records are numbered up to -1.
  void Expect(const std::vector<Row>& rows, std::int32_t records, std::size_t begin, std::size_t end, bool sources,
              bool labels) {
    const std::int32_t first = -records;
    if (begin > end) {
      const auto shown = std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.kind == Kind::Instruction; });
      begin = end - std::min<std::size_t>(end, static_cast<std::size_t>(shown));
    }
    std::size_t n = begin;
    std::string label;
    std::vector<int> lines;
    std::int32_t record = first;
    int sourceGroups = 0, labelRows = 0;
    for (const Row& row : rows) {
      switch (row.kind) {
        case Kind::Label:
          label = row.text;
          break;
        case Kind::Source:
          if (row.number <= 0 || static_cast<std::size_t>(row.number) > source_.size()) {
            ADD_FAILURE() << "source row of line " << row.number;
            return;
          }
          {
            // The text as far as the window's width shows it.
            const std::string shown = listrows::Squeeze(row.text);
            const std::string line = listrows::Squeeze(source_[static_cast<std::size_t>(row.number) - 1]);
            EXPECT_EQ(line.substr(0, shown.size()), shown) << "line " << row.number;
            EXPECT_TRUE(!shown.empty() || line.empty()) << "line " << row.number;
          }
          lines.push_back(row.number);
          break;
        case Kind::Record:
          if (row.number != record) {
            ADD_FAILURE() << "record row " << row.number << " where record " << record << " follows";
            return;
          }
          // The flow-text column of a fetch record stays empty.
          EXPECT_EQ(row.text.find('*'), std::string::npos) << "record row " << row.number << ": " << row.text;
          ++record;
          break;
        case Kind::Instruction: {
          if (n >= end) {
            ADD_FAILURE() << "more instructions than QEMU executed";
            return;
          }
          const std::uint32_t pc = pcs_[n];
          const auto it = reference_.find(pc);
          if (it == reference_.end()) {
            ADD_FAILURE() << "no reference of " << std::hex << pc;
            return;
          }
          const listref::Instruction& ref = it->second;
          if (const std::string d = listrows::CompareInstruction(ref.dis, row.text); !d.empty()) {
            ADD_FAILURE() << "instruction " << n << " at " << std::hex << pc << ": " << row.text << " (" << d << ")";
            return;
          }
          if (sources && ref.file == "flow2.c") {
            EXPECT_EQ(!lines.empty(), !ref.rows.empty()) << "source rows above instruction " << n << " at "
                                                          << std::hex << pc;
            if (!lines.empty()) {
              EXPECT_EQ(lines.back(), ref.line) << "instruction " << n << " at " << std::hex << pc;
            }
          } else {
            EXPECT_TRUE(lines.empty()) << "instruction " << n << " at " << std::hex << pc;
          }
          sourceGroups += !lines.empty();
          if (labels) {
            // A breakpoint row (the final break) has no label row.
            const bool entered =
                !ref.label.empty() && (n == 0 || pcs_[n - 1] + 4 != pc) && row.text != "breakpoint";
            if (!label.empty() || entered) {
              EXPECT_EQ(label, ref.label) << "label above instruction " << n << " at " << std::hex << pc;
            }
          } else {
            EXPECT_EQ(label, "") << "instruction " << n;
          }
          labelRows += !label.empty();
          label.clear();
          lines.clear();
          ++n;
          break;
        }
        default:
          break;
      }
    }
    EXPECT_EQ(n, end);
    EXPECT_EQ(record, 0) << "record rows up to the last record";
    if (sources) {
      EXPECT_GT(sourceGroups, 100);
    }
    if (labels) {
      EXPECT_GT(labelRows, 10);
    }
  }

  std::vector<std::uint32_t> pcs_;
  std::map<std::uint32_t, listref::Instruction> reference_;
  std::vector<std::string> source_;
};

TEST_F(TraceListProgram, LoadedQemuRunAndSimulatorRecordingPrintTheReferenceFlow) {
  // QEMU's run from _start as far as the list of the file goes.
  constexpr std::size_t kLoaded = 3000;
  listref::WriteFile(dir_ + "/flow2.ad", tracewriter::Build(listref::FetchTrace(pcs_, listref::Code(), kLoaded)));
  // The simulator records the bus cycles of the run up to the program's
  // final break, the last 4096 of them.
  const std::string recording = "Analyzer.SIZE 4096.\nAnalyzer.Init\nAnalyzer.Arm\nGo\nWAIT !STATE.RUN() 10.s\n"
                                "OPEN #1 count.txt /Create\nWRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\nCLOSE #1\n";
  struct Case {
    bool loaded;
    const char* items;
    bool sources;
    bool labels;
  };
  const Case cases[] = {
      {true, "List.Asm DEFault", false, false},
      {true, "List.Mix List.sYmbol DEFault", true, true},
      {false, "List.Mix List.sYmbol DEFault", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.loaded ? "loaded file, " : "recording, ") + c.items);
    std::vector<Row> more;
    const std::vector<Row> rows = Print(c.loaded ? "Trace.LOAD flow2.ad\n" : recording, c.items, &more);
    ASSERT_FALSE(rows.empty()) << Read("kvn.lst").substr(0, 2000);
    // The second pass has the same record rows, and no rows beyond the ends.
    std::vector<int> records[2];
    for (int pass = 0; pass < 2; ++pass) {
      int outside = 0;
      for (const Row& r : pass == 0 ? rows : more) {
        if (r.kind == Kind::Record) records[pass].push_back(r.number);
        outside += r.kind == Kind::Outside;
      }
      EXPECT_EQ(outside, 0) << "rows beyond the ends in pass " << pass;
    }
    if (!more.empty()) {
      EXPECT_EQ(records[1], records[0]);
    }
    if (c.loaded) {
      Expect(rows, static_cast<std::int32_t>(kLoaded), 0, kLoaded, c.sources, c.labels);
    } else {
      const std::int32_t records = std::atoi(Read("count.txt").c_str());
      ASSERT_EQ(records, 4096);
      Expect(rows, records, pcs_.size() + 1, pcs_.size(), c.sources, c.labels);
    }
  }
}

}  // namespace
