// Flash on the built-in simulator as a user meets it: the program started
// headless with a flash device in the simulator's section of its
// configuration, a script that programs an image through the shipped
// routine and compares the flash with it, and a host-driven erase of RAM
// that is refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

class FlashSimProgram : public progtest::ProgramDirTest {
 protected:
  void Configure(const std::string& device) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n" + device + "\n");
  }
  // The words the script wrote.
  std::vector<std::string> Results() const {
    std::istringstream in(Read("result.txt"));
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
  // A 128 KiB image of a pattern that differs in every sector.
  void WriteImage() {
    std::string image(0x20000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 29 + (i >> 10));
    Write("image.bin", image);
  }
};

TEST_F(FlashSimProgram, AnImageProgrammedThroughTheShippedRoutineComparesEqual) {
  struct Case {
    const char* device;
    const char* routine;
    const char* width;
  };
  const Case cases[] = {
      {"FLASH=AMD 0x0 0x20000 0x4000", "am29f010.bin", "BYTE"},
      {"FLASH=INTEL 0x0 0x10000 0x2000 2", "i28f001b.bin", "WORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    Configure(c.device);
    WriteImage();
    Write("kvn.cmm", std::string("ON ERROR GOTO failed\n"
                                 "SYStem.Up\n"
                                 "FLASH.Create 0x0--0x1FFFF 0x4000 TARGET ") +
                         c.width +
                         "\n"
                         "FLASH.TARGET 0x10100000--0x10103FFF \"~~/demo/nios/flash/byte/" +
                         c.routine +
                         "\"\n"
                         "FLASH.Program ALL\n"
                         "Data.LOAD.Binary image.bin 0x0\n"
                         "FLASH.Program OFF\n"
                         "Data.LOAD.Binary image.bin 0x10200000\n"
                         "OPEN #1 result.txt /Create\n"
                         "Data.ComPare 0x0--0x1FFFF 0x10200000\n"
                         "WRITE #1 FOUND()\n"
                         "FLASH.ReProgram ALL\n"
                         "Data.LOAD.Binary image.bin 0x0\n"
                         "FLASH.ReProgram OFF\n"
                         "Data.ComPare 0x0--0x1FFFF 0x10200000\n"
                         "WRITE #1 FOUND()\n"
                         // A changed byte in the flash is found.
                         "Data.Set 0x10201234 %Byte 0x00\n"
                         "Data.ComPare 0x0--0x1FFFF 0x10200000\n"
                         "WRITE #1 FOUND()\n"
                         "CLOSE #1\n"
                         "QUIT 0\n"
                         "failed:\n"
                         "QUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Results(), (std::vector<std::string>{"FALSE", "FALSE", "TRUE"}));
  }
}

TEST_F(FlashSimProgram, AHostDrivenEraseOfRamSaysSoAndChangesNothing) {
  Configure("");
  Write("kvn.cmm",
        "SYStem.Up\n"
        "Data.Set 0x10600000--0x1060FFFF %Byte 0x3C\n"
        "Data.Set 0x10700000--0x1070FFFF %Byte 0x3C\n"
        "FLASH.Create 0x10600000--0x1060FFFF 0x4000 AM29F010\n"
        "OPEN #1 result.txt /Create\n"
        "ON ERROR GOTO refused\n"
        "FLASH.Erase ALL\n"
        "WRITE #1 \"erased\"\n"
        "refused:\n"
        "Data.ComPare 0x10600000--0x1060FFFF 0x10700000\n"
        "WRITE #1 FOUND()\n"
        "CLOSE #1\n"
        "QUIT 0\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("no flash at 0x10600000: the memory stores the commands, nothing erased"), std::string::npos)
      << r.output;
  EXPECT_EQ(Results(), std::vector<std::string>{"FALSE"});
}

}  // namespace
