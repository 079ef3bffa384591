// The list and sort configuration through the real program headless: the
// SORTCONFIG and LISTCONFIG lines of a script with their refusals (the
// message ids the program reports), and the /Sort and /List options of the
// statistic windows printed with WinPrint over the program-record trace of
// the -O2 reference program (tests/trace_stat/fixtures/stat_O2.elf).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_stat/recording.h"

namespace {

class StatConfigProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

// The message each refusal shows.
const char* MessageOf(const std::string& key) {
  if (key == "##cbf_nomorearg") return "too many arguments";
  if (key == "##cbf_lockcomm") return "command locked";
  if (key == "##cbf_invcomm") return "unknown command: NOSUCH";
  if (key == "##cbf_tmitems") return "too many items";
  return "?";
}

TEST_F(StatConfigProgram, ScriptLinesAreCheckedAndRefused) {
  struct Case {
    const char* line;
    const char* error;  // "" accepted
  };
  std::string many = "Trace.STATistic.LISTCONFIG";
  for (int i = 0; i < 41; ++i) many += " Count";
  const std::vector<Case> cases = {
      {"Trace.STATistic.SORTCONFIG WINDOW Count", ""},
      {"T.STAT.SORTCONFIG Count WINDOW", "##cbf_nomorearg"},
      {"T.STAT.SORTCONFIG WINDOW GLOBAL", "##cbf_lockcomm"},
      {"T.STAT.SORTCONFIG Global", ""},
      {"T.STAT.SORTCONFIG TIMERATIO", ""},
      {"T.STAT.SORTCONFIG NOSUCH", "##cbf_invcomm"},
      {"Analyzer.STATistic.LISTCONFIG Total BAR LOG Count %TimeFixed MAX", ""},
      {"T.STAT.LISTCONFIG Total NOSUCH", "##cbf_invcomm"},
      {many.c_str(), "##cbf_tmitems"},
  };
  // Each line, then what became of it: "accepted n" or the message.
  std::string script = "SYStem.Up\n";
  std::string expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    script += "ON ERROR GOTO next" + n + "\n" + cases[i].line + "\nPRINT \"accepted " + n + "\"\nnext" + n + ":\n";
    // An error names the script's line (the case's line is the second of its four).
    expected += *cases[i].error ? "kvn.cmm, line " + std::to_string(3 + 4 * i) + ": " + MessageOf(cases[i].error)
                                : "accepted " + n;
    expected += "\n";
  }
  Write("kvn.cmm", script + "QUIT 0\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The program's own lines (start-up, the help list being loaded) aside.
  std::string seen;
  for (const std::string& line : progtest::Lines(r.output))
    if (line.rfind("accepted ", 0) == 0 || line.rfind("kvn.cmm, line ", 0) == 0) seen += line + "\n";
  EXPECT_EQ(seen, expected) << r.output;
}

// The printed lines of a window, from the trace file of the reference run.
class StatConfigPrintProgram : public StatConfigProgram {
 protected:
  void SetUp() override {
    StatConfigProgram::SetUp();
    Write("stat_O2.elf", progtest::ReadFile(statrecording::Path("stat_O2.elf")));
    statrecording::WriteProgramRecordsWithCode(dir_ + "/stat_O2.ad", "stat_O2");
  }
  std::vector<std::string> Print(const std::string& line) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf stat_O2.elf\nTrace.FILE stat_O2.ad\nWinPrint." +
                         line + "\nQUIT 0\nfailed:\nQUIT 4\n");
    std::remove((dir_ + "/kvn.lst").c_str());
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return progtest::Lines(Read("kvn.lst"));
  }
};

// The cells of a printed line: the text between the column separators.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find('*', start)) != std::string::npos; start = at + 1)
    cells.push_back(line.substr(start, at - start));
  cells.push_back(line.substr(start));
  return cells;
}

// The entry lines of the first column slice (after the status and heading
// lines, up to the blank line before the bar slice).
std::vector<std::string> EntryLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (std::size_t i = 2; i < lines.size() && lines[i].find_first_not_of(' ') != std::string::npos; ++i)
    out.push_back(lines[i]);
  return out;
}

TEST_F(StatConfigPrintProgram, SortAndListOptionsShapeThePrintedWindow) {
  // By count: the counts (fifth cell) never grow down the lines.
  const std::vector<std::string> byCount = EntryLines(Print("Trace.STATistic.sYmbol /FILE /Sort WINDOW Count"));
  ASSERT_GT(byCount.size(), 5u);
  long previous = -1;
  for (const std::string& line : byCount) {
    const std::vector<std::string> cells = Cells(line);
    ASSERT_GT(cells.size(), 4u) << line;
    const long count = std::stol(cells[4]);
    if (previous >= 0) {
      EXPECT_LE(count, previous) << line;
    }
    previous = count;
  }
  EXPECT_NE(byCount.front().find("\\stat\\main"), std::string::npos) << byCount.front();
  // By address: the start code at the lowest address first.
  const std::vector<std::string> byAddress = EntryLines(Print("Trace.STATistic.sYmbol /FILE /Sort Address"));
  ASSERT_EQ(byAddress.size(), byCount.size());
  EXPECT_NE(byAddress.front().find("\\crt0\\_start"), std::string::npos) << byAddress.front();
  // /List: exactly the columns listed, in their order.
  const std::vector<std::string> listed = Print("Trace.STATistic.Address 0x10000000--0x1000FFFF /FILE /List Count Total");
  ASSERT_GT(listed.size(), 2u);
  const std::string& heading = listed[1];
  const std::size_t count = heading.find("count"), total = heading.find("total");
  ASSERT_NE(count, std::string::npos) << heading;
  ASSERT_NE(total, std::string::npos) << heading;
  EXPECT_LT(count, total) << heading;
  EXPECT_EQ(heading.find("min"), std::string::npos) << heading;
  EXPECT_EQ(heading.find("ratio"), std::string::npos) << heading;
}

}  // namespace
