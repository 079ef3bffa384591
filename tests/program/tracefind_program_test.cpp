// Searching and comparing recordings end to end, as a user does it from a
// script: the real program headless on the built-in simulator loads the
// search program (fixtures/tracefind/: run() calls step() twelve times and
// writes each result into value, five values over and over), records its
// whole run up to the final break (Stack mode: records 1 to the last) and
// searches or compares the recording.  What the searches and comparisons
// find is checked against the recording as "Trace.List" prints it and
// against QEMU's run of the same program (p.pcs, p2.pcs: the program
// counters it executed from _start to "done").
//
// The reports of the searches and comparisons are informational messages:
// without a screen the program writes them to its standard output, one a
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/timing_expect.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/tracefind/";

std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::uint32_t> Pcs(const std::string& name) {
  std::vector<std::uint32_t> pcs;
  for (const std::string& line : Lines(ReadFixture(name)))
    if (!line.empty()) pcs.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
  return pcs;
}

// "name address" lines of p.sym.
std::map<std::string, std::uint32_t> Symbols() {
  std::map<std::string, std::uint32_t> symbols;
  std::istringstream in(ReadFixture("p.sym"));
  for (std::string name, address; in >> name >> address;)
    symbols[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  return symbols;
}

// One row of "Trace.List Address CYcle Data" (no time).
using timingexpect::Record;

std::vector<Record> ParseRecords(const std::string& text) {
  std::vector<Record> records;
  const std::regex row(R"(^\s*([+-]?\d+)\*?\s+([A-Z]+):([0-9A-F]{8})\s+(\S+)\s+([0-9A-F]+)\b)");
  for (const std::string& line : Lines(text)) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    Record r;
    r.number = std::stoi(m[1]);
    r.access = m[2];
    r.address = static_cast<std::uint32_t>(std::stoul(m[3], nullptr, 16));
    r.cycle = m[4];
    r.data = static_cast<std::uint32_t>(std::stoul(m[5], nullptr, 16));
    records.push_back(r);
  }
  return records;
}

// A search report: "[not ]found in (first.)--(bound.)[ at hit.][ set of n.]".
struct Report {
  bool found = false;
  int first = 0;
  int bound = 0;
  int hit = 0;
  int set = -1;  // values in the FindChange set, -1 when not reported
};

std::vector<Report> SearchReports(const std::string& output) {
  std::vector<Report> reports;
  const std::regex line(R"(^(not )?found in \((-?\d+)\.\)--\((-?\d+)\.\)( at (-?\d+)\.)?( set of (\d+)\.)?\s*$)");
  for (const std::string& text : Lines(output)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    Report r;
    r.found = !m[1].matched;
    r.first = std::stoi(m[2]);
    r.bound = std::stoi(m[3]);
    if (m[5].matched) r.hit = std::stoi(m[5]);
    if (m[7].matched) r.set = std::stoi(m[7]);
    reports.push_back(r);
  }
  return reports;
}

// The script lines that load a program and record its whole run.
std::string Recording(const std::string& program) {
  return "SYStem.Up\n"
         "Data.LOAD.Elf " + program + "\n"
         "Analyzer.SIZE 4096.\n"
         "Analyzer.Mode Stack\n"
         "Analyzer.Init\n"
         "Analyzer.Arm\n"
         "Go\n"
         "WAIT !STATE.RUN() 10.s\n";
}

// The lines that run `first` and then `repeat` (a search without items)
// `rounds` times, writing FOUND() and the program address the trace's
// current record selects after each into found.txt.
std::string Searches(const std::string& first, const std::string& repeat, int rounds) {
  const std::string state = "WRITE #1 FOUND() \" \" FORMAT.HEX(8.,ADDRESS.OFFSET(TRACK.ADDRESS.PROG()))\n";
  return "OPEN #1 found.txt /Create\n" + first + "\n" + state +
         "&i=0.\n"
         "WHILE &i<" + std::to_string(rounds) + ".\n"
         "(\n"
         "  " + repeat + "\n"
         "  " + state +
         "  &i=&i+1.\n"
         ")\n"
         "CLOSE #1\n";
}

class TraceFindProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    for (const char* name : {"p.elf", "p2.elf"}) Write(name, ReadFixture(name));
    symbols_ = Symbols();
    ASSERT_EQ(symbols_.size(), 4u);
  }

  // Runs the lines after the recording of the program; the run's output.
  progtest::RunResult Script(const std::string& program, const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\n" + Recording(program) + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    // Nothing of an earlier run is read as this one's.
    for (const char* name : {"kvn.lst", "found.txt", "first.lst"}) std::remove((dir_ + "/" + name).c_str());
    progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r;
  }

  // Every record of the program's recording, in order.
  std::vector<Record> Records(const std::string& program) {
    Script(program, "WinPrint.Trace.List Address CYcle Data\n");
    return ParseRecords(Read("kvn.lst"));
  }

  // The lines of found.txt: FOUND() and the program address after each
  // search.
  std::vector<std::pair<bool, std::uint32_t>> States() {
    std::vector<std::pair<bool, std::uint32_t>> states;
    for (const std::string& line : Lines(Read("found.txt"))) {
      std::istringstream in(line);
      std::string found, address;
      in >> found >> address;
      states.emplace_back(found == "TRUE",
                          address.empty() ? 0u : static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
    }
    return states;
  }

  std::map<std::string, std::uint32_t> symbols_;
};

// The recording holds the run QEMU executed, fetch by fetch, with the
// writes of value between them.
void ExpectQemuRun(const std::vector<Record>& records, const std::vector<std::uint32_t>& pcs) {
  std::vector<std::uint32_t> fetches;
  for (const Record& r : records)
    if (r.cycle == "fetch") fetches.push_back(r.address);
  // The recording ends with the fetch of the final break, where QEMU's
  // run stops too.
  EXPECT_EQ(fetches, pcs);
}

TEST_F(TraceFindProgram, FindHitsEveryEntryOfTheCalledFunctionInTurn) {
  const std::vector<Record> records = Records("p.elf");
  ASSERT_GT(records.size(), 150u) << Read("kvn.lst").substr(0, 2000);
  ASSERT_EQ(records.front().number, 1);
  ExpectQemuRun(records, Pcs("p.pcs"));
  // QEMU enters step() twelve times; the recording has its fetch each time.
  const std::uint32_t step = symbols_.at("step");
  const std::vector<std::uint32_t> pcs = Pcs("p.pcs");
  const auto calls = static_cast<int>(std::count(pcs.begin(), pcs.end(), step));
  ASSERT_EQ(calls, 12);
  std::vector<int> entries;
  for (const Record& r : records)
    if (r.cycle == "fetch" && r.address == step) entries.push_back(r.number);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(calls));

  // Find with the condition, then Find without items until nothing is
  // found: each hit is the next entry in the direction of the search, the
  // trace's current record selects its program address, and the search
  // that follows the last hit finds nothing between it and the end.  Then
  // the trace has no current record: the next Find without items examines
  // the whole trace again and finds the first entry once more.
  const int last = records.back().number;
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "backward" : "forward");
    const std::string option = back ? " /Back" : "";
    std::vector<int> order = entries;
    if (back) std::reverse(order.begin(), order.end());
    const int start = back ? last : 1, end = back ? 1 : last, towards = back ? -1 : 1;
    const progtest::RunResult r =
        Script("p.elf", Searches("Trace.Find Address step" + option, "Trace.Find" + option, calls + 1));
    const std::vector<Report> reports = SearchReports(r.output);
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(calls) + 2) << r.output;
    for (int k = 0; k <= calls + 1; ++k) {
      SCOPED_TRACE("search " + std::to_string(k));
      const Report& report = reports[static_cast<std::size_t>(k)];
      const int first = k == 0 || k == calls + 1 ? start : order[static_cast<std::size_t>(k) - 1] + towards;
      EXPECT_EQ(report.first, first);
      EXPECT_EQ(report.bound, end);
      EXPECT_EQ(report.found, k != calls);
      if (k != calls) {
        EXPECT_EQ(report.hit, order[k == calls + 1 ? 0 : static_cast<std::size_t>(k)]);
      }
      EXPECT_EQ(report.set, -1);
    }
    const auto states = States();
    ASSERT_EQ(states.size(), static_cast<std::size_t>(calls) + 2) << Read("found.txt");
    for (int k = 0; k <= calls + 1; ++k) {
      EXPECT_EQ(states[static_cast<std::size_t>(k)].first, k != calls) << "search " << k;
      if (k != calls) {
        EXPECT_EQ(states[static_cast<std::size_t>(k)].second, step) << "search " << k;
      }
    }
  }
}

TEST_F(TraceFindProgram, FindAllListsEveryEntryOfTheCalledFunction) {
  const std::vector<Record> records = Records("p.elf");
  ASSERT_GT(records.size(), 150u) << Read("kvn.lst").substr(0, 2000);
  const std::uint32_t step = symbols_.at("step");
  std::vector<int> entries;
  for (const Record& r : records)
    if (r.cycle == "fetch" && r.address == step) entries.push_back(r.number);
  ASSERT_EQ(entries.size(), 12u);
  // The result list of FindAll holds a row of each record that satisfies
  // the condition in the range searched, the whole trace without one: as
  // the window shows it (a window tall enough for every row), and printed
  // whole.
  const std::string all = "Address step /List Address CYcle Data\n";
  const std::string shown = "WINPOS , , , 40. , , fa\nTrace.FindAll ";
  struct Case {
    std::string lines;
    int first, last;
  };
  const Case cases[] = {
      {shown + all + "WINPRT fa\n", 1, records.back().number},
      {shown + "50.--150. " + all + "WINPRT fa\n", 50, 150},
      {shown + std::to_string(entries[3]) + ".--" + std::to_string(entries[3]) + ". " + all + "WINPRT fa\n",
       entries[3], entries[3]},
      {"WinPrint.Trace.FindAll " + all, 1, records.back().number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<int> expected;
    for (const int e : entries)
      if (e >= c.first && e <= c.last) expected.push_back(e);
    ASSERT_EQ(Script("p.elf", c.lines).exitCode, 0);
    std::vector<int> listed;
    for (const Record& row : ParseRecords(Read("kvn.lst"))) {
      EXPECT_EQ(row.address, step) << "row of record " << row.number;
      EXPECT_EQ(row.cycle, "fetch") << "row of record " << row.number;
      listed.push_back(row.number);
    }
    EXPECT_EQ(listed, expected) << Read("kvn.lst");
  }

  // An open result window scans again when the trace is recorded anew:
  // after the run of the second program it lists that run's entries only.
  std::vector<int> again;
  for (const Record& r : Records("p2.elf"))
    if (r.cycle == "fetch" && r.address == step) again.push_back(r.number);
  ASSERT_EQ(again.size(), entries.size());
  ASSERT_NE(again, entries);
  ASSERT_EQ(Script("p.elf", shown + all + "WINPRT fa\nCOPY kvn.lst first.lst\n" +
                                Recording("p2.elf").substr(std::string("SYStem.Up\n").size()) + "WINPRT fa\n")
                .exitCode,
            0);
  for (const auto& [file, records] : {std::pair{"first.lst", entries}, std::pair{"kvn.lst", again}}) {
    std::vector<int> listed;
    for (const Record& row : ParseRecords(Read(file))) listed.push_back(row.number);
    EXPECT_EQ(listed, records) << file << ":\n" << Read(file);
  }
}

TEST_F(TraceFindProgram, FindChangeHitsEachNewValueOnce) {
  const std::vector<Record> records = Records("p.elf");
  ASSERT_GT(records.size(), 150u) << Read("kvn.lst").substr(0, 2000);
  // The hits of a FindChange of the data from the first record on: every
  // record whose data was not seen before in the search; 0 counts once.
  std::vector<std::pair<int, int>> expected;  // record, values in the set after it
  std::set<std::uint32_t> seen;
  for (const Record& r : records)
    if (seen.insert(r.data).second) expected.emplace_back(r.number, static_cast<int>(seen.size()));
  ASSERT_GT(expected.size(), 20u);
  // Among them the writes of value: the first write of each of the five
  // values, in the order the program writes them, and no other.
  const std::uint32_t value = symbols_.at("value");
  std::vector<std::uint32_t> written, newValues;
  std::set<int> hits;
  for (const auto& e : expected) hits.insert(e.first);
  for (const Record& r : records) {
    if (r.access != "D" || r.address != value || r.cycle.rfind("wr", 0) != 0) continue;
    written.push_back(r.data);
    if (hits.count(r.number)) newValues.push_back(r.data);
  }
  ASSERT_EQ(written.size(), 12u);
  EXPECT_EQ(newValues, (std::vector<std::uint32_t>{0x51000003, 0x51000001, 0x51000004, 0x51000002, 0x51000000}));

  const int rounds = static_cast<int>(expected.size());
  const progtest::RunResult r = Script("p.elf", Searches("Trace.FindChange Data", "Trace.Find", rounds));
  const std::vector<Report> reports = SearchReports(r.output);
  ASSERT_EQ(reports.size(), expected.size() + 1) << r.output;
  const int last = records.back().number;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("search " + std::to_string(k));
    EXPECT_TRUE(reports[k].found);
    EXPECT_EQ(reports[k].first, k == 0 ? 1 : expected[k - 1].first + 1);
    EXPECT_EQ(reports[k].bound, last);
    EXPECT_EQ(reports[k].hit, expected[k].first);
    EXPECT_EQ(reports[k].set, expected[k].second);
  }
  // After the last new value nothing more is found; the set holds every
  // value of the recording.
  const Report& end = reports.back();
  EXPECT_FALSE(end.found);
  EXPECT_EQ(end.first, expected.back().first + 1);
  EXPECT_EQ(end.set, static_cast<int>(seen.size()));
  const auto states = States();
  ASSERT_EQ(states.size(), expected.size() + 1) << Read("found.txt");
  EXPECT_TRUE(states[expected.size() - 1].first);
  EXPECT_FALSE(states.back().first);
}

TEST_F(TraceFindProgram, ComPareWithTheSavedRecordingOfARunFindsWhereTheRunsDiverge) {
  const std::vector<Record> first = Records("p.elf");
  const std::vector<Record> second = Records("p2.elf");
  ASSERT_GT(first.size(), 150u) << Read("kvn.lst").substr(0, 2000);
  ExpectQemuRun(first, Pcs("p.pcs"));
  ExpectQemuRun(second, Pcs("p2.pcs"));
  ASSERT_LT(first.size(), second.size());
  // Where QEMU's two runs diverge: the first program counter that differs.
  const std::vector<std::uint32_t> pcs = Pcs("p.pcs"), pcs2 = Pcs("p2.pcs");
  std::size_t divergence = 0;
  while (divergence < pcs.size() && pcs[divergence] == pcs2[divergence]) ++divergence;
  ASSERT_LT(divergence, pcs.size());
  // The first record (numbered from 1) at which a column of the two
  // recordings differs.
  const auto firstDifference = [&](auto column) {
    std::size_t i = 0;
    while (i < first.size() && column(first[i]) == column(second[i])) ++i;
    return static_cast<int>(i) + 1;
  };
  const int byAddress = firstDifference([](const Record& r) { return r.address; });
  const int byData = firstDifference([](const Record& r) { return r.data; });
  // With a tolerance: the record at which the mismatches, counted up at
  // each record whose address differs and down at each equal one, exceed
  // it.
  const auto tolerated = [&](int tolerance) {
    int mismatches = 0;
    std::size_t i = 0;
    for (; i < first.size(); ++i) {
      if (first[i].address != second[i].address) {
        ++mismatches;
      } else if (mismatches > 0) {
        --mismatches;
      }
      if (mismatches > tolerance) break;
    }
    return static_cast<int>(i) + 1;
  };
  const int byAddress3 = tolerated(2);
  ASSERT_GT(byAddress3, byAddress);
  ASSERT_LE(byAddress3, static_cast<int>(first.size()));
  // The addresses diverge at the fetch where QEMU's runs diverge, the data
  // earlier, at the fetch of the compare with the changed constant.
  std::size_t fetches = 0;
  for (int i = 0; i < byAddress - 1; ++i) fetches += second[static_cast<std::size_t>(i)].cycle == "fetch";
  EXPECT_EQ(fetches, divergence);
  EXPECT_EQ(second[static_cast<std::size_t>(byAddress) - 1].cycle, "fetch");
  ASSERT_LT(byData, byAddress);

  // The recording of p.elf saved in one session is the reference file of
  // the next.
  Script("p.elf", "Trace.SAVE a.ad\n");
  ASSERT_TRUE(Exists("a.ad"));
  const std::string n1 = std::to_string(first.size()), n2 = std::to_string(second.size());
  struct Case {
    const char* program;
    std::string command;
    std::string report;  // the message line
    bool found;
  };
  // The report over the whole second trace, and where a difference was
  // found (the same record in both: the traces begin alike).
  const auto over = [](const std::string& last) { return " found in (1.)--(" + last + ".)/1. with file"; };
  const auto at = [](int record) { return " at " + std::to_string(record) + "./" + std::to_string(record) + "."; };
  const Case cases[] = {
      {"p.elf", "Trace.ComPare Address CYcle Data /FILE", "no difference" + over(n1), false},
      {"p.elf", "Trace.ComPare 1.--" + n1 + ". /FILE", "no difference" + over(n1), false},
      // The second program runs longer: a comparison of the whole traces
      // is refused.
      {"p2.elf", "Trace.ComPare Address /FILE", "sizes not equal", true},
      {"p2.elf", "Trace.ComPare 1.--" + n2 + ". Address /FILE", "difference address" + over(n2) + at(byAddress), true},
      {"p2.elf", "Trace.ComPare 1.--" + n2 + ". Data /FILE", "difference data" + over(n2) + at(byData), true},
      {"p2.elf", "Trace.ComPare 1.--" + n2 + ". Address /FILE /Tolerance 2",
       "difference address" + over(n2) + at(byAddress3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + ": " + c.command);
    const progtest::RunResult r = Script(
        c.program, "Trace.FILE a.ad\n" + c.command + "\nOPEN #1 found.txt /Create\nWRITE #1 FOUND()\nCLOSE #1\n");
    bool shown = false;
    for (const std::string& line : Lines(r.output)) shown = shown || line == c.report;
    EXPECT_TRUE(shown) << r.output;
    EXPECT_EQ(Read("found.txt").rfind(c.found ? "TRUE" : "FALSE", 0), 0u) << Read("found.txt");
  }
}

TEST_F(TraceFindProgram, SearchesAndComparisonsWithoutTheirSetUpAreRefused) {
  // A search or comparison that has nothing to continue, or that would
  // compare the trace with itself, is refused, and FOUND() is 1; one that
  // compares the trace with itself four records on finds the difference
  // at once.
  const std::vector<Record> records = Records("p.elf");
  ASSERT_GT(records.size(), 150u) << Read("kvn.lst").substr(0, 2000);
  const std::string n = std::to_string(records.size());
  ASSERT_NE(records[0].address, records[4].address);
  struct Case {
    std::string lines;
    std::string report;
  };
  const Case cases[] = {
      {"Trace.Find", "not setup"},
      {"Trace.SAVE a.ad\nTrace.FILE a.ad\nTrace.ComPare /FILE", "not setup"},
      {"Trace.ComPare 1.--" + n + ". Address", "comparing trace with itself"},
      {"Trace.ComPare 1.--" + n + ". 5. Address", "difference address found in (1.)--(" + n + ".)/5. at 1./5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const progtest::RunResult r =
        Script("p.elf", c.lines + "\nOPEN #1 found.txt /Create\nWRITE #1 FOUND()\nCLOSE #1\n");
    bool shown = false;
    for (const std::string& line : Lines(r.output)) shown = shown || line == c.report;
    EXPECT_TRUE(shown) << r.output;
    EXPECT_EQ(Read("found.txt").rfind("TRUE", 0), 0u) << Read("found.txt");
  }
}

}  // namespace
