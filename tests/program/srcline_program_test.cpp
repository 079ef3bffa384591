// The source-line script functions headless on the built-in simulator: a
// start-up script loads a NIOS II program (tests/program/fixtures/srcline,
// made by its regen.sh) with its source beside it and writes what
// Y.FUNCTION, Y.NAME, Y.SOURCEFILE and Y.SOURCELINE say of several
// addresses, the range of a line given relative to a function (its start and
// end, and the bytes Data.SAVE.Binary writes of it) and the file
// that Y.SEARCHFILE finds; the answers are compared with addr2line and the
// debugger's "info line" of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/text_lines.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/srcline/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using testtext::Lines;

std::uint64_t Hex(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

// The start and end (inclusive) of the debugger's "info line" answer.
std::pair<std::uint64_t, std::uint64_t> InfoLine(const std::string& answer) {
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex("starts at address 0x([0-9a-f]+).*ends at 0x([0-9a-f]+)")))
    return {0, 0};
  return {Hex(m[1]), Hex(m[2]) - 1};
}

class SourceLineProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", FixtureBytes("dc.elf"));
    addresses_ = Lines(FixtureBytes("addresses"));
  }
  // Runs the script that asks about every address of the fixture; one line
  // of the output file per address, then (with the line path) the line
  // range, and the file found.
  std::vector<std::string> Ask(bool linePath = true) {
    std::string script =
        "SYStem.Up\n"
        "Data.LOAD.Elf t.elf\n"
        "OPEN #1 out.txt /Create\n";
    for (const std::string& address : addresses_) {
      const std::string a = "P:" + address;
      script += "WRITE #1 Y.FUNCTION(" + a + ") \"|\" Y.NAME(" + a + ") \"|\" Y.SOURCEFILE(" + a + ") \"|\" Y.SOURCELINE(" +
                a + ")\n";
    }
    // A range is no value WRITE takes: the range saves that many bytes.
    if (linePath)
      script +=
          "WRITE #1 ADDRESS.OFFSET(\\dc\\add\\3) \"|\" ADDRESS.OFFSET(Y.END(\\dc\\add\\3))\n"
          "Data.SAVE.Binary range.bin Y.RANGE(\\dc\\add\\3)\n";
    script +=
        "WRITE #1 \"[\" Y.SEARCHFILE(dc.c) \"]\"\n"
        "CLOSE #1\n"
        "QUIT\n";
    Write("t.cmm", script);
    const progtest::RunResult r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(Read("out.txt"));
  }
  std::vector<std::string> addresses_;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
    out.push_back(line.substr(from, bar - from));
    from = bar + 1;
  }
  out.push_back(line.substr(from));
  return out;
}

TEST_F(SourceLineProgram, AnswersAgreeWithAddr2lineAndTheDebugger) {
  Write("dc.c", FixtureBytes("dc.c"));
  const std::vector<std::string> out = Ask();
  ASSERT_EQ(out.size(), addresses_.size() + 2) << Read("out.txt");
  const std::vector<std::string> info = Lines(FixtureBytes("infoline"));
  ASSERT_EQ(info.size(), addresses_.size() + 2);
  // addr2line -f: the function, then file:line, for each address.
  const std::vector<std::string> a2l = Lines(FixtureBytes("addr2line"));
  ASSERT_EQ(a2l.size(), 2 * addresses_.size());
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    SCOPED_TRACE(addresses_[i]);
    const std::vector<std::string> f = Fields(out[i]);
    ASSERT_EQ(f.size(), 4u) << out[i];
    const std::string function = a2l[2 * i];
    const std::string place = a2l[2 * i + 1];
    const std::size_t colon = place.rfind(':');
    EXPECT_EQ(f[0], "\\dc\\" + function);
    // The source file as translated: where it was found, beside the
    // program, under the name the compiler recorded.
    EXPECT_EQ(f[2], dir_ + "/" + std::filesystem::path(place.substr(0, colon)).filename().string());
    EXPECT_EQ(std::stoul(f[3]), std::stoul(place.substr(colon + 1)));
    // The debugger's "info line *ADDRESS" of the same address.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info[i], m, std::regex("^Line ([0-9]+) of"))) << info[i];
    EXPECT_EQ(f[3], m[1].str());
  }
  // The nearest symbol of the address inside add is add itself; of the
  // start of main, main.
  EXPECT_EQ(Fields(out[1])[1], "\\dc\\add");
  EXPECT_EQ(Fields(out[3])[1], "\\dc\\main");
  // add's first line record ends with line 5: three lines further is line
  // 8, whose range the debugger gives.
  const auto line8 = InfoLine(info.back());
  ASSERT_NE(info.back().find("Line 8 of"), std::string::npos);
  const std::vector<std::string> range = Fields(out[addresses_.size()]);
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(Hex(range[0]), line8.first);
  EXPECT_EQ(Hex(range[1]), line8.second);
  EXPECT_EQ(Read("range.bin").size(), line8.second - line8.first + 1);
  // The source file found along the search path: the one beside the
  // program.
  const std::string found = out[addresses_.size() + 1];
  EXPECT_EQ(found, "[" + dir_ + "/dc.c]");
}

TEST_F(SourceLineProgram, WithoutTheSourceTheLinesComeFromTheLineTableAndTheSearchFindsNothing) {
  const std::vector<std::string> out = Ask();
  ASSERT_EQ(out.size(), addresses_.size() + 2) << Read("out.txt");
  // The file and line addr2line gives: the file under the name the
  // compiler recorded, as it was not found.
  const std::vector<std::string> a2l = Lines(FixtureBytes("addr2line"));
  ASSERT_EQ(a2l.size(), 2 * addresses_.size());
  for (std::size_t i = 0; i < addresses_.size(); ++i) {
    const std::vector<std::string> f = Fields(out[i]);
    ASSERT_EQ(f.size(), 4u) << out[i];
    const std::string place = a2l[2 * i + 1];
    const std::size_t colon = place.rfind(':');
    EXPECT_EQ(f[0], "\\dc\\" + a2l[2 * i]) << out[i];
    EXPECT_EQ(f[2], place.substr(0, colon)) << out[i];
    EXPECT_EQ(f[3], place.substr(colon + 1)) << out[i];
  }
  // A line relative to a function is the same line, with the same range.
  const std::vector<std::string> info = Lines(FixtureBytes("infoline"));
  const auto line8 = InfoLine(info.back());
  const std::vector<std::string> range = Fields(out[addresses_.size()]);
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(Hex(range[0]), line8.first);
  EXPECT_EQ(Hex(range[1]), line8.second);
  EXPECT_EQ(out.back(), "[]");
}

}  // namespace
