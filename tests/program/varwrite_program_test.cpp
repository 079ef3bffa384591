// Var.WRITE headless on the built-in simulator, one program a run: a
// start-up script loads tests/hll/fixtures/cn.elf (NIOS II C) or host32.elf
// (32-bit C++), both linked at 0x10000000, and writes each global of
// tests/program/fixtures/varwrite/<program>.objects.txt in the forms
// %Decimal, %Hex, %STRING and %Recursive.1 into a file.  The lines must
// equal the golden ones, and every leaf of them must equal what gdb prints
// for the same object (<program>.gdb.txt, made by make_varwrite.sh), after
// the number forms are normalised.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/var_leaves.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string VarWriteFixture(const std::string& name) {
  return FileBytes(std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/varwrite/" + name);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const std::vector<std::string> kForms = {"%Decimal", "%Hex", "%STRING", "%Recursive.1"};

struct Program {
  const char* elf;   // in tests/hll/fixtures
  const char* name;  // prefix of the fixture files
};
void PrintTo(const Program& p, std::ostream* os) { *os << p.elf; }

class VarWriteProgram : public progtest::ProgramDirTest, public ::testing::WithParamInterface<Program> {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FileBytes(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + GetParam().elf));
    for (const std::string& o : Lines(VarWriteFixture(std::string(GetParam().name) + ".objects.txt")))
      if (!o.empty()) objects_.push_back(o);
  }
  std::vector<std::string> objects_;
};

TEST_P(VarWriteProgram, WritesTheGoldenLinesWhoseLeavesAreGdbs) {
  ASSERT_FALSE(objects_.empty());
  std::string script =
      "SYStem.Up\n"
      "Data.LOAD.Elf t.elf\n"
      "OPEN #1 out.txt /Create\n";
  for (const std::string& o : objects_)
    for (const std::string& f : kForms) script += "Var.WRITE #1 " + f + " " + o + "\n";
  script +=
      "CLOSE #1\n"
      "QUIT\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string out = Read("out.txt");
  EXPECT_EQ(out, VarWriteFixture(std::string(GetParam().name) + ".golden.txt"));

  std::vector<std::string> failures;
  const varleaves::Leaves gdb = varleaves::ParseGdbFixture(VarWriteFixture(std::string(GetParam().name) + ".gdb.txt"), &failures);
  EXPECT_TRUE(failures.empty()) << failures.front();
  // The leaves of each object as gdb prints it in decimal: what each of our
  // lines must show at least.
  std::map<std::string, std::set<std::string>> structure;
  for (const std::string& line : Lines(VarWriteFixture(std::string(GetParam().name) + ".gdb.txt"))) {
    if (line.rfind("/d|", 0) != 0) continue;
    const std::size_t bar = line.find('|', 3);
    varleaves::Leaves leaves;
    const std::string root = line.substr(3, bar - 3);
    varleaves::ParseGdb(line.substr(bar + 1), root, leaves);
    for (const auto& [path, forms] : leaves) structure[root].insert(path);
  }

  const std::vector<std::string> written = Lines(out);
  ASSERT_EQ(written.size(), objects_.size() * kForms.size()) << out;
  std::size_t n = 0;
  for (const std::string& o : objects_) {
    for (const std::string& f : kForms) {
      const std::string& line = written[n++];
      varleaves::Leaves ours;
      EXPECT_TRUE(varleaves::ParseOurs(line, o, ours)) << f << " " << o << ": " << line;
      for (const std::string& problem : varleaves::Compare(ours, gdb, o, structure[o]))
        ADD_FAILURE() << f << " " << o << ": " << problem << "\n  " << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VarWriteProgram,
                         ::testing::Values(Program{"cn.elf", "cn"}, Program{"host32.elf", "host32"}),
                         [](const ::testing::TestParamInfo<Program>& p) { return std::string(p.param.name); });

}  // namespace
