// The FLASHFILE device as a user meets it: the program started headless on
// the built-in simulator runs a NIOS II NAND algorithm (built with the cross
// tools, tests/flash/fixtures/nandflash.c) that keeps its device in target
// RAM; a script erases, loads and saves it, reads its identification, and
// writes what the code and data areas hold afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

constexpr const char* kPattern = "0x5A5AA5A5";

class FlashFileProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/tests/flash/fixtures/nandflash.bin",
                               dir_ + "/nandflash.bin");
    // 64 KiB that differ in every page.
    std::string image(0x10000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + (i >> 11));
    Write("f.bnk", image);
  }
  // The device: identification 0x2C/0xDA, 128 KiB of main area, the run at
  // the failing device address (none: 0xFFFFFFFF) fails; the code and data
  // areas filled with the pattern first.
  static std::string Prologue(const std::string& failAt) {
    return std::string("ON ERROR GOTO failed\n"
                       "SYStem.Up\n"
                       "Data.Set 0x10100000--0x10106FFF %Long ") +
           kPattern +
           "\n"
           "Data.Set 0x10400000 %Long 0x00DA002C\n"
           "Data.Set 0x10400004 %Long " +
           failAt +
           "\n"
           "Data.Set 0x10400008 %Long 0x20000\n"
           "Data.Set 0x10420100--0x104210FF %Byte 0xFF\n"
           "FLASHFILE.CONFIG 0x10400000\n"
           "FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10106FFF nandflash.bin\n";
  }
  static std::string Epilogue() {
    return "OPEN #1 result.txt /Create\n"
           "WRITE #1 Data.Long(D:0x10100000) \" \" Data.Long(D:0x10100FFC) \" \" Data.Long(D:0x10101000) \" \" "
           "Data.Long(D:0x10106FFC)\n"
           "CLOSE #1\n"
           "QUIT 0\n"
           "failed:\n"
           "QUIT 4\n";
  }
  std::vector<std::string> Results() const {
    std::istringstream in(Read("result.txt"));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
  void ExpectPrefilled() const {
    const std::vector<std::string> expect(4, std::string(kPattern).substr(2));
    EXPECT_EQ(Results(), expect);
  }
};

TEST_F(FlashFileProgram, LoadThenSaveGivesTheFileBackAndTheAreasTheirContents) {
  Write("t.cmm", Prologue("0xFFFFFFFF") +
                     "FLASHFILE.ERASE 0x0--0x1FFFF\n"
                     "FLASHFILE.LOAD f.bnk\n"
                     "FLASHFILE.SAVE g.bnk 0x0--0xFFFF\n"
                     "AREA.OPEN A000 id.log\n"
                     "FLASHFILE.GETID\n"
                     "AREA.CLOSE A000\n" +
                     Epilogue());
  const progtest::RunResult run = Run("t.cmm");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Read("g.bnk") == Read("f.bnk")) << Read("g.bnk").size();
  EXPECT_NE(Read("id.log").find("Manufacturer ID = 0x2C, Device ID = 0xDA"), std::string::npos) << Read("id.log");
  ExpectPrefilled();
}

TEST_F(FlashFileProgram, ABadBlockIsSkippedAndTheDataContinueBehindIt) {
  // The first spare byte of block 1 (spare offset 0x200) marks it bad.
  Write("t.cmm", Prologue("0xFFFFFFFF") +
                     "Data.Set 0x10420300 %Byte 0x00\n"
                     "FLASHFILE.ERASE 0x0--0x1FFFF\n"
                     "FLASHFILE.LOAD f.bnk\n"
                     "FLASHFILE.SAVE g.bnk 0x0--0x13FFF\n"
                     "FLASHFILE.SAVESPARE s.bnk 0x0--0x3FF\n" +
                     Epilogue());
  const progtest::RunResult run = Run("t.cmm");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string f = Read("f.bnk"), g = Read("g.bnk"), s = Read("s.bnk");
  ASSERT_EQ(g.size(), 0x14000u);
  EXPECT_TRUE(g.substr(0, 0x4000) == f.substr(0, 0x4000));
  EXPECT_TRUE(g.substr(0x8000) == f.substr(0x4000));
  EXPECT_TRUE(g.substr(0x4000, 0x4000) != f.substr(0x4000, 0x4000));
  ASSERT_EQ(s.size(), 0x400u);
  EXPECT_EQ(s[0], '\xFF');
  EXPECT_EQ(s[0x200], '\0');
  ExpectPrefilled();
}

TEST_F(FlashFileProgram, AFailingChunkIsReportedAndTheAreasAreRestored) {
  // The second chunk (device address 0x4000) fails with a program error.
  Write("t.cmm", Prologue("0x4000") +
                     "FLASHFILE.ERASE 0x0--0x1FFFF\n"
                     "FLASHFILE.LOAD f.bnk\n"
                     "FLASHFILE.SAVE g.bnk 0x0--0x7FFF\n" +
                     Epilogue());
  const progtest::RunResult run = Run("t.cmm");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string f = Read("f.bnk"), g = Read("g.bnk");
  // SAVE stops at the failing chunk too: the first chunk is in the file.
  EXPECT_TRUE(g == f.substr(0, 0x4000)) << g.size();
  EXPECT_EQ(run.output.find("FLASHFILE loaded."), std::string::npos) << run.output;
  ExpectPrefilled();
}

}  // namespace
