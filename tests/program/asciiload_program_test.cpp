// The character-coded images as a user runs them, headless on the built-in
// simulator: a save in each of two variants loaded back by the automatic
// choice, and a dump window printed to a file and loaded with AsciiDump.
#include <gtest/gtest.h>

#include "tests/program/run_kvnview.h"

namespace {

class AsciiLoadProgram : public progtest::ProgramDirTest {};

TEST_F(AsciiLoadProgram, SavedImagesAndPrintedDumpsLoadBack) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.Set 0x10000000--0x100001FF %Long 0x12345678\n"
        "Data.Set 0x10000010 %Byte 0xAB 0xCD\n"
        "Data.SAVE.Binary ref.bin 0x10000000--0x100001FF\n"
        "Data.SAVE.AsciiOctS a.aos 0x10000000--0x100001FF\n"
        "Data.SAVE.AsciiHexP a.ahp 0x10000000--0x100001FF\n"
        "WinPrint.Data.dump 0x10000000--0x1000007F\n"
        "COPY kvn.lst dump.lst\n"
        "Data.Set 0x10000000--0x100001FF %Long 0\n"
        "Data.LOAD a.aos 0x10000000\n"
        "Data.SAVE.Binary oct.bin 0x10000000--0x100001FF\n"
        "Data.Set 0x10000000--0x100001FF %Long 0\n"
        "Data.LOAD a.ahp 0x10000000\n"
        "Data.SAVE.Binary hex.bin 0x10000000--0x100001FF\n"
        "Data.Set 0x10000000--0x100001FF %Long 0\n"
        "Data.LOAD.AsciiDump dump.lst\n"
        "Data.SAVE.Binary dump.bin 0x10000000--0x1000007F\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string ref = Read("ref.bin");
  ASSERT_EQ(ref.size(), 0x200u);
  EXPECT_EQ(Read("oct.bin"), ref);
  EXPECT_EQ(Read("hex.bin"), ref);
  EXPECT_EQ(Read("dump.bin"), ref.substr(0, 0x80));
  EXPECT_NE(r.output.find("loading AsciiOctS"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("loading AsciiHexP"), std::string::npos) << r.output;
}

}  // namespace
