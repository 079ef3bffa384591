// The V. script functions headless on the built-in simulator: a start-up
// script loads the NIOS II C program of the HLL tests
// (tests/hll/fixtures/cn.elf) and writes V.VALUE, V.FVALUE, V.ADDRESS,
// V.END, V.SIZEOF, V.ISBIT, V.BITPOS and V.BITSIZE of its globals into a
// file; the results must equal what nios2-elf-gdb says of the same program
// (tests/program/fixtures/vartype.gdb.txt and vartype.ptype.txt, made by
// make_vartype.sh).  V.RANGE is checked through the range it gives
// Data.Set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Fixture(const std::string& name) { return FileText(std::string(KVN_SOURCE_DIR) + "/tests/" + name); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "function|expression|result" lines.
struct Row {
  std::string function;
  std::string expression;
  std::string result;
};

std::vector<Row> Rows(const std::string& text) {
  std::vector<Row> rows;
  for (const std::string& line : Lines(text)) {
    const auto a = line.find('|');
    const auto b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    rows.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return rows;
}

std::uint64_t Hex(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 16); }

// A bit field of gdb's ptype /o: "/*      0: 4   |       4 */    int level : 5;".
struct GdbBitField {
  std::string name;
  std::uint32_t byte = 0;
  int bit = 0;
  int width = 0;
};

std::vector<GdbBitField> BitFields(const std::string& ptype, const std::string& typeName) {
  std::vector<GdbBitField> fields;
  bool in = false;
  for (const std::string& line : Lines(ptype)) {
    if (line.rfind("TYPE|", 0) == 0) {
      in = line == "TYPE|" + typeName;
      continue;
    }
    if (!in) continue;
    const auto colon = line.find(':');
    const auto close = line.find("*/");
    const auto field = line.rfind(" : ");
    if (line.rfind("/*", 0) != 0 || colon == std::string::npos || close == std::string::npos || colon > close ||
        field == std::string::npos)
      continue;
    GdbBitField f;
    f.byte = static_cast<std::uint32_t>(std::stoul(line.substr(2, colon - 2)));
    f.bit = std::stoi(line.substr(colon + 1));
    f.width = std::stoi(line.substr(field + 3));
    const auto nameEnd = field;
    const auto nameStart = line.rfind(' ', nameEnd - 1) + 1;
    f.name = line.substr(nameStart, nameEnd - nameStart);
    fields.push_back(f);
  }
  return fields;
}

class VarTypeProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("t.elf", Fixture("hll/fixtures/cn.elf"));
  }
  // Runs the script lines after the load; the lines of out.txt.
  std::vector<std::string> RunLines(const std::string& body) {
    Write("t.cmm", "SYStem.Up\nData.LOAD.Elf t.elf\nOPEN #1 out.txt /Create\n" + body + "CLOSE #1\nQUIT\n");
    const progtest::RunResult r = Run("t.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(Read("out.txt"));
  }
};

TEST_F(VarTypeProgram, ValuesPlacesAndSizesEqualGdb) {
  const std::vector<Row> rows = Rows(Fixture("program/fixtures/vartype.gdb.txt"));
  ASSERT_GT(rows.size(), 40u);
  std::string script;
  std::map<std::string, std::uint64_t> address;
  for (const Row& r : rows) {
    const std::string& e = r.expression;
    if (r.function == "VALUE") script += "WRITE #1 V.VALUE(" + e + ")\n";
    if (r.function == "FVALUE") script += "WRITE #1 V.FVALUE(" + e + ")\n";
    if (r.function == "ADDRESS")
      script += "WRITE #1 ADDRESS.OFFSET(V.ADDRESS(" + e + ")) \" \" ADDRESS.OFFSET(V.END(" + e + "))\n";
    if (r.function == "SIZEOF") script += "WRITE #1 V.SIZEOF(" + e + ")\n";
    if (r.function == "ADDRESS") address[e] = Hex(r.result);
  }
  const std::vector<std::string> out = RunLines(script);
  ASSERT_EQ(out.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.function + "(" + r.expression + ") = " + out[i]);
    if (r.function == "VALUE") {
      EXPECT_EQ(Hex(out[i]), Hex(r.result));
    } else if (r.function == "FVALUE") {
      EXPECT_DOUBLE_EQ(std::strtod(out[i].c_str(), nullptr), std::strtod(r.result.c_str(), nullptr));
    } else if (r.function == "ADDRESS") {
      std::istringstream words(out[i]);
      std::string first, last;
      words >> first >> last;
      EXPECT_EQ(Hex(first), Hex(r.result));
      // The last address: the next row is the size of the same expression.
      ASSERT_LT(i + 1, rows.size());
      ASSERT_EQ(rows[i + 1].function, "SIZEOF");
      EXPECT_EQ(Hex(last), Hex(r.result) + std::strtoull(rows[i + 1].result.c_str(), nullptr, 10) - 1);
    } else if (r.function == "SIZEOF") {
      EXPECT_EQ(Hex(out[i]), std::strtoull(r.result.c_str(), nullptr, 10));
    }
  }
}

TEST_F(VarTypeProgram, BitFieldsEqualGdbLayout) {
  const std::vector<GdbBitField> fields = BitFields(Fixture("program/fixtures/vartype.ptype.txt"), "struct flags");
  ASSERT_EQ(fields.size(), 4u);
  std::uint64_t base = 0;
  for (const Row& r : Rows(Fixture("program/fixtures/vartype.gdb.txt")))
    if (r.function == "ADDRESS" && r.expression == "c_flags") base = Hex(r.result);
  ASSERT_NE(base, 0u);
  std::string script;
  for (const GdbBitField& f : fields) {
    const std::string e = "c_flags." + f.name;
    script += "WRITE #1 V.ISBIT(" + e + ") \" \" V.BITPOS(" + e + ") \" \" V.BITSIZE(" + e +
              ") \" \" ADDRESS.OFFSET(V.ADDRESS(" + e + "))\n";
  }
  // Not bit fields: a plain member and a whole variable.
  script += "WRITE #1 V.ISBIT(c_point.y) \" \" V.BITPOS(c_point.y) \" \" V.BITSIZE(c_int)\n";
  const std::vector<std::string> out = RunLines(script);
  ASSERT_EQ(out.size(), fields.size() + 1);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const GdbBitField& f = fields[i];
    std::istringstream words(out[i]);
    std::string isBit, pos, size, at;
    words >> isBit >> pos >> size >> at;
    SCOPED_TRACE(f.name + ": " + out[i]);
    EXPECT_EQ(isBit, "TRUE");
    EXPECT_EQ(Hex(pos), static_cast<std::uint64_t>(f.bit));
    EXPECT_EQ(Hex(size), static_cast<std::uint64_t>(f.width));
    EXPECT_EQ(Hex(at), base + f.byte);
  }
  EXPECT_EQ(out.back(), "FALSE 0 0");
}

TEST_F(VarTypeProgram, RangeCoversTheLvalue) {
  // Data.Set over V.RANGE fills exactly the array: its neighbour after it
  // keeps its value.  A range of a member of a union changes only its half.
  const std::vector<std::string> out = RunLines(
      "Data.Set V.RANGE(c_array) %Long 7\n"
      "Data.Set V.RANGE(c_word.h[1]) %Word 0xAAAA\n"
      "WRITE #1 V.STRING(c_array) \" \" V.STRING(c_matrix[0][0])\n"
      "WRITE #1 V.VALUE(c_word.w)\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "(7, 7, 7, 7, 7) 1");
  EXPECT_EQ(Hex(out[1]), 0xAAAA3344u);
}

TEST_F(VarTypeProgram, EvaluationErrorsAreTheFunctionsErrors) {
  // The evaluator's message is the script's error; the script stops there.
  const struct {
    const char* call;
    const char* text;
  } cases[] = {
      {"V.VALUE(nosuch)", "symbol not found"},
      {"V.ADDRESS(c_int+1)", "not an lvalue"},
      {"V.SIZEOF(c_int+)", "syntax error in the expression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Write("t.cmm", std::string("SYStem.Up\nData.LOAD.Elf t.elf\nPRINT ") + c.call + "\nPRINT \"after\"\nQUIT\n");
    progtest::RunOptions options;
    options.args = {"-c", "cfg.kvn,t.cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}};
    options.stopAfter = c.text;
    const progtest::RunResult r = progtest::RunKvnview(options);
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("after"), std::string::npos) << r.output;
  }
}

}  // namespace
