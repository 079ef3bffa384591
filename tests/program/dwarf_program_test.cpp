// Programs of the NIOS II compiler with DWARF 2 and 3 information, headless
// on the built-in simulator: a start-up script loads each one and writes
// what the script functions of the symbol database say of a function, a
// variable, a label, a structure variable, an array, a parameter and a
// static of a block; the answers are compared with the tools' view of the
// same files (tests/symbols/fixtures/dwarf, made by its regen.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/dwarf/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Address and size of a symbol in the nm listing.
std::pair<std::uint64_t, std::uint64_t> NmEntry(const std::string& listing, const std::string& symbol) {
  std::istringstream in(FixtureBytes(listing));
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string a, s, t, n;
    if ((f >> a >> s >> t >> n) && n == symbol)
      return {std::strtoull(a.c_str(), nullptr, 16), std::strtoull(s.c_str(), nullptr, 16)};
  }
  return {0, 0};
}

class DwarfProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

TEST_F(DwarfProgram, ScriptFunctionsAgreeWithTheTools) {
  for (const char* name : {"d3o0", "d2o0"}) {
    Write("t.elf", FixtureBytes(std::string(name) + ".elf"));
    Write("t.cmm",
          "AREA.OPEN A000 log.txt\n"
          "SYStem.Up\n"
          "Data.LOAD.Elf t.elf\n"
          "OPEN #1 out.txt /Create\n"
          "WRITE #1 Y.TYPE(scale) \" \" Y.TYPE(counter) \" \" Y.TYPE(scale\\done)\n"
          "WRITE #1 Y.SIZEOF(origin) \" \" Y.SIZEOF(table)\n"
          "WRITE #1 ADDRESS.OFFSET(scale) \" \" ADDRESS.OFFSET(Y.END(scale))\n"
          "WRITE #1 Y.EXIST(scale\\factor) \" \" Y.EXIST(scale\\calls) \" \" Y.EXIST(scale\\nosuch)\n"
          "CLOSE #1\n"
          "AREA.CLOSE A000\n"
          "QUIT\n");
    const progtest::RunResult r = Run("t.cmm");
    ASSERT_EQ(r.exitCode, 0) << name << r.output;
    const std::string out = Read("out.txt");
    std::istringstream in(out);
    std::string typeFunction, typeVariable, typeLabel, sizeStructure, sizeArray, start, end, parameter, blockStatic,
        none;
    in >> typeFunction >> typeVariable >> typeLabel >> sizeStructure >> sizeArray >> start >> end >> parameter >>
        blockStatic >> none;
    // gdb: scale is a function, counter a variable in static storage, done
    // a label.
    const std::string scope = FixtureBytes(std::string(name) + ".scope");
    ASSERT_NE(scope.find("Symbol done is a label"), std::string::npos);
    ASSERT_NE(scope.find("Symbol \"counter\" is static storage"), std::string::npos);
    EXPECT_EQ(std::strtoull(typeFunction.c_str(), nullptr, 16), 2u) << name << " " << out;
    EXPECT_EQ(std::strtoull(typeVariable.c_str(), nullptr, 16), 3u) << name << " " << out;
    EXPECT_EQ(std::strtoull(typeLabel.c_str(), nullptr, 16), 1u) << name << " " << out;
    // gdb: p sizeof(origin), p sizeof(table).
    std::smatch m;
    const std::string ptype = FixtureBytes(std::string(name) + ".ptype");
    ASSERT_TRUE(std::regex_search(ptype, m, std::regex("\\$1 = ([0-9]+)\n\\$2 = ([0-9]+)")));
    EXPECT_EQ(std::strtoull(sizeStructure.c_str(), nullptr, 16), std::stoull(m[1])) << name << " " << out;
    EXPECT_EQ(std::strtoull(sizeArray.c_str(), nullptr, 16), std::stoull(m[2])) << name << " " << out;
    const auto scale = NmEntry(std::string(name) + ".nm", "scale");
    EXPECT_EQ(std::strtoull(start.c_str(), nullptr, 16), scale.first) << name << " " << out;
    EXPECT_EQ(std::strtoull(end.c_str(), nullptr, 16), scale.first + scale.second - 1) << name << " " << out;
    EXPECT_EQ(parameter, "TRUE") << name << " " << out;
    EXPECT_EQ(blockStatic, "TRUE") << name << " " << out;
    EXPECT_EQ(none, "FALSE") << name << " " << out;
    const std::string format = std::string("(ELF/DWARF") + name[1] + ")";
    EXPECT_NE(Read("log.txt").find("t.elf' " + format + " loaded."), std::string::npos) << Read("log.txt");
  }
}

}  // namespace
