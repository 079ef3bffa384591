// Printing windows into the print file from a script: WINPRT prints what a
// window shows, WINPRT /ALL its whole content, and the WinPrint prefix the
// whole window of the command that follows it, which is never shown.  The
// print file is the default one, kvn.lst in the working directory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

class WinPrintProgram : public progtest::ProgramDirTest {
 protected:
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(WinPrintProgram, WindowsGoIntoThePrintFile) {
  struct Case {
    const char* commands;
    std::size_t lines;  // lines in the file; 0: as many as the register window has
  };
  const Case cases[] = {
      {"WINPOS , , , 11. , , regs\nRegister.view\nWINPRT regs\n", 11},
      {"WINPOS , , , 11. , , regs\nRegister.view\nWINPRT regs /ALL\n", 0},
      {"WINPRINT.Register.view\n", 0},
  };
  std::size_t whole = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("kvn.cmm", std::string("ON ERROR GOTO failed\nSYStem.Up\nRegister.Set R5 0x12345678\n") + c.commands +
                         "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("printout send to: file kvn.lst (ASCIIE)"), std::string::npos) << r.output;
    const std::vector<std::string> lines = Lines(Read("kvn.lst"));
    ASSERT_GE(lines.size(), 6u) << Read("kvn.lst");
    // The register rows as the window shows them, from its first line.
    EXPECT_EQ(lines[0].rfind("R0 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[5].find("R5    12345678"), std::string::npos) << lines[5];
    if (c.lines) {
      EXPECT_EQ(lines.size(), c.lines);
    } else if (whole == 0) {
      whole = lines.size();
      EXPECT_GT(whole, 11u) << "the whole window holds more than its visible part";
    } else {
      EXPECT_EQ(lines.size(), whole) << "the prefix prints the same content as /ALL";
    }
  }
}

TEST_F(WinPrintProgram, APrintedWindowIsNotLeftOpen) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  // After the prefix no window is there to print.
  Write("kvn.cmm", "SYStem.Up\nWINPRINT.Register.view\nON ERROR GOTO none\nWINPRT\nQUIT 0\nnone:\nQUIT 5\n");
  const progtest::RunResult r = Run("kvn.cmm");
  EXPECT_EQ(r.exitCode, 5) << r.output;
}

}  // namespace
