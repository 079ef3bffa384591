// The real program headless on the built-in simulator with the 32-bit C++
// fixture (tests/hll/fixtures/host32.elf): with demangling on, typed C++
// names find their mangled symbols, the functions at the addresses that nm
// lists are named as c++filt names them, and sYmbol.CASE OFF makes names
// equal that differ in letter case.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a text, trailing blanks cut (WRITE pads the Boolean TRUE).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The address of an nm line and the name after its kind letter.
struct NmLine {
  std::string address;
  std::string name;
};
NmLine Split(const std::string& line) {
  NmLine n;
  const std::size_t blank = line.find(' ');
  n.address = line.substr(0, blank);
  n.name = line.substr(blank + 3);  // address, blank, kind, blank
  return n;
}

class CppNamesProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("host32.elf", FixtureBytes("host32.elf"));
  }
};

TEST_F(CppNamesProgram, TypedCppNamesExistAndFunctionsAreNamedAsTheToolNamesThem) {
  const std::vector<std::string> mangled = Lines(FixtureBytes("host32.nm.txt"));
  const std::vector<std::string> demangled = Lines(FixtureBytes("host32.demangled.txt"));
  ASSERT_EQ(mangled.size(), demangled.size());
  // The functions of the typed names, with the tool's texts.
  struct Expected {
    const char* typed;
    std::string address;
    std::string text;
  };
  std::vector<Expected> expected = {{"ns::Der::f", {}, {}}, {"Box<long long>::get", {}, {}}};
  for (Expected& e : expected) {
    for (std::size_t i = 0; i < demangled.size(); ++i) {
      const NmLine d = Split(demangled[i]);
      if (d.name.substr(0, d.name.find('(')) != e.typed) continue;
      e.address = Split(mangled[i]).address;
      e.text = d.name;
    }
    ASSERT_FALSE(e.address.empty()) << e.typed;
  }
  std::string script =
      "SYStem.Up\n"
      "Data.LOAD.Elf host32.elf /GCC3\n"
      "sYmbol.DEMangle ON ON\n"
      "OPEN #1 out.txt /Create\n";
  for (const Expected& e : expected) {
    script += std::string("WRITE #1 Y.EXIST(") + e.typed + ")\n";
    script += "WRITE #1 Y.FUNCTION(P:0x" + e.address + ")\n";
  }
  script +=
      "WRITE #1 Y.EXIST(MAIN)\n"
      "sYmbol.CASE OFF\n"
      "WRITE #1 Y.EXIST(MAIN)\n"
      "CLOSE #1\n"
      "QUIT\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> out = Lines(Read("out.txt"));
  ASSERT_EQ(out.size(), 2 * expected.size() + 2) << Read("out.txt");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out[2 * i], "TRUE") << expected[i].typed;
    // The function's path: the program, then the name.
    EXPECT_EQ(out[2 * i + 1], "\\host32\\" + expected[i].text) << expected[i].typed;
  }
  EXPECT_EQ(out[out.size() - 2], "FALSE");
  EXPECT_EQ(out.back(), "TRUE");
}

}  // namespace
