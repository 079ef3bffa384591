// The summary windows of the cache model as a user prints them: the real
// program headless on the built-in simulator ("KEZ=SIM") loads the stride
// program (tests/trace/fixtures/cts/stride.elf: one byte of each 32-byte
// line of a 4096-byte array read three times), loads the trace of its run
// in QEMU as the trace file (one fetch record per executed instruction,
// written by the test from stride.pcs), and processes it in cache mode
// with a direct-mapped data cache of 2 KB and one bus.  CTS.CACHE.View and
// CTS.CACHE.ViewBus are printed with WinPrint at positions before and after
// the reference (Trace.REF): their figures are the differences of the
// counts printed without a reference, and stay positive with the reference
// after the current position.  In the mode Full the four windows print no
// figures.  The printed cache chart charts the processed trace in its time
// base: the simulator's recording, the file's times, or the records of the
// file without timestamps.  The fixtures are made by
// tests/trace/fixtures/cts/make_stride.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_display/list_reference.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";

std::vector<std::uint32_t> ReadPcs(const std::string& path) {
  std::vector<std::uint32_t> pcs;
  std::istringstream in(listref::ReadFile(path));
  for (std::string w; in >> w;) pcs.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  return pcs;
}

std::string Hex(std::uint32_t value) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(value >> shift) & 15];
  return s;
}

// The counts of a printed row: the numbers with a decimal mark after the
// row label.
std::vector<std::uint64_t> Counts(const std::string& line, std::size_t labelEnd) {
  std::vector<std::uint64_t> counts;
  static const std::regex kNumber("([0-9]+)\\.");
  const std::string rest = line.substr(std::min(labelEnd, line.size()));
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), kNumber); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoull((*it)[1].str()));
  return counts;
}

// The count row of a unit label ("   DC", " BUS0") in a printout, at most
// its first columns (the rates of ViewBus follow its counts).  The
// print pages are 80 columns wide: each page repeats the label column
// (the label and its separator), and the pieces of a row continue each
// other.
std::vector<std::uint64_t> RowOf(const std::string& listing, const std::string& label, std::size_t columns = 12) {
  std::string row;
  for (const std::string& line : progtest::Lines(listing))
    if (line.rfind(label, 0) == 0) row += line.substr(std::min(label.size() + 1, line.size()));
  std::vector<std::uint64_t> counts = Counts(row, 0);
  if (counts.size() > columns) counts.resize(columns);
  return counts;
}

class CtsCacheProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("stride.elf", listref::ReadFile(kFixtures + "stride.elf"));
    pcs_ = ReadPcs(kFixtures + "stride.pcs");
    const std::string code = listref::ReadFile(kFixtures + "stride.bin");
    tracewriter::Spec spec =
        listref::FetchTrace(pcs_, std::vector<std::uint8_t>(code.begin(), code.end()), pcs_.size());
    spec.header.last = static_cast<std::int32_t>(pcs_.size()) - 1;
    listref::WriteFile(dir_ + "/stride.ad", tracewriter::Build(spec));
  }
  // Up to the processed trace: QEMU's registers at reset, the state as the
  // only source (no target memory), the cache model.
  std::string Start(const std::string& mode) const {
    std::string s = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf stride.elf\nMode.Asm\n";
    for (int r = 1; r < 32; ++r) s += "Register.Set R" + std::to_string(r) + " 0\n";
    s += "Register.Set PC " + Hex(pcs_.front()) + "\n";
    s += "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\n";
    s += "CTS.Mode " + mode + "\n";
    s += "CTS.CACHE.SETS DC 64.\nCTS.CACHE.WAYS DC 1.\nCTS.CACHE.Width DC 32.\n";
    s += "CTS.CACHE.DefineBus BUS0 0x0--0xFFFFFFFF SIMPLE32 50MHz\n";
    return s + "Trace.FILE stride.ad\nCTS.PROCESS /FILE\n";
  }
  static std::string Print(const std::string& window, const std::string& file) {
    return "WinPrint.CTS.CACHE." + window + "\nCOPY kvn.lst " + file + "\n";
  }
  static std::string Goto(std::int32_t n) { return "CTS.GOTO " + std::to_string(n) + ". /FILE\n"; }
  static std::string End() { return "QUIT 0\nfailed:\nQUIT 4\n"; }

  std::vector<std::uint32_t> pcs_;
};

TEST_F(CtsCacheProgram, ViewAndViewBusShowTheCountsSinceTheReferenceAsDistances) {
  const auto n = static_cast<std::int32_t>(pcs_.size());
  ASSERT_GT(n, 2000);
  const std::int32_t early = n / 5, ref = n * 2 / 5, later = n * 3 / 5, last = n - 2;
  std::string script = Start("CACHE");
  // Without a reference the counts run from the start of the trace.
  for (std::int32_t p : {early, ref, later, last})
    script += Goto(p) + Print("View", "abs_view_" + std::to_string(p) + ".lst") +
              Print("ViewBus", "abs_bus_" + std::to_string(p) + ".lst");
  script += Goto(ref) + "Trace.REF " + std::to_string(ref) + ".\n";
  for (std::int32_t p : {later, last, early})
    script += Goto(p) + Print("View", "ref_view_" + std::to_string(p) + ".lst") +
              Print("ViewBus", "ref_bus_" + std::to_string(p) + ".lst");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  auto view = [this](const std::string& kind, std::int32_t p, const std::string& label) {
    return RowOf(Read(kind + "_" + std::to_string(p) + ".lst"), label, label == " BUS0" ? 10 : 12);
  };
  const std::vector<std::uint64_t> atRef = view("abs_view", ref, "   DC");
  ASSERT_EQ(atRef.size(), 12u) << Read("abs_view_" + std::to_string(ref) + ".lst");
  const std::vector<std::uint64_t> busAtRef = view("abs_bus", ref, " BUS0");
  ASSERT_EQ(busAtRef.size(), 10u) << Read("abs_bus_" + std::to_string(ref) + ".lst");
  // The absolute counts grow along the trace.
  EXPECT_GT(view("abs_view", last, "   DC")[3], atRef[3]) << "misses";
  for (std::int32_t p : {later, last, early}) {
    SCOPED_TRACE("position " + std::to_string(p));
    const std::vector<std::uint64_t> absolute = view("abs_view", p, "   DC");
    const std::vector<std::uint64_t> relative = view("ref_view", p, "   DC");
    ASSERT_EQ(absolute.size(), 12u);
    ASSERT_EQ(relative.size(), 12u) << Read("ref_view_" + std::to_string(p) + ".lst");
    for (std::size_t i = 0; i < 12; ++i) {
      const std::uint64_t distance = p > ref ? absolute[i] - atRef[i] : atRef[i] - absolute[i];
      EXPECT_EQ(relative[i], distance) << "column " << i;
    }
    const std::vector<std::uint64_t> bus = view("abs_bus", p, " BUS0");
    const std::vector<std::uint64_t> busRelative = view("ref_bus", p, " BUS0");
    ASSERT_EQ(bus.size(), 10u);
    ASSERT_EQ(busRelative.size(), 10u) << Read("ref_bus_" + std::to_string(p) + ".lst");
    for (std::size_t i = 0; i < 10; ++i) {
      const std::uint64_t distance = p > ref ? bus[i] - busAtRef[i] : busAtRef[i] - bus[i];
      EXPECT_EQ(busRelative[i], distance) << "bus column " << i;
    }
    // Misses are readline transfers on the bus.
    EXPECT_EQ(busRelative[3], relative[3]);
  }
  // The positions in the status line.
  const std::string status = Read("ref_view_" + std::to_string(early) + ".lst");
  EXPECT_NE(status.find("REF: " + std::to_string(ref) + "."), std::string::npos) << status;
  EXPECT_NE(status.find("C-R: -" + std::to_string(ref - early) + "."), std::string::npos) << status;
}

TEST_F(CtsCacheProgram, TheModeFullLeavesTheFourWindowsEmpty) {
  std::string script = Start("Full") + Goto(static_cast<std::int32_t>(pcs_.size()) - 2);
  for (const char* window : {"View", "ViewBPU", "ViewStalls", "ViewBus"})
    script += Print(window, std::string("full_") + window + ".lst");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* window : {"View", "ViewBPU", "ViewStalls", "ViewBus"}) {
    SCOPED_TRACE(window);
    const std::string listing = Read(std::string("full_") + window + ".lst");
    for (const char* label : {"   DC", "   IC", " BUS0", "  BTAC"}) EXPECT_TRUE(RowOf(listing, label).empty()) << listing;
    // ViewStalls draws its status and heading lines before it finds no
    // results; the others draw nothing.
    if (std::string(window) != "ViewStalls") {
      EXPECT_EQ(listing.find("POS:"), std::string::npos) << listing;
    }
  }
}

// ViewStalls needs the core clock: without it the notice; with it the
// rows, whose instruction count is the CTS position's.  ViewBPU without
// branch-prediction units shows blank unit rows and the branch block; a
// ViewBus without a bus defined shows no rows.
TEST_F(CtsCacheProgram, StallsNeedTheCoreClockAndUnitsWithoutEntriesStayBlank) {
  const std::int32_t at = 1500;
  std::string script = Start("CACHE");
  script += "CTS.CACHE.DefineBus BUS0\n";  // no bus any more
  script += Goto(at) + Print("ViewStalls", "stalls_noclock.lst") + Print("ViewBPU", "bpu.lst") +
            Print("ViewBus", "nobus.lst") + "Analyzer.CLOCK 100MHz\n" + Print("ViewStalls", "stalls.lst");
  Write("kvn.cmm", script + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string noClock = Read("stalls_noclock.lst");
  EXPECT_NE(noClock.find("target clock unknown"), std::string::npos) << noClock;
  EXPECT_NE(noClock.find("POS: " + std::to_string(at) + "."), std::string::npos) << noClock;
  const std::string stalls = Read("stalls.lst");
  EXPECT_EQ(stalls.find("target clock unknown"), std::string::npos) << stalls;
  // (The print pages are narrower than the window: "fstalls" is cut.)
  for (const char* h : {"total", "idles", "work", "stalls", "mstalls", "istalls", "fstall"})
    EXPECT_NE(stalls.find(h), std::string::npos) << h << "\n" << stalls;
  // Row 4: gaps and instrs under idles and work.
  bool found = false;
  for (const std::string& line : progtest::Lines(stalls)) {
    const std::vector<std::uint64_t> counts = Counts(line, 0);
    if (counts.size() == 2 && counts[1] >= static_cast<std::uint64_t>(at) - 1 && counts[1] <= static_cast<std::uint64_t>(at) + 1) {
      EXPECT_EQ(counts[0], 0u) << "no gaps booked";
      found = true;
    }
  }
  EXPECT_TRUE(found) << stalls;
  const std::string bpu = Read("bpu.lst");
  EXPECT_TRUE(RowOf(bpu, "  BTAC").empty()) << bpu;
  EXPECT_TRUE(RowOf(bpu, "STATIC").empty()) << bpu;
  EXPECT_NE(bpu.find("branches"), std::string::npos) << bpu;
  EXPECT_NE(bpu.find("nottaken"), std::string::npos) << bpu;
  const std::string nobus = Read("nobus.lst");
  EXPECT_EQ(nobus.find(" BUS0"), std::string::npos) << nobus;
  EXPECT_NE(nobus.find("readline"), std::string::npos) << nobus;
}

// The labels of a printed chart's time axis: the words of the line after
// the legend (the one that names the hits), past the name column.  Labels
// at the two edges may be cut.
std::vector<std::string> RulerLabels(const std::string& listing) {
  const std::vector<std::string> lines = progtest::Lines(listing);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find(" hits ") == std::string::npos) continue;
    const std::string& ruler = lines[i + 1];
    std::istringstream words(ruler.substr(std::min(ruler.find_first_not_of('*'), ruler.size())));
    std::vector<std::string> labels;
    for (std::string w; words >> w;) labels.push_back(w);
    return labels;
  }
  return {};
}

// A time label ("-250.000us", "5.000us") in seconds; false for anything else.
bool TimeLabel(const std::string& label, double* seconds) {
  static const std::regex kTime(R"(^(-?[0-9]+\.[0-9]+)(s|ms|us|ns)$)");
  std::smatch m;
  if (!std::regex_match(label, m, kTime)) return false;
  const double scale = m[2] == "s" ? 1 : m[2] == "ms" ? 1e-3 : m[2] == "us" ? 1e-6 : 1e-9;
  *seconds = std::stod(m[1].str()) * scale;
  return true;
}

// A record label ("T", "+500", "-1000"): its record number.
bool RecordLabel(const std::string& label, long* record) {
  static const std::regex kRecord(R"(^(T|[+-][0-9]+)$)");
  if (!std::regex_match(label, kRecord)) return false;
  *record = label == "T" ? 0 : std::stol(label);
  return true;
}

// The lowest row of a printed chart's drawing: the one above the value
// axis's 0 (empty when there is none).
std::string BottomRow(const std::string& listing) {
  const std::vector<std::string> lines = progtest::Lines(listing);
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].rfind("             0.*", 0) == 0) return lines[i - 1];
  return {};
}

// The cache chart charts the trace that the context tracking processed, in
// its time base, as the CTS list shows that trace: over the analyzer's
// recording of the stride program on the simulator its time axis spans the
// recording's times; over the trace file of QEMU's run (10 ns a record,
// loaded while the analyzer holds its recording) the file's times; over the
// same file without timestamps its records.  The axis labels lie within
// the span of the trace charted and reach beyond half of it.  The file's
// records lie 10 ns apart, so with and without timestamps the samples
// (every 256th record) fall into the same columns: the drawings cover the
// same columns.
TEST_F(CtsCacheProgram, TheCacheChartTakesTheTimeBaseOfTheCtsTrace) {
  const auto n = static_cast<std::int32_t>(pcs_.size());
  {
    const std::string code = listref::ReadFile(kFixtures + "stride.bin");
    tracewriter::Spec spec = listref::FetchTrace(pcs_, std::vector<std::uint8_t>(code.begin(), code.end()), pcs_.size());
    spec.header.last = n - 1;
    spec.header.timestamps = 0;
    listref::WriteFile(dir_ + "/untimed.ad", tracewriter::Build(spec));
  }
  std::string s = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf stride.elf\n";
  s += "CTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\nCTS.Mode CACHE\n";
  s += "CTS.CACHE.SETS DC 64.\nCTS.CACHE.WAYS DC 1.\nCTS.CACHE.Width DC 32.\n";
  s += "Register.Set PC " + Hex(pcs_.front()) + "\n";
  s += "Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n";
  // The span of the recording: the times of its first and last records.
  s += "OPEN #1 span.txt /Create\n"
       "WRITE #1 A.RECORD.TIME(-A.RECORDS()) \" \" A.RECORD.TIME(-1.)\n"
       "CLOSE #1\n";
  s += "CTS.PROCESS\nPRinTer.FILE analyzer.lst\nWinPrint.CTS.CACHE.CHART DC\n";
  s += "Trace.FILE stride.ad\nCTS.PROCESS /FILE\nPRinTer.FILE timed.lst\nWinPrint.CTS.CACHE.CHART DC\n";
  s += "Trace.FILE untimed.ad\nCTS.PROCESS /FILE\nPRinTer.FILE untimed.lst\nWinPrint.CTS.PROfileChart.CACHE DC\n";
  Write("kvn.cmm", s + End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  double first = 0, last = 0;
  {
    std::istringstream span(Read("span.txt"));
    std::string a, b;
    span >> a >> b;
    ASSERT_TRUE(!a.empty() && !b.empty() && a.back() == 's' && b.back() == 's') << Read("span.txt");
    first = std::stod(a.substr(0, a.size() - 1));
    last = std::stod(b.substr(0, b.size() - 1));
    // The simulator's run takes more than twice the file's time: the two
    // time axes differ.
    ASSERT_GT(last - first, 2 * (n - 1) * 10e-9) << Read("span.txt");
  }
  const struct {
    const char* file;
    bool time;
    double span;  // seconds, or records
  } cases[] = {
      {"analyzer.lst", true, last - first},
      {"timed.lst", true, (n - 1) * 10e-9},
      {"untimed.lst", false, static_cast<double>(n - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string listing = Read(c.file);
    const std::vector<std::string> labels = RulerLabels(listing);
    ASSERT_GE(labels.size(), 4u) << listing;
    double widest = 0;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      double seconds = 0;
      long record = 0;
      const bool time = TimeLabel(labels[i], &seconds);
      const bool records = RecordLabel(labels[i], &record);
      // The labels at the edges may be cut; those within are whole.
      if (i == 0 || i + 1 == labels.size()) {
        if (!time && !records) continue;
      }
      ASSERT_TRUE(c.time ? time : records) << labels[i] << "\n" << listing;
      widest = std::max(widest, std::abs(c.time ? seconds : static_cast<double>(record)));
      ++taken;
    }
    EXPECT_GE(taken, 3u) << listing;
    EXPECT_LE(widest, c.span * 1.0001) << listing;
    EXPECT_GT(widest, c.span / 2) << listing;
  }
  const std::string timed = BottomRow(Read("timed.lst"));
  EXPECT_GT(std::count(timed.begin(), timed.end(), '#'), 40) << Read("timed.lst");
  EXPECT_EQ(BottomRow(Read("untimed.lst")), timed) << Read("untimed.lst");
}

}  // namespace
