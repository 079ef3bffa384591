// The cache and TLB counts of context tracking against an independent
// model: the real program headless on the built-in simulator ("KEZ=SIM")
// loads the array-walk program (tests/program/fixtures/ctstlb/walks.elf,
// -O2, libgcc: array walks that miss in small data caches, calls through a
// function pointer), loads the trace of its run in QEMU as the trace file
// (one fetch record per executed instruction, written by the test from
// walks.pcs) and processes it in cache mode once per geometry of
// walks.counts, with the NIOS II MMU and three TLBs.  At the last record
// CTS.CACHE.View shows the counts of IC, DC, ITLB, DTLB and TLB0 and
// CTS.CACHE.ViewBPU the branches; they equal what cachemodel.py computed
// for the same geometry from the fetches and data accesses of the replay
// (CTS.EXPORT /CORE /CACHE).  When python3 is there the model runs again
// on the export of this run.  The fixtures are made by
// tests/program/fixtures/ctstlb/make.sh.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_reference.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ctstlb/";

using Counts = std::vector<std::uint64_t>;

// One geometry of walks.counts: its set-up commands and what the views
// show by row label ("   DC", " ITLB"; "branches": branches, instrs,
// taken, nottaken).
struct Row {
  std::string name;
  std::vector<std::string> commands;
  std::map<std::string, Counts> expected;
};
struct Expected {
  std::vector<std::string> common;
  std::vector<Row> rows;
};

Counts Numbers(std::istringstream& in) {
  Counts v;
  for (std::uint64_t n = 0; in >> n;) v.push_back(n);
  return v;
}

Expected Parse(const std::string& text) {
  Expected e;
  for (const std::string& line : progtest::Lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string word;
    in >> word;
    const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "common") {
      e.common.push_back(rest);
    } else if (word == "row") {
      e.rows.push_back(Row{rest, {}, {}});
    } else if (word == "set" && !e.rows.empty()) {
      e.rows.back().commands.push_back(rest);
    } else if (word == "view" && !e.rows.empty()) {
      // The label is right-aligned in five columns.
      std::string unit;
      in >> unit;
      e.rows.back().expected[std::string(5 - std::min<std::size_t>(5, unit.size()), ' ') + unit] = Numbers(in);
    } else if (word == "branches" && !e.rows.empty()) {
      e.rows.back().expected["branches"] = Numbers(in);
    }
  }
  return e;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The counts of a printed row: the numbers with a decimal mark.
Counts CountsOf(const std::string& text) {
  Counts counts;
  static const std::regex kNumber("([0-9]+)\\.");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kNumber); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoull((*it)[1].str()));
  return counts;
}

// The count row of a unit label in a printout: the print pages are 80
// columns wide, each repeats the label column, and the pieces of a row
// continue each other.
Counts RowOf(const std::string& listing, const std::string& label) {
  std::string row;
  for (const std::string& line : progtest::Lines(listing))
    if (line.rfind(label, 0) == 0) row += line.substr(std::min(label.size() + 1, line.size()));
  return CountsOf(row);
}

// The count row of the branch block of ViewBPU: the first row after the
// heading "branches".
Counts BranchRow(const std::string& listing) {
  const std::vector<std::string> lines = progtest::Lines(listing);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find("branches") != std::string::npos) return CountsOf(lines[i + 1]);
  return {};
}

class CtsTlbProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // The program, and the trace of its run in QEMU as <name>.ad.
  void Load(const std::string& name) {
    Write(name + ".elf", listref::ReadFile(kFixtures + name + ".elf"));
    std::istringstream in(listref::ReadFile(kFixtures + name + ".pcs"));
    for (std::string w; in >> w;) pcs_.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
    const std::string code = listref::ReadFile(kFixtures + name + ".bin");
    tracewriter::Spec spec =
        listref::FetchTrace(pcs_, std::vector<std::uint8_t>(code.begin(), code.end()), pcs_.size());
    spec.header.last = static_cast<std::int32_t>(pcs_.size()) - 1;
    listref::WriteFile(dir_ + "/" + name + ".ad", tracewriter::Build(spec));
  }
  // Up to the trace file: QEMU's registers at reset, the state as the only
  // source (no target memory), the cache model without a second level.
  std::string Start(const std::string& name) const {
    std::string script = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf " + name + ".elf\nMode.Asm\n";
    for (int r = 1; r < 32; ++r) script += "Register.Set R" + std::to_string(r) + " 0\n";
    script += "Register.Set PC " + Hex(pcs_.front()) + "\n";
    return script + "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\nCTS.Mode CACHE\nCTS.CACHE.SETS L2 0.\n";
  }
  std::vector<std::uint32_t> pcs_;
};

TEST_F(CtsTlbProgram, ViewCountsEqualTheIndependentModelForEachGeometry) {
  Load("walks");
  ASSERT_GT(pcs_.size(), 5000u);
  const char* exportTo = std::getenv("KVN_CTSTLB_EXPORT");
  const Expected expected = Parse(exportTo ? std::string() : listref::ReadFile(kFixtures + "walks.counts"));
  // Without the counts file (while make.sh makes it) the first geometry
  // of the model is the one of the export.
  std::vector<Row> rows = expected.rows;
  std::vector<std::string> common = expected.common;
  if (exportTo) {
    rows = {Row{"export", {"CTS.CACHE.SETS IC 16.", "CTS.CACHE.WAYS IC 1.", "CTS.CACHE.Width IC 16.",
                           "CTS.CACHE.SETS DC 16.", "CTS.CACHE.WAYS DC 1.", "CTS.CACHE.Width DC 16."}, {}}};
  } else {
    ASSERT_FALSE(rows.empty()) << "walks.counts";
  }
  std::string script = Start("walks");
  for (const std::string& line : common) script += line + "\n";
  script += "Trace.FILE walks.ad\n";
  // The views at the record before the last one show the state before
  // its instruction runs.
  const std::string last = std::to_string(pcs_.size() - 2) + ".";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (const std::string& line : rows[i].commands) script += line + "\n";
    const std::string n = std::to_string(i);
    script += "CTS.PROCESS /FILE\nCTS.GOTO " + last + " /FILE\n";
    script += "WinPrint.CTS.CACHE.View\nCOPY kvn.lst view" + n + ".lst\n";
    script += "WinPrint.CTS.CACHE.ViewBPU\nCOPY kvn.lst bpu" + n + ".lst\n";
    if (i == 0) script += "CTS.EXPORT walks.export /CORE /CACHE /FILE\n";
  }
  Write("kvn.cmm", script + "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  if (exportTo) {
    const std::string file = Read("walks.export");
    listref::WriteFile(exportTo, tracewriter::Bytes(file.begin(), file.end()));
    GTEST_SKIP() << "the export for make.sh is written to " << exportTo;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string view = Read("view" + std::to_string(i) + ".lst");
    const std::string bpu = Read("bpu" + std::to_string(i) + ".lst");
    for (const auto& [label, counts] : rows[i].expected) {
      SCOPED_TRACE(label);
      if (label == "branches") {
        EXPECT_EQ(BranchRow(bpu), counts) << bpu;
      } else {
        EXPECT_EQ(RowOf(view, label), counts) << view;
      }
    }
  }
  // The model of this run's export computes the same counts.
  if (std::system("python3 -c '' >/dev/null 2>&1") == 0) {
    const std::string command = "python3 " + kFixtures + "cachemodel.py " + dir_ + "/walks.export > " + dir_ +
                                "/model.counts 2> " + dir_ + "/model.err";
    ASSERT_EQ(std::system(command.c_str()), 0) << Read("model.err");
    EXPECT_EQ(Read("model.counts"), listref::ReadFile(kFixtures + "walks.counts"));
  }
}

// The TLB write of tlbwrite.S (`wrctl tlbacc` with tlbmisc.WE, way 1, the
// page 0x10002 in pteaddr) fills the entry of way 1 in set 2 of TLB0: the
// first read of that page misses in the DTLB and hits in TLB0, whose other
// entries stay unknown (TLB0 takes no page by itself: replacement MMU).
// The code page is looked up once in TLB0 (unknown), then hits in the ITLB.
TEST_F(CtsTlbProgram, AWrctlTlbaccFillsTheMainTlbEntryThatTheReadsThenHit) {
  Load("tlbwrite");
  ASSERT_EQ(pcs_.size(), 13u);
  std::string script = Start("tlbwrite");
  script += "CTS.CACHE.SETS IC 16.\nCTS.CACHE.WAYS IC 1.\nCTS.CACHE.SETS DC 16.\nCTS.CACHE.WAYS DC 1.\n";
  script += "CTS.CACHE.MMUArchitecture NIOS2F\nCTS.CACHE.WAYS ITLB 2.\nCTS.CACHE.Replacement ITLB LRU\n";
  script += "CTS.CACHE.WAYS DTLB 2.\nCTS.CACHE.Replacement DTLB LRU\n";
  script += "CTS.CACHE.SETS TLB0 4.\nCTS.CACHE.WAYS TLB0 2.\nCTS.CACHE.Replacement TLB0 MMU\n";
  // The state before the nop: the reads have run.
  script += "Trace.FILE tlbwrite.ad\nCTS.PROCESS /FILE\nCTS.GOTO 11. /FILE\n";
  script += "WinPrint.CTS.CACHE.View\nCOPY kvn.lst view.lst\n";
  Write("kvn.cmm", script + "QUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string view = Read("view.lst");
  // unknown, hits + misses, hits, misses, victims, flushes.  The fetches:
  // two words and the prefetch at the first instruction, then one prefetch
  // for each of the next ten.
  EXPECT_EQ(RowOf(view, " ITLB"), (Counts{1, 12, 12, 0, 0, 0})) << view;
  EXPECT_EQ(RowOf(view, " DTLB"), (Counts{1, 1, 1, 0, 0, 0})) << view;
  EXPECT_EQ(RowOf(view, " TLB0"), (Counts{1, 1, 1, 0, 0, 0})) << view;
}

}  // namespace
