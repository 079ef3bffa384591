// Flash programming through the real program on the built-in simulator,
// headless: a start-up script assembles the counting flash routine, saves it
// as its file, declares the flash, and downloads an image in ReProgram mode
// three times (new, the same, one byte changed), or changes a byte in AUTO
// mode before Go; the routine's run counters are written to files.
#include <gtest/gtest.h>

#include <string>

#include "tests/flash/count_routine.h"
#include "tests/program/run_kvnview.h"

namespace {

class FlashProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    std::string image(0x20000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 7);
    Write("img.bin", image);
    image[0x9123] = static_cast<char>(image[0x9123] ^ 0xFF);
    Write("img2.bin", image);
  }
  static std::string Counts(const std::string& file) {
    return "OPEN #1 " + file +
           " /Create\n"
           "WRITE #1 Data.Long(D:0x10300004) \" \" Data.Long(D:0x10300008) \" \" Data.Long(D:0x10300028)\n"
           "CLOSE #1\n";
  }
  // Fills the flash and the routine's range, clears the counters, assembles
  // the routine and saves it as routine.bin.
  static std::string Prepare() {
    std::string script =
        "SYStem.Up\n"
        "AREA.OPEN A000 log.txt\n"
        "Data.Set 0x10100000--0x1011FFFF %Long 0x5A5A5A5A\n"
        "Data.Set 0x10400000--0x1041FFFF %Long 0xC3C3C3C3\n"
        "Data.Set 0x10300000--0x1030003F %Long 0\n";
    for (const std::string& line : flashtest::AssembleCountRoutine(0x10500000)) script += line + "\n";
    char save[96];
    std::snprintf(save, sizeof save, "Data.SAVE.Binary routine.bin 0x10500000--0x%X\n",
                  0x10500000 + flashtest::CountRoutineBytes() - 1);
    return script + save;
  }
  static std::string Download(const std::string& image) {
    return "FLASH.ReProgram ALL\nData.LOAD.Binary " + image + " 0x10100000\nFLASH.ReProgram OFF\n";
  }
};

TEST_F(FlashProgram, ReProgramCountsErasesProgramsAndChecksums) {
  std::string script = Prepare();
  script +=
      "FLASH.Create 0x10100000--0x1011FFFF 0x4000 TARGET LONG\n"
      "FLASH.TARGET 0x10400000--0x1041FFFF \"routine.bin\"\n" +
      Download("img.bin") + Counts("c1.txt") + Download("img.bin") + Counts("c2.txt") + Download("img2.bin") +
      Counts("c3.txt") +
      "Data.SAVE.Binary flash.bin 0x10100000--0x1011FFFF\n"
      "Data.SAVE.Binary code.bin 0x10400000--0x1041FFFF\n"
      "AREA.CLOSE A000\n"
      "QUIT\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Programs, erases, checksums (in hex).  A sector takes two program runs:
  // the routine's buffer is cut to what one message to the simulator carries.
  EXPECT_EQ(Read("c1.txt"), "10 8 8\n") << Read("log.txt");
  EXPECT_EQ(Read("c2.txt"), "10 8 10\n");  // the same image: checksum runs only
  EXPECT_EQ(Read("c3.txt"), "12 9 18\n");  // one byte changed: one sector
  EXPECT_TRUE(Read("flash.bin") == Read("img2.bin"));
  EXPECT_TRUE(Read("code.bin") == std::string(0x20000, static_cast<char>(0xC3)));
}

TEST_F(FlashProgram, AutoShowsAChangedByteAndProgramsItsSectorBeforeGo) {
  const std::string script =
      Prepare() +
      "FLASH.Create 0x10100000--0x1011FFFF 0x4000 TARGET LONG\n"
      "FLASH.TARGET 0x10400000--0x1041FFFF \"routine.bin\"\n"
      "FLASH.AUTO ALL\n"
      "Data.Set 0x10104001 %Byte 0x77\n"
      // The byte as the program sees it, and the counters, before Go.
      "OPEN #1 before.txt /Create\n"
      "WRITE #1 Data.Byte(D:0x10104001) \" \" Data.Long(D:0x10300004) \" \" Data.Long(D:0x10300008)\n"
      "CLOSE #1\n"
      "Data.Assemble P:0x10000000 br 0x10000000\n"
      "Register.Set PC 0x10000000\n"
      "Go\n"
      "WAIT 0.2s\n"
      "Break\n" +
      Counts("after.txt") +
      "FLASH.AUTO OFF\n" + Counts("off.txt") +
      "Data.SAVE.Binary sector.bin 0x10104000--0x10107FFF\n"
      "Data.SAVE.Binary code.bin 0x10400000--0x1041FFFF\n"
      "AREA.CLOSE A000\n"
      "QUIT\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Before Go: the new value is seen, nothing is programmed yet.
  EXPECT_EQ(Read("before.txt"), "77 0 0\n") << Read("log.txt");
  // Go programmed the one sector first (two program runs: see above).
  EXPECT_EQ(Read("after.txt"), "2 1 0\n") << Read("log.txt");
  // Nothing was left to do at the end of the mode.
  EXPECT_EQ(Read("off.txt"), "2 1 0\n");
  std::string sector(0x4000, static_cast<char>(0x5A));
  sector[1] = static_cast<char>(0x77);
  EXPECT_TRUE(Read("sector.bin") == sector);
  EXPECT_TRUE(Read("code.bin") == std::string(0x20000, static_cast<char>(0xC3)));
}

}  // namespace
