// The example program that "make run" loads (sys/example) and its start-up
// script, headless on the built-in simulator: the program stops in main with
// its source found beside it, behind main's prologue where gdb's "break main"
// stops (0x10000100, the loop's first line, 33), and a step goes to the
// loop's body (34).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

using ExampleProgram = progtest::ProgramDirTest;

TEST_F(ExampleProgram, StartScriptStopsAtMainWithTheSource) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "DO " KVN_SOURCE_DIR "/sys/example/start.cmm\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 Register(PC)-ADDRESS.OFFSET(main)\n"
        "WRITE #1 Y.SOURCEFILE(P:Register(PC))\n"
        "WRITE #1 Y.SOURCELINE(P:Register(PC))\n"
        "Step\n"
        "WRITE #1 Y.SOURCELINE(P:Register(PC))\n"
        "CLOSE #1\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("demo.elf' (ELF/DWARF3) loaded.\n"), std::string::npos) << r.output;
  std::istringstream in(Read("out.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> expected = {"10", KVN_SOURCE_DIR "/sys/example/demo.c", "33", "34"};
  EXPECT_EQ(lines, expected) << Read("out.txt");
}

}  // namespace
