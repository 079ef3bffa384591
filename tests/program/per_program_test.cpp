// The real program headless on the built-in simulator: peripheral files
// compiled by a start-up script, a broken copy checked, the message log and
// the script functions of the PER group.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/program/run_kvnview.h"

namespace {

class PerProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

TEST_F(PerProgram, ReProgramTestProgramAndTheFileName) {
  const std::string device =
      "; @(#) dev 1.0\n"
      "BASE D:0x2000\n"
      "GROUP.LONG 0x0--0x7 \"DEV\"\n"
      "LINE.LONG 0x0 \"CR\"\n"
      "BITFLD.LONG 0x0 0--1 \" MODE \" \"a,b,c,d\"\n";
  Write("dev.per", device);
  Write("broken.per", device + "LINE.LONG 0x6 \"DR\"\n");
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.Set D:0x2000 %Long 0x12345672\n"
        "PER.ReProgram dev.per\n"
        "PER.Set D:0x2000 %Long (d.l(D:0x2000)&~0x3)|0x1\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 Data.Long(D:0x2000)\n"
        "WRITE #1 PER.FILENAME()\n"
        "ON ERROR GOTO broken\n"
        "PER.TestProgram broken.per\n"
        "QUIT 1\n"
        "broken:\n"
        "WRITE #1 \"broken\"\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("log.txt");
  const std::string out = Read("out.txt");
  EXPECT_EQ(out.substr(0, out.find('\n')), "12345671") << out;
  EXPECT_NE(out.find("\nper"), std::string::npos) << out;
  EXPECT_NE(out.find(".per\nbroken\n"), std::string::npos) << out;
  EXPECT_NE(Read("log.txt").find("offset beyond the group length"), std::string::npos) << Read("log.txt");
}

// A peripheral file larger than 16 MB is refused before it is read, with a
// message that names the limit (a file of 100 MB, its content the shipped
// file and then zeros); one of a megabyte, the shipped file over and over,
// is shown and printed whole.
TEST_F(PerProgram, LargeFilesAreRefusedByTheirSizeAndAMegabyteIsShownAndPrinted) {
  const std::string shipped = progtest::ReadFile(KVN_SOURCE_DIR "/sys/pernios.per");
  ASSERT_FALSE(shipped.empty());
  std::string mega;
  while (mega.size() < (1u << 20)) mega += shipped;
  Write("mega.per", mega);
  Write("huge.per", shipped);
  ASSERT_EQ(truncate((dir_ + "/huge.per").c_str(), 100l << 20), 0);
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=PS\nDEV=" + dir_ +
                       "/out.ps\n");
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "ON ERROR GOTO refused\n"
        "PER.ReProgram huge.per\n"
        "QUIT 1\n"
        "refused:\n"
        "ON ERROR GOTO failed\n"
        "PRT.SELECT PS\n"
        "PRT.FT ASCIIE\n"
        "PRT.FILE mega.lst\n"
        "PER.view mega.per\n"
        "WinPrint.PER.view mega.per\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Read("log.txt").find("huge.per is larger than 16 MB, the limit of PER files"), std::string::npos)
      << Read("log.txt");
  // Every copy of the shipped file's first register row is printed.
  const std::string printed = Read("mega.lst");
  std::size_t rows = 0;
  for (std::size_t at = printed.find("status"); at != std::string::npos; at = printed.find("status", at + 1)) ++rows;
  std::size_t copies = 0;
  for (std::size_t at = mega.find("\"status\""); at != std::string::npos; at = mega.find("\"status\"", at + 1)) ++copies;
  EXPECT_GT(copies, 100u);
  EXPECT_GE(rows, copies) << printed.substr(0, 2000);
}

// The printout of the shipped file is the one made before printing went
// through the rows of each page alone (tests/program/fixtures/perprint,
// made by its script); a file of the shipped one 1,000 times over, whose
// window has 39,000 rows, prints as 1,000 of those printouts, nothing lost
// past the first 32,767 rows.
TEST_F(PerProgram, PrintoutsOfTheShippedFileAndOfAThousandCopies) {
  const std::string shipped = progtest::ReadFile(KVN_SOURCE_DIR "/sys/pernios.per");
  const std::string expected = progtest::ReadFile(KVN_SOURCE_DIR "/tests/program/fixtures/perprint/pernios.lst");
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(expected.empty());
  Write("pernios.per", shipped);
  std::string copies;
  for (int i = 0; i < 1000; ++i) copies += shipped;
  Write("copies.per", copies);
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n\nPRINTER=PS\nDEV=" + dir_ +
                       "/out.ps\n");
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "PRT.SELECT PS\n"
        "PRT.FT ASCIIE\n"
        "PRT.FILE pernios.lst\n"
        "PER.view pernios.per\n"
        "WinPrint.PER.view pernios.per\n"
        "PRT.FILE copies.lst\n"
        "WinPrint.PER.view copies.per\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(Read("pernios.lst") == expected) << Read("pernios.lst");
  const std::string printed = Read("copies.lst");
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += expected;
  EXPECT_EQ(printed.size(), thousand.size());
  EXPECT_TRUE(printed == thousand) << printed.substr(0, 2000);
}

}  // namespace
