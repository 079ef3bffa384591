// The memory commands in the real program on the built-in simulator,
// headless: a script finds, compares, copies and tests memory and uses the
// USR: class through an agent; the message lines go to an AREA log.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

class DataMemProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  static bool Has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }
};

TEST_F(DataMemProgram, FindCompareCopyAndTestWriteTheirResultLines) {
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.Set D:0x10000--0x11FFF 0\n"
        "Data.Set D:0x20000--0x21FFF 0\n"
        "Data.Set D:0x10EFF 0xA5 0x5A\n"
        "Data.Set D:0x11100 0xA5 0x5A\n"
        "Data.Find D:0x10000--0x11FFF 0xA5 0x5A\n"
        "Data.Find\n"
        "Data.Find D:0x10000--0x11FFF 0xA5 0x5A /Back\n"
        "Data.ComPare D:0x10000--0x11FFF D:0x20000\n"
        "Data.COPY D:0x10000--0x11FFF D:0x20000\n"
        "Data.ComPare D:0x10000--0x11FFF D:0x20000\n"
        "Data.COPY D:0x10000--0x11FFF D:0x10001\n"
        "OPEN #2 found.txt /Create\n"
        "Data.Find D:0x10000--0x11FFF 0xA5 0x5A\n"
        "WRITE #2 FOUND()\n"
        "Data.Find D:0x10000--0x11FFF 0x77 0x66\n"
        "WRITE #2 FOUND()\n"
        "Data.ComPare D:0x10000--0x10FFF D:0x20000\n"
        "WRITE #2 FOUND()\n"
        "Data.ComPare D:0x10000--0x100FF D:0x10000\n"
        "WRITE #2 FOUND()\n"
        "CLOSE #2\n"
        "Data.Test D:0x30000--0x33FFF /Prime\n"
        "Data.Test D:0x30000--0x33FFF /PRANDOM\n"
        "Data.Set D:0x31234 Data.Byte(D:0x31234)^0xFF\n"
        "Data.Test D:0x30000--0x33FFF /PRANDOM /ReadOnly\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 Data.Long(D:0x10EFC) \" \" Data.Long(D:0x11100) \" \" Data.Long(D:0x10F00)\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("log.txt");
  EXPECT_TRUE(Has(log, "data A5 5A found in SD:0x10000--0x11FFF at SD:0x10EFF")) << log;
  EXPECT_TRUE(Has(log, "data A5 5A found in SD:0x10000--0x11FFF at SD:0x11100")) << log;
  EXPECT_TRUE(Has(log, "difference A5/00 found in SD:0x10000--0x11FFF/SD:0x20000 at SD:0x10EFF/SD:0x20EFF")) << log;
  EXPECT_TRUE(Has(log, "no difference found in SD:0x10000--0x11FFF/SD:0x20000")) << log;
  EXPECT_TRUE(Has(log, "test passed.")) << log;
  EXPECT_TRUE(Has(log, "fail ")) << log;
  EXPECT_TRUE(Has(log, " at SD:0x31234")) << log;
  // After the copy one byte up the pairs start one byte later.
  EXPECT_EQ(Read("out.txt"), "0 5AA500 5AA5\n") << log;
  // FOUND() after a hit, a miss, a difference and none.
  EXPECT_EQ(Read("found.txt"), "TRUE \nFALSE\nTRUE \nFALSE\n") << log;
}

// Data.SUM and Data.CHAINFind in a script on tests/views/fixtures/memlist.elf:
// the text's CRC as crc32 printed it for the bytes that nios2-elf-objcopy cut
// (memlist.sum.txt), D.SUM() and FOUND() after the walks of its list and ring
// (addresses as nios2-elf-gdb printed them in memlist.gdb.txt).
TEST_F(DataMemProgram, SumAndChainFindInAScript) {
  const std::string fixtures = std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/";
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf \"" + fixtures + "memlist.elf\"\n"
        "OPEN #1 out.txt /Create\n"
        "Data.SUM D:0x10000000--0x10000063 /CRC32\n"
        "WRITE #1 D.SUM()\n"
        "Data.CHAINFind head 0\n"
        "WRITE #1 FOUND()\n"
        "Data.CHAINFind ring_head 0 /Address D:0x100010AC--0x100010AF\n"
        "WRITE #1 FOUND()\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string log = Read("log.txt");
  EXPECT_TRUE(Has(progtest::ReadFile(fixtures + "memlist.sum.txt"), "text|0x10000000|0x00000064|0x4e7dff69\n"));
  EXPECT_TRUE(Has(log, "CRC32: SD:0x10000000--0x10000063 = 4E7DFF69 (1316880233)")) << log;
  // The list from the head pointer: seven nodes, the last one's link is 0.
  EXPECT_TRUE(Has(progtest::ReadFile(fixtures + "memlist.gdb.txt"), "list|0x100010e8|13\nring|0x10001088|20\n"));
  EXPECT_TRUE(Has(log, "not found, number of elements: 0x7 (7.), last node: SD:0x100010E8")) << log;
  EXPECT_TRUE(Has(progtest::ReadFile(fixtures + "memlist.gdb.txt"), "ring|0x100010b8|24\nring|0x100010ac|23\n"));
  EXPECT_TRUE(Has(log, "address found at SD:0x100010AC, element 0x4 (4.), last node: SD:0x100010B8")) << log;
  EXPECT_EQ(Read("out.txt"), "4E7DFF69\nFALSE\nTRUE \n") << log;
}

// The expressions of Var.DUMP windows belong to their windows, which the end
// of the program does not close one by one: they are given back all the
// same (the sanitizer build's leak check makes the exit code tell).
TEST_F(DataMemProgram, VarDumpWindowsOpenAtQuitEndCleanly) {
  Write("t.cmm", "SYStem.Up\n"
                 "Data.LOAD.Elf \"" + std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf\"\n"
                 "Var.DUMP c_int\n"
                 "Var.DUMP c_array c_point\n"
                 "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.errors.find("LeakSanitizer"), std::string::npos) << r.errors;
}

TEST_F(DataMemProgram, UsrAccessRoundTripsThroughTheAgent) {
  const std::string agent = std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/usragent.bin";
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.USRACCESS P:0x8000--0x8FFF \"" + agent + "\"\n"
        "Data.Set USR:0x40000 %Long 0x12345678\n"
        "Data.Set D:0x40004 %Long 0x9ABCDEF0\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 Data.Long(D:0x40000) \" \" Data.Long(USR:0x40004)\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("out.txt"), "12345678 9ABCDEF0\n") << Read("log.txt");
}

}  // namespace
