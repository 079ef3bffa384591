// Text symbol files with their ".loc" line files: the labels, modules and
// line records they give, read back through the symbol functions of the
// command language, and the keys of damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "symbols/load.h"
#include "symbols/srctext.h"
#include "symbols/symindex.h"
#include "tests/support/load_fixture.h"

namespace {

std::string FixtureText(const std::string& name) {
  std::ifstream in(LoadTest::Fixture(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The start of the symbol or line the expression names; -1 when it names none.
std::int64_t StartOf(const std::string& expression) {
  if (CBF_EvaluateAddressText(expression.c_str(), 0x7FFF) == 0) return -1;
  return PAR_Result().AdrElem(0).offset;
}

std::int64_t Value(const std::string& expression) {
  if (CBF_EvaluateAddressText(expression.c_str(), 0x7FFF) == 0) return -1;
  return static_cast<std::int64_t>(PAR_Result().I());
}

// The table of the fixture generator, rebuilt from the loaded symbols: every
// label's address and every line's number at its address.
std::string TableOfLoad(const std::string& expected, std::uint32_t offset) {
  std::istringstream in(expected);
  std::string out, kind;
  char text[96];
  while (in >> kind) {
    if (kind == "label") {
      std::string name, address;
      in >> name >> address;
      std::snprintf(text, sizeof text, "label %s %08llX\n", name.c_str(),
                    static_cast<unsigned long long>(StartOf("Y.RANGE(" + name + ")") - offset));
    } else {
      std::string address;
      unsigned line = 0;
      in >> address >> line;
      const std::uint32_t at = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)) + offset;
      std::snprintf(text, sizeof text, "line %s %lld\n", address.c_str(),
                    static_cast<long long>(Value("Y.SOURCELINE(P:" + std::to_string(at) + ".)")));
    }
    out += text;
  }
  return out;
}

TEST_F(LoadTest, SymbolFileWithLineFiles) {
  Up();
  const std::string expected = FixtureText("symfile/expect.txt");
  ASSERT_FALSE(expected.empty());
  for (std::uint32_t offset : {0u, 0x10000u}) {
    SCOPED_TRACE(offset);
    const std::string command =
        "Data.LOAD.sYm " + Fixture("symfile/app.sym") + (offset ? " 0x10000" : "");
    ASSERT_EQ(Run(command), "") << Message();
    EXPECT_EQ(TableOfLoad(expected, offset), expected);
    // The module of the markers has the range they gave; MOD2 without a
    // ".loc" file keeps its range.
    EXPECT_EQ(StartOf("Y.RANGE(\\\\app\\MOD2)"), 0x2000 + offset);
    // The text lines before a line record are its source text.
    const LineRecord* line = nullptr;
    for (const LineRecord* r : SYM_Indexes().line.entries)
      if (r->start == 0x1010 + offset) line = r;
    ASSERT_TRUE(line);
    std::vector<std::string> text;
    ASSERT_TRUE(SRC_ReadLines(line->textPosition, 1, text));
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], "line 2 of the source");
    const std::vector<std::uint32_t>* offsets = SRC_LineOffsets(line->source);
    ASSERT_TRUE(offsets);
    ASSERT_GT(offsets->size(), 12u);
    EXPECT_EQ((*offsets)[12], line->textPosition);
  }
  // /NOLOC: the labels without the lines.
  ASSERT_EQ(Run("Data.LOAD.sYm " + Fixture("symfile/app.sym") + " /NOLOC"), "") << Message();
  EXPECT_EQ(StartOf("Y.RANGE(main)"), 0x1000);
  EXPECT_EQ(Value("Y.SOURCELINE(P:0x1010)"), 0);
}

// With /LOC the modules come from "_P", "_Q" and "_D" symbols: their start,
// end and data word, which the ".loc" file's double-quote lines use.
TEST_F(LoadTest, SymbolFileModulesFromSymbols) {
  Up();
  Write("u.sym", "1000 _PMOD\n2000 _QMOD\n3000 _DMOD\n1010 main\n");
  Write("MOD.loc", ":c:x:y\n; first\n0004'7\n; second\n0010\"8\n");
  ASSERT_EQ(Cmd("Data.LOAD.sYm @u.sym /LOC"), "") << Message();
  EXPECT_EQ(StartOf("Y.RANGE(\\\\u\\MOD)"), 0x1000);
  EXPECT_EQ(Value("Y.SOURCELINE(P:0x1004)"), 7);
  EXPECT_EQ(Value("Y.SOURCELINE(P:0x3010)"), 8);
  // Without /LOC no module and no lines.
  ASSERT_EQ(Cmd("Data.LOAD.sYm @u.sym"), "") << Message();
  EXPECT_EQ(Value("Y.SOURCELINE(P:0x1004)"), 0);
}

TEST_F(LoadTest, DamagedSymbolFiles) {
  Up();
  struct Case {
    std::string text;
    const char* key;
    const char* position;
  };
  const Case cases[] = {
      {"1000 main\n12345678AB toolong\n", "#load_wrongchar", "19"},
      {" foo 12X\n", "#load_wrongchar", "7"},
      {" " + std::string(4095, 'n') + " 10\n", "#load_wrongitem", "4095"},
      {" " + std::string(4094, 'n') + " 10\n", "", ""},
      {"BEGIN\nname 12G4\n", "#load_wrongchar", "13"},
      {" foo 10 bar\n", "#load_wrongchar", "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Write("bad.sym", c.text);
    EXPECT_EQ(Cmd("Data.LOAD.sYm @bad.sym"), c.key) << Message();
    if (*c.key) {
      EXPECT_EQ(WIN_MessageArg(1), c.position);
    }
  }
  // A ".loc" file must start with ":".
  Write("m.sym", "1000 [BAD\n1100 ]BAD\n");
  Write("BAD.loc", "c:x\n0000'1\n");
  EXPECT_EQ(Cmd("Data.LOAD.sYm @m.sym"), "#load_wrongchar");
}

}  // namespace
