// The real program on the built-in simulator, headless: a start-up script
// loads the cross tools' ELF program (tests/symbols/fixtures/elf), writes
// the addresses and sizes of its symbols as the expressions see them, runs
// it to its final break and writes r2; the message log goes to a file.
// The values are compared with the tools' listings made with the fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/elf/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct NmEntry {
  std::uint64_t address = 0;
  std::uint64_t size = 0;
};
std::map<std::string, NmEntry> Nm() {
  std::map<std::string, NmEntry> out;
  std::istringstream in(FixtureBytes("t.nm"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    NmEntry e;
    e.address = std::strtoull(w[0].c_str(), nullptr, 16);
    if (w.size() == 4) e.size = std::strtoull(w[1].c_str(), nullptr, 16);
    out[w.back()] = e;
  }
  return out;
}

class ElfProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    for (const char* f : {"t.elf", "rel.o"}) Write(f, FixtureBytes(f));
  }
};

TEST_F(ElfProgram, LoadAddressesSizesAndTheResultAtTheBreak) {
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 ADDRESS.OFFSET(main) \" \" ADDRESS.OFFSET(add) \" \" ADDRESS.OFFSET(counter)\n"
        "WRITE #1 Y.SIZEOF(counter) \" \" Y.EXIST(nosuch) \" \" Y.LOADEDBYTES()\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "WRITE #1 Register(R2)\n"
        "CLOSE #1\n"
        "Data.LOAD.Elf rel.o /NOCODE\n"
        "AREA.CLOSE A000\n"
        "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::map<std::string, NmEntry> nm = Nm();
  std::istringstream out(Read("out.txt"));
  std::string main, add, counter, size, exist, loaded, r2;
  out >> main >> add >> counter >> size >> exist >> loaded >> r2;
  EXPECT_EQ(std::strtoull(main.c_str(), nullptr, 16), nm["main"].address) << Read("out.txt");
  EXPECT_EQ(std::strtoull(add.c_str(), nullptr, 16), nm["add"].address) << Read("out.txt");
  EXPECT_EQ(std::strtoull(counter.c_str(), nullptr, 16), nm["counter"].address) << Read("out.txt");
  EXPECT_EQ(std::strtoull(size.c_str(), nullptr, 16), nm["counter"].size) << Read("out.txt");
  EXPECT_EQ(exist, "FALSE") << Read("out.txt");
  // The loaded bytes are the file sizes of the loadable segments.
  std::istringstream segments(FixtureBytes("t.segments"));
  std::uint64_t total = 0;
  for (std::string a, n; segments >> a >> n;) total += std::strtoull(n.c_str(), nullptr, 16);
  EXPECT_EQ(std::strtoull(loaded.c_str(), nullptr, 16), total) << Read("out.txt");
  EXPECT_EQ(std::strtoull(r2.c_str(), nullptr, 16), std::strtoull(FixtureBytes("t.r2").c_str(), nullptr, 10))
      << Read("out.txt");
  const std::string log = Read("log.txt");
  EXPECT_NE(log.find("t.elf' (ELF/DWARF3) loaded."), std::string::npos) << log;
  EXPECT_NE(log.find("relocatable ELF file"), std::string::npos) << log;
  EXPECT_NE(log.find("rel.o' (ELF/DWARF3) loaded with warnings."), std::string::npos) << log;
}

TEST_F(ElfProgram, AnUnknownSymbolRunsTheErrorHandler) {
  Write("t.cmm",
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "ON ERROR GOTO failed\n"
        "PRINT ADDRESS.OFFSET(nosuch)\n"
        "QUIT 1\n"
        "failed:\n"
        "OPEN #1 mark.txt /Create\n"
        "WRITE #1 \"handled\"\n"
        "CLOSE #1\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_EQ(Read("mark.txt"), "handled\n");
}

}  // namespace
