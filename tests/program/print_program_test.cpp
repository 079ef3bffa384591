// The real program prints windows to a PostScript printer and to files:
// ghostscript reads the same text out of the PostScript page as the window
// shows, a dump of a range ends with the range, and Python's csv module
// reads the fields of a printed register window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::Lines;
using progtest::RunResult;

class PrintProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn",
          "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=PS\nDEV=" + dir_ + "/out.ps\n");
  }
  RunResult RunScript(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\n" + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r;
  }
  int Shell(const std::string& command) const { return std::system(("cd " + dir_ + " && " + command).c_str()); }
  // The words of each non-empty line: what a reader sees, whatever the
  // spacing; the line-drawing characters (written '*' in text) are no words.
  static std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    for (std::string line : Lines(text)) {
      for (char& c : line)
        if (c == '*' || c == '\r') c = ' ';
      line = std::regex_replace(line, std::regex(" +"), " ");
      line = std::regex_replace(line, std::regex("^ | $"), "");
      if (!line.empty()) out.push_back(line);
    }
    return out;
  }
};

TEST_F(PrintProgram, APostScriptPrinterPrintsTheDumpWindowAsItsText) {
  // The first bytes hold "(\)" and the text around it.
  RunScript(
      "Data.Set 0x10000000 \"ab(\\)cd\"\n"
      "WINPOS , , , 6.\n"
      "Data.dump 0x10000000--0x100000FF\n"
      "PRT.SELECT PS\n"
      "WINPRT , /ALL\n"
      "PRT.FT ASCIIE\n"
      "PRT.FILE window.lst\n"
      "WINPRT , /ALL\n");
  const std::string ps = Read("out.ps");
  ASSERT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u) << ps.substr(0, 200);
  EXPECT_NE(ps.find("%%Pages: 1\n%%EOF"), std::string::npos);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=out.txt out.ps"), 0);
  const std::vector<std::string> printed = Words(Read("out.txt"));
  const std::vector<std::string> shown = Words(Read("window.lst"));
  EXPECT_EQ(printed, shown) << Read("out.txt");
  // A window of five lines, scrolled through: the header and the sixteen
  // lines of the range, each once.
  ASSERT_EQ(printed.size(), 17u) << Read("out.txt");
  for (std::size_t i = 1; i < printed.size(); ++i) {
    char address[32];
    std::snprintf(address, sizeof address, "C:%08zX ", 0x10000000 + 16 * (i - 1));
    EXPECT_EQ(printed[i].rfind(address, 0), 0u) << printed[i];
  }
  EXPECT_NE(printed[1].find("ab(\\)cd"), std::string::npos) << printed[1];
  // The whole dump of the range: its last line and nothing after it.
  EXPECT_EQ(printed.back().rfind("C:100000F0 ", 0), 0u) << printed.back();
  EXPECT_EQ(Read("out.txt").find("10000100"), std::string::npos);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r50 -sOutputFile=out.png out.ps"), 0);
  EXPECT_TRUE(Exists("out.png"));
}

TEST_F(PrintProgram, CsvOfARegisterWindowReadsBackAsItsFields) {
  RunScript(
      "Register.Set R5 0x12345678\n"
      "WINPOS , , , , , , regs\n"
      "Register.view\n"
      "PRT.EXPORT regs.csv\n"
      "WINPRT regs /ALL\n"
      "PRT.FT ASCIIE\n"
      "PRT.FILE regs.lst\n"
      "WINPRT regs /ALL\n");
  // Python's csv module splits every line into the words the window shows.
  Write("check.py",
        "import csv, sys\n"
        "rows = list(csv.reader(open('regs.csv', newline='')))\n"
        "shown = [l.replace('*', ' ').split() for l in open('regs.lst') if l.strip()]\n"
        "if rows != shown:\n"
        "    print(rows, shown)\n"
        "    sys.exit(1)\n"
        "if ['R5', '12345678'] != rows[5][:2]: sys.exit(2)\n");
  EXPECT_EQ(Shell("python3 check.py"), 0) << Read("regs.csv");
  EXPECT_NE(Read("regs.csv").find("\"R5\",12345678,"), std::string::npos) << Read("regs.csv");
}

// A Data.DRAW window printed on a NEC printer: its cells go out as dot
// graphics of the mode's 15 dots per cell, with some dots set.
TEST_F(PrintProgram, ADrawWindowPrintsAsDotGraphicsOnANecPrinter) {
  Write("cfg.kvn",
        "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=NEC\nDEV=" + dir_ +
            "/out.prn\n");
  RunScript(
      "Data.Set D:0x1000 0x10 0x20 0x30 0x40 0x50 0x60 0x70 0x80\n"
      "Data.DRAW D:0x1000--0x1007\n"
      "PRT.SELECT P5D\n"
      "WINPRT\n");
  const std::string out = Read("out.prn");
  const std::string command("\x1b*\x27\x0f\x00", 5);
  std::size_t commands = 0, dots = 0;
  for (std::size_t at = out.find(command); at != std::string::npos; at = out.find(command, at + 1)) {
    ++commands;
    ASSERT_LE(at + command.size() + 45, out.size());
    for (std::size_t i = 0; i < 45; ++i) dots += out[at + command.size() + i] != 0;
  }
  EXPECT_GT(commands, 0u) << out.size();
  EXPECT_GT(dots, 0u);
  EXPECT_EQ(out.rfind("\x1b@\r"), out.size() - 3);
}

// Script output to channel 0 goes into the open file between the
// printouts, and nowhere without an open file or into PostScript code.
TEST_F(PrintProgram, ScriptPrinterOutputGoesIntoTheOpenFile) {
  RunScript(
      "Register.Set R5 0x12345678\n"
      "Register.view\n"
      "WRITE #0 \"nothing open\"\n"
      "PRT.FT ASCII\n"
      "PRT.OPEN notes.lst\n"
      "WRITE #0 \"before\"\n"
      "WINPRT\n"
      "WRITE #0 %CONTinue \"after \"\n"
      "WRITE #0 \"the window\"\n"
      "PRT.CLOSE\n"
      "WRITE #0 \"closed\"\n"
      "PRT.FT PS\n"
      "PRT.OPEN notes.ps\n"
      "WRITE #0 \"not code\"\n"
      "WINPRT\n"
      "PRT.CLOSE\n");
  const std::vector<std::string> lines = Lines(Read("notes.lst"));
  ASSERT_GE(lines.size(), 3u) << Read("notes.lst");
  EXPECT_EQ(lines.front(), "before");
  std::size_t r5 = 0;
  for (const std::string& l : lines) r5 += l.find("R5    12345678") != std::string::npos;
  EXPECT_EQ(r5, 1u) << Read("notes.lst");
  EXPECT_EQ(lines.back(), "after the window") << Read("notes.lst");
  for (const char* text : {"nothing open", "closed"})
    EXPECT_EQ(Read("notes.lst").find(text), std::string::npos) << text;
  EXPECT_EQ(Read("notes.ps").find("not code"), std::string::npos);
  ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile=notes.txt notes.ps"), 0);
}

// A file that PRinTer.OPEN opened and no CLOSE ended is written at the
// program's end.
TEST_F(PrintProgram, TheOpenFileIsWrittenWhenTheProgramEnds) {
  RunScript(
      "Register.Set R5 0x12345678\n"
      "Register.view\n"
      "PRT.FT ASCII\n"
      "PRT.OPEN kept.lst\n"
      "WINPRT\n"
      "WINPRT\n");
  const std::vector<std::string> lines = Lines(Read("kept.lst"));
  std::size_t r5 = 0;
  for (const std::string& l : lines) r5 += l.find("R5    12345678") != std::string::npos;
  EXPECT_EQ(r5, 2u) << Read("kept.lst");
  EXPECT_FALSE(Exists("kept.lst.$$$"));
}

}  // namespace
