// The coverage and CTS marks columns of Data.View, from a script as a user
// runs it: the real program headless on the built-in simulator ("KEZ=SIM")
// loads the cycle program (fixtures/ctscycles/cycles.elf, made by make.sh),
// records its run from _start to done with the Analyzer and prints the
// windows with WinPrint.  Data.View /COVerage after COVerage.add marks as
// executed exactly the instructions that COVerage.List and COVerage.ListFunc
// report; Data.View /CTS after CTS.PROCESS shows the access column that
// Data.dump /CTS shows for the same elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kFixture = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ctscycles/cycles.elf";

// The program's code (main to __umodsi3); combine, the first variable,
// follows at 0x10000318.
constexpr std::uint32_t kCodeStart = 0x10000000;
constexpr std::uint32_t kCodeEnd = 0x10000318;
// Bytes a view prints at a time: eight longs, fewer lines than the printed
// page holds.
constexpr std::uint32_t kPiece = 32;

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

class DataViewMarksProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("cycles.elf", progtest::ReadFile(kFixture));
  }
  // Loads the program, runs the lines before the recording, records the
  // run to done, then runs the lines after it.
  void RunRecorded(const std::string& before, const std::string& after) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf cycles.elf\nRegister.Set PC _start\n" + before +
                         "Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n" + after +
                         "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // The marks column (ten characters) of each printed memory line, by the
  // line's address.
  std::map<std::uint32_t, std::string> Marks(const std::string& file) const {
    static const std::regex line(R"(^(.{10}) +[A-Z]+:([0-9A-F]{8})[ *])");
    std::map<std::uint32_t, std::string> out;
    for (const std::string& l : progtest::Lines(Read(file))) {
      std::smatch m;
      if (std::regex_search(l, m, line)) out[static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16))] = m[1];
    }
    return out;
  }
};

// One function of COVerage.ListFunc: its range and its byte counts.
struct Function {
  std::uint32_t low = 0, high = 0;
  long taken = 0, notTaken = 0, bytes = 0, ok = 0;
};

TEST_F(DataViewMarksProgram, CoverageMarksTheInstructionsTheCoverageListsReportExecuted) {
  std::string after = "Trace.COVerage.add\nPRinTer.FILE func.lst\nWinPrint.Trace.COVerage.ListFunc\n"
                      "PRinTer.FILE list.lst\nWinPrint.Trace.COVerage.List\n";
  int pieces = 0;
  for (std::uint32_t a = kCodeStart; a < kCodeEnd; a += kPiece, ++pieces)
    after += "PRinTer.FILE view" + std::to_string(pieces) + ".lst\nWinPrint.Data.View %Long " + Hex(a) + "--" +
             Hex(a + kPiece - 1) + " /COVerage\n";
  RunRecorded("", after);

  // The view: one long, one instruction, per line.
  std::map<std::uint32_t, std::string> marks;
  for (int k = 0; k < pieces; ++k) {
    const std::string file = "view" + std::to_string(k) + ".lst";
    const std::map<std::uint32_t, std::string> piece = Marks(file);
    ASSERT_EQ(piece.size(), kPiece / 4) << Read(file);
    EXPECT_NE(Read(file).find("  coverage address"), std::string::npos) << Read(file);
    marks.insert(piece.begin(), piece.end());
  }
  ASSERT_EQ(marks.size(), static_cast<std::size_t>(pieces) * kPiece / 4);

  // COVerage.List (the ranges of its printed page, from main into
  // __divsi3): every instruction in them is marked as its range says.
  static const std::map<std::string, std::string> kTexts = {{"ok", "        ok"},
                                                             {"never executed", "     never"},
                                                             {"branch not taken", " not taken"},
                                                             {"branch taken", "     taken"}};
  static const std::regex range(R"(([0-9A-F]{8})--([0-9A-F]{8}) (ok|never executed|branch not taken|branch taken) *\*)");
  std::set<std::string> seen;
  int ranges = 0;
  for (const std::string& l : progtest::Lines(Read("list.lst"))) {
    std::smatch m;
    if (!std::regex_search(l, m, range)) continue;
    ++ranges;
    const std::uint64_t low = std::stoul(m[1], nullptr, 16), high = std::stoul(m[2], nullptr, 16);
    for (std::uint64_t a = std::max<std::uint64_t>(low, kCodeStart); a <= high && a < kCodeEnd; a += 4) {
      SCOPED_TRACE(Hex(static_cast<std::uint32_t>(a)));
      ASSERT_EQ(marks.count(static_cast<std::uint32_t>(a)), 1u);
      EXPECT_EQ(marks[static_cast<std::uint32_t>(a)], kTexts.at(m[3])) << l;
      seen.insert(m[3]);
    }
  }
  ASSERT_GT(ranges, 10) << Read("list.lst");
  // The run leaves code of every kind.
  EXPECT_EQ(seen.size(), kTexts.size()) << Read("list.lst");

  // COVerage.ListFunc: a function's ok bytes are the bytes of the lines
  // marked ok, its pending branches the lines marked taken or not taken.
  static const std::regex row(
      R"(C:([0-9A-F]{8})--([0-9A-F]{8})\*\s+\*\*(\w+)\s+[a-z ]+\s+[0-9.]+%\s+\**\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+))");
  std::map<std::string, Function> functions;
  for (const std::string& l : progtest::Lines(Read("func.lst"))) {
    std::smatch m;
    if (!std::regex_search(l, m, row)) continue;
    functions[m[3]] = Function{static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                               static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16)), std::stol(m[4]),
                               std::stol(m[5]), std::stol(m[6]), std::stol(m[7])};
  }
  ASSERT_GE(functions.size(), 4u) << Read("func.lst");
  bool partial = false;
  for (const auto& [name, f] : functions) {
    SCOPED_TRACE(name);
    Function shown;
    for (std::uint32_t a = f.low; a <= f.high; a += 4) {
      ASSERT_EQ(marks.count(a), 1u) << Hex(a);
      const std::string& mark = marks[a];
      shown.bytes += 4;
      if (mark == "        ok") shown.ok += 4;
      if (mark == "     taken") ++shown.taken;
      if (mark == " not taken") ++shown.notTaken;
    }
    EXPECT_EQ(shown.bytes, f.bytes);
    EXPECT_EQ(shown.ok, f.ok);
    EXPECT_EQ(shown.taken, f.taken);
    EXPECT_EQ(shown.notTaken, f.notTaken);
    partial = partial || f.ok < f.bytes;
  }
  EXPECT_TRUE(partial) << Read("func.lst");
}

TEST_F(DataViewMarksProgram, CtsShowsTheAccessColumnOfTheDump) {
  // The variables (combine, total) and the memory behind them, the top of
  // the stack, the end of the walked array and what follows it: longs, and
  // bytes over the variables.
  struct Range {
    std::uint32_t low, high;
    const char* view;  // the format prefix of the view
    const char* dump;  // the dump's options for one element per line
  };
  const Range ranges[] = {
      {0x10000310, 0x1000032F, "%Long ", "/Long /WIDTH 1."},
      {0x1001FFE0, 0x1001FFFF, "%Long ", "/Long /WIDTH 1."},
      {0x10010FF0, 0x1001100F, "%Long ", "/Long /WIDTH 1."},
      {0x1000031A, 0x10000325, "", "/Byte /WIDTH 1."},
  };
  std::string after = "CTS.UseVM ON\nCTS.PROCESS\nCTS.GOTO -1.\n";
  for (std::size_t k = 0; k < std::size(ranges); ++k) {
    const Range& r = ranges[k];
    const std::string span = "D:" + Hex(r.low) + "--" + Hex(r.high);
    after += "PRinTer.FILE view" + std::to_string(k) + ".lst\nWinPrint.Data.View " + r.view + span + " /CTS\n";
    after += "PRinTer.FILE dump" + std::to_string(k) + ".lst\nWinPrint.Data.dump " + span + " " + r.dump + " /CTS\n";
  }
  RunRecorded("CTS.CAPTURE\n", after);

  std::set<std::string> texts;
  for (std::size_t k = 0; k < std::size(ranges); ++k) {
    const std::string view = "view" + std::to_string(k) + ".lst", dump = "dump" + std::to_string(k) + ".lst";
    SCOPED_TRACE(view);
    const std::map<std::uint32_t, std::string> shown = Marks(view), dumped = Marks(dump);
    const std::size_t size = ranges[k].view[0] ? 4 : 1;
    ASSERT_EQ(shown.size(), (ranges[k].high - ranges[k].low + 1) / size) << Read(view);
    EXPECT_EQ(shown, dumped) << Read(view) << Read(dump);
    EXPECT_NE(Read(view).find("    access address"), std::string::npos) << Read(view);
    for (const auto& [address, text] : shown) texts.insert(text);
  }
  // Memory the run touched and memory it did not.
  EXPECT_EQ(texts.count("     never"), 1u);
  EXPECT_GE(texts.size(), 3u);
}

}  // namespace
