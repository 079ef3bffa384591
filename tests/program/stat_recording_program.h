// The program tests of the trace statistics over a recorded run: the real
// program headless on the built-in simulator ("cfg.kvn"), with the -O2
// reference program (tests/trace_stat/fixtures/stat_O2.elf) and the
// program-record trace file of its run in QEMU with the instruction words
// fetched (stat_O2.ad, written from stat_O2.pcs and the program) in the
// test's directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_stat/recording.h"

namespace progtest {

class StatRecordingProgramTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("stat_O2.elf", ReadFile(statrecording::Path("stat_O2.elf")));
    statrecording::WriteProgramRecordsWithCode(dir_ + "/stat_O2.ad", "stat_O2");
  }
  // Runs the lines after loading the program and the trace file; the
  // printed lines (kvn.lst, removed first).
  std::vector<std::string> Print(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf stat_O2.elf\nTrace.FILE stat_O2.ad\n" +
                         lines + "QUIT 0\nfailed:\nQUIT 4\n");
    std::remove((dir_ + "/kvn.lst").c_str());
    const RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(Read("kvn.lst"));
  }
};

}  // namespace progtest
