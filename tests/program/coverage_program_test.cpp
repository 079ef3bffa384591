// Coverage as a user runs it: the real program headless on the built-in
// simulator loads the -O2 reference program (tests/trace_stat/fixtures/
// stat_O2.elf) and the program-record trace file of its run in QEMU with
// the instruction words fetched, collects coverage with COVerage.add and
// prints the lists with WinPrint into kvn.lst.  Each function's class and
// ok share are those that fixtures/coverage.py computes from the same run's
// executed addresses (stat_O2.coverage).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/stat_recording_program.h"
#include "tests/trace_stat/recording.h"

namespace {

class CoverageProgram : public progtest::StatRecordingProgramTest {};

struct Function {
  std::string summary;
  std::string share;
};

// "function NAME LOW SIZE CLASS SHARE" of the script: the summary text and
// the share as the list prints it.
std::map<std::string, Function> Expected(const std::string& recording) {
  static const std::map<std::string, std::string> texts = {
      {"never", "never"}, {"partial", "partial"}, {"ok", "ok"}, {"taken", "taken"}, {"nottaken", "not taken"},
      {"branches", "branches"}};
  std::map<std::string, Function> out;
  std::ifstream in(statrecording::Path(recording + ".coverage"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name, low, size, cls;
    long share = 0;
    if (!(words >> kind) || kind != "function") continue;
    words >> name >> low >> size >> cls >> share;
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%03ld%%", share / 1000, share % 1000);
    out[name] = Function{texts.at(cls), text};
  }
  return out;
}

TEST_F(CoverageProgram, ListFuncPrintsEachFunctionsClassAndShare) {
  const std::vector<std::string> lines =
      Print("Trace.COVerage.add /FILE\nWinPrint.Trace.COVerage.ListFunc\n");
  const std::map<std::string, Function> want = Expected("stat_O2");
  ASSERT_GT(want.size(), 5u);
  // The print comes in column slices of the screen's width, each under the
  // heading: row k of every slice is one line of the list.
  std::vector<std::vector<std::string>> slices;
  for (const std::string& line : lines) {
    if (line.find("address") != std::string::npos && line.find("item") != std::string::npos) slices.emplace_back();
    else if (!slices.empty() && !line.empty()) slices.back().push_back(line);
  }
  ASSERT_FALSE(slices.empty()) << Read("kvn.lst");
  std::map<std::string, Function> got;
  static const std::regex row(R"(\*(\w+)\s+(never|partial|ok|taken|not taken|branches)\s+(\d+\.\d{3}%))");
  for (std::size_t k = 0; k < slices[0].size(); ++k) {
    std::string line;
    for (const auto& slice : slices) line += k < slice.size() ? slice[k] : std::string();
    std::smatch m;
    if (std::regex_search(line, m, row) && want.count(m[1])) got[m[1]] = Function{m[2], m[3]};
  }
  ASSERT_EQ(got.size(), want.size()) << Read("kvn.lst");
  for (const auto& [name, f] : want) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got[name].summary, f.summary);
    EXPECT_EQ(got[name].share, f.share);
  }
}

TEST_F(CoverageProgram, ListOfOneExecutedByteGivesThreeRanges) {
  const std::vector<std::string> lines =
      Print("Trace.COVerage.RESet\nTrace.COVerage.Set P:0x100\nWinPrint.Trace.COVerage.List\n");
  std::vector<std::string> ranges;
  static const std::regex row(R"(([0-9A-Fa-f]{8})--([0-9A-Fa-f]{8})\s+(never executed|ok)\s)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, row)) ranges.push_back(std::string(m[1]) + "-" + std::string(m[2]) + " " + std::string(m[3]));
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"00000000-000000FF never executed", "00000100-00000100 ok",
                                              "00000101-FFFFFFFF never executed"}))
      << Read("kvn.lst");
}

// SAVE without a name writes kvn.acd in the current directory; LOAD of it
// gives the same list.
TEST_F(CoverageProgram, SaveWithoutANameAndLoadGiveTheSameList) {
  const std::vector<std::string> saved = Print("Trace.COVerage.add /FILE\nTrace.COVerage.SAVE\n"
                                               "Trace.COVerage.RESet\nTrace.COVerage.LOAD kvn\n"
                                               "WinPrint.Trace.COVerage.List\n");
  const std::string file = Read("kvn.acd");
  ASSERT_GT(file.size(), 48u);
  EXPECT_EQ((file.size() - 48) % 260, 0u);
  EXPECT_EQ(file.substr(0, 21), "korvane coverage data");
  const std::vector<std::string> direct = Print("Trace.COVerage.add /FILE\nWinPrint.Trace.COVerage.List\n");
  EXPECT_GT(direct.size(), 5u);
  EXPECT_EQ(saved, direct);
}

}  // namespace
