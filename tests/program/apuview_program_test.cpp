// The real program headless with the test APU back end (a tiny processor
// over a byte array that logs its memory requests, tests/emu/plugins/
// apu_plugin.c): the APU view of a description with an access sequence is
// printed, a hex-mask entry as the view prepares it is run, and the back
// end's log, kept by the message log in a file, shows the requests in the
// order of the steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kBackEnd = std::string(KVN_BINARY_DIR) + "/tests/plugins/apuplugin.so";

class ApuViewProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    // The APU view reads its description from the system directory: the
    // built one, with this test's description beside it.
    const std::filesystem::path sys = dir_ + "/sys";
    std::filesystem::create_directory(sys);
    for (const auto& entry : std::filesystem::directory_iterator(KVN_BINARY_DIR "/sys"))
      std::filesystem::create_symlink(entry.path(), sys / entry.path().filename());
    runEnv_.push_back({"KVNSYS", sys.string()});
    Write("sys/perapu.per",
          "CONFIG 16. 8.\n"
          "WIDTH 8.\n"
          "BASE D:0x0\n"
          "GROUP.LONG 0x100--0x103 \"Control\"\n"
          "LINE.LONG 0x0 \"CTL\"\n"
          "HEXMASK.LONG.BYTE 0x0 4.--11. 1 \" RATE \"\n"
          "SGROUP \"Indirect\"\n"
          "SET D:0x200 %Long 0x5\n"
          "GETX D:0x204 %Long 0x0\n"
          "LINE.LONG 0x0 \"IDR\"\n");
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=PS\nDEV=" + dir_ +
                         "/out.ps\n");
  }
  // The back end's log lines in the message log before and after the line
  // "entry".
  std::vector<std::string> Logged(bool afterEntry) const {
    std::vector<std::string> lines;
    bool after = false;
    for (const std::string& line : progtest::Lines(Read("apu.log"))) {
      if (line.find("entry") != std::string::npos) after = true;
      if (after == afterEntry && line.find("apu log ") != std::string::npos)
        lines.push_back(line.substr(line.find("apu log ")));
    }
    return lines;
  }
};

TEST_F(ApuViewProgram, TheViewShowsSequenceRegistersAndTakesAHexMaskEntry) {
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "APU.LOAD " + kBackEnd + " 2\n"
        "APU.Data.Set D:0x80 %LE %Long 0x12345678\n"
        "APU.Data.Set D:0x102 %LE %Long 0xCAFE0001\n"
        "APU.COMMAND log\n"
        "AREA.OPEN A000 apu.log\n"
        "PRT.SELECT PS\n"
        "PRT.FT ASCIIE\n"
        "PRT.FILE before.lst\n"
        "WinPrint.APU.View\n"
        "APU.COMMAND log\n"
        "PRINT \"entry\"\n"
        "APU.Data.Set D:0x80 %L %LE 0x12345008|(((0x5A)<<0x4)&0xFF0)\n"
        "APU.COMMAND log\n"
        "PRT.FILE after.lst\n"
        "WinPrint.APU.View\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("apu.log");
  const std::string before = Read("before.lst");
  EXPECT_NE(before.find("CTL     12345678  RATE 67"), std::string::npos) << before;
  EXPECT_NE(before.find("IDR     CAFE0001"), std::string::npos) << before;
  const std::string after = Read("after.lst");
  EXPECT_NE(after.find("CTL     123455A8  RATE 5A"), std::string::npos) << after;
  // Each pass of the printout reads the group, then runs the sequence: the
  // index written, the register read.
  const std::vector<std::string> pass = {
      "apu log read 1 0x100 4 0 78563412",
      "apu log write 1 0x200 4 4 05000000",
      "apu log read 1 0x204 4 4 0100FECA",
  };
  const std::vector<std::string> printout = Logged(false);
  ASSERT_FALSE(printout.empty()) << Read("apu.log");
  ASSERT_EQ(printout.size() % pass.size(), 0u) << Read("apu.log");
  for (std::size_t i = 0; i < printout.size(); ++i) EXPECT_EQ(printout[i], pass[i % pass.size()]) << i;
  // The entry: one write of the register.
  EXPECT_EQ(Logged(true), std::vector<std::string>{"apu log write 1 0x100 4 4 A8553412"}) << Read("apu.log");
}

}  // namespace
