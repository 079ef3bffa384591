// The COFF object of the x86 COFF assembler (tests/symbols/fixtures/coff,
// made by its make_coff.sh), loaded headless by a start-up script as a new
// user would: the script functions of the symbol database answer as the
// assembler's objdump listing says, and the log names the format.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/coff/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CoffProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

TEST_F(CoffProgram, ScriptFunctionsAgreeWithObjdump) {
  Write("sdb.o", FixtureBytes("sdb.o"));
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.LOAD.COFF sdb.o /NOCODE /INT16\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 ADDRESS.OFFSET(_scale) \" \" ADDRESS.OFFSET(Y.END(_scale)) \" \" Y.SIZEOF(_table)\n"
        "WRITE #1 ADDRESS.OFFSET(_main) \" \" ADDRESS.OFFSET(Y.END(_main)) \" \" Y.EXIST(_scale\\factor)\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream in(Read("out.txt"));
  std::string scaleStart, scaleEnd, tableSize, mainStart, mainEnd, factor;
  in >> scaleStart >> scaleEnd >> tableSize >> mainStart >> mainEnd >> factor;
  // objdump: the auxiliary entries of _scale and _main give their sizes
  // (ttlsiz), that of _table the size of struct rec.
  const std::string listing = FixtureBytes("sdb.objdump");
  std::smatch m;
  const auto entry = [&](const std::string& name) {
    EXPECT_TRUE(std::regex_search(listing, m,
                                  std::regex("0x([0-9a-f]+) " + name + "\\nAUX (tagndx 0 ttlsiz|lnno 0 size) 0x([0-9a-f]+)")))
        << name;
    return std::pair<std::uint64_t, std::uint64_t>{std::stoull(m[1], nullptr, 16), std::stoull(m[3], nullptr, 16)};
  };
  const auto scale = entry("_scale"), main = entry("_main"), table = entry("_table");
  EXPECT_EQ(std::strtoull(scaleStart.c_str(), nullptr, 16), scale.first) << Read("out.txt");
  EXPECT_EQ(std::strtoull(scaleEnd.c_str(), nullptr, 16), scale.first + scale.second - 1) << Read("out.txt");
  EXPECT_EQ(std::strtoull(mainStart.c_str(), nullptr, 16), main.first) << Read("out.txt");
  EXPECT_EQ(std::strtoull(mainEnd.c_str(), nullptr, 16), main.first + main.second - 1) << Read("out.txt");
  EXPECT_EQ(std::strtoull(tableSize.c_str(), nullptr, 16), table.second) << Read("out.txt");
  EXPECT_EQ(factor, "TRUE");
  EXPECT_NE(Read("log.txt").find("sdb.o' (COFF) loaded."), std::string::npos) << Read("log.txt");
}

}  // namespace
