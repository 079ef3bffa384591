// Var.LOG headless on the built-in simulator running the NIOS II C program
// of the HLL tests (tests/hll/fixtures/cn.elf): the log goes into an AREA
// that is written to a file while the script starts and stops the target
// three times (Go, Break); with /Changes only the stops that changed a
// logged value write a line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class VarLogProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FixtureBytes("cn.elf"));
  }
  // Starts the program from its first instruction with the log command,
  // then runs and stops it three times; the area's lines go to the file.
  std::string Logged(const std::string& logCommand, const std::string& file) {
    std::string script =
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "Register.Set PC _start\n"
        "AREA.Create VLOG\n"
        "AREA.OPEN VLOG " + file + "\n" +
        logCommand + "\n";
    for (int i = 0; i < 3; ++i) script += "Go\nWAIT 50.ms\nBreak\n";
    script +=
        "Var.LOG\n"
        "Go\nWAIT 50.ms\nBreak\n"  // no log any more
        "AREA.CLOSE VLOG\n"
        "QUIT\n";
    Write("t.cmm", script);
    const progtest::RunResult r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Read(file);
  }
};

// The lines of a log entry are separated by " \n ", which the area file
// shows as line ends.
TEST_F(VarLogProgram, OnBreakWritesALineAtEachStop) {
  EXPECT_EQ(Logged("Var.LOG c_zero c_record.pos /ONBREAK /AREA VLOG", "log.txt"),
            // the first line, written by the command
            "c_zero = 0 \n c_record.pos = (x = 0, y = 0)\n"
            // one line at each of the three stops: main has run by the first
            "c_zero = -1116 \n c_record.pos = (x = 10, y = -20)\n"
            "c_zero = -1116 \n c_record.pos = (x = 10, y = -20)\n"
            "c_zero = -1116 \n c_record.pos = (x = 10, y = -20)\n");
}

TEST_F(VarLogProgram, ChangesWritesOnlyTheStopsThatChangedAValue) {
  EXPECT_EQ(Logged("Var.LOG c_zero c_int /Changes /AREA VLOG", "changes.txt"),
            "c_zero = 0 \n c_int = -100000\n"
            "c_zero = -1116 \n c_int = -100000\n");
}

}  // namespace
